// The installed application on a display: installs the build into a temporary prefix, starts
// <prefix>/bin/corvane-desktop with a temporary profile, waits for the workspace window and checks
// from a screenshot that it shows the front end rather than an empty window. Prints where the
// picture is and what was measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "status_watcher.hpp"
#include "support.hpp"

// Last: the X headers define macros (None, Status) that clash with names above.
#include "desktop_app.hpp"

namespace corvane {
namespace {

using desktop::Child;
using desktop::find_window;
using desktop::Frame;
using desktop::Measure;
using desktop::measure;

// Installs the build into <tmp>/prefix; the application's path, or empty on failure.
std::string install_into(const test::TempDir& tmp) {
  const std::string prefix = tmp / "prefix";
  const std::string install = "cmake --install '" + std::string(CORVANE_BUILD_DIR) + "' --prefix '" + prefix + "' >/dev/null";
  if (std::system(install.c_str()) != 0) {
    ADD_FAILURE() << install;
    return {};
  }
  if (!std::filesystem::exists(prefix + "/libexec/corvane/corvane")) {
    ADD_FAILURE() << "no engine beside the application";
    return {};
  }
  return prefix + "/bin/corvane-desktop";
}

// A profile, folders and a runtime directory of the test's own; the installed engine beside it.
std::map<std::string, std::string> app_env(const test::TempDir& tmp) {
  const std::string run = tmp / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  for (const char* d : {"home", "data", "config", "cache"}) std::filesystem::create_directories(tmp / d);
  return {{"CORVANE_PROFILE_DIR", tmp / "profile"},
          {"HOME", tmp / "home"},
          {"XDG_DATA_HOME", tmp / "data"},
          {"XDG_CONFIG_HOME", tmp / "config"},
          {"XDG_CACHE_HOME", tmp / "cache"},
          {"XDG_RUNTIME_DIR", run},
          {"CORVANE_NO_AUTO_SERVICE", "1"},
          {"CORVANE_ENGINE_IDLE_MS", "2000"},
          {"CORVANE_ENGINE_BIN", ""},
          {"CORVANE_PROFILE", ""},
          {"CORVANE_LIBRARY_HOME", ""},
          {"CORVANE_ISSUER", ""}};
}

// Sends the window the close request its close button would send.
void request_close(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
}

// Waits while serving this thread's bus connection (the watcher answers from here).
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A click on the registered item, from the tray's side.
void activate(GDBusConnection* bus, const std::string& item) {
  bool done = false;
  g_dbus_connection_call(
      bus, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 1200, 3),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        if (GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) g_variant_unref(v);
        *static_cast<bool*>(data) = true;
      },
      &done);
  pump_until([&] { return done; });
}

TEST(InstalledApp, OpensTheWorkspaceShowingTheFrontEnd) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const std::string png = std::string(CORVANE_BUILD_DIR) + "/tests/workspace-screenshot.png";
  const std::string summary = std::string(CORVANE_BUILD_DIR) + "/tests/workspace-screenshot.txt";
  std::filesystem::remove(png);
  std::filesystem::remove(summary);  // a summary from an earlier run must not stand for this one
  test::TempDir tmp;
  const std::string app = install_into(tmp);
  ASSERT_FALSE(app.empty());
  // Without a session bus there is no tray: the application starts all the same.
  auto env = app_env(tmp);
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (tmp / "no-bus");
  Child child(app, env, tmp / "app.log");
  ASSERT_GT(child.pid(), 0);

  Display* display = gdk_x11_get_default_xdisplay();
  std::optional<Frame> frame;
  Measure seen;
  GdkPixbuf* shot = nullptr;
  // The window maps early; the page then needs a moment to load and draw.
  test::eventually(
      [&] {
        if (!child.running()) return true;  // it ended: reported below
        frame = find_window(display, child.pid(), 700);
        if (!frame) return false;
        if (shot != nullptr) g_object_unref(shot);
        shot = desktop::picture(*frame);
        if (shot == nullptr) return false;
        seen = measure(shot);
        return !seen.blank();
      },
      std::chrono::seconds(90));

  const bool running = child.running();
  ASSERT_TRUE(running) << "corvane-desktop ended on its own:\n" << test::read_file(tmp / "app.log");
  ASSERT_TRUE(frame) << "no workspace window appeared";

  // The window shows the installed icon and names the class its desktop entry gives, so that a
  // task list takes it for that entry.
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* icon = nullptr;
  XGetWindowProperty(display, frame->id, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                     &format, &count, &left, &icon);
  EXPECT_EQ(count, 2u) << "the workspace window has no icon";
  if (icon) XFree(icon);
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(display, frame->id, &hint));
  EXPECT_STREQ(hint.res_name, "corvane-desktop");
  XFree(hint.res_name);
  XFree(hint.res_class);
  const std::string entry = test::read_file(tmp / "data/applications/app.corvane.desktop.desktop");
  EXPECT_NE(entry.find("\nStartupWMClass=corvane-desktop\n"), std::string::npos) << entry;

  // Without a tray nothing would bring a hidden workspace back: closing it ends the application.
  request_close(display, frame->id);
  EXPECT_TRUE(pump_until([&] { return !child.running(); })) << "closing the workspace did not end the application";
  child.stop();
  ASSERT_NE(shot, nullptr);

  ASSERT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
  char line[512];
  std::snprintf(line, sizeof line,
                "workspace screenshot: %s (%dx%d, %zu distinct colours, %.1f%% of pixels not background)", png.c_str(),
                frame->width, frame->height, seen.colours, 100.0 * seen.not_background);
  std::printf("%s\n", line);
  std::ofstream(summary) << line << '\n';
  EXPECT_FALSE(seen.blank()) << line;
  EXPECT_EQ(frame->width, 1080);
  EXPECT_EQ(frame->height, 740);

  // The engine the application started ends once it has no clients.
  RpcOptions engine;
  engine.profile = "default";
  engine.state_dir = tmp / "profile";
  engine.state_dir_explicit = true;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", tmp / "run");
  engine.runtime_dir = engine_runtime_dir();
  std::optional<std::uint64_t> host;
  if (auto c = connect_engine(engine, /*autostart=*/false)) host = c->welcome.host_pid;
  if (host) {
    ::kill(static_cast<pid_t>(*host), SIGTERM);
    test::eventually([&] { return !test::process_alive(*host); }, std::chrono::seconds(5));
  }
}

// XDG_RUNTIME_DIR names a folder that does not exist when the application starts; libraries of the
// application (the accessibility bridge, dconf) create it as they come up, which may be before or
// after the page's first snapshot starts the engine. Here it appears just before: the engine must
// still listen where the application looks, the fallback folder.
TEST(InstalledApp, ReachesTheEngineItStartsWhenTheRuntimeFolderWasMissingAtStart) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  test::TempDir tmp;
  const std::string app = install_into(tmp);
  ASSERT_FALSE(app.empty());
  auto env = app_env(tmp);
  const std::string missing = tmp / "missing";
  env["XDG_RUNTIME_DIR"] = missing;
  const std::string engine_bin = tmp / "engine-after-the-folder";
  test::write_file(engine_bin,
                   "#!/bin/sh\nmkdir -m 0700 -p '" + missing + "'\nexec '" + (tmp / "prefix/libexec/corvane/corvane") + "' \"$@\"\n",
                   std::filesystem::perms::owner_all);
  env["CORVANE_ENGINE_BIN"] = engine_bin;
  Child child(app, env, tmp / "app.log");
  auto log = [&] { return test::read_file(tmp / "app.log"); };
  Display* display = gdk_x11_get_default_xdisplay();
  ASSERT_TRUE(pump_until([&] { return find_window(display, child.pid(), 700).has_value(); }, std::chrono::seconds(60))) << log();

  RpcOptions engine;
  engine.profile = "default";
  engine.state_dir = tmp / "profile";
  engine.state_dir_explicit = true;
  engine.runtime_dir = runtime_dir_for(std::nullopt, ::geteuid());
  std::optional<std::uint64_t> host;
  EXPECT_TRUE(pump_until(
      [&] {
        if (auto c = connect_engine(engine, /*autostart=*/false)) host = c->welcome.host_pid;
        return host.has_value();
      },
      std::chrono::seconds(30)))
      << log();
  EXPECT_FALSE(std::filesystem::exists(missing + "/corvane")) << "the engine chose another runtime folder";
  EXPECT_TRUE(child.running()) << log();
  child.stop();
  if (host) {
    ::kill(static_cast<pid_t>(*host), SIGTERM);
    test::eventually([&] { return !test::process_alive(*host); }, std::chrono::seconds(5));
  }
}

TEST(InstalledApp, TheWorkspaceComesBackFromASecondStartAndTheTrayOpensThePopover) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  test::StatusWatcher watcher;
  test::TempDir tmp;
  const std::string app = install_into(tmp);
  ASSERT_FALSE(app.empty());
  const auto env = app_env(tmp);
  Display* display = gdk_x11_get_default_xdisplay();
  Child child(app, env, tmp / "app.log");
  auto workspace = [&] { return find_window(display, child.pid(), 700); };
  auto popover = [&] { return find_window(display, child.pid(), 300, 400); };
  auto log = [&] { return test::read_file(tmp / "app.log"); };

  ASSERT_TRUE(pump_until([&] { return workspace().has_value(); }, std::chrono::seconds(60))) << log();
  request_close(display, workspace()->id);
  ASSERT_TRUE(pump_until([&] { return !workspace().has_value(); })) << "the close button did not hide the workspace";
  EXPECT_TRUE(child.running()) << log();

  // A second start brings the workspace back and ends at once; one at login shows nothing.
  Child again(app, env, tmp / "again.log");
  EXPECT_EQ(again.wait(), 0) << test::read_file(tmp / "again.log");
  EXPECT_TRUE(pump_until([&] { return workspace().has_value(); })) << log();
  request_close(display, workspace()->id);
  ASSERT_TRUE(pump_until([&] { return !workspace().has_value(); }));
  Child at_login(app, env, tmp / "login.log", {"--login-launch"});
  EXPECT_EQ(at_login.wait(), 0) << test::read_file(tmp / "login.log");
  pump_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_FALSE(workspace().has_value());

  // Addresses the desktop opens with the application: a second start hands them over and ends. A
  // web address means nothing here; a corvane link brings the workspace to hear it.
  Child web(app, env, tmp / "web.log", {"https://example.com/skills"});
  EXPECT_EQ(web.wait(), 0) << test::read_file(tmp / "web.log");
  pump_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_FALSE(workspace().has_value());
  Child link(app, env, tmp / "link.log", {"corvane://signed-in"});
  EXPECT_EQ(link.wait(), 0) << test::read_file(tmp / "link.log");
  ASSERT_TRUE(pump_until([&] { return workspace().has_value(); })) << log();
  request_close(display, workspace()->id);
  ASSERT_TRUE(pump_until([&] { return !workspace().has_value(); }));

  // The tray: a click at (1200, 3) opens the popover just below it, ending 8 points inside the
  // monitor's right edge, and a second click closes it. (Its buttons are driven through the page in the tray's own test.)
  ASSERT_TRUE(pump_until([&] { return !watcher.items.empty(); })) << "the item never registered\n" << log();
  const std::string item = watcher.items.back().sender;
  activate(watcher.bus(), item);
  std::optional<Frame> pop;
  ASSERT_TRUE(pump_until([&] { return (pop = popover()).has_value(); })) << log();
  EXPECT_EQ(pop->x, 1280 - 344 - 8);
  EXPECT_EQ(pop->y, 3 + 8);
  activate(watcher.bus(), item);
  EXPECT_TRUE(pump_until([&] { return !popover().has_value(); }));
  EXPECT_TRUE(child.running());
}

}  // namespace
}  // namespace corvane
