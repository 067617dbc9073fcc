/*
 * Turns base64 text into bytes, or into nothing at the first fault, so no partial result gets out.
 * Each group of four characters is packed into a 24-bit block and cut into up to three bytes. An
 * empty text gives an empty vector.
 */
#include "update/base64.h"

namespace mivo::update {
namespace {

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    unsigned block = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      // '=' is padding only at the end of the last group; elsewhere valueOf gives -1 and the text
      // is refused.
      const bool padded = last && i >= 4 - padding;
      const int value = padded ? 0 : valueOf(c);
      if (value < 0 || (padded && c != '=')) return std::nullopt;
      block = (block << 6) | static_cast<unsigned>(value);
    }
    // "TQ==" has padding 2, so one byte is kept, 0x4D, and the low 16 bits must be zero; "TR=="
    // sets bit 12 and is refused.
    const std::size_t keep = last ? 3 - padding : 3;
    // Bits under the padding must be zero: one text per byte string.
    if (last && padding > 0 && (block & ((1u << (8 * padding)) - 1)) != 0) return std::nullopt;
    for (std::size_t i = 0; i < keep; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(block >> (16 - 8 * i)));
    }
  }
  return bytes;
}

}  // namespace mivo::update
