// The StatusNotifierItem protocol over GIO's GDBus.

#include "platform/status_item.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cstdint>
#include <vector>

namespace corvane::platform {

namespace {

// Serves as bus name and as interface name in the registration call, since the watcher uses the
// same string for both.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Must equal the interface name in the XML below, because signals are sent under this constant
// while calls are matched against the XML.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls against this description before the handlers run, so a method or
// property missing here is refused without reaching them. A property added here also needs a
// branch in Impl::property that returns exactly the declared type.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Either empty or width * height * 4 bytes, row after row without padding. An empty argb is what
// marks a missing icon.
struct Pixmap {
  int width = 0, height = 0;
  std::vector<unsigned char> argb;  // ARGB32, network byte order
};

// The PNG as the protocol's pixmap; empty when it does not decode.
Pixmap decode_icon(std::span<const unsigned char> png) {
  Pixmap out;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return out;
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  // Runs even when the write failed, because a loader has to be closed before its last reference
  // goes. Closing also finishes the decoding, so a truncated file shows up here at the latest.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns this pixbuf and no reference is taken, so the pixels must be copied before the
  // loader is released below.
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The copy below reads one byte per channel, so another sample depth leaves the result empty.
  if (pixbuf != nullptr && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    out.width = w;
    out.height = h;
    out.argb.reserve(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Rows may be padded, so a row starts at a multiple of the stride, not of w * channels: 5
        // RGB pixels fill 15 bytes, but the stride may be 16.
        const guchar* p = pixels + y * stride + x * channels;
        // GdkPixbuf stores R, G, B, A and the protocol wants A first: 255, 0, 0, 128 becomes 128,
        // 255, 0, 0. Without an alpha channel the pixel counts as opaque.
        out.argb.insert(out.argb.end(), {alpha ? p[3] : guchar(255), p[0], p[1], p[2]});
      }
  }
  g_object_unref(loader);
  return out;
}

// An empty icon gives an empty array, not an array with a 0 by 0 entry. The result is a floating
// reference, which the caller passes on to GDBus or into another variant.
GVariant* pixmap_variant(const Pixmap& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (!icon.argb.empty()) {
    // Copies the bytes, so the variant does not depend on the icon staying alive. The @ in the
    // format below takes this ready variant as the ay member.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.argb.data(), icon.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", icon.width, icon.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

// GDBus holds a raw pointer to this as the data of its callbacks. It lives on the heap and keeps
// its address when the owning pointer moves, and ~StatusItem removes the callbacks before it goes.
struct StatusItem::Impl {
  StatusItemOptions options;
  Pixmap icon;
  // Null when there is no session bus; the item then exists, but its signals and registration do
  // nothing.
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // Zero means not registered, here and for the watch, and the destructor relies on it.
  guint object = 0;
  guint watch = 0;
  bool shown = false;
  bool settled = false;  // the bus has said once whether a watcher runs
  // While true, ToolTip reads as empty but options.tooltip keeps its text, so letting go brings
  // back the latest one.
  bool tooltip_held = false;

  // The fields change before the callback runs, so a callback that asks shown() or settled() sees
  // the new state.
  void set_shown(bool now) {
    shown = now;
    settled = true;
    if (options.on_shown) options.on_shown(now);
  }

  // Broadcasts a signal without arguments, after which hosts read the property again. NewStatus is
  // declared with an argument and so cannot be sent this way.
  void emit(const char* signal) {
    if (bus != nullptr)
      g_dbus_connection_emit_signal(bus, nullptr, kStatusItemPath, kItemInterface, signal, nullptr, nullptr);
  }

  // Answers from the current options at each read; nothing is cached. Null means an unknown name,
  // which on_get_property turns into a D-Bus error.
  GVariant* property(const gchar* name) {
    const std::string_view p = name;
    auto text = [](const std::string& s) { return g_variant_new_string(s.c_str()); };
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return text(options.id);
    // Title carries the tooltip text too, which is why set_tooltip announces both. Holding the
    // tooltip does not empty the title.
    if (p == "Title") return text(options.tooltip);
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconThemePath") return text(options.icon_theme_path);
    if (p == "IconName") return text(options.icon_name);
    if (p == "IconPixmap") return pixmap_variant(icon);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmap_variant({});
    if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName") return g_variant_new_string("");
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant({}), tooltip_held ? "" : options.tooltip.c_str(), "");
    // False tells the host that the item takes Activate, so a primary click arrives as a call
    // instead of being treated as a request for a menu.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // An object path cannot be an empty string, so this property needs a valid path where the text
    // properties can be "".
    if (p == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
    return nullptr;
  }

  // The reply is not waited for or looked at. Whether the item counts as shown depends on the
  // watcher's presence alone.
  void register_with_watcher() {
    if (bus == nullptr) return;
    // The unique name is ours from the start; watchers take the item's path as the standard one.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
};

namespace {

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<StatusItem::Impl*>(data);
  const std::string_view m = method;
  if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu") {
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answered before the callback, so the host does not wait while the click is handled, however
    // long that takes. This call also gives up the invocation, which must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Middle click and context menu both count as secondary. The coordinates are passed on as the
    // host sent them.
    if (impl->options.on_click) impl->options.on_click(m == "Activate" ? StatusClick::Primary : StatusClick::Secondary, x, y);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);  // Scroll: nothing to do
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                          gpointer data) {
  GVariant* value = static_cast<StatusItem::Impl*>(data)->property(name);
  // GDBus expects the error to be set when a getter returns null.
  if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return value;
}

// No setter is needed, as the properties are declared read-only.
const GDBusInterfaceVTable kVTable = {on_method, on_get_property, nullptr, {}};

}  // namespace

Result<std::unique_ptr<StatusItem>, std::string> StatusItem::create(StatusItemOptions options) {
  auto impl = std::make_unique<Impl>();
  // The PNG is read before options is moved from on the next line.
  impl->icon = decode_icon(options.png);
  impl->options = std::move(options);
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // No session bus: the application runs without the icon.
  if (impl->bus == nullptr) return std::unique_ptr<StatusItem>(new StatusItem(std::move(impl)));

  impl->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GError* error = nullptr;
  // Hands GDBus the address of the Impl without a free function, since the StatusItem built below
  // owns it. An id of 0 means failure, for instance when the path already has this interface on
  // the connection.
  impl->object = g_dbus_connection_register_object(impl->bus, kStatusItemPath, impl->node->interfaces[0], &kVTable,
                                                   impl.get(), nullptr, &error);
  if (impl->object == 0) {
    std::string why = std::string("the tray icon could not be put on the session bus: ") +
                      (error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return err(std::move(why));
  }
  // Registers now if a watcher runs, and again each time one appears; a watcher that goes takes
  // the tray with it.
  impl->watch = g_bus_watch_name_on_connection(
      impl->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Runs again after a watcher restarts, because the new one does not know of earlier
        // registrations. Being shown means that a watcher runs, not that it has accepted the item.
        self->register_with_watcher();
        self->set_shown(true);
      },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Impl*>(data)->set_shown(false); }, impl.get(),
      nullptr);
  return std::unique_ptr<StatusItem>(new StatusItem(std::move(impl)));
}

StatusItem::StatusItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The watch and the object go first, as their callbacks use the Impl. The connection is released
// last because unregistering the object still needs it.
StatusItem::~StatusItem() {
  if (impl_->watch != 0) g_bus_unwatch_name(impl_->watch);
  if (impl_->object != 0) g_dbus_connection_unregister_object(impl_->bus, impl_->object);
  if (impl_->node != nullptr) g_dbus_node_info_unref(impl_->node);
  if (impl_->bus != nullptr) g_object_unref(impl_->bus);
}

void StatusItem::set_tooltip(std::string text) {
  // An unchanged text sends nothing, which spares hosts needless reads. A new one is stored before
  // the signals, since hosts answer them by reading the properties.
  if (impl_->options.tooltip == text) return;
  impl_->options.tooltip = std::move(text);
  impl_->emit("NewToolTip");
  impl_->emit("NewTitle");
}

// Only ToolTip depends on the flag, so NewTitle is not sent here.
void StatusItem::hold_tooltip(bool held) {
  if (impl_->tooltip_held == held) return;
  impl_->tooltip_held = held;
  impl_->emit("NewToolTip");
}

bool StatusItem::shown() const { return impl_->shown; }

// Without a bus no word about a watcher will come, so the question counts as answered at once and
// a caller waiting for it can go on; shown() stays false.
bool StatusItem::settled() const { return impl_->bus == nullptr || impl_->settled; }

std::string StatusItem::bus_name() const {
  // The unique name the bus gave this connection, of the form ":1.42", or an empty string without
  // a bus.
  return impl_->bus != nullptr ? g_dbus_connection_get_unique_name(impl_->bus) : "";
}

}  // namespace corvane::platform
