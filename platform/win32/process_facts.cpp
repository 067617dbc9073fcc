/*
 * Wraps Win32 queries about the executable's path, the environment and file attributes, sizing
 * buffers to fit the answer.
 */
#include "platform/win32/process_facts.h"

#include <windows.h>

namespace mivo::platform::win32 {

std::optional<std::wstring> executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    // A path that was cut short returns the full buffer size, so only a smaller length is
    // complete. The buffer grows from 260 to 520 and so on.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

std::wstring environmentVariable(const wchar_t* name) {
  const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
  // `needed` counts the terminating null and `length` does not: "abc" gives 4, then 3. A value
  // that grew between the calls no longer fits and becomes "".
  value.resize(length < needed ? length : 0);
  return value;
}

bool isPlainFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace mivo::platform::win32
