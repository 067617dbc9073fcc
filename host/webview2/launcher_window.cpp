#include "host/webview2/launcher_window.h"

#include <exception>
#include <iostream>

namespace mivo::host::win32 {
namespace {

constexpr wchar_t kClassName[] = L"webview";
// Announces dispatched work: a thread message, so no window procedure sees it.
constexpr UINT kDispatchAnnouncement = WM_APP + 1;
constexpr LONG_PTR kFrameBits = 0x00CF0000;  // caption, system menu, sizing border, boxes

int floorHalf(int value) {
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

POINT centredPosition(int screenWidth, int screenHeight, int width, int height) {
  return POINT{floorHalf(screenWidth - width), floorHalf(screenHeight - height)};
}

std::unique_ptr<LauncherWindow> LauncherWindow::create(const std::wstring& title, int width,
                                                       int height) {
  std::unique_ptr<LauncherWindow> self(new LauncherWindow(::GetCurrentThreadId()));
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
  windowClass.lpszClassName = kClassName;
  ::RegisterClassExW(&windowClass);  // may already exist from an earlier window: fine

  const POINT position = centredPosition(::GetSystemMetrics(SM_CXSCREEN),
                                         ::GetSystemMetrics(SM_CYSCREEN), width, height);
  self->window_ = ::CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, position.x,
                                    position.y, width, height, nullptr, nullptr, module, nullptr);
  if (!self->window_) return nullptr;
  // From here on the window's messages reach handleMessage; before, DefWindowProcW.
  ::SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));

  ::ShowWindow(self->window_, SW_SHOW);
  ::UpdateWindow(self->window_);
  ::SetFocus(self->window_);
  return self;
}

LauncherWindow::~LauncherWindow() {
  if (window_ && ::IsWindow(window_)) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }
}

LRESULT CALLBACK LauncherWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  auto* self = reinterpret_cast<LauncherWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  try {
    return self->handleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    std::cerr << "mivo-launcher: window message " << message << " failed: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "mivo-launcher: window message " << message << " failed\n";
  }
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
      if (resized_) resized_();
      return 0;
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
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(work));
  }
  ::PostThreadMessageW(threadId_, kDispatchAnnouncement, 0, 0);
}

void LauncherWindow::runDispatchedWork() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(queueMutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      work();
    } catch (const std::exception& error) {
      std::cerr << "mivo-launcher: dispatched work failed: " << error.what() << '\n';
    } catch (...) {
      std::cerr << "mivo-launcher: dispatched work failed\n";
    }
  }
}

bool LauncherWindow::processNextMessage() {
  MSG message{};
  const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
  if (got == 0 || got == -1) return false;
  if (message.hwnd == nullptr && message.message == kDispatchAnnouncement) {
    runDispatchedWork();
    return true;
  }
  const HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root && ::IsDialogMessageW(root, &message)) return true;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
  // An announcement eaten by a nested loop (the system's move loop drops thread
  // messages) must not strand its work: pick it up once back in this loop.
  runDispatchedWork();
  return true;
}

bool LauncherWindow::pumpUntil(const std::function<bool()>& done) {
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
  style = (style & ~kFrameBits) | static_cast<LONG_PTR>(WS_POPUP);
  ::SetWindowLongPtrW(window_, GWL_STYLE, style);
  ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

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

}  // namespace mivo::host::win32
