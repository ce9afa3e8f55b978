#include <cmath>
#include <cstdio>

#include "platform/host_impl.hpp"

namespace corvane::platform {

namespace {

gint points(double value) { return static_cast<gint>(std::lround(value)); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  // Windows are never destroyed: their web views are kept for the whole run.
  if (window.host->window_events)
    window.host->window_events(window.definition.label, WindowEvent::CloseRequested);
  else
    hide_window(window);
  return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (window.host->window_events) window.host->window_events(window.definition.label, WindowEvent::FocusGained);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (window.host->window_events) window.host->window_events(window.definition.label, WindowEvent::FocusLost);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (event->width == window.configured_width && event->height == window.configured_height) return FALSE;
  window.configured_width = event->width;
  window.configured_height = event->height;
  // Told once GTK has finished taking in the new size, when the window can be moved again.
  if (window.resize_pending == 0)
    window.resize_pending = g_idle_add(
        [](gpointer data) -> gboolean {
          auto& w = *static_cast<HostWindow*>(data);
          w.resize_pending = 0;
          if (w.host->window_events) w.host->window_events(w.definition.label, WindowEvent::Resized);
          return G_SOURCE_REMOVE;
        },
        &window);
  return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) window.last_primary_press = event->time;
  return window.host->buttons && window.host->buttons(window.definition.label, event->button) ? TRUE : FALSE;
}

// A window without a frame has no close button: Escape is its close request, once the page has let
// the key pass (WebKit hands a key its page did not take back to GTK, and only then does this run).
gboolean on_unhandled_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (window.definition.decorations || event->keyval != GDK_KEY_Escape) return FALSE;
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  on_delete(nullptr, nullptr, &window);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Pages never leave the application origin and never open windows of their
  // own; links to the web go through the application's commands.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || address == nullptr || !is_app_address(address)) {
    ++window.host->refused_navigations;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "its process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "its process went over its memory limit";
    default: return "its process ended";
  }
}

// A page whose web process ended on its own (a crash, or the system taking its memory) leaves the
// window on its last picture, answering nothing. The page is loaded again, in a new process; an end
// the application asked for is left alone, and so is a page whose process keeps ending as it loads.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& window = *static_cast<HostWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (!window.page_restarts.allow(g_get_monotonic_time())) {
    std::fprintf(stderr, "corvane-desktop: the %s page stopped again (%s); not loading it again\n",
                 window.definition.label.c_str(), termination_text(reason));
    return;
  }
  std::fprintf(stderr, "corvane-desktop: the %s page stopped (%s); loading it again\n",
               window.definition.label.c_str(), termination_text(reason));
  load_page(window);
}

}  // namespace

bool RestartBudget::allow(std::int64_t now_us) {
  std::erase_if(recent, [&](std::int64_t at) { return now_us - at >= kSpan; });
  if (recent.size() >= kMost) return false;
  recent.push_back(now_us);
  return true;
}

void hold_size(GtkWindow* window, int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

std::unique_ptr<HostWindow> create_window(Host::Impl& host, const config::WindowDefinition& definition) {
  auto window = std::make_unique<HostWindow>();
  window->host = &host;
  window->definition = definition;
  window->token = random_nonce() + random_nonce();

  window->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* gtk_window = window->window;
  gtk_window_set_title(gtk_window, definition.title.c_str());
  gtk_window_set_default_size(gtk_window, points(definition.width), points(definition.height));
  if (definition.min_width || definition.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = points(definition.min_width.value_or(0));
    geometry.min_height = points(definition.min_height.value_or(0));
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  // GTK gives a window that is not resizable its child's natural size, and a web view's natural
  // size is its page's contents, which are never shorter than the view itself: such a window would
  // grow with its page but never shrink again. So every window is resizable for GTK, and one the
  // user cannot resize is held at the size it is given by its size hints.
  gtk_window_set_resizable(gtk_window, TRUE);
  if (!definition.resizable) hold_size(gtk_window, points(definition.width), points(definition.height));
  gtk_window_set_decorated(gtk_window, definition.decorations);
  gtk_window_set_keep_above(gtk_window, definition.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, definition.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, definition.skip_taskbar);
  gtk_window_set_accept_focus(gtk_window, definition.focus);
  gtk_window_set_focus_on_map(gtk_window, definition.focus);
  if (definition.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);

  window->content = webkit_user_content_manager_new();
  // Each page runs in a web process of its own. A view made "related" to another would share that
  // one's process (about 40 MB less at rest), but WebKitGTK (2.50 as Debian 12 ships it) then never
  // delivers the mouse wheel to the second page: the popover's long skill list could only be
  // scrolled by dragging its scroll bar.
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.context,
                                              "user-content-manager", window->content, nullptr));
  // The pages report what goes wrong in them (a view that failed while drawing) on their console;
  // WebKit has no console signal, so the console goes to the application's standard output, its log.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(window->view), TRUE);
  // The pages are plain documents (lists, forms, an editor) that WebKit paints well on the CPU.
  // Composited GL layers would give the web process a GL context and layer buffers of its own: at
  // rest that is about half its memory, and setting them up is the slowest part of the first paint.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window->view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window->view));
  gtk_widget_show(GTK_WIDGET(window->view));

  HostWindow* self = window.get();
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete), self);
  g_signal_connect(gtk_window, "focus-in-event", G_CALLBACK(on_focus_in), self);
  g_signal_connect(gtk_window, "focus-out-event", G_CALLBACK(on_focus_out), self);
  g_signal_connect(gtk_window, "configure-event", G_CALLBACK(on_configure), self);
  g_signal_connect(window->view, "button-press-event", G_CALLBACK(on_button_press), self);
  g_signal_connect_after(window->view, "key-press-event", G_CALLBACK(on_unhandled_key), self);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self);
  attach_commands(*window);
  attach_drop(*window);

  if (definition.visible) show_window(*window);
  return window;
}

void load_page(HostWindow& window) {
  const std::string address = std::string(app_origin) + "/" + window.definition.url;
  webkit_web_view_load_uri(window.view, address.c_str());
}

void destroy_window(HostWindow& window) {
  if (window.drop.leave_source != 0) g_source_remove(window.drop.leave_source);
  window.drop.leave_source = 0;
  if (window.window != nullptr) gtk_widget_destroy(GTK_WIDGET(window.window));
  if (window.content != nullptr) g_object_unref(window.content);
  window.window = nullptr;
  window.view = nullptr;
  window.content = nullptr;
}

void show_window(HostWindow& window) {
  window.ever_shown = true;
  gtk_window_deiconify(window.window);
  gtk_widget_show(GTK_WIDGET(window.window));
}

void hide_window(HostWindow& window) { gtk_widget_hide(GTK_WIDGET(window.window)); }

void focus_window(HostWindow& window) { gtk_window_present(window.window); }

void start_dragging(HostWindow& window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType state{};
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.window));
  if (surface != nullptr) gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &state);
  // The call arrives after the press that asked for it; once the button is up
  // a move would follow the pointer until the next click.
  if ((state & GDK_BUTTON1_MASK) == 0) return;
  gtk_window_begin_move_drag(window.window, GDK_BUTTON_PRIMARY, x, y, window.last_primary_press);
}

}  // namespace corvane::platform
