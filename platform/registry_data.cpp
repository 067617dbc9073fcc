/*
 * Converts registry strings between UTF-8 and little-endian UTF-16 bytes, handling each unit as
 * two separate bytes so that the result does not depend on the machine's byte order.
 */
#include "platform/registry_data.h"

#include "platform/text_encoding.h"

namespace mivo::platform {

std::optional<std::vector<unsigned char>> encodeRegistryString(std::string_view utf8) {
  const std::optional<std::u16string> wide = utf8ToUtf16WithoutNul(utf8);
  if (!wide) return std::nullopt;
  std::vector<unsigned char> data;
  data.reserve(2 * (wide->size() + 1));
  for (char16_t unit : *wide) {
    data.push_back(static_cast<unsigned char>(unit & 0xFF));
    data.push_back(static_cast<unsigned char>(unit >> 8));
  }
  // The closing NUL unit: "A" becomes 41 00 00 00, an empty text just 00 00.
  data.push_back(0);
  data.push_back(0);
  return data;
}

std::string decodeRegistryString(const unsigned char* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return utf16ToUtf8(text);
}

}  // namespace mivo::platform
