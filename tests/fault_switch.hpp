// The stand-in engine's test switch: rules in a JSON file that CORVANE_ENGINE_FAULTS names. Engines
// started while it is in scope inherit the variable; the rules can change while they run.
#pragma once

#include <string>

#include "support.hpp"

namespace corvane::test {

class FaultSwitch {
 public:
  explicit FaultSwitch(const TempDir& dir) : path_(dir / "faults.json"), env_("CORVANE_ENGINE_FAULTS", path_) {
    set(json::array());
  }
  // Replaces every rule.
  void set(json rules) { write_file(path_, json{{"rules", std::move(rules)}}.dump()); }
  // The rules as they stand now (with the "times" still left).
  json rules() const { return json::parse(read_file(path_))["rules"]; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  ScopedEnv env_;
};

}  // namespace corvane::test
