// Finds the installed WebView2 Runtime and starts the creation of a browser environment
// without the SDK's loader DLL: the Evergreen runtime's folder comes from the registry
// and its EmbeddedBrowserWebView.dll is called directly. A WebView2Loader.dll beside the
// executable serves as the fallback.
#pragma once

#include <optional>
#include <string>

#include "host/webview2/webview2_abi.h"

namespace mivo::webview2 {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no runtime found.
inline constexpr HRESULT kRuntimeNotFound = static_cast<HRESULT>(0x80070002);

// The version of the installed Evergreen runtime that the launcher would use ("120.0.2210.91"),
// or none.
std::optional<std::wstring> installedRuntimeVersion();

// Starts creating the environment; on S_OK the handler is called later on this thread.
HRESULT createEnvironment(const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The path of the runtime's client DLL for an EBWebView version folder, or no value when
// the folder's version (its last path element, a.b.c.d) is older than 86.0.616.0 or not
// a version at all.
std::optional<std::wstring> clientDllForVersionFolder(const std::wstring& versionFolder);

}  // namespace mivo::webview2
