// Bookkeeping shared by every object of the stand-in runtime: real reference counts,
// the owning thread, and faults written to the log instead of being hidden.
//
// Objects are never freed: a released object stays behind as a marked corpse, so a call
// through a stale pointer is caught and logged instead of reading freed memory.
#pragma once

#include <atomic>
#include <string>

#include "host/webview2/webview2_abi.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // COM interfaces have no destructors

namespace mivo::standin {

// Appends one line to the file named by MIVO_STANDIN_LOG (UTF-8).
void logLine(const std::string& line);
// A line starting with "fault": the test fails on any of them.
void fault(const std::string& what);
std::string narrow(const wchar_t* text);
// A CoTaskMemAlloc'ed copy, as the runtime hands out [out] strings.
LPWSTR taskString(const std::wstring& text);

// Objects still referenced, by name; written at process exit.
std::string aliveObjects(int& count);

class TrackedObject {
 public:
  TrackedObject(const TrackedObject&) = delete;
  TrackedObject& operator=(const TrackedObject&) = delete;

 protected:
  explicit TrackedObject(const char* name);
  virtual ~TrackedObject() = default;

  ULONG addReference();
  ULONG releaseReference();
  // Every interface method starts here: S_OK, or the error the runtime would answer
  // (a released object is also a fault; another thread gets RPC_E_WRONG_THREAD).
  HRESULT enter(const char* method) const;
  // Drops what the object holds once its last reference is gone.
  virtual void dispose() {}

 private:
  const char* name_;
  DWORD thread_;
  std::atomic<ULONG> references_{1};
  std::atomic<bool> released_{false};
};

// IUnknown for one interface chain: `Interface` is the most derived one implemented,
// `Iids` every identifier QueryInterface answers besides IUnknown.
template <typename Interface, const GUID&... Iids>
class Tracked : public Interface, public TrackedObject {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (FAILED(enter("QueryInterface"))) return E_UNEXPECTED;
    if (!object) return E_POINTER;
    if (iid == webview2::kIid<IUnknown> || ((iid == Iids) || ...)) {
      *object = static_cast<Interface*>(this);
      addReference();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseReference(); }

 protected:
  explicit Tracked(const char* name) : TrackedObject(name) {}
};

}  // namespace mivo::standin

#pragma GCC diagnostic pop
