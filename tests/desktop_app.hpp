// The application as a separate process on an X display, seen from outside: started with an
// environment of its own, its top-level windows found by process id, and whether a window shows
// anything yet. Shared by the installed-application test and the start benchmark.
//
// Include it last: the X headers define macros (None, Status) that clash with names elsewhere.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace corvane::desktop {

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  Window id = 0;
};

// The mapped top-level window of process `pid` between `min_width` and `max_width` wide. Other
// programs may open and close windows on the same display meanwhile: X errors of windows that
// vanished are ignored.
inline std::optional<Frame> find_window(Display* display, pid_t pid, int min_width, int max_width = 1 << 30) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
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
      const bool ours = XGetWindowProperty(display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                           &after, &value) == Success &&
                        value != nullptr && items == 1 && format == 32 &&
                        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid;
      if (value != nullptr) XFree(value);
      XWindowAttributes a;
      if (ours && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width >= min_width &&
          a.width <= max_width)
        found = Frame{a.x, a.y, a.width, a.height, children[i]};
    }
    if (children != nullptr) XFree(children);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return found;
}

// What a picture of a window holds: how many colours, and how much of it is not its background.
struct Measure {
  std::size_t colours = 0;    // distinct colours
  double not_background = 0;  // share of pixels that differ from the most common colour
  std::uint32_t background = 0;  // the most common colour, 0xRRGGBB
  bool blank() const { return colours < 16 || not_background < 0.01; }
};

// Reads every `step`th pixel of every `step`th row.
inline Measure measure(GdkPixbuf* pixels, int step = 1) {
  std::map<std::uint32_t, std::size_t> counts;
  const int w = gdk_pixbuf_get_width(pixels), h = gdk_pixbuf_get_height(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
  const guchar* data = gdk_pixbuf_read_pixels(pixels);
  for (int y = 0; y < h; y += step)
    for (int x = 0; x < w; x += step) {
      const guchar* p = data + y * stride + x * channels;
      ++counts[(std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]];
    }
  Measure out;
  std::size_t most = 0, total = 0;
  for (const auto& [colour, n] : counts) {
    total += n;
    if (n > most) {
      most = n;
      out.background = colour;
    }
  }
  out.colours = counts.size();
  out.not_background = total > 0 ? double(total - most) / double(total) : 0;
  return out;
}

// What the screen shows inside `frame` now; null when it cannot be read. The caller unrefs it.
inline GdkPixbuf* picture(const Frame& frame) {
  return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), frame.x, frame.y, frame.width, frame.height);
}

// A program as a child that ends with its owner: killed at the end of the scope, and by the system
// should the owner itself die. Its output goes to a log, not to the owner's own streams, which a
// test runner waits on. `overrides` change the inherited environment; an empty value removes a
// variable.
class Child {
 public:
  Child(const std::string& exe, const std::map<std::string, std::string>& overrides, const std::string& log,
        std::vector<std::string> args = {}, int stop_signal = SIGTERM)
      : stop_signal_(stop_signal) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : overrides) {
      if (v.empty()) env.erase(k);
      else env[k] = v;
    }
    std::vector<std::string> flat;
    for (const auto& [k, v] : env) flat.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : flat) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }
  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  // Waits for the child to end by itself; its exit status, or -1 for a signal.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, stop_signal_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stop_signal_;
};

}  // namespace corvane::desktop
