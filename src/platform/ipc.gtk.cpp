// Commands from the pages and events to them.

#include <array>
#include <cmath>
#include <atomic>

#include "platform/host_impl.hpp"
#include "platform/page_text.hpp"

namespace corvane::platform {

namespace {

// Hands the page its reply: the JSON text of {ok, value} or {ok, error} as a plain string made in
// the context of the message it answers, which the page parses. WebKit expects the reply's value
// from that context: values made in a context of our own corrupted its allocator (a large reply
// aborted the process). Main thread only.
void return_reply(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, const std::string& text,
                  const std::string& command) {
  CORVANE_ON_MAIN_THREAD();
  const std::string envelope = reply_envelope(ok, text, command);
  JSCValue* value = jsc_value_new_string(context, envelope.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace

struct CommandReply::State {
  WebKitScriptMessageReply* reply;  // both touched on the main thread only
  JSCContext* context;
  std::string command;
  std::atomic<bool> answered{false};

  State(WebKitScriptMessageReply* r, JSCContext* c, std::string name)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))), command(std::move(name)) {}

  ~State() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = context;
    const bool pending = !answered.exchange(true);
    // The last copy may go away on any thread; the reply belongs to the main one.
    invoke_on_main([r, c, pending, command = command] {
      if (pending) return_reply(r, c, false, "Command " + command + " was not answered", command);
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

namespace {

void finish(const std::shared_ptr<CommandReply::State>& state, bool ok, std::string text) {
  if (state->answered.exchange(true)) return;
  invoke_on_main([state, ok, text = std::move(text)] {
    return_reply(state->reply, state->context, ok, text, state->command);
  });
}

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  g_object_unref(value);
  return out;
}

double number_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  const double out = jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
  g_object_unref(value);
  return out;
}

std::string args_json(JSCValue* message) {
  JSCValue* args = jsc_value_object_get_property(message, "args");
  std::string out = "{}";
  if (!jsc_value_is_undefined(args)) {
    gchar* json = jsc_value_to_json(args, 0);
    if (json != nullptr) out = json;
    g_free(json);
  }
  g_object_unref(args);
  return out;
}

// The host's own operations that pages may be granted, acting on the calling window.
struct HostOperation {
  std::string_view name;
  void (*run)(HostWindow&);
};
constexpr std::array<HostOperation, 4> host_operations{{
    {"plugin:window|show", show_window},
    {"plugin:window|hide", hide_window},
    {"plugin:window|set_focus", focus_window},
    {"plugin:window|start_dragging", start_dragging},
}};

void run_host_operation(HostWindow& window, const std::string& command, const CommandReply& reply) {
  if (window.host->config.permissions.allows(window.definition.label, command)) {
    for (const HostOperation& operation : host_operations) {
      if (operation.name == command) {
        operation.run(window);
        reply.resolve("null");
        return;
      }
    }
  }
  reply.reject("Command " + command + " not allowed");
}

// The page's theme for its window's own parts (its menu bar and frame), that window alone.
void follow_page_theme(HostWindow& window, JSCValue* message, const CommandReply& reply) {
  // Read from the message itself: no JavaScript context of our own (see return_reply).
  JSCValue* args = jsc_value_object_get_property(message, "args");
  const std::string theme = jsc_value_is_object(args) ? string_property(args, "theme") : std::string();
  g_object_unref(args);
  if (theme != "light" && theme != "dark" && theme != "system") {
    reply.reject("Unknown theme");
    return;
  }
  set_window_theme(window, theme == "dark" ? WindowTheme::Dark : theme == "light" ? WindowTheme::Light : WindowTheme::System);
  reply.resolve("null");
}

// The page's word on the tooltip at the resting pointer, shown at once in place of WebKit's. It
// names the point it was worked out for: a word that crossed a move of the pointer is stale.
void follow_page_tooltip(HostWindow& window, JSCValue* message, const CommandReply& reply) {
  JSCValue* args = jsc_value_object_get_property(message, "args");
  std::string text;
  double x = -1;
  double y = -1;
  if (jsc_value_is_object(args)) {
    text = string_property(args, "text");
    x = number_property(args, "x");
    y = number_property(args, "y");
  }
  g_object_unref(args);
  const std::optional<PagePoint>& pointer = window.tooltip.pointer;
  if (pointer && std::abs(pointer->x - x) <= 1 && std::abs(pointer->y - y) <= 1) {
    GtkWidget* view = GTK_WIDGET(window.view);
    if (!text.empty()) gtk_widget_set_has_tooltip(view, TRUE);
    window.tooltip.text = std::move(text);
    gtk_widget_trigger_tooltip_query(view);
  }
  reply.resolve("null");
}

// Runs before WebKit's own handler: while the page's word holds, it decides the tooltip.
gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip* tooltip, gpointer data) {
  const std::optional<std::string>& text = static_cast<const HostWindow*>(data)->tooltip.text;
  if (!text) return FALSE;
  if (text->empty()) {
    g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
  }
  gtk_tooltip_set_text(tooltip, text->c_str());
  return TRUE;
}

// A move of the pointer gives the tooltip back to WebKit, which looks up the title anew.
gboolean on_pointer_moved(GtkWidget*, GdkEventMotion* event, gpointer data) {
  TooltipState& tooltip = static_cast<HostWindow*>(data)->tooltip;
  tooltip.text.reset();
  tooltip.pointer = PagePoint{event->x, event->y};
  return FALSE;
}

gboolean on_pointer_left(GtkWidget*, GdkEventCrossing*, gpointer data) {
  static_cast<HostWindow*>(data)->tooltip = TooltipState{};
  return FALSE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw_reply,
                    gpointer data) {
  HostWindow& window = *static_cast<HostWindow*>(data);
  const bool is_object = jsc_value_is_object(message);
  const std::string command = is_object ? string_property(message, "command") : std::string();
  auto state = std::make_shared<CommandReply::State>(raw_reply, jsc_value_get_context(message), command);
  const CommandReply reply(state);

  // Only our injected script knows the token, and it runs only in the top
  // frame of our origin; a frame of any other origin cannot read it.
  const gchar* top = webkit_web_view_get_uri(window.view);
  const bool from_our_page = is_object && top != nullptr && is_app_address(top) &&
                             !window.token.empty() && string_property(message, "token") == window.token;
  if (!from_our_page) {
    reply.reject("Commands can only be called from the application's own pages");
    return TRUE;
  }
  if (command.rfind("plugin:", 0) == 0) {
    run_host_operation(window, command, reply);
    return TRUE;
  }
  if (command == kThemeCommand) {
    follow_page_theme(window, message, reply);
    return TRUE;
  }
  if (command == kTooltipCommand) {
    follow_page_tooltip(window, message, reply);
    return TRUE;
  }
  CommandCall call{window.definition.label, command, args_json(message), reply};
  const bool known = window.host->commands && window.host->commands(std::move(call));
  if (!known) reply.reject("Command " + command + " not found");
  return TRUE;
}

}  // namespace

CommandReply::CommandReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

void CommandReply::resolve(std::string json) const { finish(state_, true, std::move(json)); }

void CommandReply::reject(std::string text) const { finish(state_, false, std::move(text)); }

void attach_commands(HostWindow& window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content, "corvane", nullptr);
  g_signal_connect(window.content, "script-message-with-reply-received::corvane", G_CALLBACK(on_message), &window);
  g_signal_connect(window.view, "query-tooltip", G_CALLBACK(on_query_tooltip), &window);
  g_signal_connect(window.view, "motion-notify-event", G_CALLBACK(on_pointer_moved), &window);
  g_signal_connect(window.view, "leave-notify-event", G_CALLBACK(on_pointer_left), &window);

  const std::string source = bridge_script(window.definition.label, window.token);
  const std::string origin_pattern = std::string(app_origin) + "/*";
  const gchar* allow[] = {origin_pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(window.content, script);
  webkit_user_script_unref(script);
}

void emit_to(HostWindow& window, std::string_view event, const std::string& payload_json) {
  CORVANE_ON_MAIN_THREAD();
  // Event and payload travel as arguments, never spliced into the script.
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // GVariant strings must be UTF-8.
  gchar* name = g_utf8_make_valid(event.data(), static_cast<gssize>(event.size()));
  gchar* payload = g_utf8_make_valid(payload_json.data(), static_cast<gssize>(payload_json.size()));
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_take_string(name));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_take_string(payload));
  static constexpr char body[] =
      "const api = window.__CORVANE__;\n"
      "if (api) api.__emit(event, JSON.parse(payload));";
  webkit_web_view_call_async_javascript_function(window.view, body, -1, g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace corvane::platform
