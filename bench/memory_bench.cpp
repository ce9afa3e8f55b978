// Memory at rest: the application with a new profile and an empty library against a bare WebKitGTK
// window showing a static page, both started side by side in one run, each summed over its own
// processes (the application, its web and network processes; not the engine, which serves every
// client) as proportional set size from /proc/<pid>/smaps_rollup. Median of 3 runs, as a ratio.
// Runs on a display (xvfb-run).
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_app.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kRuns = 3;
// How long both sit after their windows are drawn before they are measured: the pages' start-up
// work is over, and the engine's first answers are in.
constexpr auto kSettle = std::chrono::seconds(8);

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark step failed: %s\n", what.c_str());
  std::exit(1);
}

struct Process {
  pid_t pid = 0;
  std::string name;
  double pss_mb = 0;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t parent_of(pid_t pid) {
  // The name in parentheses may hold spaces: the fields after it follow its closing one.
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

double pss_mb(pid_t pid) {
  std::istringstream rollup(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtod(line.c_str() + 4, nullptr) / 1024.0;
  }
  return 0;
}

// `root` and every process below it, but for those running `skip`.
std::vector<Process> tree(pid_t root, const std::string& skip) {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid > 0) children[parent_of(pid)].push_back(pid);
    }
    ::closedir(proc);
  }
  std::vector<Process> out;
  std::vector<pid_t> open{root};
  while (!open.empty()) {
    const pid_t pid = open.back();
    open.pop_back();
    for (pid_t child : children[pid]) open.push_back(child);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!skip.empty() && exe == std::filesystem::path(skip)) continue;
    std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    out.push_back({pid, name, pss_mb(pid)});
  }
  return out;
}

double total(const std::vector<Process>& processes) {
  double sum = 0;
  for (const Process& p : processes) sum += p.pss_mb;
  return sum;
}

std::string breakdown(const std::vector<Process>& processes) {
  std::string out;
  for (const Process& p : processes) {
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.0f", out.empty() ? "" : ", ", p.name.c_str(), p.pss_mb);
    out += part;
  }
  return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = clock_type::now() + limit;
  while (!done()) {
    if (clock_type::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool drawn(Display* display, pid_t pid) {
  const auto frame = corvane::desktop::find_window(display, pid, 700);
  if (!frame) return false;
  GdkPixbuf* shot = corvane::desktop::picture(*frame);
  if (shot == nullptr) return false;
  const bool blank = corvane::desktop::measure(shot, 2).blank();
  g_object_unref(shot);
  return !blank;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) fail("no display");
  Display* display = gdk_x11_get_default_xdisplay();
  std::vector<double> app_mb, bare_mb;
  std::string app_parts, bare_parts;
  for (int i = 0; i < kRuns; ++i) {
    char pattern[] = "/tmp/corvane-memory-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("temporary folder");
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/home");
    const std::map<std::string, std::string> env = {
        {"CORVANE_PROFILE_DIR", dir + "/profile"}, {"CORVANE_LIBRARY_HOME", dir + "/home"},
        {"XDG_RUNTIME_DIR", dir},                  {"XDG_DATA_HOME", dir + "/data"},
        {"CORVANE_NO_AUTO_SERVICE", "1"},          {"CORVANE_ENGINE_BIN", CORVANE_BENCH_ENGINE},
        {"CORVANE_ENGINE_IDLE_MS", "1000"},        {"NO_AT_BRIDGE", "1"}};
    {
      corvane::desktop::Child app(CORVANE_BENCH_APP, env, "/dev/null", {}, SIGKILL);
      corvane::desktop::Child bare(CORVANE_BENCH_BARE, {{"NO_AT_BRIDGE", "1"}}, "/dev/null", {}, SIGKILL);
      if (!wait_until([&] { return drawn(display, app.pid()) && drawn(display, bare.pid()); }, std::chrono::seconds(180)))
        fail("the windows were not drawn within three minutes");
      std::this_thread::sleep_for(kSettle);
      if (!app.running() || !bare.running()) fail("a program ended");
      const auto app_tree = tree(app.pid(), CORVANE_BENCH_ENGINE);
      const auto bare_tree = tree(bare.pid(), "");
      app_mb.push_back(total(app_tree));
      bare_mb.push_back(total(bare_tree));
      app_parts = breakdown(app_tree);
      bare_parts = breakdown(bare_tree);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the engine ends once idle
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  const double a = median(app_mb), b = median(bare_mb);
  std::printf("memory at rest, application with an empty library: median %.0f MB (last run: %s)\n", a,
              app_parts.c_str());
  std::printf("bare WebKitGTK window with a static page: median %.0f MB (last run: %s)\n", b, bare_parts.c_str());
  std::printf("ratio application / bare web view: %.2f\n", b > 0 ? a / b : 0.0);
  return 0;
}
