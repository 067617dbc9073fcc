#include "host/webview2/webview2_host.h"

#include <memory>
#include <optional>

#include "host/bridge_scripts.h"
#include "host/shell_programs.h"
#include "host/webview2/com_handler.h"
#include "host/webview2/folder_dialog.h"
#include "host/webview2/runtime_loader.h"
#include "host/webview2/runtime_install.h"
#include "host/webview2/runtime_messages.h"
#include "platform/diagnostic.h"
#include "platform/path_join.h"
#include "platform/win32/process_facts.h"
#include "platform/win32/wide_text.h"

namespace mivo::host::win32 {
namespace {

using namespace webview2;
using platform::win32::fromWide;
using platform::win32::toWide;

// The page's own background, so the view shows no white flash before the first paint.
constexpr CoreWebView2Color kPageBackground{255, 0x0D, 0x0D, 0x0D};
// Read by the runtime when the environment is created; programs the launcher starts
// later must not inherit it.
constexpr wchar_t kBackgroundVariable[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";
// What a document loaded from a string reports as its location.
constexpr std::wstring_view kBlankDocument = L"about:blank";

void diagnose(const char* what, HRESULT result) {
  platform::diagnose(
      {what, " failed (HRESULT ", platform::hexCode(static_cast<unsigned long>(result)), ")"});
}

// The outcome of one asynchronous creation step, shared with its completion handler so
// that a late completion never writes into a finished stack frame.
template <typename Interface>
struct Completion {
  bool done = false;
  HRESULT status = S_OK;
  ComPtr<Interface> result;

  // The completion handler that fills this record (and owns a share of it).
  template <typename Handler, typename HandlerInterface>
  static ComPtr<HandlerInterface> handler(const std::shared_ptr<Completion>& completion) {
    return ComPtr<HandlerInterface>::adopt(
        Handler::create([completion](HRESULT status, Interface* result) {
          completion->status = FAILED(status) ? status : (result ? S_OK : E_POINTER);
          completion->result = ComPtr<Interface>::retain(result);
          completion->done = true;
          return S_OK;
        }));
  }
};

// Waits, pumping the window's messages, until a creation step completes. Created when it
// succeeded; otherwise how start-up ends (a close meanwhile, or the runtime's failure,
// whose HRESULT goes to `failure`).
template <typename Interface>
HostCreation awaitCompletion(LauncherWindow& window, const Completion<Interface>& completion,
                             const char* what, HRESULT& failure) {
  if (!window.pumpUntil([&] { return completion.done; })) return HostCreation::ClosedDuringCreation;
  if (FAILED(completion.status)) {
    diagnose(what, completion.status);
    failure = completion.status;
    return HostCreation::FailedExitFailure;
  }
  return HostCreation::Created;
}

std::optional<std::wstring> executableFileName() {
  const auto path = platform::win32::executablePath();
  if (!path) return std::nullopt;
  const std::size_t slash = path->find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? *path : path->substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return name;
}

// %AppData% joined with the executable's file name (the bare name when AppData is unset).
std::optional<std::wstring> userDataFolder() {
  const auto name = executableFileName();
  if (!name) return std::nullopt;
  const std::wstring appData = platform::win32::environmentVariable(L"AppData");
  return toWide(platform::windowsPathJoin({fromWide(appData), fromWide(*name)}));
}

}  // namespace

HostCreation WebView2Host::create(std::unique_ptr<BrowserHost>& out,
                                  platform::ProcessStarter& processes, platform::HttpsClient& https,
                                  const RuntimeSource& runtime) {
  std::unique_ptr<WebView2Host> host(new WebView2Host(processes));
  host->window_ = LauncherWindow::create(toWide(kWindowTitle), kWindowWidth, kWindowHeight);
  if (!host->window_) return HostCreation::FailedExitSuccess;
  host->documentScripts_.push_back(toWide(kInvokeShimScript));
  HRESULT failure = S_OK;
  HostCreation result = host->createView(failure);
  // No runtime: installed with the player's yes, and start-up goes on with it.
  if (failure == kRuntimeNotFound && offerRuntimeInstall(host->window_->handle(), https, runtime)) {
    failure = S_OK;
    result = host->createView(failure);
  }
  // The player hears why the launcher ends instead of seeing its window vanish.
  if (failure == kRuntimeNotFound) {
    reportMissingRuntime(host->window_->handle(), processes);
  } else if (FAILED(failure)) {
    reportRuntimeFailure(host->window_->handle(), failure);
  }
  if (result == HostCreation::Created) out = std::move(host);
  return result;
}

HostCreation WebView2Host::createView(HRESULT& failure) {
  const auto folder = userDataFolder();
  if (!folder) {
    platform::diagnose({"no file name for the browser's user data folder"});
    return HostCreation::FailedExitSuccess;
  }
  // The view's first colour, read by the runtime while it creates the environment.
  ::SetEnvironmentVariableW(kBackgroundVariable, L"FF0D0D0D");
  struct ForgetBackground {
    ~ForgetBackground() { ::SetEnvironmentVariableW(kBackgroundVariable, nullptr); }
  };
  std::optional<ForgetBackground> forgetBackground(std::in_place);

  auto environment = std::make_shared<Completion<ICoreWebView2Environment>>();
  const auto environmentHandler = Completion<ICoreWebView2Environment>::handler<
      EnvironmentCompletedHandler, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      environment);
  const HRESULT started = webview2::createEnvironment(*folder, environmentHandler.get());
  if (FAILED(started)) {
    diagnose("creating the browser environment", started);
    failure = started;
    return HostCreation::FailedExitSuccess;
  }
  const auto environmentOutcome =
      awaitCompletion(*window_, *environment, "completing the browser environment", failure);
  forgetBackground.reset();
  if (environmentOutcome != HostCreation::Created) return environmentOutcome;
  environment_ = environment->result;

  auto controller = std::make_shared<Completion<ICoreWebView2Controller>>();
  const auto controllerHandler = Completion<ICoreWebView2Controller>::handler<
      ControllerCompletedHandler, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      controller);
  HRESULT result =
      environment_->CreateCoreWebView2Controller(window_->handle(), controllerHandler.get());
  if (FAILED(result)) {
    diagnose("creating the browser view", result);
    failure = result;
    return HostCreation::FailedExitFailure;
  }
  if (const auto outcome =
          awaitCompletion(*window_, *controller, "completing the browser view", failure);
      outcome != HostCreation::Created) {
    return outcome;
  }
  controller_ = controller->result;
  result = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(result) || !webview_) {
    diagnose("taking the view from its controller", result);
    failure = FAILED(result) ? result : E_POINTER;
    return HostCreation::FailedExitFailure;
  }
  subscribe();
  for (const std::wstring& script : documentScripts_) installScript(script);

  window_->onResized([this] { fitViewToWindow(); });
  // A minimised launcher renders nothing.
  window_->onShownChanged([this](bool shown) {
    if (controller_) controller_->put_IsVisible(shown ? TRUE : FALSE);
  });
  window_->onMoved([this] {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  });
  fitViewToWindow();

  ComPtr<ICoreWebView2Settings> settings;
  result = webview_->get_Settings(settings.put());
  if (SUCCEEDED(result) && settings) {
    result = settings->put_AreDefaultContextMenusEnabled(FALSE);
    if (SUCCEEDED(result)) result = settings->put_AreDevToolsEnabled(FALSE);
  }
  if (FAILED(result) || !settings) {
    diagnose("changing the view's settings", result);
    failure = FAILED(result) ? result : E_POINTER;
    return HostCreation::FailedExitFailure;
  }
  // Optional on older runtimes: reload keys off, and the page's background colour.
  if (auto settings3 = settings.query<ICoreWebView2Settings3>(kIid<ICoreWebView2Settings3>)) {
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (auto controller2 =
          controller_.query<ICoreWebView2Controller2>(kIid<ICoreWebView2Controller2>)) {
    controller2->put_DefaultBackgroundColor(kPageBackground);
  }
  return HostCreation::Created;
}

void WebView2Host::subscribe() {
  auto messages = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::adopt(
      WebMessageReceivedHandler::create([this](ICoreWebView2*,
                                               ICoreWebView2WebMessageReceivedEventArgs* args) {
        if (!messageHandler_ || !args) return S_OK;
        if (!ownNavigationStarted_) {
          platform::diagnose({"dropped a web message sent before the page loaded"});
          return S_OK;
        }
        // Only the launcher's own document may call in: every other top-level
        // navigation is cancelled, so the view shows it and the message comes from it.
        CoTaskString sender;
        CoTaskString current;
        if (FAILED(args->get_Source(sender.put())) || FAILED(webview_->get_Source(current.put())) ||
            !isOwnDocument(sender.view()) || !isOwnDocument(current.view())) {
          platform::diagnose({"dropped a web message from another document (",
                              fromWide(sender.view().substr(0, 80)), ")"});
          return S_OK;
        }
        CoTaskString text;
        if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
        messageHandler_(fromWide(text.view()));
        return S_OK;
      }));
  webview_->add_WebMessageReceived(messages.get(), &messageToken_);

  auto navigation =
      ComPtr<ICoreWebView2NavigationStartingEventHandler>::adopt(NavigationStartingHandler::create(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            if (ownLoadPending_) {
              ownLoadPending_ = false;
              ownNavigationStarted_ = true;
              CoTaskString uri;
              if (args && SUCCEEDED(args->get_Uri(uri.put()))) ownLoadUri_ = uri.view();
              return S_OK;
            }
            if (args) args->put_Cancel(TRUE);
            return S_OK;
          }));
  webview_->add_NavigationStarting(navigation.get(), &navigationToken_);

  // The page is up once its own navigation completed with success: only then do the
  // update checks begin, whether or not the player ever touches the page. Told from the
  // main loop, outside the runtime's event.
  auto completed = ComPtr<ICoreWebView2NavigationCompletedEventHandler>::adopt(
      NavigationCompletedHandler::create(
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = FALSE;
            if (!ownNavigationStarted_ || !args || FAILED(args->get_IsSuccess(&success)) ||
                !success || !pageUpHandler_) {
              return S_OK;
            }
            const std::uint64_t load = pageLoads_;
            window_->dispatch([this, load] {
              if (pageUpHandler_) pageUpHandler_(load);
            });
            return S_OK;
          }));
  webview_->add_NavigationCompleted(completed.get(), &navigationCompletedToken_);

  auto frames =
      ComPtr<ICoreWebView2NavigationStartingEventHandler>::adopt(NavigationStartingHandler::create(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            if (args) args->put_Cancel(TRUE);
            return S_OK;
          }));
  webview_->add_FrameNavigationStarting(frames.get(), &frameNavigationToken_);

  auto windows =
      ComPtr<ICoreWebView2NewWindowRequestedEventHandler>::adopt(NewWindowRequestedHandler::create(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            if (args) args->put_Handled(TRUE);  // and no new window is given
            return S_OK;
          }));
  webview_->add_NewWindowRequested(windows.get(), &newWindowToken_);

  // Nothing runs inside the event: recovery pumps messages and may show a message box.
  auto failures =
      ComPtr<ICoreWebView2ProcessFailedEventHandler>::adopt(ProcessFailedHandler::create(
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind =
                COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
            if (args) args->get_ProcessFailedKind(&kind);
            window_->dispatch([this, kind] { recover(kind); });
            return S_OK;
          }));
  webview_->add_ProcessFailed(failures.get(), &processFailedToken_);
}

void WebView2Host::recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const std::string code = std::to_string(static_cast<int>(kind));
  const bool renderer = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (!renderer && !browser) {
    // A frame's renderer, the GPU or a helper: the runtime starts another by itself.
    platform::diagnose({"a browser helper process failed (kind ", code, ")"});
    return;
  }
  if (!webview_ && !browser) return;  // already being created again
  if (!failures_.allows(FailureBudget::Clock::now())) {
    platform::diagnose({"the browser view keeps failing (kind ", code, "); giving up"});
    giveUp();
    return;
  }
  if (renderer) {
    platform::diagnose({"the page's renderer failed (kind ", code, "); loading the page again"});
  } else {
    // The view is closed for good: a new environment and view in the same window.
    platform::diagnose({"the browser process exited; creating the view again"});
    releaseView();
    HRESULT failure = S_OK;
    const HostCreation created = createView(failure);
    if (created == HostCreation::ClosedDuringCreation) {
      ::PostQuitMessage(0);  // the quit message was taken while waiting: pass it on
      return;
    }
    if (created != HostCreation::Created) {
      reportRuntimeFailure(window_->handle(), FAILED(failure) ? failure : E_FAIL);
      exitStatus_ = 1;
      terminate();
      return;
    }
  }
  if (showPage() == PageLoad::WindowClosed) ::PostQuitMessage(0);
}

void WebView2Host::giveUp() {
  ::MessageBoxW(window_->handle(), keepsFailingText().c_str(), kMessageCaption,
                MB_OK | MB_ICONERROR);
  exitStatus_ = 1;
  terminate();
}

void WebView2Host::releaseView() {
  if (webview_) {
    webview_->remove_WebMessageReceived(messageToken_);
    webview_->remove_NavigationStarting(navigationToken_);
    webview_->remove_NavigationCompleted(navigationCompletedToken_);
    webview_->remove_FrameNavigationStarting(frameNavigationToken_);
    webview_->remove_NewWindowRequested(newWindowToken_);
    webview_->remove_ProcessFailed(processFailedToken_);
  }
  if (controller_) controller_->Close();
  webview_ = {};
  controller_ = {};
  environment_ = {};
  pendingScripts_ = 0;
  ownLoadPending_ = false;
  ownNavigationStarted_ = false;
  ownLoadUri_.clear();
}

void WebView2Host::openUrl(const std::string& text) {
  openWithUrlHandler(processes_, text);
}

void WebView2Host::revealFile(const std::string& path) {
  // Explorer opens the folder with the file selected.
  processes_.startFromPath("explorer.exe", {"/select," + path});
}

std::string WebView2Host::selectFolder(const std::string& startFolder) {
  return pickFolder(window_->handle(), toWide(kFolderDialogDescription), startFolder);
}

bool WebView2Host::isOwnDocument(std::wstring_view source) const {
  // A string's document is about:blank; a runtime may instead report the data: URI of
  // its load, on either side. Both name the launcher's own page, nothing else does.
  return source == kBlankDocument || (!ownLoadUri_.empty() && source == ownLoadUri_);
}

void WebView2Host::fitViewToWindow() {
  if (!controller_) return;
  RECT bounds{};
  ::GetClientRect(window_->handle(), &bounds);
  controller_->put_Bounds(bounds);
}

void WebView2Host::addDocumentCreationScript(const std::string& script) {
  documentScripts_.push_back(toWide(script));
  installScript(documentScripts_.back());
}

void WebView2Host::installScript(const std::wstring& script) {
  ++pendingScripts_;
  auto done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::adopt(
      AddScriptCompletedHandler::create([this](HRESULT status, LPCWSTR) {
        if (FAILED(status)) diagnose("adding a document-creation script", status);
        --pendingScripts_;
        return S_OK;
      }));
  if (FAILED(webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), done.get()))) {
    --pendingScripts_;
  }
}

void WebView2Host::evaluateScript(const std::string& script) {
  if (webview_) webview_->ExecuteScript(toWide(script).c_str(), nullptr);
}

PageLoad WebView2Host::loadHtml(std::string_view html) {
  pageText_ = toWide(html);
  return showPage();
}

PageLoad WebView2Host::showPage() {
  // Every binding must be in place before the document is created.
  if (!window_->pumpUntil([this] { return pendingScripts_ == 0; })) return PageLoad::WindowClosed;
  ++pageLoads_;
  ownLoadPending_ = true;
  const HRESULT result = webview_->NavigateToString(pageText_.c_str());
  if (FAILED(result)) {
    ownLoadPending_ = false;
    diagnose("loading the page", result);
    return PageLoad::Refused;
  }
  return PageLoad::Started;
}

WebView2Host::~WebView2Host() {
  releaseView();
}

}  // namespace mivo::host::win32
