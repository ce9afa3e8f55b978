// The groups family of methods: each reads its params and asks Groups.
#include <limits>

#include "groups/groups.hpp"
#include "core/params.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"

namespace corvane::engine {

namespace {

// A whole number that fits 64 bits; the first problem is kept in `problem`.
std::int64_t integer(const json& params, const char* key, std::optional<EngineError>& problem) {
  // A missing key, a string and a number written as 3.0 all end in the problem below, because the
  // JSON library keeps 3.0 as a floating-point number.
  auto it = params.find(key);
  if (it != params.end() && it->is_number_integer()) return it->get<std::int64_t>();
  if (it != params.end() && it->is_number_unsigned() &&
      it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  // An earlier problem is not overwritten. The 0 returned after a failure only fills the place:
  // guard_of() gives no guard once a problem is set.
  if (!problem) problem = EngineError{"invalid_params", std::string("The request needs ") + key + " as a whole number.", false};
  return 0;
}

// The guard fields every group file write carries.
std::optional<WriteGuard> guard_of(Params& p, const json& params, std::optional<EngineError>& problem) {
  // Every field is read before anything is judged, and the outcome is settled once at the end.
  WriteGuard g;
  g.group_id = p.text("groupId");
  g.skill_id = p.text("skillId");
  g.expected_version = integer(params, "expectedVersion", problem);
  g.expected_revision = p.text("expectedRevisionId");
  g.membership_version = integer(params, "membershipVersion", problem);
  g.expected_visibility = p.text("expectedVisibility");
  (void)p.optional_text("operationKey");
  // A problem from integer() comes first: with both groupId and expectedVersion missing, the
  // answer names expectedVersion. Since the caller uses the same Params, errors in fields it read
  // beforehand, such as the path, are caught here too.
  if (p.error() && !problem) problem = *p.error();
  // An empty result therefore always comes with `problem` set, which lets the callers dereference
  // it unchecked.
  if (problem) return std::nullopt;
  return g;
}

using Run = GroupResult (*)(Groups&, Params&, const json&);

// `run` is a plain function pointer, so the lambdas in the table must capture nothing; whatever
// they need comes in as arguments.
struct GroupMethod {
  const char* name;
  Run run;
};

// The handlers registered below keep references to these entries, so the table has to live as long
// as the program does.
const GroupMethod kMethods[] = {
    {"groups.create",
     [](Groups& g, Params& p, const json&) {
       auto name = p.text("name");
       auto description = p.optional_text("description");
       auto visibility = p.optional_text("visibility");
       auto follow = p.optional_flag("follow");
       // Without further choices a new group is private and followed by its creator's request; an
       // explicit false for `follow` is kept.
       return checked(p, [&] { return g.create(name, description, visibility.value_or("private"), follow.value_or(true)); });
     }},
    {"groups.follow",
     [](Groups& g, Params& p, const json&) {
       auto id = p.text("groupId");
       return checked(p, [&] { return g.follow(id); });
     }},
    {"groups.unfollow",
     [](Groups& g, Params& p, const json&) {
       auto id = p.text("groupId");
       return checked(p, [&] { return g.unfollow(id); });
     }},
    {"groups.follows", [](Groups& g, Params&, const json&) { return g.follows(); }},
    {"groups.follow.active.set",
     [](Groups& g, Params& p, const json&) {
       auto id = p.text("groupId");
       // Read as a required flag with no default filled in here, so the request itself has to say
       // on or off.
       auto active = p.flag("active");
       return checked(p, [&] { return g.set_active(id, active); });
     }},
    {"groups.follow.agents.set",
     [](Groups& g, Params& p, const json&) {
       auto id = p.text("groupId");
       auto agents = p.texts("agents");
       return checked(p, [&] { return g.set_agents(id, agents); });
     }},
    {"groups.invites.create",
     [](Groups& g, Params& p, const json&) {
       auto id = p.text("groupId");
       auto role = p.optional_text("role");
       // An invitation that names no role is for a "member".
       return checked(p, [&] { return g.invite(id, role.value_or("member")); });
     }},
    {"groups.skill.create",
     [](Groups& g, Params& p, const json&) {
       NewGroupSkill req;
       // Fields that may be left out stay optional in the request, so create_skill() can tell a
       // missing text from an empty one.
       req.group_id = p.text("groupId");
       req.name = p.optional_text("name");
       req.description = p.optional_text("description");
       req.text = p.optional_text("text");
       req.review_token = p.optional_text("reviewToken");
       req.expected_visibility = p.optional_text("expectedVisibility");
       // A consent that isn't mentioned counts as not given, never as agreed. The same holds for
       // the copy and move methods below.
       req.public_consent = p.optional_flag("publicConsent").value_or(false);
       req.sensitive_consent = p.optional_flag("sensitiveConsent").value_or(false);
       return checked(p, [&] { return g.create_skill(req); });
     }},
    {"groups.skill.copy",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto install = p.text("installName");
       auto consent = p.optional_flag("publicConsent").value_or(false);
       auto sensitive = p.optional_flag("sensitiveConsent").value_or(false);
       // Copy and move read the same fields and call the same share(); only the last argument
       // differs.
       return checked(p, [&] { return g.share(group, skill, install, consent, sensitive, /*move=*/false); });
     }},
    {"groups.skill.move",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto install = p.text("installName");
       auto consent = p.optional_flag("publicConsent").value_or(false);
       auto sensitive = p.optional_flag("sensitiveConsent").value_or(false);
       // The `move` argument is all that sets this apart from the copy above, so a change to the
       // fields of one usually belongs in both.
       return checked(p, [&] { return g.share(group, skill, install, consent, sensitive, /*move=*/true); });
     }},
    {"groups.skill.editFile",
     [](Groups& g, Params& p, const json& params) {
       std::optional<EngineError> problem;
       auto path = p.text("path");
       auto content = p.text("contentBase64");
       // Must come after the other fields are read, because guard_of() looks at the errors Params
       // has gathered so far. That check takes the place of checked() in the three file methods.
       auto guard = guard_of(p, params, problem);
       if (!guard) return GroupResult(err(*problem));
       return g.edit_file(*guard, path, content);
     }},
    {"groups.skill.renameFile",
     [](Groups& g, Params& p, const json& params) {
       std::optional<EngineError> problem;
       auto path = p.text("path");
       auto new_path = p.text("newPath");
       // Both paths are read by now, so an error in either one keeps the rename from being called.
       auto guard = guard_of(p, params, problem);
       if (!guard) return GroupResult(err(*problem));
       return g.rename_file(*guard, path, new_path);
     }},
    {"groups.skill.removeFile",
     [](Groups& g, Params& p, const json& params) {
       std::optional<EngineError> problem;
       auto path = p.text("path");
       auto guard = guard_of(p, params, problem);
       if (!guard) return GroupResult(err(*problem));
       return g.remove_file(*guard, path);
     }},
    {"groups.skill.history",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       return checked(p, [&] { return g.history(group, skill); });
     }},
    {"groups.skill.revision.read",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto revision = p.text("revisionId");
       auto path = p.optional_text("path");
       // Without a path the choice is left to read_revision(), which gets the empty optional as it
       // is.
       return checked(p, [&] { return g.read_revision(group, skill, revision, path); });
     }},
    {"groups.skill.compare",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto from = p.text("from");
       auto to = p.optional_text("to");
       // `from` is required, while a missing `to` is passed on unset for compare() to settle.
       return checked(p, [&] { return g.compare(group, skill, from, to); });
     }},
    {"groups.skill.restore",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto revision = p.text("revisionId");
       auto affects_group = p.optional_flag("affectsGroup");
       auto expected_revision = p.optional_text("expectedRevisionId");
       auto expected_visibility = p.optional_text("expectedVisibility");
       // An empty optional differs from true, so leaving affectsGroup out is refused just like
       // sending false: the caller has to state that the whole group is affected. With a parameter
       // error this test is skipped, and checked() gets the error instead of the refusal hiding
       // it.
       if (!p.error() && affects_group != true)
         return GroupResult(err(refusal("unsupported", "Group versions can only be restored for the whole group.")));
       return checked(p, [&] { return g.restore(group, skill, revision, expected_revision, expected_visibility); });
     }},
    {"groups.skill.revision.remove",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto revision = p.text("revisionId");
       auto permanent = p.optional_flag("permanent");
       // Unlike affectsGroup above, only an explicit false is refused. An empty optional doesn't
       // equal false, so leaving `permanent` out goes ahead with the removal.
       if (!p.error() && permanent == false)
         return GroupResult(err(refusal("unsupported", "Group versions can only be deleted for good.")));
       return checked(p, [&] { return g.remove_revision(group, skill, revision); });
     }},
    {"groups.skill.active.set",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto active = p.flag("active");
       // Works on one skill of the group, where groups.follow.active.set takes the group alone.
       return checked(p, [&] { return g.set_skill_active(group, skill, active); });
     }},
    {"groups.skill.agents.set",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto agents = p.texts("agents");
       return checked(p, [&] { return g.set_skill_agents(group, skill, agents); });
     }},
    {"groups.live.ticket",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto file = p.text("file");
       // The ticket is asked for one file of one skill, so all three names are required.
       return checked(p, [&] { return g.live_ticket(group, skill, file); });
     }},
    {"groups.live.refresh",
     [](Groups& g, Params& p, const json&) {
       auto group = p.text("groupId");
       auto skill = p.text("skillId");
       auto file = p.text("file");
       return checked(p, [&] { return g.live_refresh(group, skill, file); });
     }},
};

}  // namespace

// Each table entry becomes a handler that builds its own Params and finds Groups through the
// request's context. A new method therefore needs only a new entry in the table.
void register_groups_methods(MethodTable& table) {
  // The loop variable has to be a reference: the handler captures it by reference, and a copy
  // would be gone after its round, leaving the handler with a dangling one.
  for (const auto& m : kMethods)
    table.add(m.name, [&m](RequestContext& ctx, const json& params) -> GroupResult {
      // Made anew for each request, so an error in one request can't carry over into the next.
      Params p(params);
      return m.run(ctx.state.groups(), p, params);
    });
  // Offered names needn't be methods: groups.follow is also in the table, but groups.manage and
  // groups.skill.agents have no entry there.
  table.offer("groups.follow");
  table.offer("groups.manage");
  table.offer("groups.skill.agents");
}

}  // namespace corvane::engine
