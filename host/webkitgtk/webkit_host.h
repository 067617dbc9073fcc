// The Linux browser host: a GTK 3 window with a WebKitGTK view inside.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "host/browser_host.h"
#include "host/failure_budget.h"
#include "host/launcher.h"
#include "platform/process.h"

namespace mivo::host::gtk {

class WebKitHost final : public BrowserHost {
 public:
  // Creates and shows the window with its view; `websiteDataFolder` keeps the view's
  // storage and caches.
  static HostCreation create(std::unique_ptr<BrowserHost>& out,
                             const std::string& websiteDataFolder,
                             platform::ProcessStarter& processes);
  ~WebKitHost() override;

  void removeFrame() override;
  void dragWindow() override;
  void minimizeWindow() override;
  void toggleMaximize() override;
  bool drawAttention() override;
  void openUrl(const std::string& text) override;
  std::string selectFolder(const std::string& startFolder) override;

  void addDocumentCreationScript(const std::string& script) override;
  void setMessageHandler(std::function<void(const std::string&)> handler) override {
    messageHandler_ = std::move(handler);
  }
  void setPageUpHandler(std::function<void(std::uint64_t)> handler) override {
    pageUpHandler_ = std::move(handler);
  }
  void dispatch(std::function<void()> work) override;
  void evaluateScript(const std::string& script) override;
  PageLoad loadHtml(std::string_view html) override;
  std::uint64_t pageLoads() const override { return pageLoads_; }
  int runLoop() override;
  void terminate() override;

  // The diagnostic written when the page has loaded (the run command waits for it).
  static constexpr std::string_view kPageLoaded = "page loaded";

 private:
  explicit WebKitHost(platform::ProcessStarter& processes) : processes_(processes) {}
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self);
  void showPage();

  platform::ProcessStarter& processes_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;  // owned by the view
  std::function<void(const std::string&)> messageHandler_;
  std::function<void(std::uint64_t)> pageUpHandler_;
  bool loadFailed_ = false;  // the load under way has failed (its "finished" follows)
  bool ownLoadPending_ = false;
  bool ownNavigationStarted_ = false;
  bool looping_ = false;
  std::string pageText_;  // kept to load the page again after its web process failed
  std::uint64_t pageLoads_ = 0;
  FailureBudget failures_;
  int exitStatus_ = 0;
};

}  // namespace mivo::host::gtk
