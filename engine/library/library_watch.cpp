// The library's watcher: changes made outside the engine (an editor, a file manager) announced as
// "library.changed", told by the system where it can, else found by a walk of the library.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <mutex>

#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "text/encoding.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

// How long the notified watcher lets a burst of changes settle before it announces them, and the
// longest it lets a steady stream of them go unannounced.
constexpr auto kSettle = std::chrono::milliseconds(100);
constexpr auto kLongestBurst = std::chrono::seconds(1);

// The system says once per process why it cannot tell of changes.
void log_walking(const std::string& why) {
  static std::once_flag logged;
  std::call_once(logged, [&] {
    std::cerr << "corvane: the library watcher walks the library instead: " << why << '\n';
  });
}

}  // namespace

Library::~Library() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  wake_watcher();
  if (watcher_.joinable()) watcher_.join();
}

std::string Library::signature() const {
  std::string sig;
  auto add_root = [&](const std::string& root) {
    for (const auto& folder : scan_skill_folders(root)) {
      sig += "D " + root + "/" + folder + "\n";
      if (auto dir = fsx::open_dir(join_path(root, folder)))
        for (const auto& f : fsx::list_files(dir->get()))
          sig += f.path + " " + std::to_string(f.size) + " " + std::to_string(f.mtime_ns) + (f.executable ? " x\n" : "\n");
    }
  };
  add_root(skills_root_);
  add_root(inactive_root_);
  std::error_code ec;
  for (const auto& a : agent_catalog()) {
    const std::string dir = join_path(home_, a.skills_dir);
    sig += "A " + dir + (fs::is_directory(join_path(home_, agent_root(a)), ec) ? " 1\n" : " 0\n");
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      sig += it->path().filename().string();
      if (it->is_symlink(ec)) sig += " -> " + fs::read_symlink(it->path(), ec).string();
      sig += "\n";
    }
    ec.clear();
  }
  return text::sha256_hex(sig);
}

void Library::take_notified(bool own) {
  if (!notifier_) return;
  WatchedChanges changes = notifier_->drain();
  if (!notifier_->ok()) {
    // Out of watches (or worse): from now on the walk looks for changes.
    log_walking(notifier_->problem());
    notifier_.reset();
    records_.clear();
    if (!own) outside_pending_ = true;
    wake_watcher();
    return;
  }
  if (!changes.any) return;
  // An agent set up or removed shows in every record by itself (the records are kept per set of
  // agents); a link changes only the record of the skill of its name. A folder appearing on the
  // way to an agent's skills folder (that folder made for its first link, say) may already hold
  // links made before it was watched, so no record is trusted then.
  const bool way_changed = changes.agents && changes.skills_added_or_gone;
  if (changes.everything || way_changed) records_.clear();
  if (changes.skills_added_or_gone || changes.everything) scan_needed_ = true;
  if (!changes.skills.empty())
    for (auto& [id, c] : records_)
      if (changes.skills.count(c.folder)) c.record = nullptr;
  if (!own) {
    outside_pending_ = true;
    wake_watcher();
  }
}

void Library::note_own_change() {
  if (!watching_) return;
  if (notifier_) take_notified(true);
  else ++own_changes_;
}

void Library::wake_watcher() {
  if (!wake_.valid()) return;
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

void Library::watch() {
  {
    std::lock_guard lock(mu_);
    if (watching_) return;
    watching_ = true;
  }
  // Set up without the lock: watching every folder, or the first walk, reads the whole library.
  std::unique_ptr<ChangeNotifier> notifier;
  std::string signature_now;
  if (!walk_only_) {
    WatchedPlaces places{home_, skills_root_, inactive_root_, {}, {}};
    for (const auto& a : agent_catalog()) {
      places.agent_folders.push_back(join_path(home_, a.skills_dir));
      places.agent_roots.push_back(join_path(home_, agent_root(a)));
    }
    notifier = std::make_unique<ChangeNotifier>(std::move(places));
    if (!notifier->ok()) {
      log_walking(notifier->problem());
      notifier.reset();
    }
  }
  if (!notifier) signature_now = signature();
  std::lock_guard lock(mu_);
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (notifier) {
    notifier_ = std::move(notifier);
    records_.clear();  // made before anyone watched: they are checked no more
    scan_needed_ = true;
  } else {
    last_signature_ = std::move(signature_now);
    walked_changes_ = own_changes_;
  }
  watcher_ = std::thread([this] { watch_loop(); });
}

void Library::watch_loop() {
  notified_loop();
  walking_loop();
}

void Library::notified_loop() {
  std::unique_lock lock(mu_);
  while (notifier_ && !stopping_) {
    pollfd fds[2] = {{notifier_->fd(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    lock.unlock();
    const int n = ::poll(fds, 2, -1);
    lock.lock();
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wake_.get(), &count, sizeof count);
    }
    if (stopping_ || !notifier_) break;
    take_notified(false);
    if (!outside_pending_) continue;
    // Let the burst settle: one announcement for an editor's save or a copied folder.
    const auto started = clock_.now();
    for (;;) {
      if (clock_.wait_until(stop_cv_, lock, clock_.now() + kSettle, [&] { return stopping_; })) return;
      if (!notifier_) break;
      pollfd more{notifier_->fd(), POLLIN, 0};
      if (::poll(&more, 1, 0) <= 0 || clock_.now() - started >= kLongestBurst) break;
      take_notified(false);
    }
    if (outside_pending_) {
      outside_pending_ = false;
      events_.append("library.changed");
    }
  }
  if (outside_pending_ && !stopping_) {
    outside_pending_ = false;
    events_.append("library.changed");
  }
}

void Library::walking_loop() {
  std::unique_lock lock(mu_);
  bool baseline = last_signature_.empty();  // after the system stopped telling: nothing to compare yet
  for (;;) {
    if (clock_.wait_until(stop_cv_, lock, clock_.now() + walk_interval_, [&] { return stopping_; })) return;
    const std::uint64_t began = own_changes_;
    lock.unlock();
    std::string now = signature();
    lock.lock();
    // A change of the engine's own since the last walk, or during this one, is no news.
    const bool ours = began != walked_changes_ || own_changes_ != began;
    if (!ours && !baseline && now != last_signature_) events_.append("library.changed");
    baseline = false;
    last_signature_ = std::move(now);
    walked_changes_ = began;
  }
}

}  // namespace corvane::engine
