/*
 * Builds the log line that describes a start from the platform's facts, saying so where the system
 * or browser is unknown; startLine() passes the folder through withProfileNamed() to replace the
 * profile part.
 */
#include "host/start_line.h"

#include "mivo/build_settings.h"
#include "platform/ascii_case.h"

namespace mivo::host {

std::string withProfileNamed(std::string_view path, const SystemFacts& facts) {
  std::string_view profile = facts.profileFolder;
  // Trailing separators go, so that the remainder of a matching path begins with one. The size
  // test keeps a lone "/" from becoming empty.
  while (profile.size() > 1 && (profile.back() == '\\' || profile.back() == '/')) {
    profile.remove_suffix(1);
  }
  if (profile.empty() || path.size() < profile.size()) return std::string(path);
  const std::string_view head = path.substr(0, profile.size());
  const bool same = facts.caseInsensitivePaths ? platform::equalsIgnoringAsciiCase(head, profile)
                                               : head == profile;
  const std::string_view rest = path.substr(profile.size());
  // The match has to end at a folder boundary: with profile "/home/ab" named "~", "/home/ab/x"
  // becomes "~/x", but "/home/abc/x" stays as it is.
  if (!same || !(rest.empty() || rest.front() == '\\' || rest.front() == '/')) {
    return std::string(path);
  }
  return facts.profileName + std::string(rest);
}

std::string startLine(std::string_view version, const SystemFacts& facts, bool updating,
                      std::string_view launcherDir) {
  std::string line = "start: " + std::string(build::kProductName) + " ";
  line.append(version);
  line.append("; ").append(facts.system.empty() ? "system unknown" : facts.system);
  line.append("; ").append(facts.browser.empty() ? "browser engine unknown" : facts.browser);
  line.append(updating ? "; updating on" : "; updating off");
  line.append("; folder ").append(withProfileNamed(launcherDir, facts));
  return line;
}

}  // namespace mivo::host
