// UTF-8 <-> UTF-16 at the Windows boundary (wchar_t is 16 bits there).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace mivo::platform::win32 {

inline std::wstring toWide(std::string_view utf8) {
  const std::u16string wide = utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

inline std::string fromWide(std::wstring_view wide) {
  return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace mivo::platform::win32
