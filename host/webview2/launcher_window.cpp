/*
 * Runs the launcher's visible window together with a hidden message-only window, both tied to one
 * LauncherWindow through GWLP_USERDATA. Static window procedures fetch that pointer and pass
 * messages on to the object, which calls the registered callbacks or drains the work queue. Other
 * threads touch only the queue, under its mutex, and then post an announcement. Windows delivers
 * messages to the thread that created a window, so creation, the loops and destruction belong on
 * one thread. Destroying the visible window posts the quit message that ends the loop.
 */
#include "host/webview2/launcher_window.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <exception>
#include <string>

#include "platform/diagnostic.h"

namespace mivo::host::win32 {
namespace {

// Announces dispatched work to the message-only window. A window message, not a thread
// message: the system's modal loops (a drag, a dialog) dispatch it like any other.
constexpr UINT kDispatchAnnouncement = WM_APP + 1;
constexpr wchar_t kDispatchClassName[] = L"MivoDmLauncherDispatch";
constexpr LONG_PTR kFrameBits = 0x00CF0000;  // caption, system menu, sizing border, boxes

// Integer division truncates toward zero, so negatives need their own branch: -5 gives -((5 + 1) /
// 2) = -3, where -5 / 2 would give -2.
int floorHalf(int value) {
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// The DPI of the monitor the window opens on (the primary one).
UINT primaryMonitorDpi() {
  UINT x = USER_DEFAULT_SCREEN_DPI;
  UINT y = USER_DEFAULT_SCREEN_DPI;
  const HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  // Falling back to 96 DPI makes the later scaling a factor of one.
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) {
    return USER_DEFAULT_SCREEN_DPI;
  }
  return x;
}

// The window's centre picks the monitor, and a centre outside every monitor picks the primary one.
// If the query fails, the whole primary screen stands in for the work area.
RECT workAreaAround(POINT position, SIZE size) {
  const POINT centre{position.x + size.cx / 2, position.y + size.cy / 2};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(::MonitorFromPoint(centre, MONITOR_DEFAULTTOPRIMARY), &info)) {
    return RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  return info.rcWork;
}

}  // namespace

POINT keptInWorkArea(POINT position, SIZE size, const RECT& workArea) {
  POINT placed = position;
  // The order matters for a window larger than the area: min may push it past the left or top
  // edge, and max then brings it back. With top 0, bottom 728, height 800 and y -16, min gives -72
  // and max gives 0, so the bottom overflows instead of the top.
  placed.x = std::max(std::min(placed.x, workArea.right - size.cx), workArea.left);
  placed.y = std::max(std::min(placed.y, workArea.bottom - size.cy), workArea.top);
  return placed;
}

POINT centredPosition(int screenWidth, int screenHeight, int width, int height) {
  return POINT{floorHalf(screenWidth - width), floorHalf(screenHeight - height)};
}

std::unique_ptr<LauncherWindow> LauncherWindow::create(const std::wstring& title, int width,
                                                       int height) {
  // Owned from the start, so an early return runs the destructor on whatever windows exist by
  // then.
  std::unique_ptr<LauncherWindow> self(new LauncherWindow());
  const HINSTANCE module = ::GetModuleHandleW(nullptr);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &LauncherWindow::windowProcedure;
  windowClass.hInstance = module;
  // The executable's icon group 1, so the taskbar shows it (none in a test executable).
  windowClass.hIcon = ::LoadIconW(module, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        ::GetSystemMetrics(SM_CXSMICON),
                                                        ::GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.lpszClassName = kWindowClassName;
  ::RegisterClassExW(&windowClass);  // may already exist from an earlier window: fine

  // Logical pixels to the screen's: the page keeps its 1024 x 661 layout at any scale.
  const UINT dpi = primaryMonitorDpi();
  // MulDiv rounds to nearest: at 144 DPI, 1024 x 661 becomes 1536 x 992.
  const SIZE size{::MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
                  ::MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  const POINT centred = centredPosition(::GetSystemMetrics(SM_CXSCREEN),
                                        ::GetSystemMetrics(SM_CYSCREEN), size.cx, size.cy);
  const POINT position = keptInWorkArea(centred, size, workAreaAround(centred, size));
  self->window_ =
      ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, position.x,
                        position.y, size.cx, size.cy, nullptr, nullptr, module, nullptr);
  if (!self->window_) return nullptr;
  // From here on the window's messages reach handleMessage; before, DefWindowProcW.
  ::SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));

  WNDCLASSEXW dispatchClass{};
  dispatchClass.cbSize = sizeof dispatchClass;
  dispatchClass.lpfnWndProc = &LauncherWindow::dispatchProcedure;
  dispatchClass.hInstance = module;
  dispatchClass.lpszClassName = kDispatchClassName;
  ::RegisterClassExW(&dispatchClass);
  self->dispatchWindow_ = ::CreateWindowExW(0, kDispatchClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, module, nullptr);
  if (!self->dispatchWindow_) return nullptr;
  ::SetWindowLongPtrW(self->dispatchWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));

  ::ShowWindow(self->window_, SW_SHOW);
  ::UpdateWindow(self->window_);
  ::SetFocus(self->window_);
  return self;
}

LauncherWindow::~LauncherWindow() {
  // The pointer is cleared first, so messages sent during destruction go to DefWindowProcW and not
  // to an object being torn down.
  if (dispatchWindow_) {
    ::SetWindowLongPtrW(dispatchWindow_, GWLP_USERDATA, 0);
    ::DestroyWindow(dispatchWindow_);
  }
  // window_ keeps its value after the user closes the window, hence the IsWindow check. With the
  // pointer cleared, the posted WM_CLOSE is handled by DefWindowProcW, which destroys the window
  // without a quit message, once the thread next takes messages.
  if (window_ && ::IsWindow(window_)) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }
}

LRESULT CALLBACK LauncherWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  auto* self = reinterpret_cast<LauncherWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  // An exception must not unwind through the system code that called this procedure, so it is
  // logged and the message counts as handled.
  try {
    return self->handleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    platform::diagnose({"window message ", std::to_string(message), " failed: ", error.what()});
  } catch (...) {
    platform::diagnose({"window message ", std::to_string(message), " failed"});
  }
  return 0;
}

LRESULT CALLBACK LauncherWindow::dispatchProcedure(HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam) {
  auto* self = reinterpret_cast<LauncherWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message != kDispatchAnnouncement || !self) {
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  self->runDispatchedWork();
  return 0;
}

LRESULT LauncherWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (moved_) moved_();
      return 0;
    case WM_SIZE:
      // Returns before resized_, so the view is not resized for a minimised window. Coming back
      // reports shown first, then the new size.
      if (wParam == SIZE_MINIMIZED) {
        minimised_ = true;
        if (shownChanged_) shownChanged_(false);
        return 0;
      }
      if (minimised_) {
        minimised_ = false;
        if (shownChanged_) shownChanged_(true);
      }
      if (resized_) resized_();
      return 0;
    // SetWindowPos re-enters this procedure with WM_MOVE and WM_SIZE as needed, so moved_ and
    // resized_ still run.
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: Windows suggests the same logical size there.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      return 0;  // keyboard focus stays where it is
    case WM_CLOSE:
      ::DestroyWindow(window_);
      return 0;
    case WM_NCLBUTTONDOWN:
      ::SetFocus(window_);
      return ::DefWindowProcW(window_, message, wParam, lParam);
    default:
      return ::DefWindowProcW(window_, message, wParam, lParam);
  }
}

void LauncherWindow::dispatch(std::function<void()> work) {
  {
    // The work is queued before it is announced, so the window thread finds it when the message
    // arrives.
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(work));
  }
  ::PostMessageW(dispatchWindow_, kDispatchAnnouncement, 0, 0);
}

// One announcement drains the whole queue: after three quick dispatches the first message may run
// all three, and the other two find it empty.
void LauncherWindow::runDispatchedWork() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(queueMutex_);
      if (queue_.empty()) return;
      // Taken out under the lock but run outside it, so work may call dispatch without
      // deadlocking. A modal loop inside work can re-enter this method without running the same
      // item twice.
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      work();
    } catch (const std::exception& error) {
      platform::diagnose({"dispatched work failed: ", error.what()});
    } catch (...) {
      platform::diagnose({"dispatched work failed"});
    }
  }
}

bool LauncherWindow::processNextMessage() {
  MSG message{};
  const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
  // Zero is the quit message and -1 an error; both end the loop.
  if (got == 0 || got == -1) return false;
  const HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  // Gives the window dialog-style keyboard handling, such as Tab. True means the message was
  // already processed, and dispatching it again would handle it twice.
  if (root && ::IsDialogMessageW(root, &message)) return true;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
  return true;
}

bool LauncherWindow::pumpUntil(const std::function<bool()>& done) {
  // Checked before each message, so a condition that already holds never blocks. GetMessageW
  // sleeps while the queue is empty, so whatever makes done true must also bring a message. The
  // quit message is consumed here, so after false the caller must not start runLoop.
  while (!done()) {
    if (!processNextMessage()) return false;
  }
  return true;
}

void LauncherWindow::runLoop() {
  while (processNextMessage()) {
  }
}

void LauncherWindow::terminate() {
  ::PostQuitMessage(0);
}

void LauncherWindow::removeFrame() {
  LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
  // Other bits survive: 0x14CF0000 becomes 0x94000000, still visible. Windows caches the frame, so
  // SWP_FRAMECHANGED is needed to apply the new style.
  style = (style & ~kFrameBits) | static_cast<LONG_PTR>(WS_POPUP);
  ::SetWindowLongPtrW(window_, GWL_STYLE, style);
  ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// Passes a page's mouse press off as one on the caption. Capture is released first so the system's
// move loop can take the mouse, and SendMessageW returns only when the drag ends.
void LauncherWindow::dragWindow() {
  ::ReleaseCapture();
  ::SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void LauncherWindow::minimize() {
  ::ShowWindow(window_, SW_MINIMIZE);
}

void LauncherWindow::toggleMaximize() {
  ::ShowWindow(window_, ::IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
}

// The result tells only whether the sound was accepted.
bool LauncherWindow::drawAttention() {
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = window_;
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until the window comes to the front
  ::FlashWindowEx(&flash);                         // answers the previous state, not success
  return ::MessageBeep(MB_ICONINFORMATION) != FALSE;
}

}  // namespace mivo::host::win32
