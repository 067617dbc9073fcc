// The real launcher executable, started as a player would start it, in a Wine prefix
// without a WebView2 Runtime.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;

TEST(LauncherProcess, WithoutTheRuntimeEndsWithStatusZeroAfterWritingTheRegistry) {
  const char* built = std::getenv("MIVO_LAUNCHER_EXE");
  ASSERT_NE(built, nullptr);
  TempFolder folder;  // the multiplayer client's folder
  const fs::path launcher = folder.path() / L"mivo-launcher.exe";
  // The build hands over a Unix path; Wine maps it through its Z: drive.
  const std::wstring source = L"Z:" + platform::win32::toWide(built);
  ASSERT_TRUE(::CopyFileW(source.c_str(), launcher.c_str(), FALSE));
  deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + launcher.wstring() + L"\"";
  ASSERT_TRUE(::CreateProcessW(launcher.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, folder.path().c_str(), &startup, &process));
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 99;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(status, 0u);

  const auto value = [](const wchar_t* name) { return rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", name); };
  ASSERT_TRUE(value(L"ragemp_path"));
  EXPECT_EQ(value(L"ragemp_path")->data, utf16Bytes(folder.path().wstring(), true));
  EXPECT_EQ(value(L"gta5_path")->data,
            utf16Bytes(L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V", true));
  EXPECT_EQ(value(L"player_name")->data, utf16Bytes(L"Player", true));
  EXPECT_EQ(value(L"gta5_gen9")->type, static_cast<DWORD>(REG_DWORD));
}

}  // namespace
}  // namespace mivo::testing
