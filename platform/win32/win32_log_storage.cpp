/*
 * Keeps a log in one file reached by path, with no handle held between calls: each append opens
 * the file anew, so it can be renamed between two writes. The constructor fixes the wide paths the
 * other methods use.
 */
#include "platform/win32/win32_log_storage.h"

#include <windows.h>

#include "platform/path_join.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace mivo::platform::win32 {

Win32LogStorage::Win32LogStorage(const std::string& folder, const std::string& fileName)
    : folder_(toWide(folder)), path_(toWide(windowsPathJoin({folder, fileName}))) {}

std::optional<std::uint64_t> Win32LogStorage::size() {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // The high half is widened before the shift, which would otherwise overflow its 32 bits: high 1
  // and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Win32LogStorage::append(std::string_view bytes) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the file's current end, so
  // no seek is needed.
  const auto open = [this] {
    return UniqueHandleObject(nullIfInvalid(::CreateFileW(
        path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
  };
  UniqueHandleObject file = open();
  if (!file && ::GetLastError() == ERROR_PATH_NOT_FOUND) {
    ::CreateDirectoryW(folder_.c_str(), nullptr);  // the first line: the folder is made
    file = open();
  }
  if (!file) return false;
  DWORD written = 0;
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

bool Win32LogStorage::keepAsPrevious() {
  // An earlier ".1" file is overwritten, so one old log is kept; the next append creates a new
  // file through OPEN_ALWAYS.
  return ::MoveFileExW(path_.c_str(), (path_ + L".1").c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace mivo::platform::win32
