/*
 * Lets tests reach into a running host: run script in a page, get at the GTK window, count refused
 * navigations, save a picture and echo page consoles. Each function goes through HostAccess to the
 * host's private state, and those given a label look up the window there first. An unknown label
 * comes back as a failed result, null or false.
 */
#include "platform/host_testing.hpp"

#include "platform/host_impl.hpp"

namespace corvane::platform {

// Host names this struct as a friend, so it can read impl_. A const Host still yields a mutable
// Impl, since constness does not pass through the shared_ptr.
struct HostAccess {
  static Host::Impl& of(const Host& host) { return *host.impl_; }
};

namespace testing {

void evaluate(Host& host, std::string_view label, std::string body, std::function<void(ScriptResult)> done) {
  HostWindow* window = HostAccess::of(host).find(label);
  if (window == nullptr) {
    done({false, "no window " + std::string(label)});
    return;
  }
  // The script finishes after this function has returned, so `done` moves to the heap; the
  // completion lambda can capture nothing and gets it back as `data`.
  auto* callback = new std::function<void(ScriptResult)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      window->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the callback again, so both the failure and the success path free it.
        std::unique_ptr<std::function<void(ScriptResult)>> finish(static_cast<std::function<void(ScriptResult)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          ScriptResult failed{false, error != nullptr ? error->message : "no result"};
          if (error != nullptr) g_error_free(error);
          (*finish)(failed);
          return;
        }
        std::string json = "null";
        // A body that returns nothing gives undefined, which has no JSON form; the result then
        // stays "null".
        if (!jsc_value_is_undefined(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          if (text != nullptr) json = text;
          g_free(text);
        }
        g_object_unref(value);
        (*finish)({true, json});
      },
      callback);
}

GtkWindow* gtk_window_of(Host& host, std::string_view label) {
  HostWindow* window = HostAccess::of(host).find(label);
  return window != nullptr ? window->window : nullptr;
}

unsigned refused_navigations(const Host& host) { return HostAccess::of(host).refused_navigations; }

bool save_snapshot(Host& host, std::string_view label, const std::string& png_path) {
  HostWindow* window = HostAccess::of(host).find(label);
  // A window that is not mapped has no contents on screen to read.
  if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window->window))) return false;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
  if (pixels == nullptr) return false;
  const gboolean saved = gdk_pixbuf_save(pixels, png_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixels);
  return saved;
}

void echo_console(Host& host) {
  for (const auto& window : HostAccess::of(host).windows)
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(window->view), TRUE);
}

}  // namespace testing
}  // namespace corvane::platform
