// Opening the popover from the tray in the real host with the real front end: from the tray's
// click to the popover mapped with its page's next frame drawn, median of 20 openings, as a ratio
// to showing a bare GTK window of the same size until its next frame, measured in the same run.
// Runs on a display (xvfb-run).
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "config/built_in.hpp"
#include "lib/app.hpp"
#include "platform/host_testing.hpp"
#include "wire/paths.hpp"

using namespace corvane;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 20;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark step failed: %s\n", what.c_str());
  std::exit(1);
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = clock_type::now() + limit;
  const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && clock_type::now() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Counts the frames a window's frame clock has painted since it was mapped.
struct Frames {
  bool mapped = false;
  int painted = 0;
  static void on_after_paint(GdkFrameClock*, gpointer self) { ++static_cast<Frames*>(self)->painted; }
};

// A bare window of the given size: shown, mapped, one frame painted.
std::vector<double> bare_window(int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, width, height);
  gtk_widget_realize(window);
  Frames frames;
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer f) -> gboolean {
                     static_cast<Frames*>(f)->mapped = true;
                     return FALSE;
                   }),
                   &frames);
  g_signal_connect(gdk_window_get_frame_clock(gtk_widget_get_window(window)), "after-paint",
                   G_CALLBACK(Frames::on_after_paint), &frames);
  std::vector<double> samples;
  for (int i = 0; i < kRuns; ++i) {
    frames = {};
    const auto t0 = clock_type::now();
    gtk_window_present(GTK_WINDOW(window));
    if (!spin_until([&] { return frames.mapped && frames.painted > 0; })) fail("bare window never painted");
    samples.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    gtk_widget_hide(window);
    spin_until([&] { return !gtk_widget_get_mapped(window); });
  }
  gtk_widget_destroy(window);
  return samples;
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) fail("no display");
  g_setenv("CORVANE_NO_AUTO_SERVICE", "1", TRUE);
  g_setenv("CORVANE_NO_AUTO_RUNTIME", "1", TRUE);
  g_setenv("CORVANE_ENGINE_BIN", CORVANE_BENCH_ENGINE, TRUE);
  g_setenv("CORVANE_ENGINE_IDLE_MS", "2000", TRUE);
  char pattern[] = "/tmp/corvane-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fail("temporary folder");
  const std::string dir = pattern;
  g_setenv("XDG_RUNTIME_DIR", dir.c_str(), TRUE);
  RpcOptions options;
  options.profile = "default";
  options.state_dir = join_path(dir, "profile");
  options.state_dir_explicit = true;
  options.library_home = join_path(dir, "home");
  options.runtime_dir = engine_runtime_dir();
  std::filesystem::create_directories(*options.library_home);

  auto built = App::build(options, config::built_in_config());
  if (!built) fail(built.error());
  App& app = **built;
  auto evaluate = [&](const std::string& body) {
    if (std::getenv("BENCH_TRACE")) std::fprintf(stderr, "eval %s\n", body.substr(0, 40).c_str());
    std::optional<platform::testing::ScriptResult> result;
    platform::testing::evaluate(app.host(), "main", body, [&](platform::testing::ScriptResult r) { result = r; });
    if (!spin_until([&] { return result.has_value(); })) fail("script never answered");
    return *result;
  };
  if (!spin_until([&] {
        return evaluate("return typeof window.__CORVANE__ === 'object' && document.readyState === 'complete';").value ==
               "true";
      }))
    fail("the popover page never loaded");
  // Let the page settle on its first snapshot before measuring.
  spin_until([] { return false; }, std::chrono::seconds(2));

  GtkWindow* main = platform::testing::gtk_window_of(app.host(), "main");
  std::vector<double> popover;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = clock_type::now();
    app.shell().on_tray_click(TrayEvent{});
    if (!spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(main)); })) fail("the popover never mapped");
    // The page's next frame after it was shown.
    const auto drawn = evaluate("await new Promise(r => requestAnimationFrame(() => r())); return true;");
    if (!drawn.ok) fail(drawn.value);
    popover.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    app.shell().on_tray_click(TrayEvent{});  // a visible popover hides
    spin_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(main)); });
    // No hand clicks again within the re-show guard.
    spin_until([] { return false; }, std::chrono::milliseconds(300));
  }
  int width = 0, height = 0;
  gtk_window_get_size(main, &width, &height);
  const std::vector<double> bare = bare_window(width, height);

  const double p = median(popover), b = median(bare);
  std::printf("popover opening: median %.2f ms over %d openings (%dx%d)\n", p, kRuns, width, height);
  std::printf("bare GTK window: median %.2f ms\n", b);
  std::printf("ratio popover / bare window: %.2f\n", b > 0 ? p / b : 0.0);
  std::fflush(nullptr);
  std::_Exit(0);  // the engine the page started ends on its own once idle
}
