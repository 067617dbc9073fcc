// One small RAII owner for Windows handles, with an alias per kind of handle.
#pragma once

#include <windows.h>

#include <utility>

namespace mivo::platform::win32 {

template <typename Handle, auto Close, Handle Invalid = Handle{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Invalid)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Invalid));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Invalid; }
  // For out-parameters: closes what is held and hands out the slot.
  Handle* put() {
    reset();
    return &handle_;
  }
  Handle release() { return std::exchange(handle_, Invalid); }
  void reset(Handle handle = Invalid) {
    if (handle_ != Invalid) Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Invalid;
};

inline void closeKey(HKEY key) {
  ::RegCloseKey(key);
}
inline void closeHandle(HANDLE handle) {
  ::CloseHandle(handle);
}
inline void closeFind(HANDLE search) {
  ::FindClose(search);
}

using UniqueHkey = UniqueHandle<HKEY, closeKey>;
using UniqueHandleObject = UniqueHandle<HANDLE, closeHandle>;
// A FindFirstFileExW search (held as null when the search found nothing).
using UniqueFindHandle = UniqueHandle<HANDLE, closeFind>;

// What CreateProcessW hands back: the new process and its first thread, each owned.
struct ProcessHandles {
  UniqueHandleObject process;
  UniqueHandleObject thread;

  explicit ProcessHandles(const PROCESS_INFORMATION& information)
      : process(information.hProcess), thread(information.hThread) {}
};

// CreateFileW and friends report failure as INVALID_HANDLE_VALUE; owners hold null instead.
inline HANDLE nullIfInvalid(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace mivo::platform::win32
