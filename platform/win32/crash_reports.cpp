#include "platform/win32/crash_reports.h"

#include <windows.h>
// dbghelp.h after windows.h: it needs its types.
#include <dbghelp.h>

#include <algorithm>
#include <vector>

#include "mivo/build_settings.h"
#include "platform/fixed_text.h"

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

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  // crash-YYYYMMDD-hhmmss-<pid>.dmp: names sort by time.
  FixedText<char, 64> name;
  name.add("crash-");
  name.number(now.wYear, 4);
  name.number(now.wMonth, 2);
  name.number(now.wDay, 2);
  name.add("-");
  name.number(now.wHour, 2);
  name.number(now.wMinute, 2);
  name.number(now.wSecond, 2);
  name.add("-");
  name.number(::GetCurrentProcessId());
  name.add(".dmp");

  bool written = false;
  if (setup.writeDump && setup.folder[0]) {
    FixedText<wchar_t, 1100> path;
    path.add(setup.folder);
    path.add(name);
    const HANDLE file = ::CreateFileW(path.data(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      MINIDUMP_EXCEPTION_INFORMATION exception{::GetCurrentThreadId(), info, FALSE};
      written = setup.writeDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file,
                                static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo |
                                                           MiniDumpWithUnloadedModules),
                                &exception, nullptr, nullptr);
      ::CloseHandle(file);
      if (!written) ::DeleteFileW(path.data());
    }
  }

  // The log's own form: "YYYY-MM-DD hh:mm:ssZ <short name>: crash: ...".
  FixedText<char, 512> line;
  line.timestamp(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
  line.add(build::kShortNameText);
  line.add(record && record->ExceptionCode == kTerminateCode
               ? ": crash: std::terminate (an exception nobody caught), code 0x"
               : ": crash: exception 0x");
  line.number(record ? record->ExceptionCode : 0, 8, 16);
  line.add(" at 0x");
  const ULONG_PTR address = record ? reinterpret_cast<ULONG_PTR>(record->ExceptionAddress) : 0;
  line.number(address, 1, 16);
  // The offset in the launcher's own image, which a symbol map turns into a function.
  const auto base = reinterpret_cast<ULONG_PTR>(::GetModuleHandleW(nullptr));
  if (record && address >= base) {
    line.add(" (launcher+0x");
    line.number(address - base, 1, 16);
    line.add(")");
  }
  if (written) {
    line.add("; report ");
    line.add(name);
  } else {
    line.add("; no report could be written");
  }
  line.add("\n");
  if (setup.log[0]) {
    const HANDLE log = ::CreateFileW(setup.log, FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
      DWORD done = 0;
      ::WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
      ::CloseHandle(log);
    }
  }
  DWORD done = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data() + kTimestampLength,
              static_cast<DWORD>(line.size() - kTimestampLength), &done, nullptr);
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
