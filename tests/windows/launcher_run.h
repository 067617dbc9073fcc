// Runs the real launcher executable as a player starts it, and answers the message
// boxes it shows, as a player would.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_profile.h"

namespace mivo::testing {

struct MessageBoxSeen {
  std::wstring caption;
  std::wstring text;
};

struct LauncherOutcome {
  bool ended = false;  // false: still running at the time-out, then ended by force
  DWORD status = 0;
  std::vector<MessageBoxSeen> boxes;
  std::string standardError;
};

// Copies the built launcher (named by `exeVariable`) into `folder` under its profile's file
// name, as a player puts it into the multiplayer client's folder; returns its path.
std::filesystem::path installLauncher(const std::filesystem::path& folder,
                                      const char* exeVariable = "MIVO_LAUNCHER_EXE",
                                      const LauncherProfile& profile = launcherProfile());

class LauncherProcess {
 public:
  // Starts `executable` in its own folder with this process's environment; its standard
  // error goes to a file in `scratch`. Its window is found by `windowClass`.
  LauncherProcess(const std::filesystem::path& executable, const std::filesystem::path& scratch,
                  std::wstring windowClass = launcherProfile().windowClass);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  // The launcher's top-level window, waited for up to `timeout`; null if none came.
  HWND window(std::chrono::milliseconds timeout) const;
  // True once the process has ended, waiting at most `wait`.
  bool endedWithin(std::chrono::milliseconds wait) const;
  // Waits for the end, answering every message box with the button `answer`.
  LauncherOutcome finish(std::chrono::milliseconds timeout, int answer = IDNO);
  // The same, answering the boxes in turn with `answers` (the last one for any later box).
  LauncherOutcome finish(std::chrono::milliseconds timeout, const std::vector<int>& answers);

 private:
  PROCESS_INFORMATION process_{};
  std::filesystem::path errorFile_;
  std::wstring windowClass_;
};

// Waits until `path` holds `text` (a file the launcher's runtime writes); false at the end
// of `timeout`.
bool waitForText(const std::filesystem::path& path, const std::string& text,
                 std::chrono::milliseconds timeout);

}  // namespace mivo::testing
