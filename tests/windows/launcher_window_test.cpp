// The launcher window without its browser view, on a real (Wine) desktop under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "host/webview2/launcher_window.h"
#include "launcher_profile.h"

namespace mivo::host::win32 {
namespace {

// Every one of these bits must be set while the window is framed and clear once removeFrame has
// run.
constexpr LONG kFrameBits = 0x00CF0000;

// ADD_FAILURE records the failure but does not stop the test, so this can return null and each
// caller checks the pointer with ASSERT_TRUE before using it.
std::unique_ptr<LauncherWindow> newWindow() {
  auto window = LauncherWindow::create(L"Mivo DM Launcher", 1024, 661);
  if (!window) ADD_FAILURE() << "no window";
  return window;
}

RECT windowRect(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

// Lets pending messages (sizes, moves, posted work) through.
void settle(LauncherWindow& window) {
  ::PostMessageW(window.handle(), WM_NULL, 0, 0);
  MSG message;
  // The null window handle takes messages for every window of this thread, and the loop ends as
  // soon as the queue is empty. It would also swallow a WM_QUIT, so it does not belong before a
  // runLoop that relies on one.
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

TEST(WindowPosition, CentresOnTheWholeScreenUnclamped) {
  struct Case {
    int width, height;
    LONG x, y;
  };
  // Half the spare space goes on each side, rounded down even below zero: (1080 - 661) / 2 = 209.5
  // gives 209, and (600 - 661) / 2 = -30.5 gives -31, where plain integer division would give -30.
  const Case cases[] = {{1920, 1080, 448, 209}, {1366, 768, 171, 53}, {1280, 720, 128, 29},
                        {800, 600, -112, -31},  {1024, 661, 0, 0},    {1025, 662, 0, 0}};
  for (const Case& c : cases) {
    const POINT at = centredPosition(c.width, c.height, 1024, 661);
    EXPECT_EQ(at.x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(at.y, c.y) << c.width << "x" << c.height;
  }
}

TEST(WindowPosition, StaysWhereItFitsAndOtherwiseKeepsItsCornerInTheWorkArea) {
  struct Case {
    POINT position;
    SIZE size;
    RECT work;
    LONG x, y;
  };
  // Each axis is settled on its own. A bottom edge at 600 + 661 = 1261 passes 1040, so y becomes
  // 1040 - 661 = 379 while x stays. When the size exceeds the work area, the left or top edge
  // wins, as with 826 in a height of 728, which gives y = 0.
  const Case cases[] = {
      {{448, 209}, {1024, 661}, {0, 0, 1920, 1040}, 448, 209},       // fits: unchanged
      {{-112, -31}, {1024, 661}, {0, 0, 800, 560}, 0, 0},            // larger than the screen
      {{43, -29}, {1280, 826}, {0, 0, 1366, 728}, 43, 0},            // 1366 x 768 at 125 %
      {{448, 600}, {1024, 661}, {0, 0, 1920, 1040}, 448, 379},       // over the taskbar
      {{2368, 209}, {1024, 661}, {1920, 0, 3840, 1040}, 2368, 209},  // second monitor
      {{1800, 209}, {1024, 661}, {1920, 40, 3840, 1080}, 1920, 209}};
  for (const Case& c : cases) {
    const POINT at = keptInWorkArea(c.position, c.size, c.work);
    EXPECT_EQ(at.x, c.x) << c.position.x << "," << c.position.y;
    EXPECT_EQ(at.y, c.y) << c.position.x << "," << c.position.y;
  }
}

TEST(LauncherWindow, OpensFramedAtTheCentreAndLosesItsFrameInPlace) {
  auto window = newWindow();
  ASSERT_TRUE(window);
  HWND handle = window->handle();
  const char* expected = std::getenv("MIVO_EXPECT_WINDOW_AT");  // "x,y" for this screen
  // The expected corner comes from outside the test, so an unset variable fails the test instead
  // of skipping it.
  ASSERT_NE(expected, nullptr) << "run under a screen of known size";
  long x = 0, y = 0;
  ASSERT_EQ(std::sscanf(expected, "%ld,%ld", &x, &y), 2);

  // On a screen smaller than the window, Windows itself limits the size to the screen
  // plus the frame at creation; the window's corner stays on the screen.
  const bool fits =
      ::GetSystemMetrics(SM_CXSCREEN) >= 1024 && ::GetSystemMetrics(SM_CYSCREEN) >= 661;
  const RECT before = windowRect(handle);
  EXPECT_EQ(before.left, x);
  EXPECT_EQ(before.top, y);
  if (fits) {
    EXPECT_EQ(before.right - before.left, 1024);
    EXPECT_EQ(before.bottom - before.top, 661);
  }
  EXPECT_EQ(::GetWindowLongW(handle, GWL_STYLE) & kFrameBits, kFrameBits);
  EXPECT_TRUE(::IsWindowVisible(handle));
  wchar_t className[64] = {};
  ::GetClassNameW(handle, className, 64);
  EXPECT_EQ(className, mivo::testing::launcherProfile().windowClass);
  wchar_t title[64] = {};
  ::GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"Mivo DM Launcher");

  window->removeFrame();
  settle(*window);
  const RECT after = windowRect(handle);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  RECT client{};
  ::GetClientRect(handle, &client);
  // GetClientRect starts at 0,0, so equal sizes mean that no border or caption is left around the
  // client area.
  EXPECT_EQ(client.right - client.left, after.right - after.left);  // all of it is client area
  EXPECT_EQ(client.bottom - client.top, after.bottom - after.top);
  if (fits) {
    EXPECT_EQ(client.right - client.left, 1024);
  }
  // GetWindowLongW returns a signed LONG; the cast keeps the comparison with WS_POPUP, the top
  // bit, unsigned.
  const auto style = static_cast<DWORD>(::GetWindowLongW(handle, GWL_STYLE));
  EXPECT_EQ(style & static_cast<DWORD>(kFrameBits), 0u);
  EXPECT_EQ(style & WS_POPUP, static_cast<DWORD>(WS_POPUP));
  EXPECT_EQ(style & WS_VISIBLE, static_cast<DWORD>(WS_VISIBLE));
}

TEST(LauncherWindow, ToggleMaximizeRestoresThePlaceAndMinimizeIconifies) {
  auto window = newWindow();
  ASSERT_TRUE(window);
  HWND handle = window->handle();
  window->removeFrame();
  settle(*window);
  // Taken after the frame is gone, so the restored rectangle is compared with the frameless one.
  const RECT original = windowRect(handle);

  window->toggleMaximize();
  settle(*window);
  EXPECT_TRUE(::IsZoomed(handle));
  window->toggleMaximize();
  settle(*window);
  EXPECT_FALSE(::IsZoomed(handle));
  const RECT restored = windowRect(handle);
  EXPECT_EQ(restored.left, original.left);
  EXPECT_EQ(restored.top, original.top);
  EXPECT_EQ(restored.right, original.right);
  EXPECT_EQ(restored.bottom, original.bottom);

  // Maximised from outside: the next toggle restores, whoever maximised it.
  ::ShowWindow(handle, SW_MAXIMIZE);
  settle(*window);
  // The toggle has to go by the window's real state: one that counted only its own calls would
  // take the window for restored and maximise it again.
  window->toggleMaximize();
  settle(*window);
  EXPECT_FALSE(::IsZoomed(handle));

  window->minimize();
  settle(*window);
  EXPECT_TRUE(::IsIconic(handle));
}

TEST(LauncherWindow, MainLoopEndsOnTerminateAndOnASystemClose) {
  {
    auto window = newWindow();
    ASSERT_TRUE(window);
    // Handed over before the loop runs, so the task has to be kept until runLoop picks it up.
    window->dispatch([&] { window->terminate(); });
    window->runLoop();  // returns: the quit message arrived
    // terminate ends the loop but leaves the window in existence, whereas WM_CLOSE in the next
    // block destroys it.
    EXPECT_TRUE(::IsWindow(window->handle()));
  }
  {
    auto window = newWindow();
    ASSERT_TRUE(window);
    // Saved before the loop, because the window no longer exists when the check needs its handle.
    HWND handle = window->handle();
    ::PostMessageW(handle, WM_CLOSE, 0, 0);  // as the taskbar's close command does
    window->runLoop();
    EXPECT_FALSE(::IsWindow(handle));
  }
}

TEST(LauncherWindow, DispatchRunsOnTheWindowThreadInOrderOfHandOver) {
  auto window = newWindow();
  ASSERT_TRUE(window);
  const DWORD windowThread = ::GetCurrentThreadId();
  // Neither vector needs a lock: the tasks fill them on the window thread, and the checks read
  // them there after the loop has ended.
  std::vector<int> order;
  std::vector<DWORD> threads;
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) {
      // i is captured by value because the task may run after the loop variable has moved on.
      window->dispatch([&, i] {
        order.push_back(i);
        threads.push_back(::GetCurrentThreadId());
      });
    }
    // Handed over last, so with the order kept the loop cannot end before the 50 tasks have run.
    window->dispatch([&] { window->terminate(); });
  });
  window->runLoop();
  // Joined before the first ASSERT, which may return early: destroying a thread that is still
  // joinable ends the process.
  other.join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  for (DWORD thread : threads) EXPECT_EQ(thread, windowThread);
}

TEST(LauncherWindow, ACloseWhileWaitingEndsTheWait) {
  auto window = newWindow();
  ASSERT_TRUE(window);
  ::PostMessageW(window->handle(), WM_CLOSE, 0, 0);
  // The condition is never true, so the close alone can end the wait, and false reports that it
  // ended unmet.
  EXPECT_FALSE(window->pumpUntil([] { return false; }));
}

}  // namespace
}  // namespace mivo::host::win32
