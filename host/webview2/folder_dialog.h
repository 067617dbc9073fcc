// The system's folder dialog (the Common Item Dialog in folder mode), owned by the
// launcher window: modal to it, and its loop keeps the launcher painting.
#pragma once

#include <windows.h>

#include <string>

namespace mivo::host::win32 {

// Shows the dialog titled `title`, opening in `startFolder` when that folder exists.
// Returns the chosen folder's path exactly (UTF-8), or "" on cancel or failure.
std::string pickFolder(HWND owner, const std::wstring& title, const std::string& startFolder);

}  // namespace mivo::host::win32
