/*
 * Writes text as a quoted JSON string by consuming it from the front, one byte or one whole UTF-8
 * sequence per round. Bytes that cannot be decoded are replaced rather than reported, so writing
 * has no failure result.
 */
#include "json/json_writer.h"

#include "platform/text_encoding.h"

namespace mivo::json {
namespace {

void appendUnicodeEscape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        appendUnicodeEscape(out, byte);
        break;
      default:
        if (byte < 0x20) {
          appendUnicodeEscape(out, byte);
        } else if (byte < 0x80) {
          out.push_back(static_cast<char>(byte));
        } else {
          char32_t cp = 0;
          const std::size_t length = platform::validUtf8SequenceLength(text, cp);
          // Only one byte is dropped, so decoding resumes at the very next one and valid text
          // after a bad byte survives.
          if (length == 0) {
            out += "\\ufffd";
            text.remove_prefix(1);
            continue;
          }
          if (cp == 0x2028 || cp == 0x2029) {
            appendUnicodeEscape(out, static_cast<unsigned>(cp));
          } else {
            out.append(text.substr(0, length));
          }
          text.remove_prefix(length);
          // The whole sequence is already removed; falling through would take one more byte.
          continue;
        }
    }
    text.remove_prefix(1);
  }
  out.push_back('"');
}

std::string quoteJsonString(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

}  // namespace mivo::json
