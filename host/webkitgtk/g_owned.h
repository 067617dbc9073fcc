// Owners for what GLib, GTK and WebKitGTK hand over: each released once, by its own
// function, when the owner goes.
#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace mivo::host::gtk {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* pointer) const {
    if (pointer) Release(pointer);
  }
};

// A GObject reference (g_object_unref).
template <typename T>
using GObjectOwner = std::unique_ptr<T, ReleaseWith<g_object_unref>>;
// A string GLib allocated (g_free).
using GStringOwner = std::unique_ptr<char, ReleaseWith<g_free>>;
// A top-level widget of our own, such as a dialog (gtk_widget_destroy).
using GtkWidgetOwner = std::unique_ptr<GtkWidget, ReleaseWith<gtk_widget_destroy>>;
using WebKitUserScriptOwner =
    std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>>;

}  // namespace mivo::host::gtk
