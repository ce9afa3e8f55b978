// A synced skill's versions in the account: listing, reading, comparing, restoring, deleting.
#include <ctime>

#include "core/file_reply.hpp"
#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "sync/sync.hpp"

namespace corvane::engine {

namespace {


EngineError no_version() { return refusal("not_found", "That version is no longer in your account."); }

// Formats milliseconds since 1970 as UTC text down to the minute, for the summary that restore()
// writes. For example, 90,061,000 ms is 90,061 s, which is a day, an hour, a minute and a second,
// and reads "1970-01-02 01:01 UTC"; the odd second is dropped.
std::string day_text(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

}  // namespace

// The account's skill is looked up first because its head decides which version is marked current.
// Sizes are summed from each version's file list, so no content is loaded: files of 1200 and 300
// bytes give fileCount 2 and bytes 1500.
SyncResult Sync::history(const std::string& skill_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  json revisions = json::array();
  for (const auto& r : (*s)->store.history(skill_id)) {
    std::uint64_t bytes = 0;
    for (const auto& f : r.files) bytes += f.size;
    revisions.push_back({{"revisionId", r.id},
                         {"createdAt", r.created_at},
                         {"deviceName", r.device},
                         {"summary", r.summary},
                         {"current", r.id == cloud->head},
                         {"fileCount", r.files.size()},
                         {"bytes", bytes}});
  }
  return json{{"skillId", skill_id}, {"revisions", std::move(revisions)}};
}

// Without a path the reply lists the version's files; with one it carries that single file's
// content. The skill is checked before the version so that the two kinds of "not found" get their
// own messages.
SyncResult Sync::read_revision(const std::string& skill_id, const std::string& revision_id,
                               const std::optional<std::string>& path) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  if (!(*s)->store.skill(skill_id)) return err(refusal("not_found", "That skill isn't in your account."));
  auto rev = (*s)->store.revision(skill_id, revision_id);
  if (!rev) return err(no_version());
  if (!path) {
    json files = json::array();
    for (const auto& f : rev->files) files.push_back({{"path", f.path}, {"size", f.size}});
    return json{{"skillId", skill_id}, {"revisionId", revision_id}, {"files", std::move(files)}};
  }
  // The path has to equal an entry of the version's file list exactly. The content is then fetched
  // by the hash recorded in that entry, not by the path.
  for (const auto& f : rev->files) {
    if (f.path != *path) continue;
    auto bytes = (*s)->store.blob(f.sha256);
    if (!bytes) return err(std::move(bytes).error());
    return file_read_reply(f.path, *bytes, f.size, f.executable, f.sha256);
  }
  return err(refusal("not_found", *path + " isn't part of that version."));
}

SyncResult Sync::compare(const std::string& skill_id, const std::optional<std::string>& from,
                         const std::optional<std::string>& to) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  // A side is a version of the account or "local", this computer's copy. Left out: the account's
  // current version against this computer's copy (or against itself where there is none).
  auto link = (*s)->st.links.find(skill_id);
  // A link only says that a copy is expected here; reading it can still fail, and side() passes
  // that error on.
  const bool here = link != (*s)->st.links.end();
  const std::string a = from.value_or(cloud->head);
  const std::string b = to.value_or(here ? "local" : cloud->head);
  // Turns either kind of side into a list of file records, which is what compare_manifests needs.
  // "local" is tested first, so it is never looked up as a version id.
  auto side = [&](const std::string& which) -> Result<std::vector<FileMeta>, EngineError> {
    if (which == "local") {
      if (!here) return err(refusal("not_found", "This skill isn't on this computer."));
      auto content = (*s)->library.contents(link->second.local_id);
      if (!content) return err(std::move(content).error());
      return content->metas();
    }
    auto rev = (*s)->store.revision(skill_id, which);
    if (!rev) return err(no_version());
    return rev->files;
  };
  auto left = side(a);
  if (!left) return err(std::move(left).error());
  auto right = side(b);
  if (!right) return err(std::move(right).error());
  return json{{"skillId", skill_id}, {"from", a}, {"to", b}, {"changes", compare_manifests(*left, *right)}};
}

// Restoring adds a new version holding the old one's files on top of the current head, instead of
// moving the head back. Other computers can then receive it like any other change.
SyncResult Sync::restore(const std::string& skill_id, const std::string& revision_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  auto rev = (*s)->store.revision(skill_id, revision_id);
  if (!rev) return err(no_version());
  // The version asked for is already current, so nothing is committed and the reply says restored:
  // false.
  if (rev->id == cloud->head) return json{{"skillId", skill_id}, {"revisionId", cloud->head}, {"restored", false}};
  auto content = (*s)->store.load(*rev);
  if (!content) return err(std::move(content).error());
  auto head = (*s)->store.commit(skill_id, cloud->head, *content, (*s)->device,
                                 "Restored the version of " + day_text(rev->created_at));
  if (!head) return err(std::move(head).error());
  // This computer's copy follows at once when it has nothing of its own to send; otherwise the
  // next pass finds both sides changed and asks the user.
  bool local_updated = false;
  // A link with an open conflict is left alone, since replacing the local copy now would settle
  // the conflict without the user's choice.
  if (auto link = (*s)->st.links.find(skill_id); link != (*s)->st.links.end() && !link->second.conflict) {
    auto local = (*s)->library.contents(link->second.local_id);
    // Equal hashes mean the local files are still those of the base, so replacing them loses no
    // unsent edit.
    if (local && manifest_hash(local->metas()) == link->second.base_manifest) {
      // The record in `cloud` was read before the commit and still names the old head, so the
      // skill is read again. A failure here doesn't fail the restore, which the account already
      // holds; it only leaves localUpdated false.
      auto updated = (*s)->store.skill(skill_id);
      if (updated && take_account_version(**s, *updated, link->second, *head)) local_updated = true;
    }
  }
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  changed("sync.restore", skill_id);
  return json{{"skillId", skill_id}, {"revisionId", head->id}, {"restoredFrom", revision_id}, {"restored", true},
              {"localUpdated", local_updated}};
}

// The link state isn't touched, so there is nothing to save here. Whether a given version may be
// deleted is up to the store, and its refusal is returned as it is.
SyncResult Sync::remove_revision(const std::string& skill_id, const std::string& revision_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  if (!(*s)->store.skill(skill_id)) return err(refusal("not_found", "That skill isn't in your account."));
  if (auto r = (*s)->store.remove_revision(skill_id, revision_id); !r) return err(std::move(r).error());
  changed("sync.revision.remove", skill_id);
  return json{{"skillId", skill_id}, {"revisionId", revision_id}, {"removed", true}};
}

}  // namespace corvane::engine
