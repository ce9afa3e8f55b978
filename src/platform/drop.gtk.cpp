// Files dragged from the system onto a window reach its page as the events
// drag://enter, drag://over, drag://drop and drag://leave.

#include "platform/host_impl.hpp"
#include "platform/page_text.hpp"

namespace corvane::platform {

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag that starts in a page (a web view of ours) stays with the web view's
// own drag and drop; anything else carrying a URI list is a file drag.
bool is_file_drag_from_outside(GdkDragContext* context) {
  GtkWidget* source = gtk_drag_get_source_widget(context);
  if (source != nullptr && WEBKIT_IS_WEB_VIEW(source)) return false;
  return g_list_find(gdk_drag_context_list_targets(context), uri_list()) != nullptr;
}

void reset(DropState& drop) {
  if (drop.leave_source != 0) g_source_remove(drop.leave_source);
  const int requests = drop.requests;
  drop = DropState{};
  drop.requests = requests;  // answers still on their way must not reach the web view
}

void request_paths(HostWindow& window, GdkDragContext* context, guint time) {
  ++window.drop.requests;
  gtk_drag_get_data(GTK_WIDGET(window.view), context, uri_list(), time);
}

int scale(const HostWindow& window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window.view)); }

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (!is_file_drag_from_outside(context)) return FALSE;
  DropState& drop = window.drop;
  if (drop.leave_source != 0) {
    g_source_remove(drop.leave_source);
    drop.leave_source = 0;
  }
  drop.x = x;
  drop.y = y;
  if (!drop.inside) {
    drop.inside = true;
    request_paths(window, context, time);  // "enter" goes out with the paths
  } else if (drop.entered) {
    emit_to(window, "drag://over", drag_position_payload(x, y, scale(window)));
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean leave_now(gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  window.drop.leave_source = 0;
  if (window.drop.entered) emit_to(window, "drag://leave", "null");
  reset(window.drop);
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (!window.drop.inside || window.drop.dropping) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK announces a leave just before a drop; wait one turn of the loop to
  // see whether this one is a real leave.
  if (window.drop.leave_source == 0) window.drop.leave_source = g_idle_add(leave_now, &window);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (!is_file_drag_from_outside(context)) return FALSE;
  DropState& drop = window.drop;
  if (drop.leave_source != 0) {
    g_source_remove(drop.leave_source);
    drop.leave_source = 0;
  }
  drop.inside = true;
  drop.dropping = true;
  drop.x = x;
  drop.y = y;
  request_paths(window, context, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  DropState& drop = window.drop;
  if (drop.requests == 0) return;  // the web view asked for this one
  --drop.requests;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (!drop.inside) return;  // the drag left before its paths arrived

  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = list; *uri != nullptr; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  const std::vector<std::string> paths = paths_from_uri_list(uris);
  if (!drop.entered) {
    drop.entered = true;
    emit_to(window, "drag://enter", drag_payload(paths, drop.x, drop.y, scale(window)));
  }
  if (drop.dropping) {
    emit_to(window, "drag://drop", drag_payload(paths, drop.x, drop.y, scale(window)));
    gtk_drag_finish(context, TRUE, FALSE, time);
    reset(drop);
  }
}

}  // namespace

void attach_drop(HostWindow& window) {
  g_signal_connect(window.view, "drag-motion", G_CALLBACK(on_motion), &window);
  g_signal_connect(window.view, "drag-leave", G_CALLBACK(on_leave), &window);
  g_signal_connect(window.view, "drag-drop", G_CALLBACK(on_drop), &window);
  g_signal_connect(window.view, "drag-data-received", G_CALLBACK(on_data), &window);
}

}  // namespace corvane::platform
