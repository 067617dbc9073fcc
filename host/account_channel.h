// Where this executable's account requests go: the account service's base URL. A
// translation unit of its own, linked into the executable, so that a test build of the very
// same launcher can reach an account service of its own on this machine.
#pragma once

#include <string_view>

namespace mivo::host {

std::string_view builtInAccountUrl();

}  // namespace mivo::host
