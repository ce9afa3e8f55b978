// The GitHub token in the desktop's keyring through libsecret. Its headers stay in this file.
//
// One entry per state folder, of the schema below: the secret is the token itself, the attributes
// name the state folder (so two profiles never share a token) and the token's GitHub login.
#include "account/keyring.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane::engine::keyring {

namespace {

// The longest one call may take, from reaching the bus to the keyring's last answer.
constexpr auto kBudget = std::chrono::milliseconds(2000);
constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kLabel = "Corvane GitHub token";

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema made{};
    made.name = "app.corvane.desktop.GitHubToken";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"state", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"login", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &s;
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashUnref>;

struct ListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using Items = std::unique_ptr<GList, ListFree>;

// Whether a call failed; the error's text is dropped (nothing here is logged).
bool failed(GError*& error) {
  if (error == nullptr) return false;
  g_clear_error(&error);
  return true;
}

// A cancellable that cancels itself once the budget is spent: every call of one keyring
// operation takes it, so the operation as a whole ends in time whatever the other side does.
class Deadline {
 public:
  Deadline()
      : cancellable_(g_cancellable_new()), end_(std::chrono::steady_clock::now() + kBudget), watch_([this] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_until(lock, end_, [this] { return over_; })) g_cancellable_cancel(cancellable_);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      over_ = true;
    }
    cv_.notify_one();
    watch_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* get() const { return cancellable_; }
  int remaining_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
  }

 private:
  GCancellable* cancellable_;
  const std::chrono::steady_clock::time_point end_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool over_ = false;
  std::thread watch_;  // last: it reads the members above
};

// One keyring operation at a time: libsecret keeps one shared service object.
std::mutex& keyring_mutex() {
  static std::mutex mu;
  return mu;
}

// Whether this process has a session bus at all. Without an address or the bus socket of the
// runtime folder, GLib would try to start one for the display; a bus that isn't there means no
// keyring here.
bool has_session_bus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The Secret Service running on the session bus now, for one operation, or none. A service the bus
// could start on demand but that isn't running is left alone: started here it would have no open
// keyring. libsecret's shared service goes with it, so that the next operation finds the keyring
// as it is by then (restarted, or gone) rather than a session it no longer knows.
class Service {
 public:
  explicit Service(const Deadline& deadline) {
    if (!has_session_bus()) return;
    GError* error = nullptr;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.get(), &error));
    if (failed(error) || !bus) return;
    // The bus going away later must not end the engine with it (GLib's default for this connection).
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    GVariant* answer = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kServiceName),
                                                   G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                   deadline.remaining_ms(), deadline.get(), &error);
    if (failed(error) || answer == nullptr) return;
    gboolean running = FALSE;
    g_variant_get(answer, "(b)", &running);
    g_variant_unref(answer);
    if (!running) return;
    service_.reset(secret_service_get_sync(SECRET_SERVICE_NONE, deadline.get(), &error));
    if (failed(error)) service_.reset();
  }
  ~Service() {
    service_.reset();
    secret_service_disconnect();
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  explicit operator bool() const { return service_ != nullptr; }
  SecretService* get() const { return service_.get(); }

 private:
  Ref<SecretService> service_;
};

Attributes attributes_of(const std::string& state_folder) {
  return Attributes(secret_attributes_build(schema(), "state", state_folder.c_str(), nullptr));
}

// The folder's entries, locked ones too; null with `ok` false when the search failed.
Items entries(SecretService* service, const std::string& state_folder, SecretSearchFlags flags, const Deadline& deadline,
              bool* ok) {
  GError* error = nullptr;
  Items found(secret_service_search_sync(service, schema(), attributes_of(state_folder).get(),
                                         SecretSearchFlags(SECRET_SEARCH_ALL | flags), deadline.get(), &error));
  *ok = !failed(error);
  return found;
}

std::optional<std::string> login_of(SecretItem* item) {
  GHashTable* attributes = secret_item_get_attributes(item);
  std::optional<std::string> login;
  if (attributes != nullptr) {
    if (const auto* text = static_cast<const char*>(g_hash_table_lookup(attributes, "login")); text != nullptr && *text != '\0')
      login = text;
    g_hash_table_unref(attributes);
  }
  return login;
}

// Removes the folder's entries for which `drop` holds; false when one of them stays (a locked
// entry, which only a prompt could open, or a failing call).
template <class Drop>
bool remove_entries(SecretService* service, const std::string& state_folder, const Deadline& deadline, Drop drop) {
  bool ok = false;
  Items found = entries(service, state_folder, SECRET_SEARCH_NONE, deadline, &ok);
  if (!ok) return false;
  for (GList* at = found.get(); at != nullptr; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    if (!drop(item)) continue;
    if (secret_item_get_locked(item)) return false;
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, deadline.get(), &error) || failed(error)) return false;
  }
  return true;
}

}  // namespace

Found find(const std::string& state_folder) {
  std::lock_guard lock(keyring_mutex());
  Deadline deadline;
  Service service(deadline);
  if (!service) return {};
  bool ok = false;
  // Without SECRET_SEARCH_UNLOCK: a locked entry stays locked and is passed over.
  Items found = entries(service.get(), state_folder, SECRET_SEARCH_LOAD_SECRETS, deadline, &ok);
  if (!ok) return {};
  Found out{Outcome::done, std::nullopt};
  bool locked = false;
  guint64 newest = 0;
  for (GList* at = found.get(); at != nullptr; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    if (value == nullptr) {
      locked = true;
      continue;
    }
    // A second entry is left only by an interrupted replacement: the newer one holds.
    if (const char* text = secret_value_get_text(value); text != nullptr && (!out.token || secret_item_get_modified(item) >= newest)) {
      out.token = Token{text, login_of(item)};
      newest = secret_item_get_modified(item);
    }
    secret_value_unref(value);
  }
  // Only a locked entry: as if there were no keyring, until it is opened.
  if (!out.token && locked) return {};
  return out;
}

Outcome keep(const std::string& state_folder, const Token& token) {
  std::lock_guard lock(keyring_mutex());
  Deadline deadline;
  Service service(deadline);
  if (!service) return Outcome::unavailable;
  // Only into the default keyring, and only while it is open: making or unlocking one would ask
  // the person for a password.
  GError* error = nullptr;
  Ref<SecretCollection> collection(
      secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), &error));
  if (failed(error) || !collection || secret_collection_get_locked(collection.get())) return Outcome::unavailable;

  Attributes attributes = attributes_of(state_folder);
  if (token.login) g_hash_table_insert(attributes.get(), g_strdup("login"), g_strdup(token.login->c_str()));
  SecretValue* value = secret_value_new(token.token.c_str(), static_cast<gssize>(token.token.size()), "text/plain");
  const bool stored = secret_service_store_sync(service.get(), schema(), attributes.get(),
                                                g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get())), kLabel, value,
                                                deadline.get(), &error);
  secret_value_unref(value);
  if (!stored || failed(error)) return Outcome::unavailable;
  // The store replaced an entry with the same attributes; one for another login stays behind
  // unless it goes now. One that won't go is harmless: the newest entry is the one read.
  (void)remove_entries(service.get(), state_folder, deadline,
                       [&](SecretItem* item) { return login_of(item) != token.login; });
  return Outcome::done;
}

Outcome forget(const std::string& state_folder) {
  std::lock_guard lock(keyring_mutex());
  Deadline deadline;
  Service service(deadline);
  if (!service) return Outcome::unavailable;
  return remove_entries(service.get(), state_folder, deadline, [](SecretItem*) { return true; }) ? Outcome::done
                                                                                                : Outcome::failed;
}

}  // namespace corvane::engine::keyring
