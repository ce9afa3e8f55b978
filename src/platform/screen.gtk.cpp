// Window geometry and the screen: what the popover's placement reads and sets.

#include <gdk/gdkx.h>

#include "platform/host_impl.hpp"

namespace corvane::platform {

namespace {

MonitorGeometry geometry_of(GdkMonitor* monitor) {
  GdkRectangle r{}, work{};
  gdk_monitor_get_geometry(monitor, &r);  // already in logical points
  // On X11 from the window manager's _NET_WORKAREA (or GTK's own per-monitor areas); without a
  // window manager, or on a monitor it says nothing of, the whole frame.
  gdk_monitor_get_workarea(monitor, &work);
  return {double(r.x),     double(r.y),     double(r.width),     double(r.height), std::max(1, gdk_monitor_get_scale_factor(monitor)),
          double(work.x), double(work.y), double(work.width), double(work.height)};
}

}  // namespace

bool Host::present(std::string_view label) {
  HostWindow* window = impl_->find(label);
  if (window == nullptr) return false;
  // A size asked for while the window was hidden may not have reached the window system.
  if (window->requested_width > 0) gtk_window_resize(window->window, window->requested_width, window->requested_height);
  show_window(*window);
  GtkWidget* widget = GTK_WIDGET(window->window);
  gtk_widget_realize(widget);
  guint32 time = GDK_CURRENT_TIME;
  // A tray click reaches us over D-Bus without an input event to take the time from.
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
  gtk_window_present_with_time(window->window, time);
  return true;
}

bool Host::set_skip_taskbar(std::string_view label, bool skip) {
  HostWindow* window = impl_->find(label);
  if (window == nullptr) return false;
  gtk_window_set_skip_taskbar_hint(window->window, skip);
  gtk_window_set_skip_pager_hint(window->window, skip);
  return true;
}

bool Host::move(std::string_view label, int x, int y) {
  HostWindow* window = impl_->find(label);
  if (window == nullptr) return false;
  gtk_window_move(window->window, x, y);
  return true;
}

bool Host::resize(std::string_view label, int width, int height) {
  HostWindow* window = impl_->find(label);
  if (window == nullptr || width <= 0 || height <= 0) return false;
  if (!window->definition.resizable) hold_size(window->window, width, height);
  gtk_window_set_default_size(window->window, width, height);
  gtk_window_resize(window->window, width, height);
  window->requested_width = width;
  window->requested_height = height;
  return true;
}

std::optional<std::pair<int, int>> Host::window_size(std::string_view label) const {
  const HostWindow* window = impl_->find(label);
  if (window == nullptr) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(window->window, &width, &height);
  return std::pair{width, height};
}

int Host::window_scale(std::string_view label) const {
  const HostWindow* window = impl_->find(label);
  return window != nullptr ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->window))) : 1;
}

std::optional<MonitorGeometry> Host::window_monitor(std::string_view label) const {
  const HostWindow* window = impl_->find(label);
  if (window == nullptr || !window->ever_shown) return std::nullopt;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
  if (surface == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) return std::nullopt;
  return geometry_of(monitor);
}

std::vector<MonitorGeometry> Host::monitors() const {
  std::vector<MonitorGeometry> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(geometry_of(m));
  return out;
}

std::optional<MonitorGeometry> Host::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr) return std::nullopt;
  return geometry_of(monitor);
}

std::optional<std::pair<double, double>> Host::pointer_position() const {
  GdkDisplay* display = gdk_display_get_default();
  // Wayland does not tell where the pointer is outside our own windows.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return std::pair{double(x), double(y)};
}

}  // namespace corvane::platform
