// The services of the tests' launchers: an account service on this machine, given by the
// build (see tests/CMakeLists.txt), whatever address the build under test gives its
// players; and the build's status host and news feed unless the test build names its own.
#include "host/account_channel.h"

#include "mivo/build_settings.h"

namespace mivo::host {

std::string_view builtInAccountUrl() { return MIVO_TEST_ACCOUNT_URL; }

#ifdef MIVO_TEST_WEB_HOST
std::string_view builtInWebHost() { return MIVO_TEST_WEB_HOST; }
#else
std::string_view builtInWebHost() { return build::kWebHost; }
#endif

#ifdef MIVO_TEST_CRASH_REPORT_URL
std::string_view builtInCrashReportUrl() { return MIVO_TEST_CRASH_REPORT_URL; }
#else
std::string_view builtInCrashReportUrl() { return build::kCrashReportUrl; }
#endif

#ifdef MIVO_TEST_NEWS_URL
std::string_view builtInNewsUrl() { return MIVO_TEST_NEWS_URL; }
#else
std::string_view builtInNewsUrl() { return build::kNewsUrl; }
#endif

}  // namespace mivo::host
