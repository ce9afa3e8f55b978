// Group skills in the service: adding them (new, from a staged import, or from the person's own
// synced skills), writing their files under the writer's guards, and live-editing tickets.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/events.hpp"
#include "core/settings.hpp"
#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "groups/groups.hpp"
#include "library/skillmd.hpp"
#include "live/live.hpp"
#include "review/review.hpp"
#include "review/secrets.hpp"
#include "sync/sync.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

// The head as a write's reply carries it: "version" is the revision's sequence number and
// "currentRevisionId" its id, the two values that write() compares with the guard of the next
// write.
json head_json(const CloudSkill& skill, const Revision& head) {
  return {{"skillId", skill.id}, {"installName", skill.install_name}, {"version", head.seq}, {"currentRevisionId", head.id}};
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, and
// bytes from 0x80 up are negative wherever plain char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A path inside a group skill, by its names; clutter (".git", ...) never belongs to a skill.
Result<std::vector<std::string>, EngineError> inside(const std::string& path) {
  auto names = fsx::split_inside(path);
  if (!names) return err(refusal("invalid_path", "Only paths inside the skill folder can be used."));
  for (const auto& n : *names)
    if (is_clutter(n) || !text::valid_utf8(n))
      return err(refusal("invalid_path", "That name can't be used inside a skill."));
  return std::move(names).value();
}

// Puts the names from inside() back together with single slashes, so {"docs", "a.md"} gives
// "docs/a.md". Callers compare and store this form, not the path as it was sent.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : "/") + n;
  return out;
}

// Only a file at the top of the skill counts: "skill.md" matches in any case, while
// "docs/SKILL.md" has two names and doesn't.
bool is_skill_md(const std::vector<std::string>& names) { return names.size() == 1 && lower(names[0]) == "skill.md"; }

// A file at `path` would need a folder where a file is, or the other way round.
bool clashes(const Bundle& b, const std::string& path) {
  for (const auto& f : b.files) {
    // A file never clashes with itself, so replacing a file or checking one that was just renamed
    // passes here.
    if (f.meta.path == path) continue;
    // With "docs/a.md" in the bundle, both "docs" and "docs/a.md/b" clash. The slash added to each
    // prefix keeps "docs" and "docs2/x" apart.
    if (f.meta.path.rfind(path + "/", 0) == 0 || path.rfind(f.meta.path + "/", 0) == 0) return true;
  }
  return false;
}

// A bundle exactly at a limit passes; only more is refused. The messages spell the figures out by
// themselves, so a change to BundleLimits needs the texts changed with it.
Result<void, EngineError> within_limits(const Bundle& b) {
  const BundleLimits limits;
  if (b.files.size() > limits.max_files) return err(refusal("too_large", "A skill can hold at most 1000 files."));
  if (b.total_bytes() > limits.max_bytes) return err(refusal("too_large", "A skill can hold at most 20 MB."));
  return {};
}

EngineError stale_version() {
  // Says "version": the workspace takes that as a sign to bring its live file up to date.
  return refusal("version_conflict",
                     "This group skill has a newer version than the one you changed. Refresh to get it, then try again.");
}

// Holds one JSON file for each unfinished move, named by its operationId. share() writes it,
// pending_operations() reads it, and finish_operations() moves it on a step and removes it at the
// end.
std::string journal_dir(const std::string& root) { return join_path(root, "journal"); }

}  // namespace

// ----- adding skills -----

GroupResult Groups::create_skill(const NewGroupSkill& req) {
  // The content comes from a staged import when the request has a review token, and otherwise from
  // a single SKILL.md made here. Below, an empty `review` is what marks a skill made from scratch.
  // Name and content are settled before the group is opened, so a bad name or token is refused
  // without touching the group.
  std::optional<StagedReview> review;
  Bundle content;
  json link = nullptr;
  if (req.review_token) {
    auto opened = reviews_.open(*req.review_token);
    if (!opened) return err(std::move(opened).error());
    if (opened->kind != "importFolder" && opened->kind != "importGitHub" && opened->kind != "hostedImport")
      return err(refusal("invalid_params", "Only an import can be added to a group."));
    auto files = reviews_.files(*opened);
    if (!files) return err(std::move(files).error());
    content = std::move(files).value();
    // Only a GitHub import gets a link. It ends up in the group's links.json, and live_ticket()
    // keeps a linked skill out of live editing.
    if (opened->kind == "importGitHub")
      link = {{"repository", opened->source.value("repository", "")},
              {"ref", opened->source.value("ref", "")},
              {"folder", opened->source.value("folder", "")}};
    // Moved only now, because the files and the link above are still read from `opened`.
    review = std::move(opened).value();
  }
  std::string slug;
  // A given name wins over the import's slug. If slugify() leaves nothing of it, the import's slug
  // doesn't step in and the request is refused.
  if (req.name && !is_blank(*req.name)) slug = slugify(*req.name);
  else if (review) slug = review->source.value("slug", std::string());
  if (slug.empty()) return err(refusal("invalid_name", "Give the skill a name with at least one letter or digit."));
  if (!review) {
    std::string desc = req.description ? std::string(trim_unicode_space(*req.description)) : "";
    if (desc.empty()) desc = "Describe when agents should use this skill.";
    // req.name is set here: without a review the slug can only have come from it, and an empty
    // slug has been refused above. Text given by the request is used as it is; only the generated
    // text gets the name put into its front matter.
    const std::string md =
        req.text ? *req.text : with_front_matter_name(initial_skill_md(slug, desc), trim_unicode_space(*req.name));
    content = make_bundle({BundleFile{{"SKILL.md", 0, false, ""}, md}});
  }

  // Filled inside the block, so that `access` and the store are gone before the event is written
  // and the group refreshed.
  json reply;
  {
    auto access = open(req.group_id, Need::Edit);
    if (!access) return err(std::move(access).error());
    const Group& g = access->group;
    // The expected visibility is optional here, and a missing or blank one skips the check.
    // write() compares its guard's visibility every time.
    if (req.expected_visibility && !is_blank(*req.expected_visibility) && *req.expected_visibility != g.visibility)
      return err(refusal("visibility_changed", "This group's visibility changed. Look at the group again, then add the skill."));
    if (g.visibility == "public" && !req.public_consent)
      return err(refusal("public_consent_required", "This group is public: confirm that the skill becomes public with it."));
    if (review) {
      if (has_findings(review->reply.value("sensitive", json())) && !req.sensitive_consent)
        return err(refusal("sensitive_consent_required",
                               "This skill may hold secrets. Confirm that it goes to the group anyway."));
    }
    AccountStore store = skills_of(g, access->session);
    // The slug becomes the install name, which must be free in the group. share() makes the same
    // check before it copies.
    for (const auto& s : store.skills())
      if (s.install_name == slug)
        return err(refusal("name_taken", "The group already has a skill with that name."));
    auto created = store.create_skill(slug, {}, content, access->session.device_name, "Added to the group");
    if (!created) return err(std::move(created).error());
    // The skill exists by now, so a head that can't be read doesn't fail the request; the reply's
    // version falls back to 1.
    auto head = store.revision(created->id, created->head);
    if (!link.is_null()) {
      const std::string path = join_path(auth_.service()->group_root(g.id), "links.json");
      // One object keyed by skill id serves the whole group, so it is read, given one more key and
      // written back whole.
      json links = fsx::read_json(path);
      if (!links.is_object()) links = json::object();
      links[created->id] = link;
      (void)fsx::write_atomic(path, links.dump(2), 0600);
    }
    reply = {{"operationId", "op-" + stamps::random_hex(8)},
             {"groupId", g.id},
             {"skillId", created->id},
             {"installName", created->install_name},
             {"version", head ? head->seq : 1},
             {"revisionId", created->head}};
  }
  // Dropped only after the skill was created: a refusal above, such as a missing consent or a
  // taken name, returns without dropping the staged import.
  if (review) reviews_.drop(review->token);
  events_.append("groups.skill.create", {{"groupId", req.group_id}, {"skillId", reply["skillId"]}});
  refresh(req.group_id);
  return reply;
}

// Copies the head of a personal skill into the group as a new skill. With `move` it also writes a
// journal entry and lets finish_operations() take the personal side away. The group's copy is
// created before anything personal is removed, so a failure in between leaves the skill in both
// places and not in neither.
GroupResult Groups::share(const std::string& group_id, const std::string& skill_id, const std::string& install_name,
                          bool public_consent, bool sensitive_consent, bool move) {
  const std::string slug = slugify(install_name);
  if (slug.empty()) return err(refusal("invalid_name", "Give the skill a folder name with at least one letter or digit."));
  auto personal = auth_.account_store();
  if (!personal) return err(refusal("sign_in_required", "Sign in to Corvane on this computer first."));
  if (move) {
    // The group's copy is made from the account's version, and the folder here then goes: a change
    // saved here and not yet sent would be in neither. It is sent first.
    if (auto sent = sync_().send_before_move(skill_id); !sent) return err(std::move(sent).error());
  }
  json reply;
  json journal;
  {
    auto access = open(group_id, Need::Edit);
    if (!access) return err(std::move(access).error());
    const Group& g = access->group;
    if (g.visibility == "public" && !public_consent)
      return err(refusal("public_consent_required", "This group is public: confirm that the skill becomes public with it."));
    // Held while the head is looked up, loaded and copied, so other code that takes this lock
    // can't change the head in between.
    auto plock = personal->lock();
    if (!plock) return err(std::move(plock).error());
    auto cloud = personal->skill(skill_id);
    if (!cloud) return err(refusal("not_found", "That skill isn't in your account."));
    auto head = personal->revision(cloud->id, cloud->head);
    if (!head) return err(refusal("not_found", "That skill isn't in your account."));
    auto content = personal->load(*head);
    if (!content) return err(std::move(content).error());
    // There is no staged review with findings to go by, as create_skill() has, so the files are
    // scanned here. With consent given, the scan is skipped altogether.
    if (!sensitive_consent && has_findings(scan_bundle(content->files)))
      return err(refusal("sensitive_consent_required",
                         "This skill may hold secrets. Confirm that it goes to the group anyway."));
    AccountStore store = skills_of(g, access->session);
    for (const auto& s : store.skills())
      if (s.install_name == slug) return err(refusal("name_taken", "The group already has a skill with that name."));
    // Only the head's content goes over, as the first revision of the new skill; earlier personal
    // revisions are not copied. The agents set on the personal skill are kept.
    auto created = store.create_skill(slug, cloud->agents, *content, access->session.device_name,
                                      move ? "Moved in from personal skills" : "Copied in from personal skills");
    if (!created) return err(std::move(created).error());
    reply = {{"groupId", g.id}, {"skillId", created->id}, {"installName", created->install_name}, {"moved", move}};
    if (move) {
      // The rest of a move happens on this computer and in the person's own skills; written down
      // first, so that an interruption can be finished later.
      journal = {{"operationId", "op-" + stamps::random_hex(8)},
                 {"kind", "moveToGroup"},
                 {"groupId", g.id},
                 {"groupName", g.name},
                 {"groupSkillId", created->id},
                 {"skillId", skill_id},
                 {"step", "detach"},
                 {"startedAt", stamps::now_ms()}};
      (void)fsx::make_dirs(journal_dir(root_), 0700);
      (void)fsx::write_atomic(join_path(journal_dir(root_), journal["operationId"].get<std::string>() + ".json"),
                              journal.dump(2));
    }
  }
  // Runs after the block because finish_operations() takes the personal store's lock itself, and
  // `plock` has to be released first.
  if (move) {
    // This works through the whole journal in path order, so an older move that was interrupted is
    // finished here too.
    auto finished = finish_operations();
    // The group's copy already exists at this point, and the journal file of a failed move stays,
    // so a later finish_operations() goes on from the step it names.
    if (!finished) return err(std::move(finished).error());
  }
  events_.append(move ? "groups.skill.move" : "groups.skill.copy", {{"groupId", group_id}});
  refresh(group_id);
  return reply;
}

// Reads the journal back as a list. The paths are sorted because directory iteration has no fixed
// order.
json Groups::pending_operations() {
  json out = json::array();
  std::error_code ec;
  std::vector<std::string> paths;
  // With an error_code the iterator reports a missing journal folder instead of throwing, and the
  // list simply stays empty.
  for (auto it = fs::directory_iterator(journal_dir(root_), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".json") paths.push_back(it->path().string());
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    json doc = fsx::read_json(p);
    // finish_operations() reads operationId as a string without checking it again and would throw
    // on anything else, so other documents are left out here.
    if (doc.is_object() && doc.value("operationId", json()).is_string()) out.push_back(doc);
  }
  return out;
}

// Takes each journaled move through its steps: "detach", then "removeFromAccount", then the
// journal file goes. Each step may be repeated after an interruption. The first error ends the
// call and leaves that file and the ones after it for the next call.
GroupResult Groups::finish_operations() {
  json done = json::array();
  for (json op : pending_operations()) {
    const std::string path = join_path(journal_dir(root_), op["operationId"].get<std::string>() + ".json");
    if (op.value("kind", "") != "moveToGroup") {
      // Nothing this engine knows how to finish: dropped, so that it does not block for ever.
      ::unlink(path.c_str());
      // A dropped entry isn't listed among the finished ones.
      continue;
    }
    const std::string skill_id = op.value("skillId", "");
    if (op.value("step", "") == "detach") {
      // The personal copy goes to Recently Removed and the account's copy stops syncing here.
      auto r = sync_().remove_local(skill_id);
      // "not_found" counts as done: an earlier run may have removed the local copy and stopped
      // before it could write down the next step.
      if (!r && r.error().code != "not_found") return err(std::move(r).error());
      // Saved only after the removal worked. Changing it in memory as well lets the next `if`
      // match, so one call normally does both steps.
      op["step"] = "removeFromAccount";
      (void)fsx::write_atomic(path, op.dump(2));
    }
    if (op.value("step", "") == "removeFromAccount") {
      // When nobody is signed in, the entry stays at "removeFromAccount", and the next call starts
      // here without detaching again.
      auto personal = auth_.account_store();
      if (!personal) return err(refusal("sign_in_required", "Sign in to Corvane on this computer first."));
      auto lock = personal->lock();
      if (!lock) return err(std::move(lock).error());
      // The account's other computers look here when the skill is no longer listed.
      if (personal->skill(skill_id))
        if (auto noted = personal->record_move(skill_id, {{"groupId", op.value("groupId", "")},
                                                          {"groupName", op.value("groupName", "")},
                                                          {"groupSkillId", op.value("groupSkillId", "")},
                                                          {"movedAt", stamps::now_ms()}});
            !noted)
          return err(std::move(noted).error());
      // Removal comes after the note: once the skill is gone, the lookup above finds nothing, and
      // a repeated run would skip the note. As with the detach, "not_found" means that an earlier
      // run got this far.
      auto r = personal->remove_skill(skill_id);
      if (!r && r.error().code != "not_found") return err(std::move(r).error());
    }
    ::unlink(path.c_str());
    done.push_back(op["operationId"]);
  }
  return json{{"finished", done}};
}

// ----- file writes -----

std::optional<EngineError> Groups::role_change(const WriteGuard& guard) {
  // Opened for reading, because write() calls this just after the same person was refused access
  // for editing.
  auto access = open(guard.group_id, Need::Read);
  // An unchanged membership version means that the refusal has another cause; write() then passes
  // on its own error.
  if (!access || !access->member || access->member->version == guard.membership_version) return std::nullopt;
  const std::string& role = access->member->role;
  // These roles may edit, so a change to one of them doesn't explain the refusal either.
  if (role == "owner" || role == "publisher") return std::nullopt;
  return refusal("membership_changed", "Your role in " + access->group.name + " changed to " + role +
                                           ": you can read its skills but no longer edit them.");
}

// The common path of edit_file(), rename_file() and remove_file(). It opens the group for editing,
// compares the guard with the present state, loads the head and lets `change` alter that bundle in
// memory. `change` returns the summary for the new revision, or an error that ends the write
// before anything is stored. The result is then checked as a whole and committed on top of the
// head.
GroupResult Groups::write(const WriteGuard& guard, const char* method,
                          const std::function<Result<std::string, EngineError>(Bundle&)>& change) {
  json reply;
  {
    auto access = open(guard.group_id, Need::Edit);
    if (!access) {
      // A role taken away since the file was opened is said as such: the writer was allowed a moment
      // ago, and "no permission" alone reads like a fault of this computer.
      if (access.error().code == "forbidden")
        if (auto changed = role_change(guard); changed) return err(std::move(*changed));
      return err(std::move(access).error());
    }
    // What the writer saw must still hold, each checked here and refused with nothing changed.
    if (access->member->version != guard.membership_version)
      return err(refusal("membership_changed",
                             "Your membership in this group changed since you opened this file. Open it again to go on."));
    if (access->group.visibility != guard.expected_visibility)
      return err(refusal("visibility_changed",
                             "This group's visibility changed since you opened this file. Open it again to go on."));
    AccountStore store = skills_of(access->group, access->session);
    auto skill = store.skill(guard.skill_id);
    if (!skill) return err(refusal("not_found", "That skill isn't in the group any more."));
    auto head = store.revision(skill->id, skill->head);
    if (!head) return err(service_unreachable("read the group skill"));
    // Both must match, so a revision with the expected number but another id is refused as well.
    if (static_cast<std::int64_t>(head->seq) != guard.expected_version || head->id != guard.expected_revision)
      return err(stale_version());
    auto content = store.load(*head);
    if (!content) return err(std::move(content).error());
    auto summary = change(*content);
    if (!summary) return err(std::move(summary).error());
    // The callbacks change paths and bytes only, so the bundle is built anew from its files before
    // it is measured and hashed. `content` has been moved from and isn't used after this.
    Bundle next = make_bundle(std::move(content->files));
    if (auto r = within_limits(next); !r) return err(std::move(r).error());
    // Looked up by its exact spelling, unlike is_skill_md(), which ignores case.
    if (!next.find("SKILL.md")) return err(refusal("invalid_path", "A skill needs its SKILL.md."));
    // Saving the same bytes again, or renaming a file to its own path, gives the same manifest. No
    // revision is made then, and the version the writer holds stays valid.
    if (manifest_hash(next.metas()) == head->manifest) {
      reply = {{"outcome", "unchanged"}, {"head", head_json(*skill, *head)}};
    } else {
      auto rev = store.commit(skill->id, head->id, next, access->session.device_name, *summary);
      if (!rev) return err(std::move(rev).error());
      reply = {{"outcome", "saved"}, {"head", head_json(*skill, *rev)}};
    }
  }
  // Reached for an unchanged skill too, so the event alone doesn't prove that there is a new
  // revision.
  events_.append(method, {{"groupId", guard.group_id}, {"skillId", guard.skill_id}});
  refresh(guard.group_id);
  return reply;
}

// Replaces a file whole, or adds it when the skill has none at that path. Path and Base64 are
// checked before write() opens the group.
GroupResult Groups::edit_file(const WriteGuard& guard, const std::string& path, const std::string& content_base64) {
  auto names = inside(path);
  if (!names) return err(std::move(names).error());
  auto bytes = text::base64_decode(content_base64);
  if (!bytes) return err(refusal("invalid_params", "The new content isn't valid Base64."));
  const std::string clean = joined(*names);
  return write(guard, "groups.skill.editFile", [&](Bundle& b) -> Result<std::string, EngineError> {
    // Matters for a new file: "docs/a.md" can't be added while "docs" is itself a file.
    if (clashes(b, clean)) return err(refusal("invalid_path", clean + " runs into a file or folder of the same name."));
    for (auto& f : b.files)
      if (f.meta.path == clean) {
        // Moving the bytes out is fine because the callback returns right away; the push_back
        // below runs only when no file matched.
        f.bytes = std::move(*bytes);
        return "Edited " + clean;
      }
    b.files.push_back({{clean, 0, false, ""}, std::move(*bytes)});
    return "Added " + clean;
  });
}

// Renames one file and never a folder, since a bundle lists files only. Moving a file into another
// folder is a rename as well.
GroupResult Groups::rename_file(const WriteGuard& guard, const std::string& path, const std::string& new_path) {
  auto from = inside(path);
  if (!from) return err(std::move(from).error());
  auto to = inside(new_path);
  if (!to) return err(std::move(to).error());
  // Both ends are checked: renaming it away would leave the skill without its SKILL.md, and
  // renaming onto it could bring in a second one that differs only in case.
  if (is_skill_md(*from) || is_skill_md(*to))
    return err(refusal("invalid_path", "SKILL.md can't be renamed, and no file can take its name."));
  const std::string a = joined(*from), b_path = joined(*to);
  return write(guard, "groups.skill.renameFile", [&](Bundle& b) -> Result<std::string, EngineError> {
    auto it = std::find_if(b.files.begin(), b.files.end(), [&](const BundleFile& f) { return f.meta.path == a; });
    if (it == b.files.end()) return err(refusal("not_found", a + " isn't in this skill."));
    // Has to come before the lookup below, which would find the file itself and answer
    // "name_taken".
    if (a == b_path) return std::string("Renamed " + a);
    if (b.find(b_path)) return err(refusal("name_taken", "A file with that name is already in this skill."));
    // Renamed before the clash check, so that the old path no longer counts: going from "docs" to
    // "docs/a.md" would otherwise clash with the file being moved. If the check fails, write()
    // drops this changed copy.
    it->meta.path = b_path;
    if (clashes(b, b_path)) return err(refusal("invalid_path", "That path runs into a file or folder of the same name."));
    return "Renamed " + a + " to " + b_path;
  });
}

GroupResult Groups::remove_file(const WriteGuard& guard, const std::string& path) {
  auto names = inside(path);
  if (!names) return err(std::move(names).error());
  if (is_skill_md(*names)) return err(refusal("invalid_path", "SKILL.md can't be deleted from a skill."));
  const std::string clean = joined(*names);
  return write(guard, "groups.skill.removeFile", [&](Bundle& b) -> Result<std::string, EngineError> {
    auto it = std::find_if(b.files.begin(), b.files.end(), [&](const BundleFile& f) { return f.meta.path == clean; });
    // The path must be a file's full path; a folder such as "docs" isn't found, even when files
    // lie under it.
    if (it == b.files.end()) return err(refusal("not_found", clean + " isn't in this skill."));
    b.files.erase(it);
    return "Removed " + clean;
  });
}

// ----- live editing -----

GroupResult Groups::live_ticket(const std::string& group_id, const std::string& skill_id, const std::string& file) {
  // Anyone who may read the group gets an answer. When the file can't be edited live, the ticket
  // says live = false with a reason instead of failing, so the caller still learns the role,
  // version and visibility. Only a live ticket gets a secret and a room address.
  auto names = inside(file);
  if (!names) return err(std::move(names).error());
  const std::string clean = joined(*names);
  json ticket;
  std::string secret;
  {
    auto access = open(group_id, Need::Read);
    if (!access) return err(std::move(access).error());
    const Group& g = access->group;
    const AuthSession& s = access->session;
    AccountStore store(auth_.service()->group_root(g.id));
    auto skill = store.skill(skill_id);
    if (!skill) return err(refusal("not_found", "That skill isn't in the group any more."));
    auto head = store.revision(skill->id, skill->head);
    if (!head) return err(service_unreachable("read the group skill"));
    // Role and session must both allow it: a publisher whose session has "groups:publish" but
    // neither "skills:write" nor "skills:edit" is read-only here.
    const bool can_edit = access->member && (access->member->role == "owner" || access->member->role == "publisher") &&
                          s.has("groups:publish") && (s.has("skills:write") || s.has("skills:edit"));
    std::string reason;
    // Stays true when the head has no such file, so a file that doesn't exist yet can still be
    // opened live.
    bool text = true;
    for (const auto& f : head->files)
      if (f.path == clean) {
        auto bytes = store.blob(f.sha256);
        // A blob that can't be read counts as binary. Zero bytes need a test of their own because
        // they are valid UTF-8.
        text = bytes && text::valid_utf8(*bytes) && bytes->find('\0') == std::string::npos;
      }
    json links = fsx::read_json(join_path(auth_.service()->group_root(g.id), "links.json"));
    const bool linked = links.is_object() && links.contains(skill->id);
    // The first reason that applies is the one given, so a reader who opens a binary file is told
    // "read_only". Getting past this test also means that access->member is set, which the stored
    // ticket relies on.
    if (!can_edit) reason = "read_only";
    else if (!text) reason = "binary";
    else if (linked) reason = "repository";
    else if (!live::is_room_file(clean)) reason = "path";  // the room could not name people by it
    else if (!live::runtime(settings_)) reason = "unavailable";
    const bool is_live = reason.empty();
    // membershipVersion, visibility, version and revisionId are the values that write() compares
    // with its guard. membershipVersion is null for those who can't edit.
    ticket = {{"canEdit", can_edit},
              {"live", is_live},
              {"accountId", s.account_id},
              {"personName", s.display_name},
              {"role", access->member ? json(access->member->role) : json(nullptr)},
              {"membershipVersion", can_edit ? json(access->member->version) : json(nullptr)},
              {"visibility", g.visibility},
              {"version", head->seq},
              {"revisionId", head->id},
              {"installName", skill->install_name},
              {"displayName", skill->display_name}};
    if (!is_live) {
      ticket["reason"] = reason;
      return ticket;
    }
    // The room takes the ticket once and only for a short while; the service keeps its digest.
    secret = stamps::random_hex(32);
    const std::int64_t now = stamps::now_ms();
    const std::int64_t lifetime = settings_.live_ticket_lifetime.count();
    auto tickets = auth_.service()->tickets();
    // Expired tickets are cleared whenever a new one is issued. One whose time is exactly now
    // counts as expired.
    tickets.erase(std::remove_if(tickets.begin(), tickets.end(), [&](const LiveTicket& t) { return t.expires_at <= now; }),
                  tickets.end());
    // The ticket is bound to one group, skill, file, account and membership version; the secret
    // itself appears only in wsPath.
    tickets.push_back({text::sha256_hex(secret), g.id, skill->id, clean, s.account_id, access->member->version,
                       now + lifetime});
    if (auto r = auth_.service()->save_tickets(tickets); !r) return err(std::move(r).error());
    // The stored time is in milliseconds and this one in whole seconds, rounded down: 90500
    // becomes 90.
    ticket["expiresAt"] = (now + lifetime) / 1000;
  }
  // The room server every engine of this service meets in; the first ticket starts it.
  auto room = live::room_address(auth_.service()->root());
  // Without a room the answer turns into a plain ticket that isn't live. The digest saved above
  // stays until a later call finds it expired.
  if (!room) {
    ticket["live"] = false;
    ticket["reason"] = "unavailable";
    return ticket;
  }
  // The path is encoded because it may hold slashes, spaces or "&"; the secret is hex and needs no
  // encoding.
  ticket["wsPath"] = *room + "/live/v1/groups/" + group_id + "/skills/" + skill_id + "/room?file=" + url_encode(clean) +
                     "&ticket=" + secret;
  return ticket;
}

// Tells where a file stands in the group's head without loading its content: size and digest come
// from the revision's own file list.
GroupResult Groups::live_refresh(const std::string& group_id, const std::string& skill_id, const std::string& file) {
  auto names = inside(file);
  if (!names) return err(std::move(names).error());
  const std::string clean = joined(*names);
  auto access = open(group_id, Need::Read);
  if (!access) return err(std::move(access).error());
  AccountStore store(auth_.service()->group_root(group_id));
  auto skill = store.skill(skill_id);
  if (!skill) return err(refusal("not_found", "That skill isn't in the group any more."));
  auto head = store.revision(skill->id, skill->head);
  if (!head) return err(service_unreachable("read the group skill"));
  for (const auto& f : head->files)
    if (f.path == clean)
      return json{{"file",
                   {{"path", clean}, {"version", head->seq}, {"revisionId", head->id}, {"size", f.size}, {"sha256", f.sha256},
                    {"gone", false}}}};
  // A file that the head doesn't hold is a normal answer with a null "file", not an error.
  return json{{"file", nullptr}};
}

}  // namespace corvane::engine
