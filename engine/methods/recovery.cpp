// Finishing changes that were interrupted: changes of several steps that this engine writes down
// before their first step (moving a skill into a group), half-written files and folders that an
// interrupted write left beside the skills (hidden temporary names), and the agents' links that a
// skill folder changed outside left leading nowhere.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "fs/fsutil.hpp"
#include "groups/groups.hpp"
#include "library/library.hpp"
#include "methods/method_table.hpp"
#include "methods/setup_health.hpp"
#include "state/state.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

// Whether a hidden name is one of the temporary names the engine writes under.
bool is_leftover(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return false;
  if (name.rfind(".new-", 0) == 0 || name.rfind(".old-", 0) == 0) return true;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return true;
  return name.rfind(".cs-", 0) == 0;  // a group skill's copy being built
}

// Only what has lain untouched this long counts as interrupted: a write that is running right now
// is left alone.
constexpr std::int64_t kInterruptedAfterMs = 60'000;

void note(const fs::path& path, json& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  const std::int64_t at = static_cast<std::int64_t>(st.st_mtime) * 1000;
  if (stamps::now_ms() - at < kInterruptedAfterMs) return;
  out.push_back({{"journalId", text::sha256_hex(path.string()).substr(0, 16)},
                 {"kind", "unfinishedWrite"},
                 {"path", path.string()},
                 {"startedAt", at}});
}

// The leftovers directly in `dir` and, one level down, in each folder (a skill, a group's copies).
void scan(const std::string& dir, json& out) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_ec;
    if (is_leftover(name)) {
      note(it->path(), out);
    } else if (name[0] != '.' && it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) {
      std::error_code inner;
      for (auto in = fs::directory_iterator(it->path(), inner); !inner && in != fs::directory_iterator(); in.increment(inner))
        if (is_leftover(in->path().filename().string())) note(in->path(), out);
    }
  }
}

json library_journals(EngineState& state) {
  json out = json::array();
  scan(state.library().skills_root(), out);
  scan(join_path(join_path(state.state_dir(), "groups"), "copies"), out);
  return out;
}

}  // namespace

void register_recovery_methods(MethodTable& table) {
  table.add("recovery.list", [](RequestContext& ctx, const json&) -> Result<json, EngineError> {
    return json{{"operations", ctx.state.groups().pending_operations()}, {"libraryJournals", library_journals(ctx.state)}};
  });
  table.add("recovery.run", [](RequestContext& ctx, const json&) -> Result<json, EngineError> {
    auto finished = ctx.state.groups().finish_operations();
    if (!finished) return err(std::move(finished).error());
    json cleaned = json::array();
    for (const auto& j : library_journals(ctx.state)) {
      // What an interrupted write left is never a skill: the write either happened or it did not.
      if (fsx::remove_tree(j["path"].get<std::string>())) cleaned.push_back(j["journalId"]);
    }
    // Links an agent lost when a skill folder changed outside: the health check's findings.
    json links = repair_agent_links(ctx.state.library());
    ctx.state.groups().pass();
    ctx.state.events().append("recovery.run");
    return json{{"operations", (*finished)["finished"]}, {"libraryJournals", cleaned}, {"links", std::move(links)}};
  });
}

}  // namespace corvane::engine
