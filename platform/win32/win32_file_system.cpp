#include "platform/win32/win32_file_system.h"

#include <algorithm>
#include <limits>

#include "platform/path_join.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace mivo::platform::win32 {
namespace {

// A scanner or an indexer may hold the file for a moment: retried for about a second.
constexpr int kReplaceAttempts = 10;
constexpr DWORD kReplacePauseMs = 100;

bool isMomentaryHold(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_ACCESS_DENIED;
}

// Puts `temporary` in the place of `target`. An existing file is replaced with
// ReplaceFileW, which gives the new file the old one's ACL, attributes and creation time;
// a missing one is simply moved into place. The old file passes through a backup name of
// our own choosing (a runtime without one may leave a temporary of its own behind) and
// is put back if the new one could not take its place.
bool putInPlace(const std::wstring& temporary, const std::wstring& target) {
  const std::wstring backup = temporary + L".old";
  for (int attempt = 0;; ++attempt) {
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return false;  // a folder in the file's place is never replaced
    }
    bool done = false;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      done = ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    } else {
      done = ::ReplaceFileW(target.c_str(), temporary.c_str(), backup.c_str(),
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
      if (done) {
        ::DeleteFileW(backup.c_str());
      } else if (::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The old file is already under the backup name: it goes back.
        ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
      }
    }
    if (done) return true;
    if (attempt + 1 >= kReplaceAttempts || !isMomentaryHold(::GetLastError())) return false;
    ::Sleep(kReplacePauseMs);
  }
}

}  // namespace

bool Win32FileSystem::fileExists(const std::string& path) const {
  const std::wstring wide = toWide(path);
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &attributes)) return false;
  if (!(attributes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return !(attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  // A link: examine what it points to. Opening with no access rights follows the link
  // and needs no permission on the target's contents.
  UniqueHandleObject target(nullIfInvalid(
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!target || !::GetFileInformationByHandle(target.get(), &information)) return false;
  return !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> Win32FileSystem::readFile(const std::string& path,
                                                     std::size_t maxBytes) const {
  maxBytes = std::min(maxBytes, kMaxReadableFileSize);
  const std::wstring wide = toWide(path);
  UniqueHandleObject file(
      nullIfInvalid(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file) return std::nullopt;
  // Only a file on a disk (no pipe, device or console), and only a small one.
  LARGE_INTEGER size{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size) ||
      static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) return content;
    content.append(buffer, got);
    if (content.size() > maxBytes) return std::nullopt;  // grew while read
  }
}

std::vector<std::string> Win32FileSystem::listFileNames(const std::string& folder) const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = toWide(windowsPathJoin({folder, "*"}));
  const UniqueFindHandle search(nullIfInvalid(::FindFirstFileExW(
      pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0)));
  if (!search) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      names.push_back(fromWide(found.cFileName));
    }
  } while (::FindNextFileW(search.get(), &found));
  return names;
}

bool Win32FileSystem::replaceFile(const std::string& path, std::string_view bytes) {
  const std::wstring target = toWide(path);
  std::wstring temporary;
  UniqueHandleObject file;
  for (unsigned attempt = 0; attempt < 8 && !file; ++attempt) {
    static_assert(FileSystem::kTemporarySuffix == ".tmp-");
    temporary = target + L".tmp-" + toWide(std::to_string(::GetCurrentProcessId())) + L"-" +
                toWide(std::to_string(::GetTickCount64() + attempt));
    file.reset(nullIfInvalid(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (!file) return false;
  const bool written = writeAll(file.get(), bytes) && ::FlushFileBuffers(file.get());
  file.reset();
  if (!written || !putInPlace(temporary, target)) {
    ::DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max() / 2));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::string Win32FileSystem::join(std::initializer_list<std::string_view> elements) const {
  return windowsPathJoin(elements);
}

bool Win32FileSystem::removeFile(const std::string& path) {
  return ::DeleteFileW(toWide(path).c_str()) != 0;
}

}  // namespace mivo::platform::win32
