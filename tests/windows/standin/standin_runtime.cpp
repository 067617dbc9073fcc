// A stand-in for the WebView2 Runtime's client DLL (EmbeddedBrowserWebView.dll), built
// from the platform's documented behaviour so that the real launcher executable can be
// run against it under Wine:
//   - the creation export the runtime offers to loaders;
//   - every completion and event reaches the host through the calling thread's message
//     queue, never inside the call that asked for it;
//   - calls from another thread answer RPC_E_WRONG_THREAD;
//   - reference counts are real; over-releases, calls on released objects and objects
//     still alive at exit are logged as faults.
// After NavigateToString it plays a document: the load's NavigationStarting, web messages
// as the invoke shim posts them, then hostile events. What it saw goes, line by line, to
// the file named by MIVO_STANDIN_LOG. It is told what to play through the environment:
//   MIVO_STANDIN_FAIL     "environment" or "controller": that creation step fails late
//   MIVO_STANDIN_PAGE     "full" (every step below), "close" (closeWindow at once),
//                         "hold" (nothing: the window is closed from outside);
//                         failures of the view's processes, raised as ProcessFailed:
//                         "renderer-fails" (the first document's renderer exits),
//                         "browser-fails" (the first document's browser process exits
//                         and the view is closed for good, as the runtime does),
//                         "keeps-failing" (every document's renderer exits),
//                         "helper-fails" (a frame's renderer, a utility, the GPU and an
//                         unknown process exit); each page that lives on asks for the
//                         settings and closes the window;
//                         "slow-account" (an account request, then getSettings, then
//                         closeWindow while the request waits; "tick" lines time them)
//                         "update" (nothing at load; waits for the update notice and,
//                         by MIVO_STANDIN_UPDATE: "restart" presses its button, "held"
//                         does so while holding the staged file open as a scanner would,
//                         anything else closes the window (the notice is waited for
//                         MIVO_STANDIN_UPDATE_WAIT seconds, or 60); a launcher started by an
//                         update waits for the one it replaced to be removed (and, given
//                         MIVO_STANDIN_SUCCESSOR_WAIT, that many seconds for a notice of
//                         its own), then closes)
//                         "session" (loadSession, then saveSession with the token in
//                         MIVO_STANDIN_TOKEN, then nothing: the window is closed from
//                         outside)
//                         "report" (lastRunCrashed, saveSupportReport, its answer waited
//                         for; given MIVO_STANDIN_UPLOADED, setCrashReporting "yes" and
//                         that file waited for; closeWindow)
//   MIVO_STANDIN_SOURCES  what the document reports as its source: "blank" (about:blank
//                         for the view and the messages), "view-data" (the view reports
//                         the load's data: URI), "message-data" (the messages do)
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/webview2/com_ptr.h"
#include "standin_objects.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace mivo::standin {
namespace {

using namespace webview2;

constexpr wchar_t kForeignSource[] = L"https://evil.example/";
constexpr std::size_t kNavigateToStringLimit = 2 * 1024 * 1024;

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[256] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 256);
  return length > 0 && length < 256 ? std::wstring(buffer, length) : std::wstring();
}

// ---- The thread's queue: the only way anything reaches the host ------------------------

class TaskQueue {
 public:
  static TaskQueue& instance() {
    static auto* queue = new TaskQueue;  // used until process exit
    return *queue;
  }
  // Created on the first call, on the calling (window) thread.
  void attach() {
    if (window_) return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &TaskQueue::procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"MivoStandInRuntimeQueue";
    ::RegisterClassW(&windowClass);
    window_ = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  }
  void post(std::function<void()> task, UINT delayMs = 0) {
    const UINT_PTR id = nextId_++;
    tasks_.emplace(id, std::move(task));
    if (delayMs == 0) {
      ::PostMessageW(window_, WM_APP, 0, static_cast<LPARAM>(id));
    } else {
      ::SetTimer(window_, id, delayMs, nullptr);
    }
  }
  // At exit: what was never delivered lets go of what it holds.
  void drop() { tasks_.clear(); }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
      instance().run(static_cast<UINT_PTR>(lParam));
      return 0;
    }
    if (message == WM_TIMER) {
      ::KillTimer(window, wParam);
      instance().run(wParam);
      return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  void run(UINT_PTR id) {
    const auto entry = tasks_.find(id);
    if (entry == tasks_.end()) return;
    std::function<void()> task = std::move(entry->second);
    tasks_.erase(entry);
    task();
  }

  HWND window_ = nullptr;
  UINT_PTR nextId_ = 1;
  std::map<UINT_PTR, std::function<void()>> tasks_;
};

void post(std::function<void()> task, UINT delayMs = 0) {
  TaskQueue::instance().post(std::move(task), delayMs);
}

// ---- Event arguments ------------------------------------------------------------------

class NavigationArgs final : public Tracked<ICoreWebView2NavigationStartingEventArgs,
                                            kIid<ICoreWebView2NavigationStartingEventArgs>> {
 public:
  NavigationArgs(std::wstring uri, UINT64 id)
      : Tracked("NavigationStartingEventArgs"), uri_(std::move(uri)), id_(id) {}
  bool cancelled() const { return cancel_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (const HRESULT ok = enter("get_Uri"); FAILED(ok)) return ok;
    *uri = taskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (const HRESULT ok = enter("get_IsUserInitiated"); FAILED(ok)) return ok;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    if (const HRESULT ok = enter("get_IsRedirected"); FAILED(ok)) return ok;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (const HRESULT ok = enter("get_Cancel"); FAILED(ok)) return ok;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    if (const HRESULT ok = enter("put_Cancel"); FAILED(ok)) return ok;
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (const HRESULT ok = enter("get_NavigationId"); FAILED(ok)) return ok;
    *id = id_;
    return S_OK;
  }

 private:
  std::wstring uri_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

class CompletedArgs final : public Tracked<ICoreWebView2NavigationCompletedEventArgs,
                                           kIid<ICoreWebView2NavigationCompletedEventArgs>> {
 public:
  explicit CompletedArgs(UINT64 id) : Tracked("NavigationCompletedEventArgs"), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    if (const HRESULT ok = enter("get_IsSuccess"); FAILED(ok)) return ok;
    *success = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) override {
    if (const HRESULT ok = enter("get_WebErrorStatus"); FAILED(ok)) return ok;
    *status = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (const HRESULT ok = enter("get_NavigationId"); FAILED(ok)) return ok;
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

class MessageArgs final : public Tracked<ICoreWebView2WebMessageReceivedEventArgs,
                                         kIid<ICoreWebView2WebMessageReceivedEventArgs>> {
 public:
  MessageArgs(std::wstring source, std::wstring text)
      : Tracked("WebMessageReceivedEventArgs"),
        source_(std::move(source)),
        text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    if (const HRESULT ok = enter("get_Source"); FAILED(ok)) return ok;
    *source = taskString(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    if (const HRESULT ok = enter("get_WebMessageAsJson"); FAILED(ok)) return ok;
    std::wstring quoted = L"\"";
    for (wchar_t c : text_) {
      if (c == L'"' || c == L'\\') quoted += L'\\';
      quoted += c;
    }
    *json = taskString(quoted + L"\"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
    if (const HRESULT ok = enter("TryGetWebMessageAsString"); FAILED(ok)) return ok;
    *message = taskString(text_);  // the shim posts strings only
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class ProcessFailedArgs final : public Tracked<ICoreWebView2ProcessFailedEventArgs,
                                               kIid<ICoreWebView2ProcessFailedEventArgs>> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Tracked("ProcessFailedEventArgs"), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (const HRESULT ok = enter("get_ProcessFailedKind"); FAILED(ok)) return ok;
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// How many of the launcher's own loads this process has let through, over every view.
int ownLoadsAllowed = 0;

class NewWindowArgs final : public Tracked<ICoreWebView2NewWindowRequestedEventArgs,
                                           kIid<ICoreWebView2NewWindowRequestedEventArgs>> {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : Tracked("NewWindowRequestedEventArgs"), uri_(std::move(uri)) {}
  bool handled() const { return handled_; }
  bool windowGiven() const { return windowGiven_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (const HRESULT ok = enter("get_Uri"); FAILED(ok)) return ok;
    *uri = taskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    if (const HRESULT ok = enter("put_NewWindow"); FAILED(ok)) return ok;
    windowGiven_ = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    if (const HRESULT ok = enter("put_Handled"); FAILED(ok)) return ok;
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (const HRESULT ok = enter("get_Handled"); FAILED(ok)) return ok;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown**) override { return E_NOTIMPL; }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
  bool windowGiven_ = false;
};

// ---- Settings ---------------------------------------------------------------------------

class Settings final : public Tracked<ICoreWebView2Settings3, kIid<ICoreWebView2Settings>,
                                      kIid<ICoreWebView2Settings2>, kIid<ICoreWebView2Settings3>> {
 public:
  Settings() : Tracked("Settings") {}

#define MIVO_STANDIN_FLAG(Name)                                        \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {         \
    if (const HRESULT ok = enter("get_" #Name); FAILED(ok)) return ok; \
    *value = flag(#Name);                                              \
    return S_OK;                                                       \
  }                                                                    \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {          \
    if (const HRESULT ok = enter("put_" #Name); FAILED(ok)) return ok; \
    flags_[#Name] = value;                                             \
    logLine(std::string("setting " #Name " ") + (value ? "1" : "0"));  \
    return S_OK;                                                       \
  }
  MIVO_STANDIN_FLAG(IsScriptEnabled)
  MIVO_STANDIN_FLAG(IsWebMessageEnabled)
  MIVO_STANDIN_FLAG(AreDefaultScriptDialogsEnabled)
  MIVO_STANDIN_FLAG(IsStatusBarEnabled)
  MIVO_STANDIN_FLAG(AreDevToolsEnabled)
  MIVO_STANDIN_FLAG(AreDefaultContextMenusEnabled)
  MIVO_STANDIN_FLAG(AreHostObjectsAllowed)
  MIVO_STANDIN_FLAG(IsZoomControlEnabled)
  MIVO_STANDIN_FLAG(IsBuiltInErrorPageEnabled)
  MIVO_STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled)
#undef MIVO_STANDIN_FLAG
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override {
    return E_NOTIMPL;
  }

 private:
  BOOL flag(const std::string& name) const {
    const auto entry = flags_.find(name);
    return entry == flags_.end() ? TRUE : entry->second;  // every one defaults to enabled
  }
  std::map<std::string, BOOL> flags_;
};

// ---- Event lists --------------------------------------------------------------------------

template <typename Handler>
class EventList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token, INT64& nextToken) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = nextToken++;
    handlers_.emplace(token->value, ComPtr<Handler>::retain(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    handlers_.erase(token.value);  // an unknown token is no error
    return S_OK;
  }
  template <typename Args>
  void raise(ICoreWebView2* sender, Args* args) {
    auto current = handlers_;  // a handler may remove itself
    for (auto& [token, handler] : current) handler->Invoke(sender, args);
  }
  void clear() { handlers_.clear(); }

 private:
  std::map<INT64, ComPtr<Handler>> handlers_;
};

// ---- The view, playing the document it was given ---------------------------------------

class WebView final : public Tracked<ICoreWebView2, kIid<ICoreWebView2>> {
 public:
  WebView() : Tracked("CoreWebView2"), settings_(new Settings) {}

  // The controller's Close: no event is raised any more, every handler is let go.
  void close() {
    closed_ = true;
    navigation_.clear();
    frameNavigation_.clear();
    completed_.clear();
    messages_.clear();
    newWindows_.clear();
    processFailed_.clear();
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (const HRESULT ok = enter("get_Settings"); FAILED(ok)) return ok;
    if (!settings) return E_POINTER;
    settings_->AddRef();
    *settings = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (const HRESULT ok = enter("get_Source"); FAILED(ok)) return ok;
    if (!uri) return E_POINTER;
    *uri = taskString(viewSource_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) override {
    logLine("navigate");  // the launcher never navigates to an address
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (const HRESULT ok = enter("NavigateToString"); FAILED(ok)) return ok;
    if (!html || std::char_traits<wchar_t>::length(html) > kNavigateToStringLimit) {
      return E_INVALIDARG;
    }
    std::string bindings;
    for (const auto& script : scripts_) {
      const std::size_t open = script.rfind("(\"");
      const std::size_t close = script.rfind("\")");
      if (open != std::string::npos && close != std::string::npos && close > open) {
        bindings += (bindings.empty() ? "" : ",") + script.substr(open + 2, close - open - 2);
      }
    }
    logLine("navigate-to-string chars=" + std::to_string(std::char_traits<wchar_t>::length(html)) +
            " scripts=" + std::to_string(scripts_.size()) +
            " confirmed=" + std::to_string(confirmedScripts_) + " bindings=" + bindings);
    const std::wstring background = variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
    logLine("background-variable-at-load " +
            (background.empty() ? std::string("unset") : narrow(background.c_str())));
    dataUri_ = dataUriOf(html);
    post([self = ComPtr<ICoreWebView2>::retain(this), this] { startLoad(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    if (const HRESULT ok = enter("add_NavigationStarting"); FAILED(ok)) return ok;
    return navigation_.add(h, token, nextToken_);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    if (const HRESULT ok = enter("remove_NavigationStarting"); FAILED(ok)) return ok;
    return navigation_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override {
    if (const HRESULT ok = enter("add_NavigationCompleted"); FAILED(ok)) return ok;
    return completed_.add(h, token, nextToken_);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    if (const HRESULT ok = enter("remove_NavigationCompleted"); FAILED(ok)) return ok;
    return completed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override {
    if (const HRESULT ok = enter("add_FrameNavigationStarting"); FAILED(ok)) return ok;
    return frameNavigation_.add(h, token, nextToken_);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    if (const HRESULT ok = enter("remove_FrameNavigationStarting"); FAILED(ok)) return ok;
    return frameNavigation_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown*,
                                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    if (const HRESULT ok = enter("add_ProcessFailed"); FAILED(ok)) return ok;
    return processFailed_.add(h, token, nextToken_);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    if (const HRESULT ok = enter("remove_ProcessFailed"); FAILED(ok)) return ok;
    return processFailed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (const HRESULT ok = enter("AddScriptToExecuteOnDocumentCreated"); FAILED(ok)) return ok;
    if (!script) return E_INVALIDARG;
    scripts_.push_back(narrow(script));
    const std::wstring id = L"script-" + std::to_wstring(scripts_.size());
    post([self = ComPtr<ICoreWebView2>::retain(this), this,
          done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(
              handler),
          id] {
      ++confirmedScripts_;
      if (done) done->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* h) override {
    if (const HRESULT ok = enter("ExecuteScript"); FAILED(ok)) return ok;
    if (!script) return E_INVALIDARG;
    const std::string text = narrow(script);
    logLine("execute-script " + text);
    if (text.rfind("window._rpc[", 0) == 0) tick("answer " + text.substr(12, text.find(']') - 12));
    if (text.find("online-counter") != std::string::npos) sawCounterScript_ = true;
    if (text.find(R"("state":"ready")") != std::string::npos) sawUpdateReady_ = true;
    if (text.starts_with("window._rpc[2].")) sawSecondAnswer_ = true;
    if (h) {
      post([done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(h)] {
        done->Invoke(S_OK, L"null");
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IUnknown*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    if (const HRESULT ok = enter("add_WebMessageReceived"); FAILED(ok)) return ok;
    return messages_.add(h, token, nextToken_);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    if (const HRESULT ok = enter("remove_WebMessageReceived"); FAILED(ok)) return ok;
    return messages_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    if (const HRESULT ok = enter("add_NewWindowRequested"); FAILED(ok)) return ok;
    return newWindows_.add(h, token, nextToken_);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    if (const HRESULT ok = enter("remove_NewWindowRequested"); FAILED(ok)) return ok;
    return newWindows_.remove(token);
  }

  void setParent(HWND parent) { parent_ = parent; }

 private:
  using Step = std::function<void()>;

  void dispose() override {
    close();
    settings_->Release();
  }

  static std::wstring dataUriOf(const wchar_t* html) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string bytes = narrow(html);
    std::wstring uri = L"data:text/html;charset=utf-8;base64,";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      const auto byte = [&](std::size_t at) {
        return at < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[at]))
                                 : 0u;
      };
      const unsigned value = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
      uri += static_cast<wchar_t>(kDigits[(value >> 18) & 63]);
      uri += static_cast<wchar_t>(kDigits[(value >> 12) & 63]);
      uri += i + 1 < bytes.size() ? static_cast<wchar_t>(kDigits[(value >> 6) & 63]) : L'=';
      uri += i + 2 < bytes.size() ? static_cast<wchar_t>(kDigits[value & 63]) : L'=';
    }
    return uri;
  }

  bool navigationCancelled(EventList<ICoreWebView2NavigationStartingEventHandler>& list,
                           const std::wstring& uri) {
    auto* args = new NavigationArgs(uri, nextNavigationId_++);
    list.raise(this, args);
    const bool cancelled = args->cancelled();
    args->Release();
    return cancelled;
  }

  void startLoad() {
    if (closed_) return;
    if (navigationCancelled(navigation_, dataUri_)) {
      logLine("own-load cancelled");
      return;
    }
    const std::wstring sources = variable(L"MIVO_STANDIN_SOURCES");
    viewSource_ = sources == L"view-data" ? dataUri_ : L"about:blank";
    documentSource_ = sources == L"message-data" ? dataUri_ : L"about:blank";
    logLine("own-load allowed");
    // The document has loaded: its navigation completed (before the page's own steps).
    post(
        [self = ComPtr<ICoreWebView2>::retain(this), this, id = nextNavigationId_ - 1] {
          if (closed_) return;
          auto* args = new CompletedArgs(id);
          completed_.raise(this, args);
          args->Release();
          logLine("navigation completed");
        },
        50);
    const bool firstLoad = ++ownLoadsAllowed == 1;
    const std::wstring page = variable(L"MIVO_STANDIN_PAGE");
    const auto fail = [this](COREWEBVIEW2_PROCESS_FAILED_KIND kind) -> Step {
      return [this, kind] { failProcess(kind); };
    };
    if (page == L"hold") return;
    if (page == L"close") {
      steps_ = {
          [this] { message(documentSource_, LR"({"id":1,"method":"closeWindow","params":[]})"); }};
    } else if (page == L"renderer-fails" && firstLoad) {
      steps_ = {fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)};
    } else if (page == L"browser-fails" && firstLoad) {
      steps_ = {fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)};
    } else if (page == L"keeps-failing") {
      steps_ = {fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)};
    } else if (page == L"helper-fails") {
      steps_ = {fail(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED),
                fail(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED),
                fail(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED),
                fail(COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED)};
      for (Step& step : settingsThenClose()) steps_.push_back(std::move(step));
    } else if (page == L"slow-account") {
      steps_ = slowAccountPage();
    } else if (page == L"update") {
      steps_ = updatePage();
    } else if (page == L"session") {
      steps_ = sessionPage();
    } else if (page == L"report") {
      steps_ = reportPage();
    } else if (page == L"renderer-fails" || page == L"browser-fails") {
      steps_ = settingsThenClose();
    } else {
      steps_ = fullPage();
    }
    post([self = ComPtr<ICoreWebView2>::retain(this), this] { nextStep(); }, 100);
  }

  std::deque<Step> fullPage() {
    const auto own = [this](std::wstring text) {
      return [this, text] { message(documentSource_, text); };
    };
    return {
        own(LR"({"id":1,"method":"getSettings","params":[]})"),
        own(LR"({"id":2,"method":"getOnlineCount","params":[]})"),
        own(LR"({"id":3,"method":"openUrl","params":[]})"),
        own(LR"({"id":4,"method":"noSuchMethod","params":[]})"),
        own(LR"({"id":5,"method":"saveSettings","params":[5]})"),
        own(LR"({"id":)"),
        [this] {
          logLine(
              std::string("navigation top cancelled=") +
              (navigationCancelled(navigation_, L"https://evil.example/elsewhere") ? "1" : "0"));
        },
        [this] {
          logLine(
              std::string("navigation frame cancelled=") +
              (navigationCancelled(frameNavigation_, L"https://evil.example/frame") ? "1" : "0"));
        },
        [this] {
          auto* args = new NewWindowArgs(L"https://evil.example/popup");
          newWindows_.raise(this, args);
          logLine(std::string("new-window handled=") + (args->handled() ? "1" : "0") +
                  " given=" + (args->windowGiven() ? "1" : "0"));
          args->Release();
        },
        [this] { message(kForeignSource, LR"({"id":6,"method":"closeWindow","params":[]})"); },
        [this] { waitForCounter(); },
        [this] {
          ::ShowWindow(parent_, SW_MINIMIZE);
          logLine("step minimised");
        },
        [this] {
          ::ShowWindow(parent_, SW_RESTORE);
          logLine("step restored");
        },
        // The game started on its own: the taskbar button flashes, the sound plays.
        own(LR"({"id":8,"method":"notifyPlayer","params":[]})"),
        own(LR"({"id":7,"method":"closeWindow","params":[]})"),
    };
  }

  std::deque<Step> settingsThenClose() {
    return {
        [this] { message(documentSource_, LR"({"id":1,"method":"getSettings","params":[]})"); },
        [this] { message(documentSource_, LR"({"id":2,"method":"closeWindow","params":[]})"); }};
  }

  // An account request the service holds, then a settings call that must not wait for
  // it, then closeWindow about 2.5 s in, while the request still waits.
  std::deque<Step> slowAccountPage() {
    std::deque<Step> steps = {
        [this] {
          message(documentSource_,
                  LR"({"id":1,"method":"accountRequest","params":["/api/auth/login","{}"]})");
        },
        [this] {
          tick("message 2");
          message(documentSource_, LR"({"id":2,"method":"getSettings","params":[]})");
        }};
    for (int pause = 0; pause < 15; ++pause) steps.push_back([] {});
    steps.push_back([this] {
      tick("message 3");
      message(documentSource_, LR"({"id":3,"method":"closeWindow","params":[]})");
    });
    return steps;
  }

  // As the page does at load after a crash: asks whether the last run crashed, saves the
  // support report, waits for its answer and closes.
  std::deque<Step> reportPage() {
    const auto own = [this](std::wstring text) {
      return [this, text] { message(documentSource_, text); };
    };
    // Then, given MIVO_STANDIN_UPLOADED, the player says yes to crash reports, and the page
    // waits for that file (the test's receiver writes it once the report has come).
    const std::wstring uploaded = variable(L"MIVO_STANDIN_UPLOADED");
    std::deque<Step> steps = {
        own(LR"({"id":1,"method":"lastRunCrashed","params":[]})"),
        own(LR"({"id":2,"method":"saveSupportReport","params":[]})"),
        [this] { waitUntil("report-answered", ::GetTickCount() + 30000, [this] { return sawSecondAnswer_; }); }};
    if (!uploaded.empty()) {
      steps.push_back(own(LR"({"id":4,"method":"setCrashReporting","params":["yes"]})"));
      steps.push_back([this, uploaded] {
        waitUntil("uploaded", ::GetTickCount() + 30000,
                  [uploaded] { return ::GetFileAttributesW(uploaded.c_str()) != INVALID_FILE_ATTRIBUTES; });
      });
    }
    steps.push_back(own(LR"({"id":3,"method":"closeWindow","params":[]})"));
    return steps;
  }

  std::deque<Step> sessionPage() {
    const std::wstring token = variable(L"MIVO_STANDIN_TOKEN");
    return {[this] { message(documentSource_, LR"({"id":1,"method":"loadSession","params":[]})"); },
            [this, token] {
              message(documentSource_, LR"({"id":2,"method":"saveSession","params":[")" + token +
                                           LR"(","player"]})");
            }};
  }

  std::deque<Step> updatePage() {
    const auto own = [this](std::wstring text) {
      return [this, text] { message(documentSource_, text); };
    };
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);  // the launcher's name when it started
    const std::wstring executable = path;
    // Like the shipped page, it calls nothing at load: the launcher knows it is up from
    // the navigation's completion alone.
    std::deque<Step> steps;
    if (std::wstring(::GetCommandLineW()).find(L"--after-update=") != std::wstring::npos) {
      steps.push_back([this, executable] {
        waitUntil("old-removed", ::GetTickCount() + 30000, [executable] {
          WIN32_FIND_DATAW found{};
          const HANDLE search = ::FindFirstFileW((executable + L".old-*").c_str(), &found);
          if (search == INVALID_HANDLE_VALUE) return true;
          ::FindClose(search);
          return false;
        });
      });
      // MIVO_STANDIN_SUCCESSOR_WAIT seconds more for an update notice, so that the
      // successor's own check runs.
      const std::wstring more = variable(L"MIVO_STANDIN_SUCCESSOR_WAIT");
      if (!more.empty()) {
        const DWORD moreMs = static_cast<DWORD>(std::stoul(more) * 1000);
        steps.push_back([this, moreMs] {
          waitUntil("successor-update-ready", ::GetTickCount() + moreMs,
                    [this] { return sawUpdateReady_; });
        });
      }
      steps.push_back(own(LR"({"id":2,"method":"closeWindow","params":[]})"));
      return steps;
    }
    // How long the notice is waited for: MIVO_STANDIN_UPDATE_WAIT seconds, or a minute.
    const std::wstring wait = variable(L"MIVO_STANDIN_UPDATE_WAIT");
    const DWORD waitMs = wait.empty() ? 60000 : static_cast<DWORD>(std::stoul(wait) * 1000);
    steps.push_back([this, waitMs] {
      waitUntil("update-ready", ::GetTickCount() + waitMs, [this] { return sawUpdateReady_; });
    });
    const std::wstring action = variable(L"MIVO_STANDIN_UPDATE");
    if (action == L"held") {
      steps.push_back([executable] {
        // Never closed: held until the process ends, with no sharing of deletion.
        const HANDLE held = ::CreateFileW((executable + L".new").c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        logLine(std::string("held staged=") + (held != INVALID_HANDLE_VALUE ? "1" : "0"));
      });
    }
    if (action == L"restart" || action == L"held") {
      steps.push_back(own(LR"({"id":2,"method":"restartToUpdate","params":[]})"));
      // The answer (a held file is waited for, seconds), or the launcher's end.
      steps.push_back([this] {
        waitUntil("restart-answered", ::GetTickCount() + 30000, [this] { return sawSecondAnswer_; });
      });
    }
    steps.push_back(own(LR"({"id":3,"method":"closeWindow","params":[]})"));
    return steps;
  }

  // Holds the page until `done` (checked every step) or until the tick count `until`, then
  // logs "step LABEL seen=1" or "=0".
  void waitUntil(const std::string& label, DWORD until, const std::function<bool()>& done) {
    steps_.push_front([this, label, until, done] {
      if (!done() && ::GetTickCount() < until) {
        waitUntil(label, until, done);
        return;
      }
      logLine("step " + label + " seen=" + (done() ? "1" : "0"));
    });
  }

  static void tick(const std::string& what) {
    logLine("tick " + what + " " + std::to_string(::GetTickCount()));
  }

  // A process of the view's group fails; when it is the browser process, the view is
  // closed for good after the event, as the runtime does.
  void failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    logLine("process-failed " + std::to_string(static_cast<int>(kind)));
    auto* args = new ProcessFailedArgs(kind);
    processFailed_.raise(this, args);
    args->Release();
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) close();
  }

  // The online counter arrives from the poller after its first wait; the page goes on
  // once it has come (or after 60 s, which the test then sees as its absence).
  void waitForCounter() {
    const DWORD started = ::GetTickCount();
    waitedSince_ = started;
    steps_.push_front([this] {
      if (!sawCounterScript_ && ::GetTickCount() - waitedSince_ < 60000) {
        waitForCounter();
        return;
      }
      logLine(std::string("step counter seen=") + (sawCounterScript_ ? "1" : "0"));
    });
  }

  void nextStep() {
    if (closed_ || steps_.empty()) return;
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step();
    if (!steps_.empty()) {
      post([self = ComPtr<ICoreWebView2>::retain(this), this] { nextStep(); }, 150);
    }
  }

  void message(const std::wstring& source, const std::wstring& text) {
    if (closed_) return;
    logLine("message from " + narrow(source.substr(0, 40).c_str()) + " " + narrow(text.c_str()));
    auto* args = new MessageArgs(source, text);
    messages_.raise(this, args);
    args->Release();
  }

  Settings* settings_;
  HWND parent_ = nullptr;
  bool closed_ = false;
  INT64 nextToken_ = 1;
  UINT64 nextNavigationId_ = 1;
  EventList<ICoreWebView2NavigationStartingEventHandler> navigation_;
  EventList<ICoreWebView2NavigationStartingEventHandler> frameNavigation_;
  EventList<ICoreWebView2NavigationCompletedEventHandler> completed_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> newWindows_;
  EventList<ICoreWebView2ProcessFailedEventHandler> processFailed_;
  std::vector<std::string> scripts_;
  int confirmedScripts_ = 0;
  std::wstring dataUri_;
  std::wstring viewSource_ = L"about:blank";
  std::wstring documentSource_ = L"about:blank";
  std::deque<Step> steps_;
  bool sawCounterScript_ = false;
  bool sawUpdateReady_ = false;
  bool sawSecondAnswer_ = false;  // the answer to call 2 (a restart, a report)
  DWORD waitedSince_ = 0;
};

// ---- Controller ----------------------------------------------------------------------------

class Controller final : public Tracked<ICoreWebView2Controller2, kIid<ICoreWebView2Controller>,
                                        kIid<ICoreWebView2Controller2>> {
 public:
  explicit Controller(HWND parent) : Tracked("Controller"), parent_(parent), view_(new WebView) {
    view_->setParent(parent);
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (const HRESULT ok = enter("get_IsVisible"); FAILED(ok)) return ok;
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (const HRESULT ok = enter("put_IsVisible"); FAILED(ok)) return ok;
    visible_ = visible;
    logLine(std::string("visible ") + (visible ? "1" : "0"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (const HRESULT ok = enter("get_Bounds"); FAILED(ok)) return ok;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (const HRESULT ok = enter("put_Bounds"); FAILED(ok)) return ok;
    bounds_ = bounds;
    RECT window{};
    RECT client{};
    ::GetWindowRect(parent_, &window);
    ::GetClientRect(parent_, &client);
    logLine("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
            std::to_string(bounds.right) + " " + std::to_string(bounds.bottom) + " window " +
            std::to_string(window.left) + " " + std::to_string(window.top) + " " +
            std::to_string(window.right - window.left) + " " +
            std::to_string(window.bottom - window.top) + " client " + std::to_string(client.right) +
            " " + std::to_string(client.bottom) + " dpi " +
            std::to_string(::GetDpiForWindow(parent_)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (const HRESULT ok = enter("get_ParentWindow"); FAILED(ok)) return ok;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return enter("NotifyParentWindowPositionChanged");
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (const HRESULT ok = enter("Close"); FAILED(ok)) return ok;
    if (!closed_) {
      closed_ = true;
      view_->close();
      logLine("closed");
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (const HRESULT ok = enter("get_CoreWebView2"); FAILED(ok)) return ok;
    if (!view) return E_POINTER;
    if (closed_) {
      *view = nullptr;
      return S_OK;
    }
    view_->AddRef();
    *view = view_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(CoreWebView2Color* color) override {
    if (const HRESULT ok = enter("get_DefaultBackgroundColor"); FAILED(ok)) return ok;
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(CoreWebView2Color color) override {
    if (const HRESULT ok = enter("put_DefaultBackgroundColor"); FAILED(ok)) return ok;
    background_ = color;
    return S_OK;
  }

 private:
  void dispose() override {
    view_->close();
    view_->Release();
  }

  HWND parent_;
  WebView* view_;
  RECT bounds_{};
  BOOL visible_ = TRUE;
  bool closed_ = false;
  CoreWebView2Color background_{255, 255, 255, 255};
};

// ---- Environment ---------------------------------------------------------------------------

class Environment final : public Tracked<ICoreWebView2Environment, kIid<ICoreWebView2Environment>> {
 public:
  Environment() : Tracked("Environment") {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (const HRESULT ok = enter("CreateCoreWebView2Controller"); FAILED(ok)) return ok;
    if (!handler) return E_POINTER;
    if (!::IsWindow(parent)) return E_INVALIDARG;
    auto done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler);
    if (variable(L"MIVO_STANDIN_FAIL") == L"controller") {
      post([done] { done->Invoke(E_FAIL, nullptr); });
      return S_OK;
    }
    auto controller = ComPtr<ICoreWebView2Controller>::adopt(new Controller(parent));
    post([done, controller] { done->Invoke(S_OK, controller.get()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown*, int, LPCWSTR, LPCWSTR,
                                                      IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

}  // namespace
}  // namespace mivo::standin

#pragma GCC diagnostic pop

using namespace mivo::standin;
using namespace mivo::webview2;

// The runtime's creation entry, as loaders call it: (1, runtime type, user data folder,
// options, completion handler).
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
#ifdef MIVO_STANDIN_WITHOUT_CREATION_EXPORT
    SomethingElseEntirely(
#else
    CreateWebViewEnvironmentWithOptionsInternal(
#endif
        int checkSecurity, int runtimeType, LPCWSTR userDataFolder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The caller's thread must be a COM single-threaded apartment that pumps messages.
  const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (apartment == S_OK) {
    ::CoUninitialize();
    return CO_E_NOTINITIALIZED;
  }
  if (FAILED(apartment)) return apartment;
  ::CoUninitialize();  // balances the S_FALSE above
  if (!handler) return E_POINTER;

  wchar_t background[64] = {};
  ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", background, 64);
  logLine("create checkSecurity=" + std::to_string(checkSecurity) +
          " runtimeType=" + std::to_string(runtimeType) + " options=" + (options ? "1" : "0") +
          " folder=" + narrow(userDataFolder) + " background=" + narrow(background));

  // The runtime asks the handler for its interface rather than trusting the pointer.
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done;
  if (FAILED(
          handler->QueryInterface(kIid<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>,
                                  reinterpret_cast<void**>(done.put())))) {
    return E_NOINTERFACE;
  }
  TaskQueue::instance().attach();
  if (variable(L"MIVO_STANDIN_FAIL") == L"environment") {
    post([done] { done->Invoke(HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), nullptr); });
    return S_OK;
  }
  auto environment = ComPtr<ICoreWebView2Environment>::adopt(new Environment);
  post([done, environment] { done->Invoke(S_OK, environment.get()); });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    TaskQueue::instance().drop();
    int count = 0;
    const std::string names = aliveObjects(count);
    logLine("alive " + std::to_string(count) + names);
  }
  return TRUE;
}
