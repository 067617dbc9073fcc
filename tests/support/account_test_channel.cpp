// The account service of the tests' launchers: one on this machine, given by the build
// (see tests/CMakeLists.txt), whatever address the build under test gives its players.
#include "host/account_channel.h"

namespace mivo::host {

std::string_view builtInAccountUrl() { return MIVO_TEST_ACCOUNT_URL; }

}  // namespace mivo::host
