// What every request of the launcher calls itself, so that operators can count the
// launcher's versions in their access logs.
#pragma once

#include <string>

#include "mivo/build_settings.h"

namespace mivo::platform {

inline std::string launcherUserAgent() {
  return std::string(build::kUserAgentName) + "/" + std::string(build::kVersion);
}

}  // namespace mivo::platform
