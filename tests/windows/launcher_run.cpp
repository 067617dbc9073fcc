/*
 * Starts a launcher, watches it from outside through its process handle and its visible top-level
 * windows, and collects what it leaves behind. Windows and files are polled against a steady-clock
 * deadline. The constructor fills process_, which the waiting methods share and the destructor
 * closes. Call finish() last, after window() or endedWithin(), because it kills a launcher that
 * outlasts the time-out.
 */
#include "launcher_run.h"

#include <algorithm>

#include <cstdlib>
#include <thread>

#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// EnumWindows hands its callback a single LPARAM, so the query and the result travel together;
// className is borrowed from the caller's string.
struct WindowSearch {
  DWORD process = 0;
  const wchar_t* className = nullptr;
  HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  wchar_t className[64] = {};
  ::GetClassNameW(window, className, 64);
  if (owner == search->process && ::IsWindowVisible(window) &&
      std::wstring(className) == search->className) {
    search->found = window;
    // FALSE stops the enumeration at the first match.
    return FALSE;
  }
  return TRUE;
}

HWND findWindowOf(DWORD process, const std::wstring& className) {
  WindowSearch search{process, className.c_str(), nullptr};
  ::EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring windowText(HWND window) {
  wchar_t text[1024] = {};
  ::GetWindowTextW(window, text, 1024);
  return text;
}

}  // namespace

fs::path installLauncher(const fs::path& folder, const char* exeVariable,
                         const LauncherProfile& profile) {
  const std::wstring source = builtFile(exeVariable);
  if (source.empty() || profile.shortName.empty()) return {};
  const fs::path launcher = folder / (profile.shortName + L".exe");
  // FALSE lets the copy replace a launcher already there, so a test can swap builds under one
  // name.
  if (!::CopyFileW(source.c_str(), launcher.c_str(), FALSE)) return {};
  return launcher;
}

LauncherProcess::LauncherProcess(const fs::path& executable, const fs::path& scratch,
                                 std::wstring windowClass)
    : errorFile_(scratch / L"launcher-stderr.txt"), windowClass_(std::move(windowClass)) {
  // The child can write to the error file only if the handle is inheritable and CreateProcessW is
  // told to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE error = ::CreateFileW(errorFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error;
  // CreateProcessW may write into this buffer, so it cannot be a constant; the quotes keep a
  // folder such as "RAGE MP" in one argument.
  std::wstring commandLine = L"\"" + executable.wstring() + L"\"";
  const std::wstring folder = executable.parent_path().wstring();
  if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.c_str(), &startup, &process_)) {
    process_ = PROCESS_INFORMATION{};
  }
  // The child holds its own inherited handle, so closing this one does not cut off its output.
  if (error != INVALID_HANDLE_VALUE) ::CloseHandle(error);
}

LauncherProcess::~LauncherProcess() {
  if (!process_.hProcess) return;
  // A zero wait only asks whether the process still runs, as it may when a test returns early.
  if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.hProcess, 99);
    ::WaitForSingleObject(process_.hProcess, 10000);
  }
  ::CloseHandle(process_.hThread);
  ::CloseHandle(process_.hProcess);
}

HWND LauncherProcess::window(std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (started() && std::chrono::steady_clock::now() < end) {
    if (HWND found = findWindowOf(process_.dwProcessId, windowClass_)) return found;
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

bool LauncherProcess::endedWithin(std::chrono::milliseconds wait) const {
  return started() && ::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(wait.count())) ==
                          WAIT_OBJECT_0;
}

LauncherOutcome LauncherProcess::finish(std::chrono::milliseconds timeout, int answer) {
  return finish(timeout, std::vector<int>{answer});
}

LauncherOutcome LauncherProcess::finish(std::chrono::milliseconds timeout,
                                        const std::vector<int>& answers) {
  LauncherOutcome outcome;
  if (!started()) return outcome;
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The posted click is handled later, so the same box may still be up on the next pass;
  // remembering it avoids a second entry and answer.
  HWND answered = nullptr;
  while (std::chrono::steady_clock::now() < end) {
    // This wait also paces the loop, giving about ten looks for a box per second.
    if (::WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) {
      outcome.ended = true;
      break;
    }
    // #32770 is the system's window class for dialogs, message boxes included.
    HWND box = findWindowOf(process_.dwProcessId, L"#32770");
    if (box && box != answered) {
      wchar_t text[1024] = {};
      ::GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the message box's text control
      outcome.boxes.push_back({windowText(box), text});
      // The box is already counted, so the index starts at 0: with two answers, box 1 takes index
      // 0, and boxes 2 and 3 both take index 1.
      const int answer =
          answers.empty() ? IDNO : answers[std::min(outcome.boxes.size(), answers.size()) - 1];
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(box, answer)));
      answered = box;
    }
  }
  if (outcome.ended) {
    ::GetExitCodeProcess(process_.hProcess, &outcome.status);
  } else {
    ::TerminateProcess(process_.hProcess, 99);
    ::WaitForSingleObject(process_.hProcess, 10000);
  }
  // Read only after the process is over, when it can add nothing more.
  outcome.standardError = readFile(errorFile_);
  return outcome;
}

bool waitForText(const fs::path& path, const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    // The error_code overload keeps a failed lookup from throwing, so the loop simply tries again.
    std::error_code error;
    if (fs::exists(path, error) && readFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

}  // namespace mivo::testing
