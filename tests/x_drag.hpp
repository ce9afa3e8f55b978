// Another program's window offering files to drag, as a file manager's window does, and the
// person's hand that drags them from it through the X server (XTest): the target gets the whole
// of a real drag, from GTK's drag protocol to its own handlers.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "x_input.hpp"

namespace corvane::test {

// The address a file manager offers for a local path.
inline std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// The top left corner of a widget, in root coordinates (whether or not it has a window of its own).
inline void origin_of(GtkWidget* widget, int* x, int* y) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int in_top_x = 0;
  int in_top_y = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &in_top_x, &in_top_y);
  gdk_window_get_origin(gtk_widget_get_window(top), x, y);
  *x += in_top_x;
  *y += in_top_y;
}

// A small window in the top left corner of the screen that offers `uris` as a URI list.
class DragSource {
 public:
  static constexpr int kSize = 60;

  explicit DragSource(std::vector<std::string> uris) : uris_(std::move(uris)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), kSize, kSize);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    GtkWidget* files = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window_), files);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(files, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(files, "drag-data-get", G_CALLBACK(offer), this);
    gtk_widget_show_all(window_);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;
  ~DragSource() { gtk_widget_destroy(window_); }

  bool mapped() const { return gtk_widget_get_mapped(window_) == TRUE; }

  // Where the hand picks the files up, in root coordinates.
  static int x() { return kSize / 2; }
  static int y() { return kSize / 2; }

  // Presses the primary button on the files and carries them to (to_x, to_y) in small steps, as a
  // hand does: GTK starts the drag once the pointer has moved far enough. The button stays down.
  static void carry_to(Display* display, int to_x, int to_y, int steps = 12) {
    pointer_to(display, x(), y());
    pointer_button(display, true);
    for (int step = 1; step <= steps; ++step)
      pointer_to(display, x() + (to_x - x()) * step / steps, y() + (to_y - y()) * step / steps);
  }

 private:
  static void offer(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
    std::vector<gchar*> list;
    for (const std::string& uri : static_cast<DragSource*>(self)->uris_) list.push_back(const_cast<gchar*>(uri.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  }

  std::vector<std::string> uris_;
  GtkWidget* window_ = nullptr;
};

}  // namespace corvane::test
