// The names a launcher under test was built with: its build's generated profile (the
// operator profile as the configure step read it), so that the tests hold for any profile.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mivo::testing {

struct LauncherProfile {
  std::wstring product;      // window title, message-box captions, the log's start line
  std::wstring shortName;    // exe, data folder and log-line names
  std::wstring windowClass;
  std::filesystem::path iconFile;  // the .ico the build put into the executable
  struct Replaced {
    std::wstring shortName, product;
  };
  std::vector<Replaced> replaces;  // the launchers this one replaces (optional)
};

// Read from the generated profile.json named by the environment variable `variable`; the
// test fails (and an empty profile comes back) when it is missing or unreadable.
LauncherProfile launcherProfile(const char* variable = "MIVO_TEST_PROFILE");

}  // namespace mivo::testing
