// What the player is told when the browser view cannot be had: a missing WebView2
// Runtime (with the offer to open its download page), or the runtime's failure.
#pragma once

#include "mivo/build_settings.h"

#include <windows.h>

#include <string>

#include "platform/process.h"

namespace mivo::host::win32 {

inline constexpr const wchar_t* kMessageCaption = build::kProductNameWide;
// Microsoft's page for the WebView2 Runtime's download.
inline constexpr char kRuntimeDownloadPage[] =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The text of the missing-runtime question (Yes: open the download page).
std::wstring missingRuntimeText();
// The text of the failure message, with the runtime's HRESULT in hex.
std::wstring runtimeFailureText(HRESULT result);
// The text shown before the launcher closes because its browser view keeps failing.
std::wstring keepsFailingText();

// Asks, owned by `owner`; Yes opens the download page through the link handler.
void reportMissingRuntime(HWND owner, platform::ProcessStarter& processes);
void reportRuntimeFailure(HWND owner, HRESULT result);

}  // namespace mivo::host::win32
