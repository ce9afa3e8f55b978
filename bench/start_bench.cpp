// Cold start: from exec to the workspace's first paint with the snapshot shown, median of 5, as a
// ratio to a bare WebKitGTK window of the same size showing a static page, measured in the same
// run. Also prints when the window mapped and when the engine's socket appeared, to show where the
// time goes. Runs on a display (xvfb-run); each run has a fresh profile.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kRuns = 5;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark step failed: %s\n", what.c_str());
  std::exit(1);
}

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Frame> find_window(Display* display, pid_t pid, int min_width) {
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<Frame> found;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* value = nullptr;
      const bool ours = XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                                           &items, &after, &value) == Success &&
                        value != nullptr && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid;
      if (value != nullptr) XFree(value);
      XWindowAttributes a;
      if (ours && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width >= min_width)
        found = Frame{a.x, a.y, a.width, a.height};
    }
    if (children != nullptr) XFree(children);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  return found;
}

// Drawn: many colours, and more than a sliver of pixels away from the background.
bool drawn(const Frame& f) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), f.x, f.y, f.width, f.height);
  if (shot == nullptr) return false;
  std::map<std::uint32_t, std::size_t> counts;
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* data = gdk_pixbuf_read_pixels(shot);
  for (int y = 0; y < f.height; y += 2)
    for (int x = 0; x < f.width; x += 2) {
      const guchar* p = data + y * stride + x * channels;
      ++counts[(std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]];
    }
  g_object_unref(shot);
  std::size_t most = 0, total = 0;
  for (const auto& [c, n] : counts) {
    most = std::max(most, n);
    total += n;
  }
  return counts.size() >= 16 && double(total - most) / double(total) > 0.01;
}

struct Run {
  double mapped = 0, socket = -1, shown = 0;  // milliseconds from exec
};

// Starts `argv` with `env` and waits until its window is drawn (and, when `socket_dir` is given,
// until it is drawn after an engine socket appeared there).
Run measure(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& socket_dir) {
  Display* display = gdk_x11_get_default_xdisplay();
  const auto t0 = clock_type::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  auto since = [&] { return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count(); };
  Run run;
  bool mapped = false;
  for (;;) {
    if (since() > 60000) fail("nothing was drawn within a minute: " + argv[0]);
    if (::waitpid(pid, nullptr, WNOHANG) == pid) fail(argv[0] + " ended");
    if (!socket_dir.empty() && run.socket < 0) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(socket_dir, ec))
        if (e.is_socket() && e.path().filename().string().rfind("desktop-", 0) != 0) run.socket = since();
    }
    auto frame = find_window(display, pid, 700);
    if (frame && !mapped) {
      mapped = true;
      run.mapped = since();
    }
    if (frame && (socket_dir.empty() || run.socket >= 0) && drawn(*frame)) {
      run.shown = since();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return run;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) fail("no display");
  std::vector<double> app_shown, app_mapped, app_socket, bare_shown;
  for (int i = 0; i < kRuns; ++i) {
    char pattern[] = "/tmp/corvane-start-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("temporary folder");
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/home");
    const std::map<std::string, std::string> env = {
        {"CORVANE_PROFILE_DIR", dir + "/profile"}, {"CORVANE_LIBRARY_HOME", dir + "/home"},
        {"XDG_RUNTIME_DIR", dir},                  {"XDG_DATA_HOME", dir + "/data"},
        {"CORVANE_NO_AUTO_SERVICE", "1"},          {"CORVANE_ENGINE_BIN", CORVANE_BENCH_ENGINE},
        {"CORVANE_ENGINE_IDLE_MS", "1000"},        {"NO_AT_BRIDGE", "1"}};
    const Run app = measure({CORVANE_BENCH_APP}, env, dir + "/corvane");
    const Run bare = measure({CORVANE_BENCH_BARE}, {{"NO_AT_BRIDGE", "1"}}, "");
    app_shown.push_back(app.shown);
    app_mapped.push_back(app.mapped);
    app_socket.push_back(app.socket);
    bare_shown.push_back(bare.shown);
    std::error_code ec;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the engine ends once idle
    std::filesystem::remove_all(dir, ec);
  }
  const double a = median(app_shown), b = median(bare_shown);
  std::printf("cold start: median %.0f ms to the workspace drawn with the snapshot (window mapped at %.0f ms, "
              "engine socket at %.0f ms)\n",
              a, median(app_mapped), median(app_socket));
  std::printf("bare WebKitGTK window with a static page: median %.0f ms\n", b);
  std::printf("ratio cold start / bare web view: %.2f\n", b > 0 ? a / b : 0.0);
  return 0;
}
