// The GitHub token in the desktop's keyring. On a private session bus with a headless GNOME Keyring
// of the test's own (in a home folder of its own, so no real keyring is ever touched), the stand-in
// engine saves, reads and removes the token over the real protocol, and the test reads the keyring
// over the Secret Service protocol itself. Where no keyring answers, the token stays in the
// engine's own 0600 file.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_client.hpp"
#include "support.hpp"

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Answer;

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kSecretsInterface = "org.freedesktop.Secret.Service";
// The private keyring's password (GNOME Keyring makes no login keyring for an empty one).
constexpr const char* kPassword = "corvane-test\n";

// A program of the test's own in a process group of its own, ended with its group when the object
// goes (and by the system should the test die first). Its output goes to `log`; `input`, when
// given, is written to its standard input, which is then closed.
class Daemon {
 public:
  Daemon(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const std::string& log,
         std::optional<std::string> input = std::nullopt) {
    std::vector<std::string> flat;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      if (!env.contains(kv.substr(0, kv.find('=')))) flat.push_back(kv);
    }
    for (const auto& [k, v] : env) flat.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : flat) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int in[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(in[0], 0);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // so the group exists whichever of the two runs first
    ::close(in[0]);
    if (input) (void)!::write(in[1], input->data(), input->size());
    ::close(in[1]);
  }
  ~Daemon() { stop(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    if (!test::eventually([this] { return !running(); }, std::chrono::seconds(5))) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A session bus of the test's own, and, when asked for, a GNOME Keyring on it with its login
// keyring open. `unavailable` says why not when either can't be started here.
class PrivateSession {
 public:
  explicit PrivateSession(bool with_keyring) {
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    address_ = "unix:path=" + (dir_ / "run/bus");
    env_ = {{"HOME", dir_ / "home"},
            {"XDG_DATA_HOME", dir_ / "home/.local/share"},
            {"XDG_CONFIG_HOME", dir_ / "home/.config"},
            {"XDG_CACHE_HOME", dir_ / "home/.cache"},
            {"XDG_RUNTIME_DIR", dir_ / "run"},
            {"DBUS_SESSION_BUS_ADDRESS", address_}};
    bus_daemon_ = std::make_unique<Daemon>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + address_},
                                           env_, dir_ / "dbus.log");
    test::eventually([this] { return connect() || !bus_daemon_->running(); });
    if (bus_ == nullptr) {
      unavailable = "no private session bus could be started (dbus-daemon, from scripts/deps.sh): " + test::read_file(dir_ / "dbus.log");
      return;
    }
    if (with_keyring && !start_keyring()) unavailable = "no headless GNOME Keyring could be started (gnome-keyring-daemon, from scripts/deps.sh): " + keyring_log();
  }
  ~PrivateSession() {
    keyring_.reset();
    if (bus_ != nullptr) g_object_unref(bus_);
    bus_daemon_.reset();
  }

  const std::string& address() const { return address_; }
  std::string keyring_log() const { return test::read_file(dir_ / "keyring.log"); }
  std::string unavailable;

  bool secrets_running() {
    GVariant* owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", kSecrets), "(b)");
    gboolean running = FALSE;
    if (owned != nullptr) {
      g_variant_get(owned, "(b)", &running);
      g_variant_unref(owned);
    }
    return running;
  }

  // The keyring as after logging in again: the daemon started anew, its login keyring open.
  bool start_keyring() {
    keyring_.reset();
    test::eventually([this] { return !secrets_running(); }, std::chrono::seconds(5));
    keyring_ = std::make_unique<Daemon>(
        std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env_,
        dir_ / "keyring.log", kPassword);
    return test::eventually([this] { return default_collection() != "/" || !keyring_->running(); }) &&
           default_collection() != "/" && !locked();
  }

  // Locks the default keyring, as the desktop does after a while or on the person's request.
  void lock() {
    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&paths, "o", default_collection().c_str());
    if (GVariant* r = call(kSecrets, kSecretsPath, kSecretsInterface, "Lock", g_variant_new("(ao)", &paths), "(aoo)")) g_variant_unref(r);
  }

  bool locked() {
    GVariant* r = call(kSecrets, default_collection().c_str(), "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
    if (r == nullptr) return true;
    GVariant* value = nullptr;
    g_variant_get(r, "(v)", &value);
    const bool is_locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(r);
    return is_locked;
  }

  // What the keyring holds for `state_folder`: the secrets of its open entries, and how many
  // entries are locked.
  struct Held {
    std::vector<std::string> secrets;
    std::size_t locked = 0;
  };
  Held held(const std::string& state_folder) {
    Held out;
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "state", state_folder.c_str());
    GVariant* found = call(kSecrets, kSecretsPath, kSecretsInterface, "SearchItems", g_variant_new("(a{ss})", &attributes), "(aoao)");
    if (found == nullptr) return out;
    GVariant* open = g_variant_get_child_value(found, 0);
    GVariant* closed = g_variant_get_child_value(found, 1);
    out.locked = g_variant_n_children(closed);
    if (g_variant_n_children(open) > 0) {
      GVariant* session = call(kSecrets, kSecretsPath, kSecretsInterface, "OpenSession",
                               g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
      if (session != nullptr) {
        GVariant* unused = nullptr;
        const char* session_path = nullptr;
        g_variant_get(session, "(v&o)", &unused, &session_path);
        g_variant_unref(unused);
        GVariant* secrets = call(kSecrets, kSecretsPath, kSecretsInterface, "GetSecrets",
                                 g_variant_new("(@aoo)", open, session_path), "(a{o(oayays)})");
        if (secrets != nullptr) {
          GVariantIter* items = nullptr;
          g_variant_get(secrets, "(a{o(oayays)})", &items);
          const char* item = nullptr;
          GVariant* secret = nullptr;
          while (g_variant_iter_loop(items, "{&o@(oayays)}", &item, &secret)) {
            GVariant* bytes = g_variant_get_child_value(secret, 2);
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
            out.secrets.emplace_back(data, size);
            g_variant_unref(bytes);
          }
          g_variant_iter_free(items);
          g_variant_unref(secrets);
        }
        if (GVariant* r = call(kSecrets, session_path, "org.freedesktop.Secret.Session", "Close", nullptr, "()")) g_variant_unref(r);
        g_variant_unref(session);
      }
    }
    g_variant_unref(open);
    g_variant_unref(closed);
    g_variant_unref(found);
    return out;
  }

 private:
  bool connect() {
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    return bus_ != nullptr;
  }

  std::string default_collection() {
    GVariant* r = call(kSecrets, kSecretsPath, kSecretsInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (r == nullptr) return "/";
    const char* path = nullptr;
    g_variant_get(r, "(&o)", &path);
    std::string out = path;
    g_variant_unref(r);
    return out;
  }

  // One call; its reply, or null. Never starts a service on demand.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method, GVariant* params,
                 const char* reply) {
    return g_dbus_connection_call_sync(bus_, name, path, interface, method, params, G_VARIANT_TYPE(reply),
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  }

  test::TempDir dir_;
  std::string address_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Daemon> bus_daemon_;
  std::unique_ptr<Daemon> keyring_;
  GDBusConnection* bus_ = nullptr;
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Whether any file of `root` holds `text`.
bool anywhere_under(const std::string& root, const std::string& text) {
  for (const auto& [path, content] : test::tree(root))
    if (content.find(text) != std::string::npos) return true;
  return false;
}

// One profile's engine, started (again) with the environment of the moment.
struct Profile {
  test::EngineSandbox* box;
  RpcOptions options;
  std::optional<EngineConnection> conn;

  Profile(test::EngineSandbox& sandbox, const std::string& name) : box(&sandbox), options(sandbox.options) {
    options.profile = name;
    options.state_dir = sandbox.dir() / (name + "-state");
    options.library_home = sandbox.dir() / (name + "-home");
    fs::create_directories(*options.library_home);
    start();
  }
  void start() {
    auto c = connect_engine(options, /*autostart=*/true);
    ASSERT_TRUE(c) << c.error().describe();
    box->pids.push_back(c->welcome.host_pid);
    conn.emplace(std::move(c).value());
  }
  void restart() {
    const auto pid = conn->welcome.host_pid;
    conn.reset();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(test::eventually([pid] { return !test::process_alive(pid); }, std::chrono::seconds(5)));
    start();
  }
  Answer operator()(const std::string& method, json params = json::object()) { return test::call(*conn, method, std::move(params)); }
  std::string state() const { return options.state_dir; }
  std::string token_file() const { return options.state_dir + "/auth/github-token.json"; }
};

// GitHub as the engines see it: the tokens it takes and whose they are.
void github_fixtures(test::EngineSandbox& box) {
  fs::create_directories(box.dir() / "github");
  test::write_file(box.dir() / "github/tokens.json",
                   json{{"github_pat_keyring_laptop", "octo-laptop"}, {"github_pat_keyring_desk", "octo-desk"}}.dump());
}

class KeyringToken : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new PrivateSession(/*with_keyring=*/true); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!session_->unavailable.empty()) GTEST_SKIP() << session_->unavailable;
    github_fixtures(box_);
  }

  static inline PrivateSession* session_ = nullptr;
  test::EngineSandbox box_;
  // The engines started by the tests reach the private keyring, and only it.
  test::ScopedEnv keyring_on_{"CORVANE_ENGINE_NO_KEYRING", std::nullopt};
  test::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", session_->address()};
  test::ScopedEnv fixtures_{"CORVANE_GITHUB_FIXTURES", box_.dir() / "github"};
};

TEST_F(KeyringToken, KeptInTheKeyringForItsOwnProfileOnly) {
  Profile laptop(box_, "laptop");
  Profile desk(box_, "desk");
  Answer set = laptop("github.token.set", {{"token", " github_pat_keyring_laptop\n"}});
  ASSERT_TRUE(set.ok) << set.code << " " << set.message;
  EXPECT_EQ(set.result, json({{"stored", true}, {"login", "octo-laptop"}, {"store", "keyring"}}));
  // In the keyring under this profile's state folder, and nowhere in the engine's files.
  EXPECT_EQ(session_->held(laptop.state()).secrets, std::vector<std::string>{"github_pat_keyring_laptop"});
  EXPECT_FALSE(fs::exists(laptop.token_file()));
  EXPECT_FALSE(anywhere_under(laptop.state(), "github_pat_keyring_laptop"));

  // Another profile of the same person has a token of its own, or none.
  EXPECT_EQ(desk("github.token.status").result, json({{"stored", false}, {"login", nullptr}, {"store", "keyring"}}));
  ASSERT_TRUE(desk("github.token.set", {{"token", "github_pat_keyring_desk"}}).ok);
  EXPECT_EQ(session_->held(desk.state()).secrets, std::vector<std::string>{"github_pat_keyring_desk"});

  // A later engine finds it there.
  laptop.restart();
  EXPECT_EQ(laptop("github.token.status").result, json({{"stored", true}, {"login", "octo-laptop"}, {"store", "keyring"}}));

  // Removing it leaves the keyring without it, and the other profile's as it was.
  EXPECT_EQ(laptop("github.token.clear").result, json({{"stored", false}, {"login", nullptr}, {"store", "keyring"}}));
  EXPECT_TRUE(session_->held(laptop.state()).secrets.empty());
  EXPECT_EQ(laptop("github.token.status").result["stored"], false);
  EXPECT_EQ(session_->held(desk.state()).secrets, std::vector<std::string>{"github_pat_keyring_desk"});
  EXPECT_EQ(desk("github.token.clear").result["stored"], false);
  EXPECT_TRUE(session_->held(desk.state()).secrets.empty());
}

TEST_F(KeyringToken, ALockedKeyringLeavesTheTokenInTheFileUntilItIsOpenAgain) {
  Profile laptop(box_, "laptop");
  session_->lock();
  ASSERT_TRUE(session_->locked());
  // Saved without a prompt, in the engine's own file.
  Answer set = laptop("github.token.set", {{"token", "github_pat_keyring_laptop"}});
  ASSERT_TRUE(set.ok) << set.code << " " << set.message;
  EXPECT_EQ(set.result["store"], "file") << "the page must not say keyring while the token is in the file";
  EXPECT_EQ(mode_of(laptop.token_file()), 0600u);
  EXPECT_EQ(json::parse(test::read_file(laptop.token_file())).value("token", ""), "github_pat_keyring_laptop");
  EXPECT_EQ(session_->held(laptop.state()).locked, 0u);

  // Once the keyring is open again, the token moves into it and the file goes.
  ASSERT_TRUE(session_->start_keyring()) << session_->keyring_log();
  EXPECT_EQ(laptop("github.token.status").result, json({{"stored", true}, {"login", "octo-laptop"}, {"store", "keyring"}}));
  EXPECT_FALSE(fs::exists(laptop.token_file()));
  EXPECT_EQ(session_->held(laptop.state()).secrets, std::vector<std::string>{"github_pat_keyring_laptop"});

  // A locked entry can't be removed without a prompt: the removal says so rather than claim it.
  session_->lock();
  Answer refused = laptop("github.token.clear");
  EXPECT_EQ(refused.code, "keyring_locked");
  EXPECT_EQ(session_->held(laptop.state()).locked, 1u);
  ASSERT_TRUE(session_->start_keyring()) << session_->keyring_log();
  EXPECT_EQ(laptop("github.token.clear").result["stored"], false);
  EXPECT_EQ(session_->held(laptop.state()).locked + session_->held(laptop.state()).secrets.size(), 0u);
}

// Where no keyring answers: no session bus at all, or one on which none runs (and where the engine
// must not start the one the bus could start on demand).
TEST(TokenWithoutKeyring, StaysInTheEnginesOwnFile) {
  for (const bool with_bus : {false, true}) {
    SCOPED_TRACE(with_bus ? "a session bus without a keyring" : "no session bus");
    std::optional<PrivateSession> session;
    if (with_bus) {
      session.emplace(/*with_keyring=*/false);
      if (!session->unavailable.empty()) GTEST_SKIP() << session->unavailable;
    }
    test::EngineSandbox box;
    github_fixtures(box);
    test::ScopedEnv keyring_on("CORVANE_ENGINE_NO_KEYRING", std::nullopt);
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session ? session->address() : "unix:path=" + (box.dir() / "no-bus"));
    test::ScopedEnv fixtures("CORVANE_GITHUB_FIXTURES", box.dir() / "github");
    Profile laptop(box, "laptop");

    Answer set = laptop("github.token.set", {{"token", "github_pat_keyring_laptop"}});
    ASSERT_TRUE(set.ok) << set.code << " " << set.message;
    EXPECT_EQ(set.result, json({{"stored", true}, {"login", "octo-laptop"}, {"store", "file"}}));
    EXPECT_EQ(mode_of(laptop.token_file()), 0600u);
    EXPECT_EQ(json::parse(test::read_file(laptop.token_file())).value("token", ""), "github_pat_keyring_laptop");
    laptop.restart();
    EXPECT_EQ(laptop("github.token.status").result, json({{"stored", true}, {"login", "octo-laptop"}, {"store", "file"}}));
    EXPECT_EQ(laptop("github.token.clear").result, json({{"stored", false}, {"login", nullptr}, {"store", "file"}}));
    EXPECT_FALSE(fs::exists(laptop.token_file()));
    if (session) {
      EXPECT_FALSE(session->secrets_running()) << "the engine started a keyring on demand";
      // The bus going away leaves the engine that used it running, its token in the file.
      session.reset();
      ASSERT_TRUE(laptop("github.token.set", {{"token", "github_pat_keyring_laptop"}}).ok);
      EXPECT_EQ(laptop("github.token.status").result["stored"], true);
      EXPECT_TRUE(test::process_alive(laptop.conn->welcome.host_pid));
      EXPECT_EQ(mode_of(laptop.token_file()), 0600u);
    }
  }
}

}  // namespace
}  // namespace corvane
