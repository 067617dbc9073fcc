// The launcher page: one self-contained UTF-8 HTML document, compiled in.
#pragma once

#include <string_view>

namespace mivo::host {
extern const std::string_view kPageText;
}
