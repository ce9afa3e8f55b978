// How the skills are set up on this computer: the shared skills folder and the skills folder of
// each agent that is set up, with the links in them that lead nowhere.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/agents.hpp"
#include "library/library.hpp"
#include "library/skillmd.hpp"
#include "methods/method_table.hpp"
#include "methods/setup_health.hpp"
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
    findings.push_back({{"location", name}, {"path", path}, {"kind", "notAFolder"}, {"message", name + " is not a folder."}});
    return location(name, path, "not a folder", false);
  }
  if (::access(path.c_str(), W_OK) != 0) {
    findings.push_back(
        {{"location", name}, {"path", path}, {"kind", "readOnly"}, {"message", "Corvane can't write to " + name + "."}});
    return location(name, path, "read-only", false);
  }
  if (count_links) {
    std::size_t linked = 0, broken = 0;
    std::vector<std::string> names;
    for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code e2;
      if (!it->is_symlink(e2)) continue;
      if (fs::exists(it->path(), e2)) {
        ++linked;
      } else {
        ++broken;
        names.push_back(it->path().filename().string());
      }
    }
    if (broken > 0) {
      std::sort(names.begin(), names.end());
      std::string listed;
      for (const auto& n : names) listed += (listed.empty() ? "" : ", ") + n;
      // The links by name, so that the person knows which skills an agent lost.
      findings.push_back({{"location", name},
                          {"path", path},
                          {"kind", "brokenLinks"},
                          {"links", names},
                          {"message", name + " has " + std::to_string(broken) + (broken == 1 ? " link" : " links") +
                                          " to skills that are gone: " + listed + "."}});
      return location(name, path, std::to_string(broken) + (broken == 1 ? " broken link" : " broken links"), false);
    }
    return location(name, path, linked ? "linked" : "ready", true);
  }
  return location(name, path, "ready", true);
}

Result<json, EngineError> setup_health(EngineState& state) {
  Library& lib = state.library();
  // The library first takes in what changed on disk, as a list of the skills would: a folder
  // renamed outside has its links follow it there, and is no fault.
  (void)lib.folders();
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

// Where a link leads as it is written, whether or not anything is there.
fs::path written_target(const fs::path& link) {
  std::error_code ec;
  fs::path to = fs::read_symlink(link, ec);
  if (ec) return {};
  if (to.is_relative()) to = link.parent_path() / to;
  return to.lexically_normal();
}

}  // namespace

json repair_agent_links(Library& lib) {
  // The library takes in the folders as they are now: what it can follow, it relinks itself.
  const std::map<std::string, std::string> folders = lib.folders();
  struct Known {
    std::string id;
    std::string name;  // in folder form
    std::vector<std::string> agents;
  };
  std::vector<Known> skills;
  for (const auto& [id, folder] : folders) {
    auto s = lib.describe(id);
    if (s && s->active) skills.push_back({id, slugify(s->name), s->agents});
  }
  const fs::path shared = fs::path(lib.skills_root()).lexically_normal();
  json removed = json::array(), relinked = json::array();
  std::error_code ec;
  for (const auto& a : agent_catalog()) {
    if (a.reads_shared_folder) continue;
    const std::string dir = join_path(lib.home(), a.skills_dir);
    std::vector<fs::path> dangling;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code e2;
      if (it->is_symlink(e2) && !fs::exists(it->path(), e2)) dangling.push_back(it->path());
    }
    ec.clear();
    for (const auto& link : dangling) {
      // Only a link into the shared skills folder is one this application makes; a link that leads
      // anywhere else belongs to someone else and stays.
      const fs::path to = written_target(link);
      if (to.parent_path() != shared) continue;
      if (::unlink(link.c_str()) != 0) continue;
      removed.push_back(link.string());
      // The skill that was there and now lives in another folder still goes by the old folder's
      // name in its SKILL.md: the agent gets it back there.
      const std::string was = slugify(to.filename().string());
      const Known* heir = nullptr;
      std::size_t matches = 0;
      for (const auto& k : skills)
        if (!was.empty() && k.name == was) {
          heir = &k;
          ++matches;
        }
      if (matches != 1 || std::find(heir->agents.begin(), heir->agents.end(), a.id) != heir->agents.end()) continue;
      if (lib.set_agent(heir->id, std::string(a.id), true, std::nullopt))
        relinked.push_back({{"id", heir->id}, {"agent", a.id}});
    }
  }
  return json{{"removed", removed}, {"relinked", relinked}};
}

void register_setup_health_methods(MethodTable& table) {
  table.add("library.setupHealth", [](RequestContext& ctx, const json&) { return setup_health(ctx.state); });
}

}  // namespace corvane::engine
