// Crash reports: an unhandled exception leaves a minidump (threads and stacks, no heap)
// in the crash folder and a line in the launcher's log, so that support can see where it
// failed. The newest five dumps are kept.
#pragma once

#include <string>

namespace mivo::platform::win32 {

inline constexpr int kKeptCrashReports = 5;
// The code a report carries when std::terminate ended the launcher (an exception nobody
// caught, or one thrown where none may be).
inline constexpr unsigned long kTerminateCode = 0xE0000001;

// Prepares everything the filter needs (the folder, dbghelp from the system folder, the
// paths), leaves room for one more dump, and installs the filter, which std::terminate
// also reaches. `logPath` may be empty.
void installCrashReports(const std::wstring& crashFolder, const std::wstring& logPath);

}  // namespace mivo::platform::win32
