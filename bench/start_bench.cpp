// Start-up: from exec to the workspace's welcome drawn, median of 5, as a ratio to a bare WebKitGTK
// window of the same size drawing a static page, measured in the same run. Two cases: the first
// start (a new profile each run) and the warm start (the same profile again; its welcome was never
// closed, so it shows once more). Also prints when the window mapped, when it first showed
// anything, and when the engine's socket appeared, to show where the time goes. Runs on a display
// (xvfb-run) in the light theme.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Last: the X headers define macros that clash with names above.
#include "desktop_app.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kRuns = 5;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark step failed: %s\n", what.c_str());
  std::exit(1);
}

using corvane::desktop::Frame;

// The welcome is a page of its own over the whole window: where the sidebar stands (of the
// workspace, and of the page's first frame), the page's white canvas shows.
bool welcome_drawn(const Frame& f, const corvane::desktop::Measure& seen, GdkPixbuf* shot) {
  if (seen.blank() || seen.background != 0xffffff) return false;
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* p = gdk_pixbuf_read_pixels(shot) + (f.height / 2) * stride + 120 * channels;
  return p[0] == 0xff && p[1] == 0xff && p[2] == 0xff;
}

struct Run {
  double mapped = 0, painted = 0, socket = -1, shown = 0;  // milliseconds from exec
};

// Starts `exe` with `env` and waits until its window is drawn: for the application, until the
// welcome is (after an engine socket appeared in `socket_dir`); for the bare page, until anything is.
Run measure(const std::string& exe, const std::map<std::string, std::string>& env, const std::string& socket_dir) {
  Display* display = gdk_x11_get_default_xdisplay();
  const auto t0 = clock_type::now();
  corvane::desktop::Child child(exe, env, "/dev/null", {}, SIGKILL);
  auto since = [&] { return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count(); };
  Run run;
  bool mapped = false, painted = false;
  for (;;) {
    if (since() > 60000) fail("nothing was drawn within a minute: " + exe);
    if (!child.running()) fail(exe + " ended");
    if (!socket_dir.empty() && run.socket < 0) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(socket_dir, ec))
        if (e.is_socket() && e.path().filename().string().rfind("desktop-", 0) != 0) run.socket = since();
    }
    auto frame = corvane::desktop::find_window(display, child.pid(), 700);
    if (frame && !mapped) {
      mapped = true;
      run.mapped = since();
    }
    GdkPixbuf* shot = frame ? corvane::desktop::picture(*frame) : nullptr;
    if (shot != nullptr) {
      const auto seen = corvane::desktop::measure(shot, 2);
      if (!painted && !seen.blank()) {
        painted = true;
        run.painted = since();
      }
      const bool done = socket_dir.empty() ? !seen.blank() : run.socket >= 0 && welcome_drawn(*frame, seen, shot);
      g_object_unref(shot);
      if (done) {
        run.shown = since();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return run;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// A profile and runtime folder of the run's own, removed at the end.
struct Profile {
  std::string dir;
  std::map<std::string, std::string> env;
  Profile() {
    char pattern[] = "/tmp/corvane-start-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("temporary folder");
    dir = pattern;
    std::filesystem::create_directories(dir + "/home");
    env = {{"CORVANE_PROFILE_DIR", dir + "/profile"}, {"CORVANE_LIBRARY_HOME", dir + "/home"},
           {"XDG_RUNTIME_DIR", dir},                  {"XDG_DATA_HOME", dir + "/data"},
           {"CORVANE_NO_AUTO_SERVICE", "1"},          {"CORVANE_ENGINE_BIN", CORVANE_BENCH_ENGINE},
           {"CORVANE_ENGINE_IDLE_MS", "1000"},        {"NO_AT_BRIDGE", "1"}};
  }
  ~Profile() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Run start() const {
    const Run run = measure(CORVANE_BENCH_APP, env, dir + "/corvane");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the engine ends once idle
    return run;
  }
};

struct Series {
  std::vector<double> mapped, painted, socket, shown;
  void add(const Run& r) {
    mapped.push_back(r.mapped);
    painted.push_back(r.painted);
    socket.push_back(r.socket);
    shown.push_back(r.shown);
  }
};

void report(const char* name, Series s, double bare) {
  const double a = median(s.shown);
  std::printf("%s: median %.0f ms to the welcome drawn (window mapped at %.0f ms, first drawn at %.0f ms, "
              "engine socket at %.0f ms); ratio to the bare web view: %.2f\n",
              name, a, median(s.mapped), median(s.painted), median(s.socket), bare > 0 ? a / bare : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) fail("no display");
  Series first, warm;
  std::vector<double> bare_shown;
  const Profile existing;
  existing.start();  // makes the profile the warm starts find
  for (int i = 0; i < kRuns; ++i) {
    first.add(Profile().start());
    warm.add(existing.start());
    bare_shown.push_back(measure(CORVANE_BENCH_BARE, {{"NO_AT_BRIDGE", "1"}}, "").shown);
  }
  const double b = median(bare_shown);
  std::printf("bare WebKitGTK window with a static page: median %.0f ms to drawn\n", b);
  report("first start (new profile)", first, b);
  report("warm start (existing profile)", warm, b);
  return 0;
}
