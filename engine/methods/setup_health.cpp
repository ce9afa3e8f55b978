// How the skills are set up on this computer: the shared skills folder and the skills folder of
// each agent that is set up, with the links in them that lead nowhere.
#include <unistd.h>

#include <filesystem>

#include "library/agents.hpp"
#include "library/library.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

json location(const std::string& name, const std::string& path, const std::string& detail, bool healthy) {
  return {{"name", name}, {"path", path}, {"detail", detail}, {"healthy", healthy}};
}

// A folder's state: missing (fine: made on first use), not a folder, not writable, or ready; and
// how many of its links lead nowhere.
json check_folder(const std::string& name, const std::string& path, json& findings, bool count_links) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return location(name, path, "not created yet", true);
  if (!fs::is_directory(path, ec)) {
    findings.push_back({{"location", name}, {"path", path}, {"message", name + " is not a folder."}});
    return location(name, path, "not a folder", false);
  }
  if (::access(path.c_str(), W_OK) != 0) {
    findings.push_back({{"location", name}, {"path", path}, {"message", "Corvane can't write to " + name + "."}});
    return location(name, path, "read-only", false);
  }
  if (count_links) {
    std::size_t linked = 0, broken = 0;
    for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code e2;
      if (!it->is_symlink(e2)) continue;
      if (fs::exists(it->path(), e2)) ++linked;
      else ++broken;
    }
    if (broken > 0) {
      findings.push_back({{"location", name},
                          {"path", path},
                          {"message", name + " has " + std::to_string(broken) + (broken == 1 ? " link" : " links") +
                                          " to skills that are gone."}});
      return location(name, path, std::to_string(broken) + (broken == 1 ? " broken link" : " broken links"), false);
    }
    return location(name, path, linked ? "linked" : "ready", true);
  }
  return location(name, path, "ready", true);
}

Result<json, EngineError> setup_health(EngineState& state) {
  Library& lib = state.library();
  json findings = json::array();
  json locations = json::array();
  locations.push_back(check_folder("Shared skills folder", lib.skills_root(), findings, false));
  std::error_code ec;
  for (const auto& a : agent_catalog()) {
    if (!fs::is_directory(join_path(lib.home(), agent_root(a)), ec)) continue;  // not set up here
    locations.push_back(check_folder(std::string(a.name) + " skills folder", join_path(lib.home(), a.skills_dir), findings, true));
  }
  bool healthy = true;
  for (const auto& l : locations) healthy = healthy && l["healthy"].get<bool>();
  return json{{"healthy", healthy}, {"findings", findings}, {"locations", locations}};
}

}  // namespace

void register_setup_health_methods(MethodTable& table) {
  table.add("library.setupHealth", [](RequestContext& ctx, const json&) { return setup_health(ctx.state); });
}

}  // namespace corvane::engine
