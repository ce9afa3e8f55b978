/*
 * Keeps inotify watches in a map from watch descriptor to a record of what that folder is for, and
 * translates raw events into a WatchedChanges. The constructor places the first watches through
 * arm_ways. After that the work happens in drain, which looks up the record for an event, watches
 * new folders as they come, and runs arm_ways again when a watched place or a folder leading to
 * one came or went. Failure is final: fail closes the descriptor, and add and drain then do
 * nothing. The class takes no lock, so its owner must keep calls from overlapping.
 */
#include "library/watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wire/paths.hpp"

namespace corvane::engine {

namespace {

// The two self events report that the watched folder was itself deleted or moved, after which its
// recorded path no longer holds.
constexpr unsigned kNames = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Inside the skills: every kind of change to a file's content, mode or name.
constexpr unsigned kTreeMask = kNames | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;
// An agent's skills folder: its links coming and going.
constexpr unsigned kAgentMask = kNames | IN_ATTRIB | IN_ONLYDIR;
// A folder on the way to the watched ones: only names coming and going.
constexpr unsigned kWayMask = kNames | IN_ONLYDIR;
// Folders inside a skill deeper than this are not watched (nor listed by the library).
constexpr int kMaxDepth = 32;

// Follows symbolic links, so a link to a folder counts as one. An error reads as no folder.
bool is_dir_path(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The slash test keeps "/a/skills-old" from counting as below "/a/skills". A folder is not below
// itself.
bool below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

ChangeNotifier::ChangeNotifier(WatchedPlaces places) : places_(std::move(places)) {
  // Non-blocking, so that drain can read until the queue is empty instead of waiting in its last
  // read.
  fd_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_.valid()) {
    fail(std::string("inotify is unavailable: ") + std::strerror(errno));
    return;
  }
  arm_ways();
}

// The first reason is the one kept. Closing the inotify descriptor releases its watches in the
// system, so the map is simply cleared.
void ChangeNotifier::fail(const std::string& why) {
  if (!ok_) return;
  ok_ = false;
  problem_ = why;
  watches_.clear();
  fd_.reset();
}

// False means that this path is not watched; ok_ tells whether the whole notifier has failed. A
// folder that vanished since it was checked, or that may not be read, is passed over.
bool ChangeNotifier::add(const std::string& path, unsigned mask, Watch w) {
  if (!ok_) return false;
  const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), mask);
  if (wd < 0) {
    if (errno == ENOSPC) fail("out of inotify watches (fs.inotify.max_user_watches)");
    else if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) fail(std::string("inotify: ") + std::strerror(errno));
    return false;
  }
  // Adding a folder that is already watched returns the same descriptor, so the record is replaced
  // and arming again makes no duplicates.
  watches_[wd] = std::move(w);
  return true;
}

void ChangeNotifier::arm_ways() {
  // Every folder from the home down to each watched place, and the place itself once it exists.
  std::vector<std::string> targets = places_.agent_folders;
  targets.push_back(places_.skills_root);
  targets.insert(targets.end(), places_.agent_roots.begin(), places_.agent_roots.end());
  // With home "/h", the target "/h/.x/skills" gives the ways "/h" and "/h/.x", so the creation of
  // either missing part is noticed.
  std::set<std::string> ways = {places_.home};
  for (const auto& t : targets)
    for (auto slash = t.find('/', places_.home.size() + 1); slash != std::string::npos; slash = t.find('/', slash + 1))
      if (below(t.substr(0, slash), places_.home)) ways.insert(t.substr(0, slash));
  for (const auto& r : places_.agent_roots) ways.insert(r);
  for (const auto& w : ways)
    if (is_dir_path(w)) add(w, kWayMask, {Kind::Way, w, {}, {}});
  for (const auto& a : places_.agent_folders)
    if (is_dir_path(a)) add(a, kAgentMask, {Kind::AgentFolder, a, {}, {}});
  for (const auto& root : {places_.skills_root, places_.inactive_root}) {
    // A tree already watched is not walked again, as drain keeps it up to date while events
    // arrive. After an overflow the map is emptied first, so this finds nothing and the tree is
    // armed afresh.
    const bool armed = std::any_of(watches_.begin(), watches_.end(), [&](const auto& w) {
      return w.second.kind == Kind::Tree && w.second.path == root;
    });
    if (!armed && is_dir_path(root)) arm_tree(root, root, {}, 0);
  }
}

// The watch is placed before the folder is listed, so a subfolder made in between is reported by
// an event if the listing misses it. `skill` is empty for the root alone; everything under "foo"
// carries "foo", however deep.
void ChangeNotifier::arm_tree(const std::string& root, const std::string& path, const std::string& skill, int depth) {
  if (depth > kMaxDepth || !add(path, kTreeMask, {Kind::Tree, path, root, skill})) return;
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  DIR* d = dir.valid() ? ::fdopendir(dir.get()) : nullptr;
  if (!d) return;
  (void)dir.release();  // the stream owns it now
  // Names are collected and the stream is closed before going deeper, so the recursion does not
  // hold a directory open for each level.
  std::vector<std::string> folders;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool folder = e->d_type == DT_DIR;
    // Some file systems do not give the entry type. The lookup does not follow links, so a link to
    // a folder is not entered.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st{};
      folder = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) folders.push_back(name);
  }
  ::closedir(d);
  for (const auto& name : folders) arm_tree(root, join_path(path, name), skill.empty() ? name : skill, depth + 1);
}

// A watch stays with its folder when that is moved, and would go on reporting under the old path.
void ChangeNotifier::forget_below(const std::string& path) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->second.path == path || below(it->second.path, path)) {
      ::inotify_rm_watch(fd_.get(), it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

// Check ok() after this: arming a new folder can run out of watches midway, and the result is then
// incomplete.
WatchedChanges ChangeNotifier::drain() {
  WatchedChanges out;
  alignas(inotify_event) char buf[64 * 1024];
  bool rearm = false;
  while (ok_) {
    const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      // Advanced before any `continue` below, so a skipped event cannot be read again.
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      const std::string name = ev->len ? std::string(ev->name) : std::string();
      // Handled before the lookup because an overflow event belongs to no watch.
      if (ev->mask & IN_Q_OVERFLOW) {
        out.any = out.everything = out.agents = out.skills_added_or_gone = true;
        rearm = true;
        continue;
      }
      auto it = watches_.find(ev->wd);
      if (it == watches_.end()) continue;
      if (ev->mask & IN_IGNORED) {
        watches_.erase(it);
        continue;
      }
      // A copy, because forget_below, arm_tree and fail can replace or erase the map entry while
      // the event is handled.
      const Watch w = it->second;
      const bool folder = (ev->mask & IN_ISDIR) != 0;
      const bool came = (ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      const bool went = (ev->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      const bool self_gone = (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
      switch (w.kind) {
        case Kind::Tree: {
          const std::string child = join_path(w.path, name);
          if (folder && (ev->mask & IN_MOVED_FROM)) forget_below(child);
          // A folder can arrive with contents already in it, so everything inside it is watched
          // too. A rename within the tree is forgotten under the old name above and armed here
          // under the new one.
          if (folder && came) arm_tree(w.root, child, w.skill.empty() ? name : w.skill, 1);
          const std::string skill = w.skill.empty() ? name : w.skill;
          // When ".new" is renamed to "foo", the event for the old name stops here and the one for
          // "foo" goes on to announce the skill.
          if (skill.empty() || skill[0] == '.') {  // the root itself, or a folder being prepared
            if (self_gone) {
              out.any = out.skills_added_or_gone = true;
              rearm = true;
            }
            break;
          }
          if (w.skill.empty()) {
            // A folder (or anything else) came or went directly in the root.
            if (came || went || self_gone) out.any = out.skills_added_or_gone = true;
            if (folder) out.skills.insert(skill);
            break;
          }
          out.any = true;
          out.skills.insert(skill);
          const bool at_top = w.path == join_path(w.root, w.skill);
          // SKILL.md coming or going decides whether the folder is a skill. A plain write to it,
          // or a file of that name deeper down, counts as a change inside the skill.
          if ((at_top && name == "SKILL.md" && (came || went)) || (at_top && self_gone)) out.skills_added_or_gone = true;
          break;
        }
        case Kind::AgentFolder:
          out.any = out.agents = true;
          // The name of an entry here is taken as a skill's folder name. Events about the folder
          // itself carry no name.
          if (!name.empty()) out.skills.insert(name);
          if (self_gone) rearm = true;
          break;
        case Kind::Way: {
          const std::string child = join_path(w.path, name);
          // Unrelated names in these folders are ignored: with the target "/h/.x/skills", "/h/.x"
          // matters and "/h/notes.txt" does not.
          bool on_the_way = self_gone;
          for (const auto& t : places_.agent_folders) on_the_way = on_the_way || t == child || below(t, child);
          for (const auto& t : places_.agent_roots) on_the_way = on_the_way || t == child;
          on_the_way = on_the_way || places_.skills_root == child || below(places_.skills_root, child);
          if (!on_the_way) break;
          out.any = out.agents = out.skills_added_or_gone = true;
          rearm = true;
          break;
        }
      }
    }
  }
  // Watches of places that went are dropped by the system (their entries go with IN_IGNORED);
  // places that came are watched now. After an overflow anything may have appeared unseen.
  if (rearm && ok_) {
    // Events were lost, so the recorded paths may be out of date; the watches are dropped and
    // built again from what is on disk.
    if (out.everything) {
      for (auto& [wd, w] : watches_) ::inotify_rm_watch(fd_.get(), wd);
      watches_.clear();
    }
    arm_ways();
  }
  return out;
}

}  // namespace corvane::engine
