// The AI agents the library links skills into, each with its own skills folder under the home.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvane::engine {

struct AgentInfo {
  std::string_view id;
  std::string_view name;
  std::string_view reload_hint;
  // The agent's skills folder, relative to the library home.
  std::string_view skills_dir;
  bool supports_group_toggle;
  // The agent reads the shared skills folder itself: it needs no link and cannot be switched per skill.
  bool reads_shared_folder;
};

// Every agent, in the order the views list them.
std::span<const AgentInfo> agent_catalog();
const AgentInfo* find_agent(std::string_view id);

// The agent's own folder under the home (".claude", ".gemini", ...): when it exists, the agent is
// set up on this computer.
std::string_view agent_root(const AgentInfo& agent);

}  // namespace corvane::engine
