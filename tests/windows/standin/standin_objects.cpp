#include "standin_objects.h"

#include <mutex>
#include <set>

namespace mivo::standin {
namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
// Leaked on purpose: read at process exit, after static destructors may have run.
std::multiset<std::string>& aliveNames() {
  static auto* names = new std::multiset<std::string>;
  return *names;
}

}  // namespace

std::string narrow(const wchar_t* text) {
  if (!text || !*text) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // With -1 as the input length, size includes the terminator: "ab" gives 3, so the string gets 2
  // characters and the second call writes the final zero over its own terminator.
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

LPWSTR taskString(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) std::char_traits<wchar_t>::copy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void logLine(const std::string& line) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"MIVO_STANDIN_LOG", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

void fault(const std::string& what) {
  logLine("fault " + what);
}

std::string aliveObjects(int& count) {
  std::lock_guard lock(registryMutex());
  count = static_cast<int>(aliveNames().size());
  std::string names;
  for (const auto& name : aliveNames()) names += " " + name;
  return names;
}

TrackedObject::TrackedObject(const char* name) : name_(name), thread_(::GetCurrentThreadId()) {
  std::lock_guard lock(registryMutex());
  aliveNames().insert(name_);
}

ULONG TrackedObject::addReference() {
  if (released_) fault(std::string("use after release: AddRef on ") + name_);
  return ++references_;
}

ULONG TrackedObject::releaseReference() {
  if (released_) {
    fault(std::string("over-release of ") + name_);
    return 0;
  }
  const ULONG left = --references_;
  if (left == 0) {
    released_ = true;
    {
      std::lock_guard lock(registryMutex());
      // Erases one entry through its iterator; erasing by name would drop every live object that
      // shares it.
      aliveNames().erase(aliveNames().find(name_));
    }
    // Called outside the lock, since dispose may release other tracked objects, which take the
    // same non-recursive mutex.
    dispose();
  }
  return left;
}

HRESULT TrackedObject::enter(const char* method) const {
  if (released_) {
    fault(std::string("use after release: ") + name_ + "::" + method);
    return E_UNEXPECTED;
  }
  // Logged without the fault prefix, and checked here only: AddRef and Release work from any
  // thread.
  if (::GetCurrentThreadId() != thread_) {
    logLine(std::string("wrong-thread ") + name_ + "::" + method);
    return RPC_E_WRONG_THREAD;
  }
  return S_OK;
}

}  // namespace mivo::standin
