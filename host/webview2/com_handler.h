// A reference-counted COM object that implements one WebView2 handler interface by
// forwarding Invoke to a C++ callable. Nothing thrown inside reaches the runtime.
#pragma once

#include <atomic>
#include <exception>
#include <functional>

#include "host/webview2/webview2_abi.h"
#include "platform/diagnostic.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace mivo::webview2 {

// Adapts a std::function to a COM callback: whoever holds the object counts it with AddRef and
// Release, and Invoke runs the stored callable with the interface's own argument types. Args must
// match the parameters of Interface's Invoke, or the override does not compile. The object lives
// on the heap only, because the destructor is private, and it deletes itself when the last
// reference goes, which also destroys whatever the callable captured.
template <typename Interface, typename... Args>
class ComHandler final : public Interface {
 public:
  using Callback = std::function<HRESULT(Args...)>;

  // Returns a new handler holding one reference, which the caller owns.
  static ComHandler* create(Callback callback) { return new ComHandler(std::move(callback)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == kIid<IUnknown> || iid == kIid<Interface>) {
      *object = static_cast<Interface*>(this);
      // The pointer handed out carries its own reference, which the receiver must release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because references_ no longer exists after the delete. Two
    // threads releasing from 2 get 1 and 0, so exactly one of them deletes.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      // Interface pointers among the arguments are borrowed for the call; a callable that keeps
      // one must add a reference. An empty callable throws std::bad_function_call, which ends as
      // E_FAIL like other exceptions.
      return callback_(args...);
    } catch (const std::exception& error) {
      platform::diagnose({"browser callback failed: ", error.what()});
    } catch (...) {
      platform::diagnose({"browser callback failed"});
    }
    return E_FAIL;
  }

 private:
  explicit ComHandler(Callback callback) : callback_(std::move(callback)) {}
  ~ComHandler() = default;

  // Starts at 1 for the creator, so ComPtr::adopt fits the result of create; retain would make it
  // 2 and leak the object.
  std::atomic<ULONG> references_{1};
  Callback callback_;
};

using EnvironmentCompletedHandler =
    ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
               ICoreWebView2Environment*>;
using ControllerCompletedHandler =
    ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
               ICoreWebView2Controller*>;
using WebMessageReceivedHandler =
    ComHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
               ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStartingHandler =
    ComHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
               ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompletedHandler =
    ComHandler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
               ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequestedHandler =
    ComHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
               ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailedHandler = ComHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                        ICoreWebView2ProcessFailedEventArgs*>;
using AddScriptCompletedHandler =
    ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

}  // namespace mivo::webview2

#pragma GCC diagnostic pop
