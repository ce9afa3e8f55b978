// The versions of a group skill: listing, reading, comparing, restoring and deleting them.
#include <ctime>

#include "core/events.hpp"
#include "core/file_reply.hpp"
#include "fs/fsutil.hpp"
#include "groups/groups.hpp"

namespace corvane::engine {

namespace {

// Both refusals carry the code not_found, so a caller can tell a missing skill from a missing
// version only by the text.
EngineError no_skill() { return refusal("not_found", "That skill isn't in the group any more."); }
EngineError no_version() { return refusal("not_found", "That version isn't in the group skill's history."); }

// Takes milliseconds since the Unix epoch. The division drops the milliseconds and the format
// drops the seconds: 90061000 becomes 90061 and prints as 1970-01-02 01:01 UTC.
std::string day_of(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

}  // namespace

// Needs read access, which is checked before the group's store is opened. The skill is looked up
// first, both to refuse an unknown id and because its head decides which entry is marked current.
GroupResult Groups::history(const std::string& group_id, const std::string& skill_id) {
  auto access = open(group_id, Need::Read);
  if (!access) return err(std::move(access).error());
  AccountStore store(auth_.service()->group_root(group_id));
  auto skill = store.skill(skill_id);
  if (!skill) return err(no_skill());
  json revisions = json::array();
  // An entry without an editor name gets null rather than an object with an empty name.
  for (const auto& r : store.history(skill_id))
    revisions.push_back({{"revisionId", r.id},
                         {"createdAt", r.created_at},
                         {"version", r.seq},
                         {"current", r.id == skill->head},
                         {"editor", r.editor_name.empty() ? json(nullptr) : json{{"displayName", r.editor_name}}},
                         {"deviceName", r.device},
                         {"summary", r.summary},
                         {"fileCount", r.files.size()}});
  return json{{"groupId", group_id}, {"skillId", skill_id}, {"revisions", std::move(revisions)}};
}

// Serves two requests: without a path it lists the version's files, with one it returns that
// file's content.
GroupResult Groups::read_revision(const std::string& group_id, const std::string& skill_id, const std::string& revision_id,
                                  const std::optional<std::string>& path) {
  auto access = open(group_id, Need::Read);
  if (!access) return err(std::move(access).error());
  AccountStore store(auth_.service()->group_root(group_id));
  if (!store.skill(skill_id)) return err(no_skill());
  auto rev = store.revision(skill_id, revision_id);
  if (!rev) return err(no_version());
  // The listing comes from the version's own records, so no blob is read for it.
  if (!path) {
    json files = json::array();
    for (const auto& f : rev->files) files.push_back({{"path", f.path}, {"size", f.size}, {"executable", f.executable}});
    return json{{"revisionId", rev->id}, {"files", std::move(files)}};
  }
  // The path is only compared with the recorded ones and never used to open anything; the content
  // is found by its hash. A different spelling of the same path therefore doesn't match.
  for (const auto& f : rev->files) {
    if (f.path != *path) continue;
    auto bytes = store.blob(f.sha256);
    if (!bytes) return err(std::move(bytes).error());
    json reply = file_read_reply(f.path, *bytes, f.size, f.executable, f.sha256);
    reply["revision"] = rev->id;
    return reply;
  }
  return err(refusal("not_found", *path + " isn't in that version."));
}

// The left side is a stored version. The right side is the head when to is absent, the copy on
// this computer when it is "local", and otherwise the version with that id.
GroupResult Groups::compare(const std::string& group_id, const std::string& skill_id, const std::string& from,
                            const std::optional<std::string>& to) {
  std::vector<FileMeta> from_files, to_files;
  std::string to_name;
  {
    auto access = open(group_id, Need::Read);
    if (!access) return err(std::move(access).error());
    AccountStore store(auth_.service()->group_root(group_id));
    auto skill = store.skill(skill_id);
    if (!skill) return err(no_skill());
    auto a = store.revision(skill_id, from);
    if (!a) return err(no_version());
    from_files = a->files;
    if (!to || *to != "local") {
      auto b = store.revision(skill_id, to.value_or(skill->head));
      if (!b) return err(no_version());
      to_files = b->files;
      to_name = b->id;
    }
  }
  if (to && *to == "local") {
    // The copy on this computer.
    std::string folder;
    {
      // access and the store end with the block above, before mu_ is taken. A pass takes mu_ first
      // and the service's lock second, so keep the two apart here.
      std::lock_guard lock(mu_);
      const LocalState st = load();
      auto g = st.groups.find(group_id);
      // copy_path builds a path from whatever ids it gets, so the local state has to confirm that
      // the skill is here.
      if (g == st.groups.end() || !g->second.skills.count(skill_id))
        return err(refusal("not_found", "That group skill isn't on this computer."));
      folder = copy_path(group_id, skill_id);
    }
    auto local = read_bundle_at(folder);
    if (!local) return err(std::move(local).error());
    to_files = local->metas();
    to_name = "local";
  }
  // from is echoed as given, while to is the resolved id: a caller who left it out learns which
  // head was compared.
  return json{{"from", from}, {"to", to_name}, {"changes", compare_manifests(from_files, to_files)}};
}

// Goes forward rather than back: with versions 1 to 5, restoring 2 commits its content on top of
// 5, and nothing here removes 3 to 5.
GroupResult Groups::restore(const std::string& group_id, const std::string& skill_id, const std::string& revision_id,
                            const std::optional<std::string>& expected_revision,
                            const std::optional<std::string>& expected_visibility) {
  json reply;
  {
    auto access = open(group_id, Need::Edit);
    if (!access) return err(std::move(access).error());
    // Both expectations are optional, and one left out isn't checked. They stop a person from
    // restoring on the strength of a page that is out of date.
    if (expected_visibility && *expected_visibility != access->group.visibility)
      return err(refusal("visibility_changed", "This group's visibility changed. Look at the group again, then restore."));
    AccountStore store = skills_of(access->group, access->session);
    auto skill = store.skill(skill_id);
    if (!skill) return err(no_skill());
    if (expected_revision && *expected_revision != skill->head)
      return err(refusal("version_conflict",
                             "This group skill has a newer version than the one you saw. Refresh to get it, then try again."));
    auto rev = store.revision(skill_id, revision_id);
    if (!rev) return err(no_version());
    auto content = store.load(*rev);
    if (!content) return err(std::move(content).error());
    // Content is compared, not ids: an older version whose manifest equals the head's gives
    // "unchanged" and adds no version. If the head's record can't be read, the commit goes ahead.
    auto head = store.revision(skill_id, skill->head);
    if (head && head->manifest == rev->manifest) {
      reply = {{"outcome", "unchanged"}, {"restoredFrom", revision_id}, {"currentRevisionId", head->id}, {"version", head->seq}};
    } else {
      auto made = store.commit(skill_id, skill->head, *content, access->session.device_name,
                               "Restored the version of " + day_of(rev->created_at));
      if (!made) return err(std::move(made).error());
      reply = {{"outcome", "restored"}, {"restoredFrom", revision_id}, {"currentRevisionId", made->id}, {"version", made->seq}};
    }
  }
  // Reached for "unchanged" as well as "restored"; every refusal has returned by now.
  events_.append("groups.skill.restore", {{"groupId", group_id}, {"skillId", skill_id}});
  // Brings this computer's copy up to the new head. It comes after the block because the pass
  // takes mu_ and the service's lock itself.
  refresh(group_id);
  return reply;
}

// Needs edit access. The two lookups come first so that a missing skill and a missing version each
// get their own message; a refusal by the store itself is passed on as it is.
GroupResult Groups::remove_revision(const std::string& group_id, const std::string& skill_id,
                                    const std::string& revision_id) {
  {
    auto access = open(group_id, Need::Edit);
    if (!access) return err(std::move(access).error());
    AccountStore store(auth_.service()->group_root(group_id));
    if (!store.skill(skill_id)) return err(no_skill());
    if (!store.revision(skill_id, revision_id)) return err(no_version());
    if (auto r = store.remove_revision(skill_id, revision_id); !r) return err(std::move(r).error());
  }
  events_.append("groups.skill.revision.remove", {{"groupId", group_id}, {"skillId", skill_id}});
  return json{{"groupId", group_id}, {"skillId", skill_id}, {"revisionId", revision_id}, {"removed", true}};
}

}  // namespace corvane::engine
