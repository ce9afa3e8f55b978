#include "platform/host_impl.hpp"

#include <filesystem>

namespace corvane::platform {

namespace {

// The live-editing room listens on wss://127.0.0.1 with a certificate of its own; the pages may
// reach it under the unchanged content security policy once that one certificate is trusted, for
// that one address. Anything else keeps the system's trust.
void trust_live_room(WebKitWebContext* context, const HostOptions& options) {
  if (options.live_tls_dir.empty()) return;
  GError* error = nullptr;
  const std::string path = options.live_tls_dir + "/cert.pem";
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(path.c_str(), &error);
  if (!certificate) {
    g_warning("live editing: cannot read %s: %s", path.c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
  g_object_unref(certificate);
}

WebKitWebContext* make_context(const HostOptions& options) {
  WebKitWebContext* context = nullptr;
  if (options.website_data_dir.empty()) {
    context = webkit_web_context_new_ephemeral();
  } else {
    const std::string cache = options.website_data_dir + "/cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.website_data_dir.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  }
  trust_live_room(context, options);
  // The pages come from the application's own table, not the web: no back-forward page cache and
  // the smallest memory caches, which a browser would keep for pages it may visit again.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// Every window carries the application's icon. It is installed beside the executable
// (PREFIX/share/icons), which the icon theme searches only for some prefixes.
void use_application_icon() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto icons = exe.parent_path().parent_path() / "share" / "icons";
    if (std::filesystem::is_directory(icons, ec))
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
  }
  gtk_window_set_default_icon_name("corvane");
}

}  // namespace

HostWindow* Host::Impl::find(std::string_view label) const {
  for (const auto& window : windows) {
    if (window->definition.label == label) return window.get();
  }
  return nullptr;
}

HostStart Host::create(config::AppConfig config, HostOptions options) {
  if (config.assets == nullptr) return {nullptr, "the configuration has no embedded assets"};
  // A Wayland session cannot place a top-level window; X11 (XWayland) can, so it comes first.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) return {nullptr, "cannot open the display"};
  mark_main_thread();
  use_application_icon();

  auto impl = std::make_shared<Impl>();
  impl->config = std::move(config);
  impl->options = std::move(options);
  impl->context = make_context(impl->options);
  impl->loop = g_main_loop_new(nullptr, FALSE);
  // The scheme must be known before the first web view exists.
  register_app_scheme(*impl);
  for (const config::WindowDefinition& definition : impl->config.windows)
    impl->windows.push_back(create_window(*impl, definition));
  // The pages load one after the other, in the configuration's order: the first window (the
  // workspace) draws sooner when the others' web processes do not start beside it.
  for (std::size_t i = 0; i + 1 < impl->windows.size(); ++i) {
    g_signal_connect(impl->windows[i]->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer next) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, next);
                       load_page(*static_cast<HostWindow*>(next));
                     }),
                     impl->windows[i + 1].get());
  }
  if (!impl->windows.empty()) load_page(*impl->windows.front());
  return {std::unique_ptr<Host>(new Host(std::move(impl))), {}};
}

Host::Host(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Host::~Host() {
  for (auto& window : impl_->windows) destroy_window(*window);
  impl_->windows.clear();
  g_main_loop_unref(impl_->loop);
  g_object_unref(impl_->context);
}

void Host::set_command_handler(CommandHandler handler) { impl_->commands = std::move(handler); }
void Host::set_window_event_handler(WindowEventHandler handler) { impl_->window_events = std::move(handler); }
void Host::set_button_handler(ButtonHandler handler) { impl_->buttons = std::move(handler); }

bool Host::set_menu(std::string_view label, std::vector<Submenu> menu, MenuHandler handler) {
  HostWindow* window = impl_->find(label);
  if (window != nullptr) attach_menu(*window, std::move(menu), std::move(handler));
  return window != nullptr;
}

bool Host::replace_menu_item(std::string_view label, std::string_view id, const MenuItem& item) {
  HostWindow* window = impl_->find(label);
  return window != nullptr && platform::replace_menu_item(*window, id, item);
}

bool Host::show(std::string_view label) {
  HostWindow* window = impl_->find(label);
  if (window != nullptr) show_window(*window);
  return window != nullptr;
}

bool Host::hide(std::string_view label) {
  HostWindow* window = impl_->find(label);
  if (window != nullptr) hide_window(*window);
  return window != nullptr;
}

bool Host::focus(std::string_view label) {
  HostWindow* window = impl_->find(label);
  if (window != nullptr) focus_window(*window);
  return window != nullptr;
}

bool Host::is_visible(std::string_view label) const {
  const HostWindow* window = impl_->find(label);
  if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window->window))) return false;
  // A minimised window is shown but out of sight.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
  return surface == nullptr || (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

bool Host::is_active(std::string_view label) const {
  const HostWindow* window = impl_->find(label);
  return window != nullptr && gtk_window_is_active(window->window);
}

bool Host::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

void Host::emit(std::string_view label, std::string_view event, std::string payload_json) {
  std::weak_ptr<Impl> weak = impl_;
  invoke_on_main([weak, label = std::string(label), event = std::string(event), payload = std::move(payload_json)] {
    if (auto impl = weak.lock()) {
      if (HostWindow* window = impl->find(label)) emit_to(*window, event, payload);
    }
  });
}

void Host::emit_all(std::string_view event, std::string payload_json) {
  std::weak_ptr<Impl> weak = impl_;
  invoke_on_main([weak, event = std::string(event), payload = std::move(payload_json)] {
    if (auto impl = weak.lock()) {
      for (const auto& window : impl->windows) emit_to(*window, event, payload);
    }
  });
}

void Host::run_on_main(std::function<void()> work) { invoke_on_main(std::move(work)); }

void Host::run() { g_main_loop_run(impl_->loop); }

void Host::quit() { g_main_loop_quit(impl_->loop); }

}  // namespace corvane::platform
