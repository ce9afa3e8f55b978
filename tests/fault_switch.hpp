// The stand-in engine's test switch: rules in a JSON file that CORVANE_ENGINE_FAULTS names. Engines
// started while it is in scope inherit the variable; the rules can change while they run. The file
// is changed under the engine's own lock and replaced whole, so an engine never reads half of it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support.hpp"

namespace corvane::test {

class FaultSwitch {
 public:
  explicit FaultSwitch(const TempDir& dir) : path_(dir / "faults.json"), env_("CORVANE_ENGINE_FAULTS", path_) {
    set(json::array());
  }
  // Replaces every rule.
  void set(json rules) {
    modify([&](json& r) { r = std::move(rules); });
  }
  // Changes the rules in place (say, adds one while the engine counts others down).
  void modify(const std::function<void(json& rules)>& change) {
    Locked lock(path_);
    json rules = read_rules();
    change(rules);
    const std::string tmp = path_ + ".test-tmp";
    write_file(tmp, json{{"rules", std::move(rules)}}.dump());
    std::rename(tmp.c_str(), path_.c_str());
  }
  // The rules as they stand now (with the "times" still left).
  json rules() const {
    Locked lock(path_);
    return read_rules();
  }

 private:
  struct Locked {
    explicit Locked(const std::string& path) : fd(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
      if (fd.valid()) ::flock(fd.get(), LOCK_EX);
    }
    UniqueFd fd;
  };
  json read_rules() const {
    json doc = json::parse(read_file(path_), nullptr, false);
    return doc.is_object() && doc.contains("rules") ? doc["rules"] : json::array();
  }

  std::string path_;
  ScopedEnv env_;
};

}  // namespace corvane::test
