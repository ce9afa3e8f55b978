// Agents and activation: a skill is on for an agent when the agent's skills folder holds a link to
// the skill's folder; an inactive skill lives in the state directory, where no agent looks.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "text/encoding.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInactiveDetail =
    "This skill is inactive on this computer. Activate it to make it available to your agents.";

// Whether the link at `link` leads to `folder`.
bool points_to(const std::string& link, const std::string& folder) {
  std::error_code ec;
  if (fs::symlink_status(link, ec).type() != fs::file_type::symlink) return false;
  // The link's own text is compared first and needs no target on disk. Otherwise both sides are
  // resolved, which lets a relative link or one through another link match, but fails when the
  // folder is missing.
  if (fs::read_symlink(link, ec).string() == folder) return true;
  auto a = fs::canonical(link, ec);
  if (ec) return false;
  auto b = fs::canonical(folder, ec);
  return !ec && a == b;
}

// Whether the link at `link` is written to lead to `folder`, whether or not the folder is there.
bool leads_to(const std::string& link, const std::string& folder) {
  std::error_code ec;
  fs::path to = fs::read_symlink(link, ec);
  if (ec) return false;
  // A relative link counts from the folder that holds it: "../.agents/skills/foo" at /h/a/foo
  // becomes /h/a/../.agents/skills/foo, which normalizes to /h/.agents/skills/foo. This is done on
  // the text alone, because canonical would fail once the folder is gone.
  if (to.is_relative()) to = fs::path(link).parent_path() / to;
  return to.lexically_normal() == fs::path(folder).lexically_normal();
}

}  // namespace

// Worked out from the disk on each call, with the cases in order of precedence: inactive skill,
// agent that reads the shared folder, our link, a foreign entry, then no entry. `can_change` is
// true only where link or unlink could act on the path.
AgentState Library::agent_state(const SkillEntry& e, const AgentInfo& agent, bool configured) const {
  const std::string name(agent.name);
  if (!e.active) {
    if (!configured) return {"not_configured", name + " isn't set up on this computer.", false};
    return {"off", kInactiveDetail, false};
  }
  if (agent.reads_shared_folder) {
    if (!configured) return {"not_configured", name + " isn't set up on this computer.", false};
    return {"on", name + " reads your shared skills folder automatically.", false};
  }
  const std::string link = link_path(agent, e.folder);
  std::error_code ec;
  if (points_to(link, folder_path(e))) return {"on", "Linked in " + name, true};
  // symlink_status doesn't follow links, so even a broken link to somewhere else counts as a
  // foreign entry. Our own link has to be ruled out before this test, or it would be reported as
  // foreign too.
  if (fs::symlink_status(link, ec).type() != fs::file_type::not_found)
    return {"off", name + "'s skills folder already has another entry named " + e.folder + ".", false};
  // Still changeable although the agent isn't set up, since link creates the agent's skills folder
  // when it is missing.
  if (!configured) return {"not_configured", name + " isn't set up on this computer.", true};
  return {"off", "Turned off in " + name, true};
}

// The links on disk are the only record of which agents an active skill is on for. An inactive
// skill has none, so callers use `remembered` for it.
std::vector<std::string> Library::linked_agents(const SkillEntry& e) const {
  std::vector<std::string> out;
  if (!e.active) return out;
  for (const auto& a : agent_catalog())
    if (!a.reads_shared_folder && points_to(link_path(a, e.folder), folder_path(e))) out.emplace_back(a.id);
  return out;
}

// Stands for everything a caller's view of activation and agents depends on: id, folder name,
// activation and the agent list. A rename changes it as well; an edit of the skill's text does
// not.
std::string Library::fingerprint(const SkillEntry& e) const {
  std::vector<std::string> agents = e.active ? linked_agents(e) : e.remembered;
  // `remembered` is in the order agents were switched on, so without sorting the same set could
  // give two fingerprints: "b,a," and "a,b,".
  std::sort(agents.begin(), agents.end());
  std::string basis = e.id + "\n" + e.folder + "\n" + (e.active ? "active" : "inactive") + "\n";
  for (const auto& a : agents) basis += a + ",";
  return text::sha256_hex(basis).substr(0, 16);
}

Result<void, EngineError> Library::check_fingerprint(const SkillEntry& e,
                                                     const std::optional<std::string>& expected) const {
  // A caller that passes no fingerprint skips the check and acts on whatever the state is now.
  if (expected && *expected != fingerprint(e))
    return err(refusal("conflict", "The agents or activation of this skill changed in the meantime. Reload and try again."));
  return {};
}

Result<void, EngineError> Library::link(const SkillEntry& e, const AgentInfo& agent) {
  if (agent.reads_shared_folder) return {};
  const std::string link = link_path(agent, e.folder);
  const std::string target = folder_path(e);
  // Linking twice succeeds without touching the disk, so callers needn't test first.
  if (points_to(link, target)) return {};
  std::error_code ec;
  if (fs::symlink_status(link, ec).type() != fs::file_type::not_found)
    return err(refusal("name_taken", std::string(agent.name) + "'s skills folder already has another entry named " +
                                           e.folder + "."));
  if (auto r = fsx::make_dirs(join_path(home_, agent.skills_dir)); !r)
    return err(io_failure("prepare " + std::string(agent.name) + "'s skills folder", r.error()));
  // symlink fails if something appeared at the path after the check above, so an entry is never
  // overwritten. The target is written exactly as folder_path gives it, which lets points_to match
  // on the text.
  if (::symlink(target.c_str(), link.c_str()) != 0)
    return err(io_failure("link the skill for " + std::string(agent.name), IoError::from_errno(errno)));
  return {};
}

// Call it while the folder and the entry still agree: points_to compares with folder_path(e),
// which follows the entry's folder name and activation. A link that can't be removed is not
// reported.
void Library::unlink(const SkillEntry& e, const AgentInfo& agent) {
  const std::string link = link_path(agent, e.folder);
  // Only our own link goes; whatever else sits there belongs to someone else.
  if (points_to(link, folder_path(e))) ::unlink(link.c_str());
}

Result<std::vector<const AgentInfo*>, EngineError> Library::agents_from(const std::vector<std::string>& ids) const {
  std::vector<const AgentInfo*> out;
  for (const auto& id : ids) {
    const AgentInfo* a = find_agent(id);
    if (!a) return err(refusal("not_found", "Corvane doesn't know an agent called " + id + "."));
    // Repeats are dropped and the first order kept: a, b, a gives a, b. One unknown id refuses the
    // whole list.
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  return out;
}

// For a folder that was moved or renamed outside: `e` must still carry the old folder name, since
// both the link paths and the target come from it. The answer lets the caller link the same agents
// to the new place.
std::vector<const AgentInfo*> Library::take_dangling_links(const SkillEntry& e) {
  std::vector<const AgentInfo*> out;
  const std::string target = folder_path(e);
  std::error_code ec;
  if (fs::exists(target, ec)) return out;
  for (const auto& a : agent_catalog()) {
    if (a.reads_shared_folder) continue;
    const std::string link = link_path(a, e.folder);
    // Only a link to the skill's folder goes, however it is written: one made by hand or by an
    // earlier version may lead there by a relative path, and it must follow the skill too.
    if (fs::symlink_status(link, ec).type() != fs::file_type::symlink || !leads_to(link, target)) continue;
    if (::unlink(link.c_str()) == 0) out.push_back(&a);
  }
  return out;
}

void Library::link_all(const SkillEntry& e, const std::vector<const AgentInfo*>& agents) {
  // Best effort: an agent whose folder is taken stays off and says why in the skill's record.
  for (const AgentInfo* a : agents) (void)link(e, *a);
}

LibResult Library::set_agent(const std::string& id, const std::string& agent_id, bool enabled,
                             const std::optional<std::string>& expected_fingerprint) {
  std::lock_guard lock(mu_);
  auto found = find(id);
  if (!found) return err(std::move(found).error());
  SkillEntry& e = **found;
  if (auto r = check_fingerprint(e, expected_fingerprint); !r) return err(std::move(r).error());
  const AgentInfo* agent = find_agent(agent_id);
  if (!agent) return err(refusal("not_found", "Corvane doesn't know an agent called " + agent_id + "."));
  if (agent->reads_shared_folder)
    return err(refusal("agent_fixed", std::string(agent->name) +
                                            " reads your shared skills folder automatically, so it can't be switched "
                                            "for one skill."));
  if (!e.active) {
    // Remembered for when the skill is turned on again.
    auto& r = e.remembered;
    // Taken out before it is added, so an agent is remembered at most once however often it is
    // switched on.
    r.erase(std::remove(r.begin(), r.end(), agent_id), r.end());
    if (enabled) r.push_back(agent_id);
    // Only this branch saves the index: for an active skill the link itself is the state.
    if (auto s = save_index(); !s) return err(std::move(s).error());
  } else if (enabled) {
    if (auto r = link(e, *agent); !r) return err(std::move(r).error());
  } else {
    unlink(e, *agent);
  }
  note_own_change();
  // The fingerprint is taken after the change, so the caller can pass it as the expected one in
  // its next call.
  return json{{"id", e.id}, {"agent", agent_id}, {"enabled", enabled}, {"fingerprint", fingerprint(e)}};
}

LibResult Library::set_active(const std::string& id, bool active, const std::optional<std::string>& expected_fingerprint) {
  std::lock_guard lock(mu_);
  auto found = find(id);
  if (!found) return err(std::move(found).error());
  SkillEntry& e = **found;
  if (auto r = check_fingerprint(e, expected_fingerprint); !r) return err(std::move(r).error());
  if (e.active != active) {
    const std::string from = folder_path(e);
    if (!active) {
      // Read before the links go, since afterwards the disk no longer tells which agents had the
      // skill on.
      std::vector<std::string> linked = linked_agents(e);
      for (const auto& a : agent_catalog()) unlink(e, a);
      if (auto r = fsx::move_tree(from, join_path(inactive_root_, e.folder)); !r) {
        // The move failed and the entry is still active, so the links are made again for the same
        // agents. `linked` is moved from only after success, which keeps it usable here.
        link_all(e, *agents_from(linked));
        return err(io_failure("turn the skill off", r.error()));
      }
      e.active = false;
      e.remembered = std::move(linked);
    } else {
      const std::string to = join_path(skills_root_, e.folder);
      std::error_code ec;
      if (fs::symlink_status(to, ec).type() != fs::file_type::not_found)
        return err(refusal("name_taken", "Another skill with this skill's folder name is in your shared skills folder now. Rename one of them first."));
      if (auto r = fsx::make_dirs(skills_root_); !r) return err(io_failure("create the shared skills folder", r.error()));
      if (auto r = fsx::move_tree(from, to); !r) return err(io_failure("turn the skill on", r.error()));
      // Must be set before link_all, because the link target comes from folder_path(e), which has
      // to name the shared folder by now.
      e.active = true;
      auto agents = agents_from(e.remembered);
      if (agents) link_all(e, *agents);
      e.remembered.clear();
    }
    if (auto r = save_index(); !r) return err(std::move(r).error());
    note_own_change();
  }
  return json{{"id", e.id}, {"active", e.active}, {"fingerprint", fingerprint(e)}};
}

LibResult Library::set_agent_for_all(const std::string& agent_id, bool enabled) {
  std::lock_guard lock(mu_);
  const AgentInfo* agent = find_agent(agent_id);
  if (!agent) return err(refusal("not_found", "Corvane doesn't know an agent called " + agent_id + "."));
  if (agent->reads_shared_folder)
    return err(refusal("agent_fixed", std::string(agent->name) +
                                            " reads your shared skills folder automatically, so it is always on."));
  // The loop walks index_ directly instead of asking find for one skill, so the index is first
  // brought in line with the disk.
  reconcile();
  // at() throws for a missing key, so configured_agents must have an entry for every agent that
  // find_agent knows.
  const bool configured = configured_agents().at(agent_id);
  json changed = json::array(), skipped = json::array();
  int already = 0;
  for (auto& e : index_) {
    if (!e.active) continue;
    AgentState s = agent_state(e, *agent, configured);
    // When turning off, "not_configured" counts as already done just like "off"; only "on" goes
    // further. When turning on, both go further.
    if ((s.state == "on") == enabled) {
      ++already;
      continue;
    }
    const std::string name = display_name(e);
    // Reached only when turning on, for example when the agent's folder has a foreign entry of
    // this name. The state's detail becomes the reason.
    if (!s.can_change) {
      skipped.push_back({{"id", e.id}, {"name", name}, {"reason", s.detail}});
      continue;
    }
    if (enabled) {
      // A failed link is listed with its message and the loop goes on, so one skill can't stop the
      // rest.
      if (auto r = link(e, *agent); !r) {
        skipped.push_back({{"id", e.id}, {"name", name}, {"reason", r.error().message}});
        continue;
      }
    } else {
      unlink(e, *agent);
    }
    changed.push_back({{"id", e.id}, {"name", name}});
  }
  note_own_change();
  return json{{"agent", agent_id}, {"enabled", enabled}, {"changed", changed}, {"alreadyInState", already},
              {"skipped", skipped}};
}

}  // namespace corvane::engine
