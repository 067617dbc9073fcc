// Crash reports: an unhandled exception leaves a minidump (threads and stacks, no heap)
// in the crash folder and a line in the launcher's log, so that support can see where it
// failed. The newest five dumps are kept.
#pragma once

#include <string>

namespace mivo::platform::win32 {

inline constexpr int kKeptCrashReports = 5;

// Prepares everything the filter needs (the folder, dbghelp from the system folder, the
// paths), leaves room for one more dump, and installs the filter. `logPath` may be empty.
void installCrashReports(const std::wstring& crashFolder, const std::wstring& logPath);

}  // namespace mivo::platform::win32
