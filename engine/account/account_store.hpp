// The account's copy of the user's synced skills, kept in a folder that stands in for the service.
// Every profile whose engine names the same folder (CORVANE_ACCOUNT_STORE) syncs against the same
// account, the way several computers sync against one account; the folder may be shared by
// profiles on one computer.
//
// Layout, with STORE the folder:
//   STORE/account.json                          {accountId, displayName}
//   STORE/lock                                  flock-ed around every use (across processes)
//   STORE/skills/<skillId>/skill.json           {skillId, installName, displayName, head, createdAt,
//                                               agents, nextSeq}
//   STORE/skills/<skillId>/revisions/<id>.json  one version: {revisionId, parent, seq, createdAt,
//                                               deviceName, summary, manifest, files}
//   STORE/blobs/<first two hex>/<sha256>        file contents by digest, shared by all versions
//   STORE/generation                            a token written anew with every change of the skills
//   STORE/moved/<skillId>.json                  where a skill moved to when it left for a group:
//                                               {groupId, groupSkillId, groupName, movedAt}
//
// Nothing here locks by itself: callers hold lock() for the whole of what they do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/bundle.hpp"
#include "core/methods.hpp"
#include "wire/fd.hpp"

namespace corvane::engine {

// One version of a skill in the account.
struct Revision {
  std::string id;
  std::string parent;  // empty for the first version
  std::uint64_t seq = 0;
  std::int64_t created_at = 0;  // milliseconds since the epoch
  std::string device;
  std::string summary;
  std::string manifest;  // manifest_hash of `files`
  std::vector<FileMeta> files;
  // Who saved it, where several people write (groups); empty otherwise.
  std::string editor_id;
  std::string editor_name;
};

// A skill of the account.
struct CloudSkill {
  std::string id;
  std::string install_name;  // the folder name computers install it under
  std::string display_name;
  std::string head;  // the current version
  std::int64_t created_at = 0;
  std::vector<std::string> agents;  // the agents it was on for where it was first synced
};

class AccountStore {
 public:
  explicit AccountStore(std::string root);

  const std::string& root() const { return root_; }

  // The store's lock, held until the returned descriptor closes.
  Result<UniqueFd, EngineError> lock();

  // {accountId, displayName, status}; made on first use.
  json account();

  std::vector<CloudSkill> skills();
  std::optional<CloudSkill> skill(const std::string& id);

  // A new skill whose first version is `content`.
  Result<CloudSkill, EngineError> create_skill(const std::string& install_name, const std::vector<std::string>& agents,
                                               const Bundle& content, const std::string& device,
                                               const std::string& summary);
  // A new version on top of `expected_head`; refused (`busy`) when the head moved meanwhile.
  Result<Revision, EngineError> commit(const std::string& skill_id, const std::string& expected_head,
                                       const Bundle& content, const std::string& device, const std::string& summary);

  // Newest first: the first entry is the current version.
  std::vector<Revision> history(const std::string& skill_id);
  std::optional<Revision> revision(const std::string& skill_id, const std::string& revision_id);
  // The files of a version, each checked against its digest.
  Result<Bundle, EngineError> load(const Revision& revision);
  Result<std::string, EngineError> blob(const std::string& sha256);
  // Removes a version for good (never the current one) and the contents no version needs any more.
  Result<void, EngineError> remove_revision(const std::string& skill_id, const std::string& revision_id);

  // Moves a skill out of the store (kept aside under removed/, no longer listed).
  Result<void, EngineError> remove_skill(const std::string& skill_id);
  // Notes that a skill left for a group, so that the account's other computers learn where it went
  // rather than finding it simply gone; written before the skill is removed.
  Result<void, EngineError> record_move(const std::string& skill_id, const json& destination);
  // Where a skill that is no longer listed moved to, or null.
  json moved_to(const std::string& skill_id) const;
  // The person the versions written from now on are recorded as saved by.
  void set_editor(std::string account_id, std::string display_name) {
    editor_id_ = std::move(account_id);
    editor_name_ = std::move(display_name);
  }

  // The current generation token, read without the lock: it differs from one read earlier once a
  // skill, a version or the list of skills changed since (empty before the first change).
  std::string generation() const;

  static bool is_skill_id(std::string_view id);
  static bool is_revision_id(std::string_view id);

 private:
  std::string skill_dir(const std::string& id) const;
  std::string blob_path(const std::string& sha256) const;
  Result<void, EngineError> put_blobs(const Bundle& content);
  Result<void, EngineError> save_skill(const CloudSkill& skill, std::uint64_t next_seq);
  std::uint64_t next_seq(const std::string& skill_id);
  Result<Revision, EngineError> write_revision(const std::string& skill_id, const std::string& parent,
                                               const Bundle& content, const std::string& device,
                                               const std::string& summary);
  void collect_garbage();
  void bump_generation();

  const std::string root_;
  std::string editor_id_;
  std::string editor_name_;
};

}  // namespace corvane::engine
