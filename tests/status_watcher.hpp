// The desktop's side of the tray protocol for tests: a status notifier watcher on a connection of
// its own to the session bus, noting every item that registers.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

// The handlers below rely on this text: the single interface is looked up as interfaces[0], and
// its "s" arguments match the "(&s)" they unpack.
inline constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// Takes the watcher's name on a connection of its own and notes every item
// that registers, with the sender that registered it.
class StatusWatcher {
 public:
  // Opens a private connection and not GLib's shared one, so the destructor can close it without
  // cutting off other users of the bus. The object is registered before the name is taken, so
  // whoever reacts to the name finds the object in place.
  StatusWatcher() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // The handlers capture nothing, as C callbacks require; the watcher reaches them as the user
    // data.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            // "&s" borrows the text from params; the Item copies it, so it outlives the call.
            g_variant_get(params, "(&s)", &service);
            static_cast<StatusWatcher*>(self)->items.push_back({sender, service});
          }
          // Host registrations get this empty reply too, but leave no item behind.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) -> GVariant* {
          const std::string_view p = name;
          if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (p == "ProtocolVersion") return g_variant_new_int32(0);
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    // Calls are delivered through the main context of the constructing thread, so items fill up
    // only while that context runs. The object must stay at its address, as `this` is handed over.
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this,
                                                nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                          nullptr, nullptr, nullptr);
  }
  // Undoes the constructor backwards, giving up the name first and the connection last.
  ~StatusWatcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  // Borrowed: the watcher keeps the reference and closes the connection.
  GDBusConnection* bus() const { return bus_; }

  struct Item {
    // The sender is the caller's bus name; the service is the text it passed.
    std::string sender, service;
  };
  std::vector<Item> items;

 private:
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
};

}  // namespace corvane::test
