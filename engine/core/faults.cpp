/*
 * Reads a JSON file of rules at each use and returns the first one that matches, counting its uses
 * down in the file itself. The counts live nowhere else, so processes share them; a mutex and a
 * lock file keep the read and the rewrite together. command_fault also acts on the rule it takes,
 * while take_fault leaves that to its caller.
 */
#include "core/faults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "wire/fd.hpp"

namespace corvane::engine {

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A rule without "method", "times" or "untilMs" is not limited by it; a value of the wrong type
// there keeps the rule from applying.
bool applies(const json& rule, const std::string& on, const std::string& method) {
  if (!rule.is_object()) return false;
  if (rule.value("on", std::string("request")) != on) return false;
  if (auto m = rule.find("method"); m != rule.end() && (!m->is_string() || *m != method)) return false;
  if (auto t = rule.find("times"); t != rule.end() && (!t->is_number_integer() || t->get<std::int64_t>() <= 0))
    return false;
  if (auto u = rule.find("untilMs"); u != rule.end() && (!u->is_number() || u->get<std::int64_t>() <= now_ms()))
    return false;
  return true;
}

}  // namespace

std::optional<json> take_fault(const Settings& settings, const std::string& on, const std::string& method) {
  if (!settings.faults) return std::nullopt;
  const char* path = settings.faults->c_str();
  // Client threads and command-line processes share the file: one at a time, here and across.
  static std::mutex mu;
  std::lock_guard guard(mu);
  // The lock is on a file of its own because the rename below replaces the rules file: a lock on
  // the old one would not hold back a process that opens the new one.
  UniqueFd lock(::open((std::string(path) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.valid()) ::flock(lock.get(), LOCK_EX);

  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  json doc = json::parse(text.str(), nullptr, false);
  if (!doc.is_object() || !doc.contains("rules") || !doc["rules"].is_array()) return std::nullopt;
  for (auto& rule : doc["rules"]) {
    if (!applies(rule, on, method)) continue;
    // Copied before the countdown, so the caller sees the old count: with "times" 1 it gets 1, the
    // file keeps 0, and the rule no longer applies.
    json taken = rule;
    if (rule.contains("times")) {
      rule["times"] = rule["times"].get<std::int64_t>() - 1;
      const std::string tmp = std::string(path) + ".tmp";
      std::ofstream(tmp) << doc.dump();
      std::rename(tmp.c_str(), path);
    }
    return taken;
  }
  return std::nullopt;
}

json with_request_id(json frame, std::uint64_t id) {
  if (frame.is_string() && frame == "$id") return id;
  if (frame.is_structured())
    for (auto& child : frame) child = with_request_id(std::move(child), id);
  return frame;
}

// The rule counts as used and its delay is served even when it has no "stdout" and the answer is
// false; `status` is set only along with true.
bool command_fault(const Settings& settings, const std::string& on, const std::string& action, int* status) {
  auto fault = take_fault(settings, on, action);
  if (!fault) return false;
  fault_delay(*fault);
  if (fault->value("hang", false))
    for (;;) ::pause();
  if (auto out = fault->find("stdout"); out != fault->end() && out->is_string()) {
    std::cout << out->get<std::string>() << std::flush;
    *status = fault->value("exit", 0);
    return true;
  }
  return false;
}

void fault_delay(const json& rule) {
  if (auto d = rule.find("delayMs"); d != rule.end() && d->is_number_integer())
    std::this_thread::sleep_for(std::chrono::milliseconds(d->get<std::int64_t>()));
}

}  // namespace corvane::engine
