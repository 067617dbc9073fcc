// The log's first line of every start: what support asks first (which launcher, on
// which system, with which browser engine, updating or not, run from where).
#pragma once

#include <string>
#include <string_view>

namespace mivo::host {

// What the platform says of itself.
struct SystemFacts {
  std::string system;   // e.g. "Windows 10.0.19045"
  std::string browser;  // e.g. "WebView2 Runtime 120.0.2210.91", "no WebView2 Runtime"
  // The user's profile folder (empty when unknown) and the name it goes by in the log,
  // so that the player's account name stays out of it: "%USERPROFILE%" or "~".
  std::string profileFolder;
  std::string profileName;
  bool caseInsensitivePaths = false;  // Windows
  // The short name of the launcher this one replaced whose data folder it took over at
  // this start (host/former_data_folder.h); said in the line after the start line.
  std::string tookOverFrom;
};

// `path` with a leading profile folder (the whole folder, up to a separator or the end)
// written as `facts.profileName`.
std::string withProfileNamed(std::string_view path, const SystemFacts& facts);

// "start: Mivo DM Launcher <version>; <system>; <browser>; updating on|off; folder <folder>".
std::string startLine(std::string_view version, const SystemFacts& facts, bool updating,
                      std::string_view launcherDir);

}  // namespace mivo::host
