// Starting a process that inherits exactly the handles it is given, and nothing else of
// the launcher's.
#pragma once

#include <windows.h>

#include <span>
#include <string>

namespace mivo::platform::win32 {

// Starts `application` with `commandLine` in `directory` ("": the caller's), handing it
// the inheritable handles in `inherited` and no other; `startup` gives the rest of its
// start-up information. Its handles are closed at once: the process is never waited for.
bool startInheritingOnly(const std::wstring& application, std::wstring commandLine,
                         const std::wstring& directory, std::span<HANDLE> inherited,
                         STARTUPINFOW startup);

}  // namespace mivo::platform::win32
