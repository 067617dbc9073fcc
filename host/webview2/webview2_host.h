// The Windows browser host: the launcher window with a WebView2 view inside.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/browser_host.h"
#include "host/failure_budget.h"
#include "host/launcher.h"
#include "host/webview2/com_ptr.h"
#include "host/webview2/launcher_window.h"
#include "host/webview2/runtime_source.h"
#include "platform/https_client.h"
#include "host/webview2/webview2_abi.h"

namespace mivo::host::win32 {

class WebView2Host final : public BrowserHost {
 public:
  // Creates the window and the view (a step of start-up): the caller learns whether the
  // view is ready, failed at once, failed late, or the window was closed meanwhile.
  // Without a runtime, the player is offered its installation (downloaded through `https`
  // from `runtime`) and the view is created once it is in place.
  static HostCreation create(std::unique_ptr<BrowserHost>& out, platform::ProcessStarter& processes,
                             platform::HttpsClient& https, const RuntimeSource& runtime);
  ~WebView2Host() override;

  void removeFrame() override { window_->removeFrame(); }
  void dragWindow() override { window_->dragWindow(); }
  void minimizeWindow() override { window_->minimize(); }
  void toggleMaximize() override { window_->toggleMaximize(); }
  bool drawAttention() override { return window_->drawAttention(); }
  void openUrl(const std::string& text) override;
  void revealFile(const std::string& path) override;
  std::string selectFolder(const std::string& startFolder) override;

  void addDocumentCreationScript(const std::string& script) override;
  void setMessageHandler(std::function<void(const std::string&)> handler) override {
    messageHandler_ = std::move(handler);
  }
  void setPageUpHandler(std::function<void(std::uint64_t)> handler) override {
    pageUpHandler_ = std::move(handler);
  }
  void dispatch(std::function<void()> work) override { window_->dispatch(std::move(work)); }
  void evaluateScript(const std::string& script) override;
  PageLoad loadHtml(std::string_view html) override;
  std::uint64_t pageLoads() const override { return pageLoads_; }
  int runLoop() override {
    window_->runLoop();
    return exitStatus_;
  }
  void terminate() override { window_->terminate(); }

 private:
  explicit WebView2Host(platform::ProcessStarter& processes) : processes_(processes) {}
  // Creates the environment and the view in the window, with the event handlers and
  // every document-creation script so far. `failure` receives the runtime's HRESULT when
  // creation fails.
  HostCreation createView(HRESULT& failure);
  // Lets go of the view, its controller and its environment (after the browser failed).
  void releaseView();
  bool isOwnDocument(std::wstring_view source) const;
  void subscribe();
  void installScript(const std::wstring& script);
  void fitViewToWindow();
  // Hands the kept page text to the view once its scripts are in place.
  PageLoad showPage();
  // After ProcessFailed has returned: loads the page again, creates the view again, or
  // only notes the failure, by what failed.
  void recover(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // The view keeps failing: the player is told, and the launcher ends with status 1.
  void giveUp();

  platform::ProcessStarter& processes_;
  std::unique_ptr<LauncherWindow> window_;
  webview2::ComPtr<webview2::ICoreWebView2Environment> environment_;
  webview2::ComPtr<webview2::ICoreWebView2Controller> controller_;
  webview2::ComPtr<webview2::ICoreWebView2> webview_;
  std::function<void(const std::string&)> messageHandler_;
  std::function<void(std::uint64_t)> pageUpHandler_;
  EventRegistrationToken messageToken_{};
  EventRegistrationToken navigationCompletedToken_{};
  EventRegistrationToken navigationToken_{};
  EventRegistrationToken frameNavigationToken_{};
  EventRegistrationToken newWindowToken_{};
  EventRegistrationToken processFailedToken_{};
  int pendingScripts_ = 0;       // document-creation scripts not yet confirmed by the runtime
  bool ownLoadPending_ = false;  // our NavigateToString is the one navigation let through
  bool ownNavigationStarted_ = false;
  std::wstring ownLoadUri_;  // what the runtime reported for that navigation
  // Kept to set the view up again after a failure: the scripts in the order added, the page.
  std::vector<std::wstring> documentScripts_;
  std::wstring pageText_;
  std::uint64_t pageLoads_ = 0;
  FailureBudget failures_;
  int exitStatus_ = 0;
};

}  // namespace mivo::host::win32
