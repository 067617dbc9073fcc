// A stand-in for Microsoft's Evergreen Bootstrapper: it records how it was started, then
// "installs" the stand-in runtime the way the real one leaves the runtime, as far as the
// launcher looks: a version folder with the client DLL, recorded in the user's EdgeUpdate
// key. Ends with MIVO_BOOTSTRAPPER_STATUS (0 when unset).
//   MIVO_BOOTSTRAPPER_RECORD  a file that receives the command line
//   MIVO_STANDIN_DLL          the stand-in runtime's DLL to install
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int wmain() {
  namespace fs = std::filesystem;
  if (const std::wstring record = variable(L"MIVO_BOOTSTRAPPER_RECORD"); !record.empty()) {
    std::wofstream(fs::path(record)) << ::GetCommandLineW() << L"\n";
  }
  const std::wstring status = variable(L"MIVO_BOOTSTRAPPER_STATUS");
  if (!status.empty() && status != L"0") return std::stoi(status);

  const fs::path versionFolder = fs::path(variable(L"LocalAppData")) / L"Microsoft" /
                                 L"EdgeWebView" / L"Application" / L"120.0.2210.91";
  fs::create_directories(versionFolder / L"EBWebView" / L"x64");
  if (!::CopyFileW(variable(L"MIVO_STANDIN_DLL").c_str(),
                   (versionFolder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll").c_str(),
                   FALSE)) {
    return 3;
  }
  HKEY key = nullptr;
  if (::RegCreateKeyExW(
          HKEY_CURRENT_USER,
          L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
          0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return 4;
  }
  const std::wstring folder = versionFolder.wstring();
  ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  return 0;
}
