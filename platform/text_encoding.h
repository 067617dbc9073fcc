// UTF-8 <-> UTF-16 conversions shared by both platforms. The launcher keeps text as
// UTF-8 everywhere and converts only at a Windows call or a registry value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo::platform {

// Decodes UTF-8 into UTF-16. Each byte that is not part of a valid sequence becomes
// U+FFFD, so the result always exists.
std::u16string utf8ToUtf16(std::string_view utf8);

// Like utf8ToUtf16, but text holding a NUL character cannot be handed to an API that
// takes NUL-terminated strings: such text gives no value.
std::optional<std::u16string> utf8ToUtf16WithoutNul(std::string_view utf8);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// Length in bytes of the valid UTF-8 sequence at the start of `text`, or 0 when the
// first byte does not start one (overlong forms, surrogates and values past U+10FFFF
// are invalid). `codePoint` receives the decoded value on success.
std::size_t validUtf8SequenceLength(std::string_view text, char32_t& codePoint);

}  // namespace mivo::platform
