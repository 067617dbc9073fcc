/*
 * Turns the JSON file a variable points to into a LauncherProfile. Problems are added as non-fatal
 * failures, so the caller still gets a value, with empty names where members were absent or not
 * strings.
 */
#include "launcher_profile.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

namespace mivo::testing {

LauncherProfile launcherProfile(const char* variable) {
  const std::wstring path = builtFile(variable);
  if (path.empty()) {
    ADD_FAILURE() << variable << " names no profile";
    return {};
  }
  // With exceptions off, malformed text gives a discarded value, which the is_object() check below
  // turns away.
  const nlohmann::json profile = nlohmann::json::parse(readFile(path), nullptr, false);
  const auto text = [&](const char* member) {
    const auto found = profile.find(member);
    if (found == profile.end() || !found->is_string()) {
      ADD_FAILURE() << "the profile has no " << member;
      return std::wstring();
    }
    return platform::win32::toWide(found->get<std::string>());
  };
  if (!profile.is_object()) {
    ADD_FAILURE() << "not a profile: " << readFile(path);
    return {};
  }
  // Wine's Z: drive is normally the Unix root, so /b/a.ico becomes Z:/b/a.ico.
  LauncherProfile read{text("product"), text("shortName"), text("windowClass"),
                       L"Z:" + text("iconFile"), {}};
  if (const auto replaces = profile.find("replaces"); replaces != profile.end()) {
    for (const auto& replaced : *replaces) {
      read.replaces.push_back({platform::win32::toWide(replaced.value("shortName", "")),
                               platform::win32::toWide(replaced.value("product", ""))});
    }
  }
  return read;
}

}  // namespace mivo::testing
