// The hosted family: a skill's public page on the service. This engine publishes nothing, so it
// keeps the visibility locally, in hosted.json of the state directory.
#include <mutex>

#include "fs/fsutil.hpp"
#include "core/params.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace {

// Guards hosted.json for both methods. makePrivate rewrites the whole file from what it has read,
// so two such changes without the lock could each write back a document that lacks the other's
// entry.
std::mutex hosted_mu;

// Gives an object in every case, so callers can look up keys without checking. Parsing is told not
// to throw: malformed text yields a discarded value, which is no object and becomes an empty one,
// as does a file that could not be read.
json load(const std::string& path) {
  auto text = fsx::read_whole(path);
  json doc = text ? json::parse(*text, nullptr, false) : json::object();
  return doc.is_object() ? doc : json::object();
}

}  // namespace

void register_hosted_methods(MethodTable& table) {
  table.add("hosted.visibility", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto skill_id = p.text("skillId");
    if (p.error()) return err(*p.error());
    std::lock_guard lock(hosted_mu);
    json doc = load(join_path(ctx.state.state_dir(), "hosted.json"));
    // A skill with no entry is answered as private and without a page, not as an error.
    json entry = doc.value(skill_id, json::object());
    return json{{"skillId", skill_id},
                {"visibility", entry.value("visibility", "private")},
                {"page", entry.value("page", json(nullptr))}};
  });
  table.add("hosted.makePrivate", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto skill_id = p.text("skillId");
    if (p.error()) return err(*p.error());
    {
      std::lock_guard lock(hosted_mu);
      const std::string path = join_path(ctx.state.state_dir(), "hosted.json");
      json doc = load(path);
      // Replaces the skill's whole entry and keeps the others, so the page goes together with the
      // visibility.
      doc[skill_id] = {{"visibility", "private"}, {"page", nullptr}};
      if (auto r = fsx::write_atomic(path, doc.dump(2)); !r)
        return err(EngineError{"io_error", "Couldn't keep the skill's visibility: " + r.error().text, false});
    }
    // Reached only after the file is written, and with the lock already released by the block
    // above.
    ctx.state.events().append("hosted.makePrivate", {{"skillId", skill_id}});
    return json{{"skillId", skill_id}, {"visibility", "private"}, {"page", nullptr}};
  });
}

}  // namespace corvane::engine
