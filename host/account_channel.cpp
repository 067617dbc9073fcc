// The launcher's account service and status host: the build settings.
#include "host/account_channel.h"

#include "mivo/build_settings.h"

namespace mivo::host {

std::string_view builtInAccountUrl() { return build::kAccountUrl; }
std::string_view builtInWebHost() { return build::kWebHost; }
std::string_view builtInNewsUrl() { return build::kNewsUrl; }
std::string_view builtInCrashReportUrl() { return build::kCrashReportUrl; }

}  // namespace mivo::host
