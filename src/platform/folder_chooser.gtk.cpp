#include "platform/folder_chooser.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <future>

namespace corvane::platform {

namespace {

using Choice = Result<std::vector<std::string>, ChooserFailure>;

struct Pending {
  std::string title;
  std::promise<Choice> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::vector<std::string> folders;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f != nullptr; f = f->next) {
      // Only folders of this computer have a path; a remote location is no folder to import.
      if (gchar* path = g_file_get_path(G_FILE(f->data))) {
        folders.emplace_back(path);
        g_free(path);
      }
    }
    g_slist_free_full(files, g_object_unref);
  }
  // Any other response (cancel, the window closed) is the user's no: an empty list.
  pending->done.set_value(std::move(folders));
  // Released once the response has been delivered everywhere, not from inside it.
  g_idle_add(
      [](gpointer native) -> gboolean {
        g_object_unref(native);
        return G_SOURCE_REMOVE;
      },
      dialog);
}

// Where no desktop portal shows the chooser, GTK shows its own, sized from the font alone: on a
// screen 800 pixels high it runs past the bottom edge, and its Open and Cancel buttons with it.
// Such a chooser is kept within the work area of its monitor, with room left for the window
// manager's frame.
void fit_into_work_area() {
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w != nullptr; w = w->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    GtkWindow* dialog = GTK_WINDOW(w->data);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(dialog));
    GdkMonitor* monitor = shown != nullptr ? gdk_display_get_monitor_at_window(display, shown) : nullptr;
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) continue;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(dialog, &width, &height);
    const int most_width = area.width * 9 / 10, most_height = area.height * 9 / 10;
    if (width > most_width || height > most_height)
      gtk_window_resize(dialog, std::min(width, most_width), std::min(height, most_height));
  }
  g_list_free(all);
}

// On the main thread: shows the chooser; its response completes the promise.
gboolean show(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (gdk_display_get_default() == nullptr) {
    pending->done.set_value(err(ChooserFailure{true, "no display is available"}));
    delete pending;
    return G_SOURCE_REMOVE;
  }
  GtkFileChooserNative* native = gtk_file_chooser_native_new(pending->title.c_str(), nullptr,
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  fit_into_work_area();
  return G_SOURCE_REMOVE;
}

class GtkFolderChooser final : public FolderChooser {
 public:
  Choice choose_folders(const std::string& title) override {
    // The chooser lives on the main loop; waiting for it there would stop the loop for good.
    if (g_main_context_is_owner(g_main_context_default()))
      return err(ChooserFailure{true, "the chooser can't be waited for on the main thread"});
    auto* pending = new Pending{title, {}};
    auto done = pending->done.get_future();
    // Queued for the main loop: g_main_context_invoke would show it on this thread whenever nobody
    // owns the main context at that instant.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, show, pending, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return done.get();
  }
};

}  // namespace

std::unique_ptr<FolderChooser> make_gtk_folder_chooser() { return std::make_unique<GtkFolderChooser>(); }

}  // namespace corvane::platform
