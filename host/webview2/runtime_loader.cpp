/*
 * Finds a usable browser runtime through the registry, loads its client DLL and calls the export
 * that starts creating an environment. kRuntimePlaces gives installedRuntimeVersion and
 * createEnvironment the same search order. For each place usableRuntimeAt reads the recorded
 * folder, has its version checked and the DLL's path built, and confirms that the file is there.
 * createEnvironment turns to the loader DLL beside the executable only when this way fails.
 */
#include "host/webview2/runtime_loader.h"

#include <array>
#include <cwchar>
#include <vector>

#include "platform/win32/process_facts.h"
#include "platform/win32/unique_handle.h"

namespace mivo::webview2 {
namespace {

using platform::win32::UniqueHkey;

// The Evergreen channel ("WebView2 Runtime") as recorded by EdgeUpdate.
constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

using CreateInternal = HRESULT(STDMETHODCALLTYPE*)(
    int, int, LPCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using CreateWithOptions = HRESULT(STDMETHODCALLTYPE*)(
    LPCWSTR, LPCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Null when the export is missing, so callers test the result before calling it. Function has to
// match the export's real signature and calling convention, as nothing checks the cast.
template <typename Function>
Function exportOf(HMODULE module, const char* name) {
  // Through a generic function pointer: GetProcAddress's own type says nothing.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

std::optional<std::wstring> readEbWebViewFolder(HKEY root, REGSAM view) {
  UniqueHkey key;
  if (::RegOpenKeyExW(root, kClientStateKey, 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD bytes = 0;
  // This call asks only for the size in bytes, terminator included.
  if (::RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  // One element more than reported: 10 bytes give 5 + 1 = 6 elements, so the second call is
  // offered 12 bytes. If the value has grown past that in between, the call fails and no folder is
  // returned.
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(text.data());
}

// Machine-wide install first (32-bit view on 64-bit Windows), then the per-user one.
const std::array<std::pair<HKEY, REGSAM>, 2> kRuntimePlaces = {
    std::pair{HKEY_LOCAL_MACHINE, static_cast<REGSAM>(KEY_WOW64_32KEY)},
    std::pair{HKEY_CURRENT_USER, static_cast<REGSAM>(0)}};

// A version folder without trailing separators, and its last element (the version).
struct VersionFolder {
  std::wstring folder;
  std::wstring version;
};
VersionFolder splitVersionFolder(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const std::size_t slash = folder.find_last_of(L"\\/");
  // Taken before folder is moved from below. C:/Edge/120.0.2210.91/ gives the folder without its
  // last slash and the version 120.0.2210.91; with no separator left, the whole text is the
  // version.
  std::wstring version = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
  return {std::move(folder), std::move(version)};
}

// The runtime recorded at one place, when its client DLL is there to be loaded.
struct RecordedRuntime {
  std::wstring dll;
  std::wstring version;
};
std::optional<RecordedRuntime> usableRuntimeAt(HKEY root, REGSAM view) {
  const auto folder = readEbWebViewFolder(root, view);
  if (!folder) return std::nullopt;
  auto dll = clientDllForVersionFolder(*folder);
  if (!dll || !platform::win32::isPlainFile(*dll)) return std::nullopt;
  return RecordedRuntime{std::move(*dll), splitVersionFolder(*folder).version};
}

HRESULT createThroughRuntime(const std::wstring& userDataFolder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  for (const auto& [root, view] : kRuntimePlaces) {
    const auto runtime = usableRuntimeAt(root, view);
    if (!runtime) continue;
    // Loaded for the rest of the process: the environment's code lives in it.
    HMODULE module = ::LoadLibraryExW(runtime->dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // A DLL that does not load or lacks the export sends the search on to the next place. Once
    // create has been called, its result is returned even if it is a failure.
    if (!module) continue;
    const auto create =
        exportOf<CreateInternal>(module, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!create) continue;
    return create(1, 0, userDataFolder.c_str(), nullptr, handler);
  }
  return kRuntimeNotFound;
}

HRESULT createThroughLoaderBesideExecutable(
    const std::wstring& userDataFolder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const auto executable = platform::win32::executablePath();
  if (!executable) return kRuntimeNotFound;
  const std::size_t slash = executable->find_last_of(L"\\/");
  const std::wstring path =
      (slash == std::wstring::npos ? std::wstring() : executable->substr(0, slash + 1)) +
      L"WebView2Loader.dll";
  if (!platform::win32::isPlainFile(path)) return kRuntimeNotFound;
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return kRuntimeNotFound;
  const auto create =
      exportOf<CreateWithOptions>(module, "CreateCoreWebView2EnvironmentWithOptions");
  if (!create) return kRuntimeNotFound;
  // The first null leaves the choice of browser to the loader; the second passes no environment
  // options.
  return create(nullptr, userDataFolder.c_str(), nullptr, handler);
}

}  // namespace

std::optional<std::wstring> clientDllForVersionFolder(const std::wstring& versionFolder) {
  const auto [folder, version] = splitVersionFolder(versionFolder);

  std::array<unsigned long, 4> parts{};
  const wchar_t* cursor = version.c_str();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // wcstoul alone would accept leading spaces or a sign, so each part has to begin with a digit.
    // 120.0.2210 ends where the third dot is expected and is refused.
    if (*cursor < L'0' || *cursor > L'9') return std::nullopt;
    wchar_t* end = nullptr;
    parts[i] = std::wcstoul(cursor, &end, 10);
    cursor = end;
    if (i + 1 < parts.size()) {
      if (*cursor != L'.') return std::nullopt;
      ++cursor;
    }
  }
  // Refuses a fifth part or a suffix, as in 120.0.2210.91-beta.
  if (*cursor != L'\0') return std::nullopt;
  constexpr std::array<unsigned long, 4> kMinimum = {86, 0, 616, 0};
  if (parts < kMinimum) return std::nullopt;
  return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

std::optional<std::wstring> installedRuntimeVersion() {
  // Looks for the file without loading it, so createEnvironment may still pass over the place
  // reported here.
  for (const auto& [root, view] : kRuntimePlaces) {
    if (auto runtime = usableRuntimeAt(root, view)) return std::move(runtime->version);
  }
  return std::nullopt;
}

HRESULT createEnvironment(const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const HRESULT result = createThroughRuntime(userDataFolder, handler);
  if (SUCCEEDED(result)) return result;
  const HRESULT fallback = createThroughLoaderBesideExecutable(userDataFolder, handler);
  // An error from the loader DLL is returned as it is. When the fallback gives kRuntimeNotFound,
  // the first attempt's result is kept, so an E_FAIL from the runtime is not hidden behind it.
  if (SUCCEEDED(fallback) || fallback != kRuntimeNotFound) return fallback;
  return result;
}

}  // namespace mivo::webview2
