// The launcher's top-level Win32 window, its message loop and the dispatch queue. Knows
// nothing of the browser view, which hooks in through the two callbacks, so all of it
// can be tested where no WebView2 Runtime exists.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "mivo/build_settings.h"

namespace mivo::host::win32 {

// The launcher window's class, the profile's ("webview" for Mivo DM): a second start finds
// the running launcher's window by it and the title.
inline constexpr const wchar_t* kWindowClassName = build::kWindowClassWide;

class LauncherWindow {
 public:
  // Registers the window class, creates the window (WS_OVERLAPPEDWINDOW, centred on
  // the whole primary screen and kept inside its work area), shows, paints and focuses
  // it. `width` and `height` are logical pixels (96 DPI), scaled to the screen's DPI.
  // Null on failure.
  static std::unique_ptr<LauncherWindow> create(const std::wstring& title, int width, int height);
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  HWND handle() const { return window_; }

  // The browser view follows the window through these (WM_MOVE/WM_MOVING, WM_SIZE).
  void onMoved(std::function<void()> callback) { moved_ = std::move(callback); }
  void onResized(std::function<void()> callback) { resized_ = std::move(callback); }
  // False when the window is minimised, true when it comes back.
  void onShownChanged(std::function<void(bool)> callback) { shownChanged_ = std::move(callback); }

  // Queues `work` for the window thread and announces it to a message-only window of that
  // thread; callable from any thread.
  void dispatch(std::function<void()> work);

  // Takes and dispatches messages until `done` holds (true) or the quit message arrives
  // (false). Used while the browser view is being created.
  bool pumpUntil(const std::function<bool()>& done);
  // The main loop: returns when the quit message arrives.
  void runLoop();
  // Posts the quit message (code 0) to the calling thread.
  void terminate();

  // Frame removal and the window controls.
  void removeFrame();
  void dragWindow();
  void minimize();
  void toggleMaximize();
  // The taskbar button flashed until the window is in front, and the notification sound.
  bool drawAttention();

 private:
  LauncherWindow() = default;
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK dispatchProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Handles one message the way the main loop does; false on the quit message.
  bool processNextMessage();
  void runDispatchedWork();

  HWND window_ = nullptr;
  HWND dispatchWindow_ = nullptr;  // message-only: receives the dispatch announcements
  std::function<void()> moved_;
  std::function<void()> resized_;
  std::function<void(bool)> shownChanged_;
  bool minimised_ = false;
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
};

// The window's position for a screen: half the difference, rounded down, unclamped.
POINT centredPosition(int screenWidth, int screenHeight, int width, int height);

// `position` where a window of `size` fits inside `workArea`; otherwise moved just enough
// to fit, and never so far that its top-left corner leaves the work area (a frameless
// window is dragged by its top strip, which must stay reachable).
POINT keptInWorkArea(POINT position, SIZE size, const RECT& workArea);

}  // namespace mivo::host::win32
