#include "platform/win32/crash_reports.h"

#include <windows.h>
// dbghelp.h after windows.h: it needs its types.
#include <dbghelp.h>

#include <algorithm>
#include <vector>

namespace mivo::platform::win32 {
namespace {

using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION,
                                PMINIDUMP_CALLBACK_INFORMATION);

// Everything the filter uses is ready before a crash: it allocates nothing, since the
// heap may be what failed.
struct CrashSetup {
  wchar_t folder[1024] = {};  // with a trailing backslash
  wchar_t log[1024] = {};
  WriteDump writeDump = nullptr;
};
CrashSetup setup;

// Fixed-size text building without the C runtime's formatting (which may allocate).
class Text {
 public:
  template <typename Char, std::size_t N>
  static void copy(Char (&to)[N], const Char* from, std::size_t& at) {
    while (*from && at + 1 < N) to[at++] = *from++;
    to[at] = 0;
  }
  template <typename Char, std::size_t N>
  static void number(Char (&to)[N], unsigned long long value, int digits, unsigned base,
                     std::size_t& at) {
    Char reversed[24] = {};
    int count = 0;
    do {
      const int digit = static_cast<int>(value % base);
      reversed[count++] = static_cast<Char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
      value /= base;
    } while ((value || count < digits) && count < 20);
    while (count && at + 1 < N) to[at++] = reversed[--count];
    to[at] = 0;
  }
};

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  // crash-YYYYMMDD-hhmmss-<pid>.dmp: names sort by time.
  wchar_t name[64] = {};
  std::size_t at = 0;
  Text::copy(name, L"crash-", at);
  Text::number(name, now.wYear, 4, 10u, at);
  Text::number(name, now.wMonth, 2, 10u, at);
  Text::number(name, now.wDay, 2, 10u, at);
  Text::copy(name, L"-", at);
  Text::number(name, now.wHour, 2, 10u, at);
  Text::number(name, now.wMinute, 2, 10u, at);
  Text::number(name, now.wSecond, 2, 10u, at);
  Text::copy(name, L"-", at);
  Text::number(name, ::GetCurrentProcessId(), 1, 10u, at);
  Text::copy(name, L".dmp", at);

  bool written = false;
  if (setup.writeDump && setup.folder[0]) {
    wchar_t path[1100] = {};
    std::size_t pathAt = 0;
    Text::copy(path, setup.folder, pathAt);
    Text::copy(path, name, pathAt);
    const HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      MINIDUMP_EXCEPTION_INFORMATION exception{::GetCurrentThreadId(), info, FALSE};
      written = setup.writeDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file,
                                static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo |
                                                           MiniDumpWithUnloadedModules),
                                &exception, nullptr, nullptr);
      ::CloseHandle(file);
      if (!written) ::DeleteFileW(path);
    }
  }

  // The log's own form: "YYYY-MM-DD hh:mm:ssZ mivo-launcher: crash: ...".
  char line[512] = {};
  at = 0;
  Text::number(line, now.wYear, 4, 10u, at);
  Text::copy(line, "-", at);
  Text::number(line, now.wMonth, 2, 10u, at);
  Text::copy(line, "-", at);
  Text::number(line, now.wDay, 2, 10u, at);
  Text::copy(line, " ", at);
  Text::number(line, now.wHour, 2, 10u, at);
  Text::copy(line, ":", at);
  Text::number(line, now.wMinute, 2, 10u, at);
  Text::copy(line, ":", at);
  Text::number(line, now.wSecond, 2, 10u, at);
  const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
  Text::copy(line,
             record && record->ExceptionCode == kTerminateCode
                 ? "Z mivo-launcher: crash: std::terminate (an exception nobody caught), code 0x"
                 : "Z mivo-launcher: crash: exception 0x",
             at);
  Text::number(line, record ? record->ExceptionCode : 0, 8, 16u, at);
  Text::copy(line, " at 0x", at);
  Text::number(line, record ? reinterpret_cast<ULONG_PTR>(record->ExceptionAddress) : 0, 1, 16u,
               at);
  // The offset in the launcher's own image, which a symbol map turns into a function.
  const auto base = reinterpret_cast<ULONG_PTR>(::GetModuleHandleW(nullptr));
  if (record && reinterpret_cast<ULONG_PTR>(record->ExceptionAddress) >= base) {
    Text::copy(line, " (launcher+0x", at);
    Text::number(line, reinterpret_cast<ULONG_PTR>(record->ExceptionAddress) - base, 1, 16u, at);
    Text::copy(line, ")", at);
  }
  if (written) {
    Text::copy(line, "; report ", at);
    char narrow[64] = {};
    for (std::size_t i = 0; name[i] && i + 1 < sizeof narrow; ++i) {
      narrow[i] = static_cast<char>(name[i]);
    }
    Text::copy(line, narrow, at);
  } else {
    Text::copy(line, "; no report could be written", at);
  }
  Text::copy(line, "\n", at);
  if (setup.log[0]) {
    const HANDLE log = ::CreateFileW(setup.log, FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
      DWORD done = 0;
      ::WriteFile(log, line, static_cast<DWORD>(at), &done, nullptr);
      ::CloseHandle(log);
    }
  }
  DWORD done = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line + 21, static_cast<DWORD>(at - 21), &done,
              nullptr);
  return EXCEPTION_EXECUTE_HANDLER;  // the process ends with the exception's code
}

// Removes the oldest dumps until `keep` are left.
void keepNewest(const std::wstring& folder, std::size_t keep) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + L"crash-*.dmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i + keep < names.size(); ++i) ::DeleteFileW((folder + names[i]).c_str());
}

// std::terminate's end: a report like any crash's, with the stack where it was called.
[[noreturn]] void reportTermination() {
  CONTEXT context{};
  ::RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = kTerminateCode;
  record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
  EXCEPTION_POINTERS pointers{&record, &context};
  onUnhandledException(&pointers);
  ::TerminateProcess(::GetCurrentProcess(), kTerminateCode);
  __builtin_unreachable();
}

}  // namespace

void installCrashReports(const std::wstring& crashFolder, const std::wstring& logPath) {
  std::wstring folder = crashFolder;
  if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
  if (!folder.empty() && folder.size() < std::size(setup.folder)) {
    // The parent (the data folder) first; either may exist already.
    const std::size_t parent = folder.find_last_of(L'\\', folder.size() - 2);
    if (parent != std::wstring::npos) ::CreateDirectoryW(folder.substr(0, parent).c_str(), nullptr);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    keepNewest(folder, kKeptCrashReports - 1);
    folder.copy(setup.folder, folder.size());
  }
  if (logPath.size() < std::size(setup.log)) logPath.copy(setup.log, logPath.size());
  // From the system folder only: a dbghelp.dll beside the launcher is never loaded.
  if (HMODULE dbghelp = ::LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    setup.writeDump = reinterpret_cast<WriteDump>(
        reinterpret_cast<void (*)()>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  }
  ::SetUnhandledExceptionFilter(&onUnhandledException);
}

}  // namespace mivo::platform::win32

// libstdc++'s default terminate handler, replaced: the launcher's own report instead of a
// message on a standard error nobody sees, and without the handler's symbol demangler
// (some 44 KB of the executable).
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  mivo::platform::win32::reportTermination();
}
}  // namespace __gnu_cxx
