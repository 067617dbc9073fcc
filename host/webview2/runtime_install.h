// Installing a missing WebView2 Runtime, with the player's yes: Microsoft's Evergreen
// Bootstrapper is downloaded, its Authenticode signature and signer checked, and run
// silently while a small window says what is happening.
#pragma once

#include <windows.h>

#include <string>

#include "host/webview2/runtime_source.h"
#include "platform/https_client.h"

namespace mivo::host::win32 {

// The question asked first (Yes: install now).
std::wstring installRuntimeQuestion();

// Asks; on Yes downloads, checks and runs the bootstrapper. True only when it ran and
// ended with success; every step's outcome goes to the log.
bool offerRuntimeInstall(HWND owner, platform::HttpsClient& https, const RuntimeSource& source);

}  // namespace mivo::host::win32
