// What the system tells the library about changes made outside the engine: inotify watches on the
// shared skills folder and the inactive folder (every folder inside them), on each agent's skills
// folder, and on the folders on the way to them, so that one appearing later is seen too.
//
// The watcher only collects: `drain` reads what the system queued since the last look and says
// which skills and which kinds of places it touched. The library decides what that means.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "wire/fd.hpp"

namespace corvane::engine {

struct WatchedPlaces {
  std::string home;
  std::string skills_root;
  std::string inactive_root;
  std::vector<std::string> agent_folders;  // each agent's skills folder
  std::vector<std::string> agent_roots;    // each agent's own folder (it says whether the agent is set up)
};

// What one look at the queue found.
struct WatchedChanges {
  bool any = false;               // something that the library shows changed
  bool skills_added_or_gone = false;  // a skill folder (or its SKILL.md) appeared, went or moved
  bool agents = false;            // an agent's folder or a link in it changed
  bool everything = false;        // the queue overflowed: assume anything changed
  std::set<std::string> skills;   // folder names of the skills whose inside changed
};

class ChangeNotifier {
 public:
  // Watches `places`. `ok()` is false where inotify is unavailable or out of watches; the reason
  // is in `problem()`.
  explicit ChangeNotifier(WatchedPlaces places);
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  bool ok() const { return ok_; }
  const std::string& problem() const { return problem_; }
  // Readable when changes are queued.
  int fd() const { return fd_.get(); }
  // Reads everything queued so far without waiting, and watches the folders that appeared.
  WatchedChanges drain();

 private:
  enum class Kind { Tree, AgentFolder, Way };
  struct Watch {
    Kind kind;
    std::string path;
    std::string root;   // Tree: the root it lies in
    std::string skill;  // Tree: the skill folder's name, empty for the root itself
  };

  void arm_ways();
  void arm_tree(const std::string& root, const std::string& path, const std::string& skill, int depth);
  bool add(const std::string& path, unsigned mask, Watch w);
  void forget_below(const std::string& path);
  void fail(const std::string& why);

  const WatchedPlaces places_;
  UniqueFd fd_;
  bool ok_ = true;
  std::string problem_;
  std::map<int, Watch> watches_;
};

}  // namespace corvane::engine
