// Small facts about the running process that several Windows parts need.
#pragma once

#include <optional>
#include <string>

namespace mivo::platform::win32 {

// The executable's full path, however long; no value when Windows cannot give it.
std::optional<std::wstring> executablePath();

// An environment variable's value; "" when it is unset.
std::wstring environmentVariable(const wchar_t* name);

// True when the path names something that exists and is not a directory (links are not
// followed: for a probe that follows them, use Win32FileSystem::fileExists).
bool isPlainFile(const std::wstring& path);

}  // namespace mivo::platform::win32
