// The names of the build under test, as its operator profile gives them. Tests read them
// from here instead of spelling one operator's: every test passes for any valid profile.
#pragma once

#include <string>
#include <string_view>

#include "mivo/build_settings.h"

namespace mivo::testing {

// A line of the launcher's log as it is written: the profile's short name, a colon, the text.
inline std::string logLine(std::string_view text) {
  return std::string(build::kShortName) + ": " + std::string(text);
}

}  // namespace mivo::testing
