// The system folder dialog under Wine, answered from the test as a player would: the
// path typed into its name box and confirmed, or the dialog cancelled.
#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/webview2/folder_dialog.h"
#include "host/webview2/launcher_window.h"
#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

namespace mivo::host::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t kTitle[] = L"Выберите папку с Grand Theft Auto V";

// The dialog's file name box and its confirming button.
constexpr int kNameBox = 1152;

HWND waitForDialog() {
  for (int i = 0; i < 200; ++i) {
    if (HWND dialog = ::FindWindowW(L"#32770", kTitle)) return dialog;
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// Shows the dialog owned by a launcher window and answers it from another thread: types
// `typed` and confirms; cancels when there is nothing to type.
struct Answered {
  std::string chosen;
  bool dialogSeen = false;
  bool ownedByTheWindow = false;
};

Answered pickAndAnswer(const std::string& startFolder, const std::wstring& typed) {
  auto window = LauncherWindow::create(L"Mivo DM Launcher", 1024, 661);
  Answered answered;
  if (!window) return answered;
  const HWND owner = window->handle();
  std::thread player([&] {
    const HWND dialog = waitForDialog();
    if (!dialog) return;
    answered.dialogSeen = true;
    answered.ownedByTheWindow = ::GetWindow(dialog, GW_OWNER) == owner;
    std::this_thread::sleep_for(300ms);  // let it settle in its start folder
    if (typed.empty()) {
      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    ::SendMessageW(::GetDlgItem(dialog, kNameBox), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(typed.c_str()));
    // A typed folder may first be opened rather than chosen: then it is the current one,
    // and confirming again chooses it, as a player would. Never more than a few tries.
    for (int attempt = 0; attempt < 4 && ::IsWindow(dialog); ++attempt) {
      ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
      std::this_thread::sleep_for(700ms);
    }
    if (!::IsWindow(dialog)) return;
    // Still open: close whatever it shows on top of itself, then the dialog.
    if (HWND popup = ::GetWindow(dialog, GW_ENABLEDPOPUP)) {
      ::PostMessageW(popup, WM_COMMAND, IDOK, 0);
      std::this_thread::sleep_for(500ms);
    }
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  answered.chosen = pickFolder(owner, kTitle, startFolder);
  player.join();
  return answered;
}

class FolderDialog : public ::testing::Test {
 protected:
  void SetUp() override { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { ::CoUninitialize(); }
  testing::TempFolder root_;
};

TEST_F(FolderDialog, ReturnsTheConfirmedFolderExactly) {
  const fs::path games = root_.path() / L"Игры";
  fs::create_directories(games / L"GTA V");
  // Typed relative to where the dialog opened: the start folder is honoured too.
  const Answered answered = pickAndAnswer(platform::win32::fromWide(games.wstring()), L"GTA V");
  ASSERT_TRUE(answered.dialogSeen);
  EXPECT_TRUE(answered.ownedByTheWindow);
  EXPECT_EQ(answered.chosen, platform::win32::fromWide((games / L"GTA V").wstring()));
}

TEST_F(FolderDialog, CancelAnswersNothing) {
  const Answered answered = pickAndAnswer("C:\\no such folder", L"");
  ASSERT_TRUE(answered.dialogSeen);
  EXPECT_EQ(answered.chosen, "");
}

}  // namespace
}  // namespace mivo::host::win32
