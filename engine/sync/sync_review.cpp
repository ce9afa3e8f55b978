// Conflicts and the two staged changes of sync: sending a local skill to the account for the first
// time, and settling a conflict.
#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "library/skillmd.hpp"
#include "sync/sync.hpp"
#include "text/encoding.hpp"

namespace corvane::engine {

namespace {

// The reply when the conflict named by the caller is no longer the one on the link, shared by
// use_synced_version() and apply_conflict().
EngineError settled() {
  return review_stale("That conflict was already settled.");
}

}  // namespace

// A link holds at most one conflict, so the list has one entry or none. A skill that is in the
// account but not linked here gives an empty list, not an error.
SyncResult Sync::conflicts(const std::string& skill_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  if (!(*s)->store.skill(skill_id)) return err(EngineError{"not_found", "That skill isn't in your account.", false});
  json list = json::array();
  if (auto link = (*s)->st.links.find(skill_id); link != (*s)->st.links.end() && link->second.conflict) {
    const SyncConflict& c = *link->second.conflict;
    list.push_back({{"conflictId", c.id}, {"createdAt", c.created_at}, {"deviceName", c.device}, {"summary", c.summary}});
  }
  return json{{"skillId", skill_id}, {"conflicts", std::move(list)}};
}

// Replaces this computer's copy with the account's current version, whether or not a conflict is
// open. Local edits aren't compared with the base first, so any that were never sent are given up.
SyncResult Sync::use_synced_version(const std::string& skill_id, const std::optional<std::string>& conflict_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  auto link = (*s)->st.links.find(skill_id);
  if (link == (*s)->st.links.end())
    return err(EngineError{"not_found", cloud->display_name + " isn't on this computer.", false});
  // A caller that names a conflict must name the one still open; otherwise the user would be
  // answering a question that has since changed. Without an id this check is skipped.
  if (conflict_id && (!link->second.conflict || link->second.conflict->id != *conflict_id)) return err(settled());
  auto head = (*s)->store.revision(skill_id, cloud->head);
  if (!head) return err(EngineError{"not_found", "That version is no longer in your account.", false});
  // Noted before take_account_version(), which gets the link by reference and may change it; the
  // outcome in the reply depends on how things stood before.
  const bool had_conflict = link->second.conflict.has_value();
  if (auto r = take_account_version(**s, *cloud, link->second, *head); !r) return err(std::move(r).error());
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  changed("sync.useSyncedVersion", skill_id);
  return json{{"skillId", skill_id},
              {"outcome", had_conflict ? "resolved" : "updated"},
              {"message", "Now using the synced version of " + cloud->display_name + "."}};
}

// First half of sending a skill to the account: it checks the skill and stages its files for the
// user to look at, and creates nothing in the account. apply_enroll() does that later, from the
// staged review.
SyncResult Sync::review_enroll(const std::string& local_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto skill = (*s)->library.describe(local_id);
  if (!skill) return err(EngineError{"not_found", "There is no skill with the id " + local_id + " in your library.", false});
  // Links are keyed by the account's skill id, so finding one by library id means going through
  // them all.
  for (const auto& [id, l] : (*s)->st.links)
    if (l.local_id == local_id)
      return err(EngineError{"already_synced", skill->name + " already syncs with your account.", false});
  auto content = (*s)->library.contents(local_id);
  if (!content) return err(std::move(content).error());
  if (!content->find("SKILL.md"))
    return err(EngineError{"invalid_bundle", skill->name + " has no SKILL.md, so it can't be synced.", false});
  const auto metas = content->metas();
  std::string description;
  // The file's bytes needn't be valid UTF-8, so malformed ones are replaced before the front
  // matter is parsed. A missing description becomes an empty one.
  if (const BundleFile* md = content->find("SKILL.md"))
    description = parse_front_matter(text::utf8_sanitize(md->bytes)).description.value_or("");
  json fields = {{"localId", local_id}, {"name", skill->name}, {"slug", skill->folder}, {"description", description}};
  // The source is what apply_enroll() reads back: the manifest hash shows whether the skill
  // changed in between, and the folder and agents go into the new account skill.
  json source = {{"localId", local_id}, {"manifest", manifest_hash(metas)}, {"folder", skill->folder},
                 {"agents", skill->agents}};
  return reviews_.stage("enroll", std::move(fields), std::move(source), *content);
}

// The session lock isn't held between the review and this call, so everything the review relied on
// is checked again before the account is written to.
SyncResult Sync::apply_enroll(const StagedReview& review, const Bundle& files) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  const std::string local_id = review.source.value("localId", "");
  auto content = (*s)->library.contents(local_id);
  if (!content) return err(review_stale("That skill was removed from this computer."));
  if (manifest_hash(content->metas()) != review.source.value("manifest", ""))
    return err(review_stale("That skill changed after you looked at it."));
  // The skill may have been linked since the review; a second account skill for the same folder
  // would give it two links.
  for (const auto& [id, l] : (*s)->st.links)
    if (l.local_id == local_id) return err(review_stale("That skill already syncs with your account."));
  std::vector<std::string> agents;
  for (const auto& a : review.source.value("agents", json::array()))
    if (a.is_string()) agents.push_back(a);
  auto cloud = (*s)->store.create_skill(review.source.value("folder", "skill"), agents, files, (*s)->device, "Started syncing");
  if (!cloud) return err(std::move(cloud).error());
  // The new link takes the first version as its base, so the next pass compares both sides with
  // what was just sent. Without a link, the account's skill would look like one this computer has
  // no copy of.
  auto head = (*s)->store.revision(cloud->id, cloud->head);
  (*s)->st.links[cloud->id] = SyncLink{local_id, cloud->head, head ? head->manifest : "", std::nullopt};
  (*s)->st.excluded.erase(cloud->id);
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  changed("sync.updated", cloud->id);
  return json{{"skillId", cloud->id}, {"localId", local_id}, {"revisionId", cloud->head}, {"queued", false}};
}

// Stages the account's current files together with a list of differences from the local copy.
// Nothing is settled until apply_conflict() runs with the user's choice.
SyncResult Sync::review_conflict(const std::string& skill_id, const std::string& conflict_id) {
  auto s = begin();
  if (!s) return err(std::move(s).error());
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  auto link = (*s)->st.links.find(skill_id);
  if (link == (*s)->st.links.end() || !link->second.conflict || link->second.conflict->id != conflict_id)
    return err(EngineError{"not_found", "That conflict was already settled.", false});
  // The account may have moved on since the conflict was found: the choice is between what is
  // there now and this computer's copy.
  auto head = (*s)->store.revision(skill_id, cloud->head);
  if (!head) return err(EngineError{"not_found", "That version is no longer in your account.", false});
  auto account = (*s)->store.load(*head);
  if (!account) return err(std::move(account).error());
  auto local = (*s)->library.contents(link->second.local_id);
  if (!local) return err(EngineError{"not_found", cloud->display_name + " isn't on this computer.", false});
  const auto local_files = local->metas();
  json changes = json::array();
  // The local copy is the "from" side and the account the "to" side, so the sizes are renamed to
  // match. A file of 900 bytes here and 1200 in the account gives candidateSize 900 and
  // accountSize 1200.
  for (const auto& c : compare_manifests(local_files, head->files))
    changes.push_back({{"path", c["path"]}, {"change", c["change"]}, {"accountSize", c["toSize"]},
                       {"candidateSize", c["fromSize"]}});
  json fields = {{"skillId", skill_id},
                 {"conflictId", conflict_id},
                 {"displayName", cloud->display_name},
                 {"canUseAccount", true},
                 {"candidateIsLocal", true},
                 {"link", nullptr},
                 {"changes", std::move(changes)},
                 {"accountRevision", head->id},
                 {"accountDeviceName", head->device}};
  // These values pin down what the user saw: apply_conflict() refuses if the conflict, the
  // account's head or the local files differ from them.
  json source = {{"skillId", skill_id}, {"conflictId", conflict_id}, {"accountRevision", head->id},
                 {"localManifest", manifest_hash(local_files)}};
  return reviews_.stage("conflict", std::move(fields), std::move(source), *account);
}

// Settles a conflict by keeping one side whole; files aren't merged. The choice is checked before
// begin(), so a bad one is refused without taking the session's locks.
SyncResult Sync::apply_conflict(const StagedReview& review, const Bundle& files, const std::optional<std::string>& choice) {
  if (!choice || (*choice != "account" && *choice != "candidate"))
    return err(EngineError{"invalid_params", "Choose which version to keep: account or candidate.", false});
  auto s = begin();
  if (!s) return err(std::move(s).error());
  const std::string skill_id = review.source.value("skillId", "");
  auto cloud = cloud_skill(**s, skill_id);
  if (!cloud) return err(std::move(cloud).error());
  auto link = (*s)->st.links.find(skill_id);
  if (link == (*s)->st.links.end() || !link->second.conflict ||
      link->second.conflict->id != review.source.value("conflictId", ""))
    return err(settled());
  if (cloud->head != review.source.value("accountRevision", ""))
    return err(review_stale("The account's version changed after you looked at it."));
  // Both choices need this check: "account" overwrites the local files and "candidate" sends them,
  // so neither may act on edits the user hasn't seen. A copy that can't be read counts as changed.
  auto local = (*s)->library.contents(link->second.local_id);
  if (!local || manifest_hash(local->metas()) != review.source.value("localManifest", ""))
    return err(review_stale("This computer's copy changed after you looked at it."));

  std::string revision_id;
  if (*choice == "account") {
    // The staged files are the account's version as the user saw it.
    if (auto r = (*s)->library.replace_contents(link->second.local_id, files.files); !r) return err(std::move(r).error());
    // The base moves only after the files were replaced. If that fails, the early return leaves
    // the link and its conflict as they were.
    link->second.base = cloud->head;
    link->second.base_manifest = manifest_hash(files.metas());
    revision_id = cloud->head;
  } else {
    // The local files are committed on top of the account's head, not on the old base, so the kept
    // version follows the one it was chosen over. The link then agrees with the new version.
    auto rev = (*s)->store.commit(skill_id, cloud->head, *local, (*s)->device, "Kept the version from " + (*s)->device);
    if (!rev) return err(std::move(rev).error());
    link->second.base = rev->id;
    link->second.base_manifest = rev->manifest;
    revision_id = rev->id;
  }
  // Reached only when the chosen side is in place, so a failure above keeps the conflict open in
  // the saved state and the user can choose again.
  link->second.conflict.reset();
  if (auto r = save_state((*s)->st); !r) return err(std::move(r).error());
  changed("sync.updated", skill_id);
  return json{{"skillId", skill_id}, {"resolved", true}, {"choice", *choice}, {"revisionId", revision_id}};
}

}  // namespace corvane::engine
