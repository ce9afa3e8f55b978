// The library family of methods: each reads its params and asks the library; each change is
// logged as an event named after its method, so that watchers of the event stream hear of it.
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "groups/groups.hpp"
#include "library/library.hpp"
#include "core/params.hpp"
#include "core/parts.hpp"
#include "methods/method_table.hpp"
#include "sync/sync.hpp"

namespace corvane::engine {

namespace {

// One row for each method that needs nothing but the library and its params. `run` reads the
// params and makes the call; the group check and the event are added around it in
// register_library_methods, so a row must not log its own change.
struct LibraryMethod {
  // Serves as the method's name in the table and as the kind of the event it logs, so renaming it
  // changes both for clients.
  const char* name;
  bool changes;  // logs an event after success
  std::function<LibResult(Library&, Params&)> run;
};

// The registered handlers keep references to these rows, so the array has to live as long as the
// method table. library.list and library.agent.setAll are not here because they also need the
// groups or the request context.
const LibraryMethod kMethods[] = {
    {"library.read", false,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       return checked(p, [&] { return lib.read(id); });
     }},
    {"library.save", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto text = p.text("text");
       // Saving the main text demands the revision the caller started from; library.saveFile below
       // takes it as optional.
       auto expected = p.text("expectedRevision");
       return checked(p, [&] { return lib.save(id, text, expected); });
     }},
    {"library.create", true,
     [](Library& lib, Params& p) {
       auto name = p.text("name");
       auto description = p.optional_text("description");
       auto text = p.optional_text("text");
       auto agents = p.texts("agents");
       return checked(p, [&] { return lib.create(name, description, text, agents); });
     }},
    {"library.rename", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto name = p.text("name");
       return checked(p, [&] { return lib.rename(id, name); });
     }},
    {"library.duplicate", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto name = p.text("name");
       // Passed on as an optional, so the library can tell "not said" from an empty list.
       // library.create insists on the list instead.
       auto agents = p.optional_texts("agents");
       return checked(p, [&] { return lib.duplicate(id, name, agents); });
     }},
    {"library.remove", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       return checked(p, [&] { return lib.remove(id); });
     }},
    {"library.removed", false, [](Library& lib, Params&) { return lib.removed(); }},
    {"library.restore", true,
     [](Library& lib, Params& p) {
       // This request names its skill by removedId. The group check looks only at "id", so a
       // restore normally passes it by, and the event carries the removedId.
       auto removed_id = p.text("removedId");
       return checked(p, [&] { return lib.restore(removed_id); });
     }},
    {"library.revisions", false,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       return checked(p, [&] { return lib.revisions(id); });
     }},
    {"library.revision.read", false,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto revision_id = p.text("revisionId");
       return checked(p, [&] { return lib.revision_read(id, revision_id); });
     }},
    {"library.readFile", false,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto path = p.text("path");
       return checked(p, [&] { return lib.read_file(id, path); });
     }},
    {"library.saveFile", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto path = p.text("path");
       auto expected = p.optional_text("expectedRevision");
       auto text = p.optional_text("text");
       // Neither text nor base64 is required here and both are handed over as they came, so
       // choosing between them, or refusing both or neither, is left to save_file.
       auto base64 = p.optional_text("base64");
       return checked(p, [&] { return lib.save_file(id, path, expected, text, base64); });
     }},
    {"library.removeFile", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto path = p.text("path");
       return checked(p, [&] { return lib.remove_file(id, path); });
     }},
    {"library.renameFile", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto path = p.text("path");
       auto new_path = p.text("newPath");
       return checked(p, [&] { return lib.rename_file(id, path, new_path); });
     }},
    {"library.removeFolder", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto path = p.text("path");
       return checked(p, [&] { return lib.remove_folder(id, path); });
     }},
    {"library.agent.set", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto agent = p.text("agent");
       auto enabled = p.flag("enabled");
       // Without a fingerprint the optional goes to the library empty, so a caller may leave out
       // the comparison value here and in library.active.set.
       auto fingerprint = p.optional_text("expectedFingerprint");
       return checked(p, [&] { return lib.set_agent(id, agent, enabled, fingerprint); });
     }},
    {"library.active.set", true,
     [](Library& lib, Params& p) {
       auto id = p.text("id");
       auto active = p.flag("active");
       auto fingerprint = p.optional_text("expectedFingerprint");
       return checked(p, [&] { return lib.set_active(id, active, fingerprint); });
     }},
};

// What an event of a change says: the skill it concerns, when the request named one.
json event_data(const json& params) {
  // Copies just three keys, and only when they are strings, so a skill's text never travels in an
  // event. A saveFile with id "a", path "x.md" and some text gives {"id": "a", "path": "x.md"}; a
  // create with only its own params gives an empty object.
  json data = json::object();
  for (const char* key : {"id", "removedId", "path"})
    if (auto it = params.find(key); it != params.end() && it->is_string()) data[key] = *it;
  return data;
}

// Group skills on this computer have library ids too ("<groupId>:<skillId>"); their reads go to
// the groups, which keep them.
std::optional<LibResult> group_skill_read(EngineState& state, const std::string& method, const json& params) {
  // An empty result means the id is not a group's and the library should answer. Any value, a
  // refusal included, is the final answer to the request.
  auto id = params.find("id");
  if (id == params.end() || !id->is_string() || !Groups::is_library_id(id->get<std::string>())) return std::nullopt;
  const std::string skill = *id;
  if (method == "library.read") return state.groups().read_skill(skill);
  if (method == "library.readFile") {
    Params p(params);
    auto path = p.text("path");
    if (p.error()) return LibResult(err(*p.error()));
    return state.groups().read_file(skill, path);
  }
  // Answered with an empty list instead of a refusal, so a client can ask any skill for its
  // revisions.
  if (method == "library.revisions") return LibResult(json{{"revisions", json::array()}});
  // Everything not handled above ends here, which includes reading a single revision as well as
  // all changes. A new read method that should work for group skills needs its own case before
  // this line.
  return LibResult(err(refusal("read_only", "Group skills change in their group, not on this computer.")));
}

}  // namespace

void register_library_methods(MethodTable& table) {
  // Each handler captures the row itself, not the loop's variable, so the reference stays good
  // after the loop.
  for (const auto& m : kMethods)
    table.add(m.name, [&m](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
      // Comes before the library is touched: a group skill's id never reaches `run`, and no event
      // is logged for it.
      if (auto group = group_skill_read(ctx.state, m.name, params)) return std::move(*group);
      Params p(params);
      auto result = m.run(ctx.state.library(), p);
      // Logged only after success. The data is taken from the request, not from the result, so an
      // id that the library has just given out is not in the event.
      if (result && m.changes) ctx.state.events().append(m.name, event_data(params));
      return result;
    });

  // Joins ready-written record texts instead of building one large document. It ends in one of two
  // ways: the skills are sent ahead as parts and the head is returned, or the whole answer is
  // handed over as text.
  table.add("library.list", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    const bool watched = p.optional_flag("watched").value_or(false);
    if (p.error()) return err(*p.error());
    const bool parts = wants_parts(params);
    Library& lib = ctx.state.library();
    // Watching starts before the list is read; in the other order a change made between the two
    // would go unnoticed.
    if (watched) lib.watch();
    try {
      auto listing = lib.list();
      if (!listing) return err(std::move(listing).error());
      // The records go out as the library wrote them; a synced skill's gets its account id, and
      // the followed groups' skills come after the library's own.
      const auto cloud = ctx.state.sync().cloud_ids();
      // Starts as an object with an empty list, which annotate_library adds the followed groups'
      // skills to.
      json groups = {{"skills", json::array()}};
      ctx.state.groups().annotate_library(groups);
      // A deque, because `items` holds views into these strings and growth at its end leaves
      // earlier elements where they are. In a vector they would move, and the views of short
      // strings would dangle.
      std::deque<std::string> written;  // records written for this list alone; they stay in place
      std::vector<std::string_view> items;
      items.reserve(listing->skills.size() + groups["skills"].size());
      // The views taken here point into the records' own texts, so `listing` must stay alive until
      // the answer has been written or sent.
      for (const SharedRecord& r : listing->skills) {
        auto synced = cloud.find(r->id);
        if (synced == cloud.end()) {
          items.emplace_back(r->text);
          continue;
        }
        // `cloud_at` is the offset of the value null in the record's text, and the id is put in
        // its place without parsing the record. For {"x":null} it is 5: the first five characters
        // are copied, the id "c7" is added with its quotes, and the text goes on from 9, giving
        // {"x":"c7"}. The shared record itself is not changed.
        std::string& text = written.emplace_back(r->text, 0, r->cloud_at);
        text += json(synced->second).dump(-1, ' ', false, json::error_handler_t::strict);
        text.append(r->text, r->cloud_at + 4);  // past its null
        items.emplace_back(text);
      }
      // These exist only as JSON and have to be written out. The strict handler throws on text
      // that is not UTF-8, which leads to the catch below.
      for (const auto& g : groups["skills"])
        items.emplace_back(written.emplace_back(g.dump(-1, ' ', false, json::error_handler_t::strict)));
      json& head = listing->head;
      if (parts) {
        if (auto sent = send_texts_as_parts(ctx, "skills", items); !sent) return err(std::move(sent).error());
        return std::move(head);
      }
      // The list is written from `items` under the same key, so a "skills" left in the head would
      // appear twice.
      head.erase("skills");
      std::string text = write_with_list(head, "skills", items);
      // Keeps 1024 bytes of the frame free for what surrounds the text. A text of exactly the
      // limit still goes out; one byte more is refused.
      if (text.size() > kMaxFrameBody - 1024)
        // Better a clear refusal than a reply frame the client must drop.
        return err(EngineError{"too_large", "The library is too large for one answer. Ask for it in reply parts.", false});
      // The text is already complete JSON, so it is passed on as it is, and the null returned next
      // only fills the place of a result.
      ctx.answer_with_text(std::move(text));
      return json();
    } catch (const json::exception& e) {
      // A record that could not be written (text that is not UTF-8).
      const std::string what = e.what();
      return err(EngineError{"internal", parts ? "could not send a reply part: " + what : what, false});
    }
  });

  table.add("library.agent.setAll", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto agent = p.text("agent");
    auto enabled = p.flag("enabled");
    auto include_groups = p.optional_flag("includeGroups").value_or(false);
    if (p.error()) return err(*p.error());
    // The library goes first: if it fails, the groups keep their state and no event is logged.
    auto result = ctx.state.library().set_agent_for_all(agent, enabled);
    if (!result) return result;
    // The followed groups take the agent's new state too, when asked.
    if (include_groups) ctx.state.groups().set_agent_everywhere(agent, enabled);
    // Names no skill, since the change concerns all of them; a watcher learns only that agents
    // were switched and has to read the library again.
    ctx.state.events().append("library.agent.setAll", json::object());
    return result;
  });

  table.offer("reply.parts");
  table.offer("library.changes");
  table.offer("library.active");
}

}  // namespace corvane::engine
