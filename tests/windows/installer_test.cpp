// The players' installer under Wine, as a player's PC runs it: silent installs and
// uninstalls, the files, the shortcuts and the entry in the list of installed programs,
// with the names of the profile the build was made with.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "launcher_profile.h"
#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;

const wchar_t kUninstallKeys[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Runs `program` with `arguments` and waits for it and whatever it started to end; its exit
// status, or -1 when it did not start.
long run(std::wstring program, const std::wstring& arguments) {
  std::replace(program.begin(), program.end(), L'/', L'\\');
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcess failed: " << ::GetLastError();
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, 120000);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<long>(status);
}

fs::path knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

std::wstring text(const std::optional<RawValue>& value) {
  if (!value || value->type != REG_SZ || value->data.size() < 2) return L"";
  return std::wstring(reinterpret_cast<const wchar_t*>(value->data.data()),
                      value->data.size() / 2 - 1);
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(builtFile("MIVO_INSTALLER").empty()) << "MIVO_INSTALLER names no installer";
    // Where a player's browser puts it: a folder of theirs.
    fs::copy_file(builtFile("MIVO_INSTALLER"), installer_);
    ASSERT_FALSE(profile_.shortName.empty());
    deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE");
    deleteKeyTree(HKEY_CURRENT_USER, kUninstallKeys + profile_.shortName);
  }
  void TearDown() override { deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE"); }

  // The multiplayer client's folder, as its own installer leaves it: ragemp_v.exe, and the
  // folder in its registry value.
  fs::path clientFolder() {
    const fs::path folder = root_.path() / L"Игры" / L"RAGE MP";
    fs::create_directories(folder);
    writeFile(folder / L"ragemp_v.exe", "the client");
    setRawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"ragemp_path", REG_SZ,
                utf16Bytes(folder.wstring(), true));
    return folder;
  }
  fs::path launcherIn(const fs::path& folder) const { return folder / (profile_.shortName + L".exe"); }
  fs::path uninstallerIn(const fs::path& folder) const {
    return folder / (profile_.shortName + L"-uninstall.exe");
  }
  std::vector<fs::path> shortcuts() const {
    return {knownFolder(FOLDERID_Programs) / (profile_.product + L".lnk"),
            knownFolder(FOLDERID_Desktop) / (profile_.product + L".lnk")};
  }
  std::optional<RawValue> entry(const wchar_t* name) const {
    return rawValue(HKEY_CURRENT_USER, kUninstallKeys + profile_.shortName, name);
  }

  TempFolder root_;
  const std::wstring installer_ = (root_.path() / L"setup.exe").wstring();
  const LauncherProfile profile_ = launcherProfile();
};

TEST_F(Installer, PutsTheLauncherIntoTheClientsFolderAndUninstallsKeepingThePlayersFiles) {
  const fs::path folder = clientFolder();
  ASSERT_EQ(run(installer_, L"/S"), 0);
  EXPECT_EQ(readFile(launcherIn(folder)), readFile(builtFile("MIVO_LAUNCHER_EXE")));
  EXPECT_TRUE(fs::exists(uninstallerIn(folder)));
  for (const fs::path& shortcut : shortcuts()) EXPECT_TRUE(fs::exists(shortcut)) << shortcut;
  EXPECT_EQ(text(entry(L"DisplayName")), profile_.product);
  EXPECT_EQ(text(entry(L"DisplayVersion")), platform::win32::toWide(MIVO_PROJECT_VERSION));
  EXPECT_EQ(text(entry(L"UninstallString")), L"\"" + uninstallerIn(folder).wstring() + L"\"");
  EXPECT_EQ(text(entry(L"InstallLocation")), folder.wstring());

  // What the player's launcher made meanwhile: settings beside it, its data folder.
  writeFile(folder / L"config.json", "{}");
  const fs::path data = knownFolder(FOLDERID_LocalAppData) / profile_.shortName;
  fs::create_directories(data);
  writeFile(data / L"launcher.log", "a line");
  ASSERT_EQ(run(uninstallerIn(folder), L"/S _?=" + folder.wstring()), 0);
  EXPECT_FALSE(fs::exists(launcherIn(folder)));
  for (const fs::path& shortcut : shortcuts()) EXPECT_FALSE(fs::exists(shortcut)) << shortcut;
  EXPECT_FALSE(entry(L"DisplayName"));
  EXPECT_EQ(readFile(folder / L"config.json"), "{}");
  EXPECT_TRUE(fs::exists(data / L"launcher.log"));
  EXPECT_EQ(readFile(folder / L"ragemp_v.exe"), "the client");

  // Asked to, it takes the settings and the data too; the client's folder and files stay.
  fs::remove(uninstallerIn(folder));  // run in place (_?=), it could not remove itself
  ASSERT_EQ(run(installer_, L"/S"), 0);
  ASSERT_EQ(run(uninstallerIn(folder), L"/S /REMOVEDATA _?=" + folder.wstring()), 0);
  EXPECT_FALSE(fs::exists(folder / L"config.json"));
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(readFile(folder / L"ragemp_v.exe"), "the client");
}

// A renamed launcher's installer (its profile's replaces) takes away what the replaced
// launcher's installer left: its exe beside the client, shortcuts and uninstall entry.
TEST_F(Installer, RemovesWhatTheInstallerOfAReplacedLauncherLeft) {
  if (profile_.replaces.empty()) GTEST_SKIP() << "this build's profile replaces no launcher";
  const fs::path folder = clientFolder();
  writeFile(folder / L"config.json", "{}");
  std::vector<fs::path> left;
  for (const auto& replaced : profile_.replaces) {
    deleteKeyTree(HKEY_CURRENT_USER, kUninstallKeys + replaced.shortName);
    setRawValue(HKEY_CURRENT_USER, kUninstallKeys + replaced.shortName, L"DisplayName", REG_SZ,
                utf16Bytes(replaced.product, true));
    for (const fs::path& file :
         {folder / (replaced.shortName + L".exe"), folder / (replaced.shortName + L"-uninstall.exe"),
          knownFolder(FOLDERID_Programs) / (replaced.product + L".lnk"),
          knownFolder(FOLDERID_Desktop) / (replaced.product + L".lnk")}) {
      fs::create_directories(file.parent_path());
      writeFile(file, "the replaced launcher's");
      left.push_back(file);
    }
  }
  ASSERT_EQ(run(installer_, L"/S"), 0);
  for (const fs::path& file : left) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& replaced : profile_.replaces) {
    EXPECT_FALSE(rawValue(HKEY_CURRENT_USER, kUninstallKeys + replaced.shortName, L"DisplayName"));
  }
  EXPECT_TRUE(fs::exists(launcherIn(folder)));
  EXPECT_EQ(readFile(folder / L"config.json"), "{}");  // the settings both launchers read
  ASSERT_EQ(run(uninstallerIn(folder), L"/S _?=" + folder.wstring()), 0);
}

TEST_F(Installer, ASilentInstallWithoutTheClientInstallsNothingUnlessGivenAFolder) {
  EXPECT_EQ(run(installer_, L"/S"), 2);
  EXPECT_FALSE(entry(L"DisplayName"));
  for (const fs::path& shortcut : shortcuts()) EXPECT_FALSE(fs::exists(shortcut)) << shortcut;
  // A folder named by the player (/D= comes last, unquoted, as NSIS reads it).
  const fs::path chosen = root_.path() / L"Other Games";
  ASSERT_EQ(run(installer_, L"/S /D=" + chosen.wstring()), 0);
  EXPECT_TRUE(fs::exists(launcherIn(chosen)));
  EXPECT_EQ(text(entry(L"InstallLocation")), chosen.wstring());
  ASSERT_EQ(run(uninstallerIn(chosen), L"/S _?=" + chosen.wstring()), 0);
  EXPECT_FALSE(entry(L"DisplayName"));
}

}  // namespace
}  // namespace mivo::testing
