// The launcher's JSON writer. The escapes go beyond what a generic library does: <, >
// and & become \u003c, \u003e, \u0026; U+2028/U+2029 are escaped; each byte that is not
// part of valid UTF-8 is written as \ufffd. Output is byte-exact and deterministic.
#pragma once

#include <string>
#include <string_view>

namespace mivo::json {

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);
std::string quoteJsonString(std::string_view text);

}  // namespace mivo::json
