#include "host/webkitgtk/webkit_host.h"

#include <exception>
#include <iostream>

#include "host/bridge_scripts.h"
#include "host/shell_programs.h"

namespace mivo::host::gtk {

extern const std::string_view kWebKitChannelScript;  // host/js/webkit_channel.js

namespace {

// Runs `body`, keeping anything it throws away from GTK's C frames.
template <typename Body>
void guarded(const char* where, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    std::cerr << "mivo-launcher: " << where << " failed: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "mivo-launcher: " << where << " failed\n";
  }
}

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
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "mivo-launcher: no display to open the window on\n";
    return HostCreation::Failed;
  }
  std::unique_ptr<WebKitHost> host(new WebKitHost(processes));
  host->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(host->window_), std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(host->window_), kWindowWidth, kWindowHeight);
  gtk_window_set_position(GTK_WINDOW(host->window_), GTK_WIN_POS_CENTER);
  g_signal_connect(host->window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* owner = static_cast<WebKitHost*>(self);
                     owner->window_ = nullptr;
                     owner->view_ = nullptr;
                     if (owner->looping_) gtk_main_quit();
                   }),
                   host.get());
  gtk_widget_show(host->window_);

  const std::string cacheFolder = websiteDataFolder + "/cache";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", websiteDataFolder.c_str(),
                                      "base-cache-directory", cacheFolder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  host->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  if (!host->view_) {
    std::cerr << "mivo-launcher: the browser view could not be created\n";
    return HostCreation::Failed;
  }
  host->content_ = content;

  WebKitSettings* settings = webkit_web_view_get_settings(host->view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  GdkRGBA background{0x0D / 255.0, 0x0D / 255.0, 0x0D / 255.0, 1.0};
  webkit_web_view_set_background_color(host->view_, &background);
  // No context menu: the handler claims every request for one.
  g_signal_connect(host->view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  g_signal_connect(host->view_, "decide-policy", G_CALLBACK(&WebKitHost::onDecidePolicy),
                   host.get());
  g_signal_connect(host->view_, "load-changed", G_CALLBACK(&WebKitHost::onLoadChanged), host.get());
  g_signal_connect(content, "script-message-received::mivo",
                   G_CALLBACK(&WebKitHost::onScriptMessage), host.get());
  webkit_user_content_manager_register_script_message_handler(content, "mivo");

  host->addDocumentCreationScript(std::string(kWebKitChannelScript));
  host->addDocumentCreationScript(std::string(kInvokeShimScript));

  gtk_container_add(GTK_CONTAINER(host->window_), GTK_WIDGET(host->view_));
  gtk_widget_show(GTK_WIDGET(host->view_));
  out = std::move(host);
  return HostCreation::Created;
}

WebKitHost::~WebKitHost() {
  if (window_) gtk_widget_destroy(window_);
}

void WebKitHost::removeFrame() {
  if (window_) gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
}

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

std::string WebKitHost::selectFolder(const std::string& startFolder) {
  if (!window_) return {};
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      std::string(kFolderDialogDescription).c_str(), GTK_WINDOW(window_),
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Отмена", GTK_RESPONSE_CANCEL, "_Выбрать",
      GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (!startFolder.empty() && g_file_test(startFolder.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), startFolder.c_str());
  }
  std::string folder;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  return folder;
}

void WebKitHost::addDocumentCreationScript(const std::string& script) {
  WebKitUserScript* user =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user);
  webkit_user_script_unref(user);
}

void WebKitHost::dispatch(std::function<void()> work) {
  // The default main context runs idle sources of one priority in the order added.
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, &runDispatched, new std::function<void()>(std::move(work)),
                  &deleteDispatched);
}

void WebKitHost::evaluateScript(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool WebKitHost::loadHtml(std::string_view html) {
  if (!view_) return false;
  ownLoadPending_ = true;
  const std::string text(html);
  webkit_web_view_load_html(view_, text.c_str(), nullptr);
  return true;
}

void WebKitHost::runLoop() {
  if (!window_) return;
  looping_ = true;
  gtk_main();
  looping_ = false;
}

void WebKitHost::terminate() {
  if (looping_) gtk_main_quit();
}

void WebKitHost::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer data) {
  auto* self = static_cast<WebKitHost*>(data);
  guarded("a page message", [&] {
    if (!self->ownPageShown_ || !self->messageHandler_) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const std::string message = text ? text : "";
    g_free(text);
    self->messageHandler_(message);
  });
}

gboolean WebKitHost::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitHost*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (self->ownLoadPending_) {  // the launcher's own page: the one navigation let through
        self->ownLoadPending_ = false;
        self->ownPageShown_ = true;
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void WebKitHost::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) std::cerr << kLoadedNotice << std::endl;
}

}  // namespace mivo::host::gtk
