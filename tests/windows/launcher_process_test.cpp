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

  const auto value = [](const wchar_t* name) {
    return rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", name);
  };
  ASSERT_TRUE(value(L"ragemp_path"));
  EXPECT_EQ(value(L"ragemp_path")->data, utf16Bytes(folder.path().wstring(), true));
  EXPECT_EQ(
      value(L"gta5_path")->data,
      utf16Bytes(L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V", true));
  EXPECT_EQ(value(L"player_name")->data, utf16Bytes(L"Player", true));
  EXPECT_EQ(value(L"gta5_gen9")->type, static_cast<DWORD>(REG_DWORD));
}

}  // namespace
}  // namespace mivo::testing

namespace mivo::testing {
namespace {

TEST(LauncherExecutable, CarriesIconGroupOneWithSixPngImages) {
  const char* built = std::getenv("MIVO_LAUNCHER_EXE");
  ASSERT_NE(built, nullptr);
  const std::wstring path = L"Z:" + platform::win32::toWide(built);
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  HRSRC group = ::FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(1), 1033);
  ASSERT_NE(group, nullptr);
  const auto* data =
      static_cast<const unsigned char*>(::LockResource(::LoadResource(module, group)));
  ASSERT_NE(data, nullptr);
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries (width, height, ..., id).
  const unsigned count = data[4] | (data[5] << 8);
  ASSERT_EQ(count, 6u);
  std::vector<unsigned> sizes;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* entry = data + 6 + 14 * i;
    sizes.push_back(entry[0] == 0 ? 256u : entry[0]);
    const unsigned bits = entry[6] | (entry[7] << 8);
    EXPECT_EQ(bits, 32u);
    const unsigned id = entry[12] | (entry[13] << 8);
    HRSRC image = ::FindResourceExW(module, RT_ICON, MAKEINTRESOURCEW(id), 1033);
    ASSERT_NE(image, nullptr);
    const auto* bytes =
        static_cast<const unsigned char*>(::LockResource(::LoadResource(module, image)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 1, 3), "PNG") << "image " << id;
  }
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 32, 48, 64, 128, 256}));
  ::FreeLibrary(module);
}

}  // namespace
}  // namespace mivo::testing
