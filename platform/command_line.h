// Windows command lines: the quoting that CommandLineToArgvW (and the C runtime) undo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivo::platform {

// One item: "" for an empty item; unchanged without space, tab, quote or backslash;
// wrapped in quotes with space or tab; quotes escaped with a backslash, backslashes
// before a quote doubled, and - when wrapped - backslashes at the very end doubled.
std::string quoteWindowsArgument(std::string_view item);

// The items quoted and joined with single spaces.
std::string windowsCommandLine(const std::vector<std::string>& items);

}  // namespace mivo::platform
