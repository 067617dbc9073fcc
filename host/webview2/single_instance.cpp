#include "host/webview2/single_instance.h"

#include <windows.h>

#include <string>

#include "host/browser_host.h"
#include "mivo/build_settings.h"
#include "host/webview2/launcher_window.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace mivo::host::win32 {
namespace {

// In the session's own namespace: other users' launchers never see it; each product (its
// profile) has its own, so two servers' launchers run side by side.
const std::wstring kMarkerName = std::wstring(L"Local\\") + build::kUserAgentNameWide + L".Running";
// The first launcher may still be starting: its window shows up within moments.
constexpr int kWindowWaitSteps = 50;
constexpr DWORD kWindowWaitStepMs = 100;

}  // namespace

bool handOverToRunningLauncher() {
  // Kept open until the process ends: its existence is the marker.
  platform::win32::UniqueHandleObject marker(::CreateMutexW(nullptr, FALSE, kMarkerName.c_str()));
  if (!marker || ::GetLastError() != ERROR_ALREADY_EXISTS) {
    (void)marker.release();  // ours: held until the process ends
    return false;
  }
  marker.reset();

  const std::wstring title = platform::win32::toWide(kWindowTitle);
  for (int step = 0; step < kWindowWaitSteps; ++step) {
    if (const HWND running = ::FindWindowW(kWindowClassName, title.c_str())) {
      if (::IsIconic(running)) ::ShowWindow(running, SW_RESTORE);
      ::SetForegroundWindow(running);
      break;
    }
    ::Sleep(kWindowWaitStepMs);
  }
  return true;
}

}  // namespace mivo::host::win32
