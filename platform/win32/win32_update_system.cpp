#include "platform/win32/win32_update_system.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cwchar>
#include <string_view>

#include "platform/command_line.h"
#include "platform/win32/inheriting_process.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_file_system.h"

namespace mivo::platform::win32 {
namespace {

// The successor's argument: the inherited handle's value.
constexpr std::wstring_view kSuccessorFlag = L"--after-update=";

// A scanner may hold a freshly written file for a moment: each move is retried briefly.
constexpr int kMoveAttempts = 5;
constexpr DWORD kMovePauseMs = 100;

bool isMomentaryHold(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

bool moveFile(const std::string& from, const std::string& to, DWORD flags) {
  const std::wstring source = toWide(from);
  const std::wstring target = toWide(to);
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(source.c_str(), target.c_str(), flags)) return true;
    if (attempt >= kMoveAttempts || !isMomentaryHold(::GetLastError())) return false;
    ::Sleep(kMovePauseMs);
  }
}

class Win32NewFile final : public NewFile {
 public:
  Win32NewFile(std::wstring path, HANDLE file) : path_(std::move(path)), file_(file) {}
  ~Win32NewFile() override {
    if (finished_) return;
    file_.reset();
    ::DeleteFileW(path_.c_str());
  }
  bool write(std::string_view bytes) override { return writeAll(file_.get(), bytes); }
  bool finish() override {
    const bool flushed = ::FlushFileBuffers(file_.get()) != 0;
    const bool closed = ::CloseHandle(file_.release()) != 0;
    finished_ = flushed && closed;
    return finished_;
  }

 private:
  std::wstring path_;
  UniqueHandleObject file_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<NewFile> Win32UpdateSystem::create(const std::string& path) {
  std::wstring wide = toWide(path);
  // Others may read it meanwhile (a scanner), never write or remove it.
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32NewFile>(std::move(wide), file);
}

bool Win32UpdateSystem::rename(const std::string& from, const std::string& to) {
  return moveFile(from, to, 0);  // no MOVEFILE_REPLACE_EXISTING: an existing `to` stays
}

bool Win32UpdateSystem::replace(const std::string& from, const std::string& to) {
  return moveFile(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool Win32UpdateSystem::remove(const std::string& path) {
  return ::DeleteFileW(toWide(path).c_str()) != 0;
}

bool Win32UpdateSystem::exists(const std::string& path) {
  return ::GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32UpdateSystem::read(const std::string& path,
                             const std::function<bool(std::string_view piece)>& sink) {
  // Others may go on reading it (a scanner), never write it meanwhile.
  const HANDLE raw = ::CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return false;
  UniqueHandleObject file(raw);
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return false;
    if (got == 0) return true;
    if (!sink(std::string_view(buffer.data(), got))) return false;
  }
}

bool Win32UpdateSystem::makeFolder(const std::string& folder) {
  const std::wstring wide = toWide(folder);
  if (::CreateDirectoryW(wide.c_str(), nullptr)) return true;
  if (::GetLastError() == ERROR_PATH_NOT_FOUND) {
    // A folder above is missing: made first (never a drive root, whose parent is none).
    const std::size_t parent = folder.find_last_of("\\/");
    if (parent != std::string::npos && parent > 2 && makeFolder(folder.substr(0, parent)) &&
        ::CreateDirectoryW(wide.c_str(), nullptr)) {
      return true;
    }
  }
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
// Open with no sharing at all: any other open fails until the handle closes, which
// Windows does when the process ends however it ends; the file goes with it.
class Win32Lock final : public HeldLock {
 public:
  explicit Win32Lock(HANDLE file) : file_(file) {}

 private:
  UniqueHandleObject file_;
};
}  // namespace

std::unique_ptr<HeldLock> Win32UpdateSystem::tryLock(const std::string& path) {
  const HANDLE file =
      ::CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32Lock>(file);
}

bool Win32UpdateSystem::startSuccessor(const std::string& executable) {
  // A handle that can only be waited on, inherited by the successor and by nothing else
  // (the handle list), so that a reused process id can never fool its wait.
  UniqueHandleObject self;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(),
                         self.put(), SYNCHRONIZE, TRUE, 0)) {
    return false;
  }
  HANDLE inherited[1] = {self.get()};
  const std::wstring program = toWide(executable);
  const std::size_t slash = program.find_last_of(L"\\/");
  const std::wstring folder = program.substr(0, slash == 2 ? 3 : slash);  // "C:\\" kept whole
  const auto handleValue = reinterpret_cast<std::uintptr_t>(self.get());
  const std::wstring line = toWide(windowsCommandLine({executable})) + L" " +
                            std::wstring(kSuccessorFlag) + toWide(std::to_string(handleValue));
  // In the launcher's own folder, so that the successor holds no other folder open.
  return startInheritingOnly(program, line, folder, inherited, STARTUPINFOW{});
}

void waitForPredecessor(const wchar_t* commandLine, unsigned long limitMs) {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(commandLine, &count);
  if (!arguments) return;
  std::uintptr_t value = 0;
  for (int i = 1; i < count; ++i) {
    const std::wstring_view argument = arguments[i];
    if (!argument.starts_with(kSuccessorFlag)) continue;
    const std::wstring digits(argument.substr(kSuccessorFlag.size()));
    wchar_t* end = nullptr;
    value = static_cast<std::uintptr_t>(std::wcstoull(digits.c_str(), &end, 10));
    if (digits.empty() || *end != L'\0') value = 0;
  }
  ::LocalFree(arguments);
  if (value == 0) return;
  // Waited on only when it really is a process handle of ours: a made-up number names
  // nothing, or something that is not a process.
  UniqueHandleObject predecessor(reinterpret_cast<HANDLE>(value));
  if (::GetProcessId(predecessor.get()) == 0) {
    (void)predecessor.release();  // not ours to close
    return;
  }
  ::WaitForSingleObject(predecessor.get(), limitMs);
}

}  // namespace mivo::platform::win32
