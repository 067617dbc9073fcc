/*
 * Puts one WebKitGTK view in a GTK window and lets it show just the text given to loadHtml().
 * showPage() arms ownLoadPending_, onDecidePolicy() spends it on the next navigation and refuses
 * others, and onLoadChanged() reports the page up when the load finishes. Messages from the page
 * go to messageHandler_; answers go back through evaluateScript(), and dispatch() brings work onto
 * the GTK loop. Closing the window nulls window_ and view_, so code that uses them tests them
 * first.
 */
#include "host/webkitgtk/webkit_host.h"

#include <exception>

#include "host/bridge_scripts.h"
#include "host/shell_programs.h"
#include "host/webkitgtk/g_owned.h"
#include "platform/diagnostic.h"

namespace mivo::host::gtk {

extern const std::string_view kWebKitChannelScript;  // host/js/webkit_channel.js

namespace {

// Runs `body`, keeping anything it throws away from GTK's C frames.
template <typename Body>
void guarded(const char* where, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    platform::diagnose({where, " failed: ", error.what()});
  } catch (...) {
    platform::diagnose({where, " failed"});
  }
}

// Runs once: G_SOURCE_REMOVE drops the source, and GLib then calls deleteDispatched() to free the
// function. The same cleanup happens if the source is removed without having run.
gboolean runDispatched(gpointer data) {
  guarded("dispatched work", [&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void deleteDispatched(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

HostCreation WebKitHost::create(std::unique_ptr<BrowserHost>& out,
                                const std::string& websiteDataFolder,
                                platform::ProcessStarter& processes) {
  // Unlike gtk_init, this returns when there is no display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    platform::diagnose({"no display to open the window on"});
    return HostCreation::FailedExitSuccess;
  }
  // The constructor is private, so make_unique cannot reach it. From here an early return destroys
  // the host, and with it the window.
  std::unique_ptr<WebKitHost> host(new WebKitHost(processes));
  host->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(host->window_), std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(host->window_), kWindowWidth, kWindowHeight);
  gtk_window_set_position(GTK_WINDOW(host->window_), GTK_WIN_POS_CENTER);
  // The mark drawAttention sets goes once the player has come to the window.
  g_signal_connect(host->window_, "focus-in-event", G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer) {
                     gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
                     // FALSE lets GTK go on with its own handling of the focus event.
                     return FALSE;
                   }),
                   nullptr);
  // Comes both when the player closes the window and from the destructor, whose members still
  // exist at that point. The view goes with its window, so both pointers are cleared together.
  g_signal_connect(host->window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* owner = static_cast<WebKitHost*>(self);
                     owner->window_ = nullptr;
                     owner->view_ = nullptr;
                     // gtk_main_quit is valid only while a main loop runs.
                     if (owner->looping_) gtk_main_quit();
                   }),
                   host.get());
  gtk_widget_show(host->window_);

  const std::string cacheFolder = websiteDataFolder + "/cache";
  const GObjectOwner<WebKitWebsiteDataManager> data(
      webkit_website_data_manager_new("base-data-directory", websiteDataFolder.c_str(),
                                      "base-cache-directory", cacheFolder.c_str(), nullptr));
  // The order is fixed: a context takes its data manager, and a view its context and content
  // manager, only when constructed.
  const GObjectOwner<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  const GObjectOwner<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The view holds its own references to the context and the content manager.
  host->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                             "user-content-manager", content.get(), nullptr));
  if (!host->view_) {
    platform::diagnose({"the browser view could not be created"});
    return HostCreation::FailedExitSuccess;
  }
  host->content_ = content.get();

  WebKitSettings* settings = webkit_web_view_get_settings(host->view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // GdkRGBA channels run from 0 to 1: 0x0D is 13, and 13 / 255 is about 0.05, a near-black.
  GdkRGBA background{0x0D / 255.0, 0x0D / 255.0, 0x0D / 255.0, 1.0};
  webkit_web_view_set_background_color(host->view_, &background);
  // No context menu: the handler claims every request for one.
  g_signal_connect(host->view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  // The handlers keep the host's plain address. It stays valid when `host` is moved into `out`,
  // since only the pointer's owner changes.
  g_signal_connect(host->view_, "decide-policy", G_CALLBACK(&WebKitHost::onDecidePolicy),
                   host.get());
  g_signal_connect(host->view_, "load-changed", G_CALLBACK(&WebKitHost::onLoadChanged), host.get());
  g_signal_connect(host->view_, "load-failed", G_CALLBACK(&WebKitHost::onLoadFailed), host.get());
  g_signal_connect(host->view_, "web-process-terminated",
                   G_CALLBACK(&WebKitHost::onWebProcessTerminated), host.get());
  // Connected before the handler is registered, so no message can arrive unheard. The part after
  // "::" must equal the registered name.
  g_signal_connect(content.get(), "script-message-received::mivo",
                   G_CALLBACK(&WebKitHost::onScriptMessage), host.get());
  webkit_user_content_manager_register_script_message_handler(content.get(), "mivo");

  // Added before any load, because a user script reaches only documents created after it. The
  // channel script goes first, as scripts run in the order added.
  host->addDocumentCreationScript(std::string(kWebKitChannelScript));
  host->addDocumentCreationScript(std::string(kInvokeShimScript));

  gtk_container_add(GTK_CONTAINER(host->window_), GTK_WIDGET(host->view_));
  // The window was shown before it had a child, and gtk_widget_show does not reach children, so
  // the view is shown by itself.
  gtk_widget_show(GTK_WIDGET(host->view_));
  out = std::move(host);
  return HostCreation::Created;
}

// Destroying the window destroys the view inside it. After the player has closed it, window_ is
// null and nothing is left to do.
WebKitHost::~WebKitHost() {
  if (window_) gtk_widget_destroy(window_);
}

void WebKitHost::removeFrame() {
  if (window_) gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
}

// Hands the move to the window manager, as if the left button (1) had been pressed where the
// pointer is now. The position is in root window coordinates, which the call expects; without a
// seat or pointer nothing happens.
void WebKitHost::dragWindow() {
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

void WebKitHost::minimizeWindow() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

// True means the request was made, not that the desktop showed it; false means the window is gone.
bool WebKitHost::drawAttention() {
  if (!window_) return false;
  // The window manager marks the window (the taskbar entry flashes or is highlighted) until
  // it is focused.
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
  gdk_display_beep(gtk_widget_get_display(window_));
  return true;
}

void WebKitHost::toggleMaximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void WebKitHost::openUrl(const std::string& text) {
  // The desktop's own handler, found on PATH like the Windows one.
  processes_.startFromPath("xdg-open", {text});
}

// Blocks its caller until the dialog is answered, but gtk_dialog_run runs a loop of its own, so
// dispatched work and page events still come in meanwhile. An empty result stands for a cancelled
// or closed dialog, a choice with no local path, or no window.
std::string WebKitHost::selectFolder(const std::string& startFolder) {
  if (!window_) return {};
  const GtkWidgetOwner dialog(gtk_file_chooser_dialog_new(
      std::string(kFolderDialogDescription).c_str(), GTK_WINDOW(window_),
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Отмена", GTK_RESPONSE_CANCEL, "_Выбрать",
      GTK_RESPONSE_ACCEPT, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_window_set_modal(GTK_WINDOW(dialog.get()), TRUE);
  // A start folder that no longer exists is passed over, and GTK picks where the dialog opens.
  if (!startFolder.empty() && g_file_test(startFolder.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, startFolder.c_str());
  }
  if (gtk_dialog_run(GTK_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return {};
  const GStringOwner chosen(gtk_file_chooser_get_filename(chooser));
  return chosen ? std::string(chosen.get()) : std::string();
}

// The script goes into the top frame only, before the page's own scripts. The content manager
// takes its own reference, so the local one can be released.
void WebKitHost::addDocumentCreationScript(const std::string& script) {
  const WebKitUserScriptOwner user(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_, user.get());
}

// May be called from another thread: it only attaches a source, and the work runs later on the
// thread of the main loop. The function is moved to the heap because it must outlive this call.
void WebKitHost::dispatch(std::function<void()> work) {
  // The default main context runs idle sources of one priority in the order added.
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, &runDispatched, new std::function<void()>(std::move(work)),
                  &deleteDispatched);
}

// No callback is given, so the script's result and any error are dropped.
void WebKitHost::evaluateScript(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

PageLoad WebKitHost::loadHtml(std::string_view html) {
  if (!view_) return PageLoad::WindowClosed;
  pageText_ = html;
  showPage();
  return PageLoad::Started;
}

// Needs a live view. The flag is set before the load, or onDecidePolicy() would refuse the
// launcher's own page. pageLoads_ counts attempts: 1 for the first load, 2 after one recovery.
void WebKitHost::showPage() {
  ++pageLoads_;
  ownLoadPending_ = true;
  webkit_web_view_load_html(view_, pageText_.c_str(), nullptr);
}

int WebKitHost::runLoop() {
  // If the window closed before the loop began, no later "destroy" would come to end gtk_main.
  if (!window_) return exitStatus_;
  looping_ = true;
  gtk_main();
  looping_ = false;
  return exitStatus_;
}

void WebKitHost::terminate() {
  if (looping_) gtk_main_quit();
}

void WebKitHost::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer data) {
  auto* self = static_cast<WebKitHost*>(data);
  guarded("a page message", [&] {
    // Messages are dropped until the first navigation of our own has been let through; the flag
    // then stays set.
    if (!self->ownNavigationStarted_ || !self->messageHandler_) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    const GStringOwner text(jsc_value_to_string(value));
    self->messageHandler_(text ? text.get() : "");
  });
}

// TRUE tells WebKit the decision was made here. After loadHtml() the first navigation finds the
// flag set and is used; a link clicked later finds it cleared and is ignored.
gboolean WebKitHost::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitHost*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (self->ownLoadPending_) {  // the launcher's own page: the one navigation let through
        self->ownLoadPending_ = false;
        self->ownNavigationStarted_ = true;
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // Other decisions, such as those on responses, are left to WebKit's default.
    default:
      return FALSE;
  }
}

// The page's web process ended (a crash, the memory limit, or killed): the view stays
// empty and deaf until the page is loaded again; reloading a page loaded from a string
// does nothing, so the text is loaded anew. The user scripts and the message handler stay
// in place. A view that keeps failing ends the launcher.
void WebKitHost::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
  auto* self = static_cast<WebKitHost*>(data);
  guarded("recovering the page", [&] {
    if (!self->view_ || self->pageText_.empty()) return;
    const std::string why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "its memory limit"
                            : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "a request"
                                                                               : "a crash";
    // The budget bounds the retries, so a page that crashes on every load cannot reload forever.
    if (!self->failures_.allows(FailureBudget::Clock::now())) {
      platform::diagnose({"the page's web process keeps failing (", why, "); giving up"});
      // runLoop() returns this once the loop has ended.
      self->exitStatus_ = 1;
      self->terminate();
      return;
    }
    platform::diagnose({"the page's web process ended (", why, "); loading the page again"});
    // This arms the navigation flag again, without which the reload would be refused.
    self->showPage();
  });
}

// The page is up once its own load finished without failing: only then do the update
// checks begin, whether or not the player ever touches the page.
void WebKitHost::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitHost*>(data);
  // WebKit also sends "finished" after a failure. A failing load runs started (flag cleared),
  // failed (flag set), finished (returns on the next line), so it is never reported as up.
  if (event == WEBKIT_LOAD_STARTED) self->loadFailed_ = false;
  if (event != WEBKIT_LOAD_FINISHED || self->loadFailed_ || !self->ownNavigationStarted_) return;
  platform::diagnose({kPageLoaded});
  guarded("the page coming up", [&] {
    // The number tells the handler which load came up, so a reload after a crash differs from the
    // first.
    if (self->pageUpHandler_) self->pageUpHandler_(self->pageLoads_);
  });
}

gboolean WebKitHost::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<WebKitHost*>(data)->loadFailed_ = true;
  return FALSE;  // the view's own handling goes on
}

}  // namespace mivo::host::gtk
