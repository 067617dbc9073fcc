// The engine's floor for the start-up benchmark: the least a GTK + WebKitGTK program
// does to show a page — a window, a view, an empty document — and the same notice on
// standard error as the launcher when the page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// With a file argument it loads that document instead: to tell the engine's cost of a
// page from the launcher's own.
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string html;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    html = text.str();
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 661);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) std::fprintf(stderr, "page loaded\n");
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), nullptr);
  gtk_main();
  return 0;
}
