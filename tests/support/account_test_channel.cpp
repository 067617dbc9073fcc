// The services of the tests' launchers: an account service on this machine, given by the
// build (see tests/CMakeLists.txt), whatever address the build under test gives its
// players; and the build's status host unless the test build names one of its own.
#include "host/account_channel.h"

#ifndef MIVO_TEST_WEB_HOST
#include "mivo/build_settings.h"
#endif

namespace mivo::host {

std::string_view builtInAccountUrl() { return MIVO_TEST_ACCOUNT_URL; }

#ifdef MIVO_TEST_WEB_HOST
std::string_view builtInWebHost() { return MIVO_TEST_WEB_HOST; }
#else
std::string_view builtInWebHost() { return build::kWebHost; }
#endif

}  // namespace mivo::host
