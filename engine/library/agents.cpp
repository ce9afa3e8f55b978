/*
 * Keeps the fixed table of agents and answers lookups from it; the span and pointers handed out
 * refer to static data, so they stay valid for the whole run.
 */
#include "library/agents.hpp"

#include <array>

namespace corvane::engine {

namespace {

constexpr std::array<AgentInfo, 6> kAgents = {{
    {"claude", "Claude", "Restart Claude", ".claude/skills", true, false},
    {"codex", "Codex", "Restart Codex", ".codex/skills", true, false},
    {"pi", "Pi", "Use /reload in Pi", ".pi/agent/skills", false, false},
    {"antigravity", "Antigravity", "Updates on your next message", ".gemini/config/skills", true, false},
    {"cursor", "Cursor", "Reads your shared skills folder automatically", ".cursor/skills", false, true},
    {"grok", "Grok", "Restart Grok", ".grok/skills", true, false},
}};

}  // namespace

std::span<const AgentInfo> agent_catalog() { return kAgents; }

const AgentInfo* find_agent(std::string_view id) {
  for (const auto& a : kAgents)
    if (a.id == id) return &a;
  return nullptr;
}

std::string_view agent_root(const AgentInfo& agent) {
  // ".gemini/config/skills" gives ".gemini"; without a slash, find returns npos and the whole text
  // comes back.
  return agent.skills_dir.substr(0, agent.skills_dir.find('/'));
}

}  // namespace corvane::engine
