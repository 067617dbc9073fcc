// A stand-in for the programs the launcher starts (ragemp_v.exe, EACLauncher.exe,
// powershell.exe, rundll32.exe): it appends what it was given to the file named by
// MIVO_RECORD_FILE, then behaves as told by the environment:
//   MIVO_FAKE_OUTPUT_HEX  bytes to write to standard output (hex)
//   MIVO_FAKE_EXIT        exit status
//   MIVO_FAKE_SLEEP_MS    time to stay alive before exiting
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[4096] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 4096);
  return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  wchar_t module[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  wchar_t directory[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, directory);
  STARTUPINFOW startup{};
  ::GetStartupInfoW(&startup);

  const std::string record =
      "program=" + utf8(module) + "\ncommandline=" + utf8(::GetCommandLineW()) +
      "\ncwd=" + utf8(directory) + "\nflags=" + std::to_string(startup.dwFlags) +
      "\nshow=" + std::to_string(startup.wShowWindow) + "\nend\n";
  const std::wstring file = variable(L"MIVO_RECORD_FILE");
  if (!file.empty()) {
    HANDLE out = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ::WriteFile(out, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
      ::CloseHandle(out);
    }
  }

  const std::string hex = utf8(variable(L"MIVO_FAKE_OUTPUT_HEX"));
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  if (!bytes.empty()) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
                &written, nullptr);
  }
  const std::wstring sleep = variable(L"MIVO_FAKE_SLEEP_MS");
  if (!sleep.empty()) ::Sleep(static_cast<DWORD>(std::wcstoul(sleep.c_str(), nullptr, 10)));
  const std::wstring status = variable(L"MIVO_FAKE_EXIT");
  return status.empty() ? 0 : std::stoi(status);
}
