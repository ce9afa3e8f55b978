/*
 * Keeps an account as files under one root: contents in blobs named by their SHA-256, and a folder
 * per skill with skill.json and its revisions. A change is written from the bottom up, first the
 * blobs, then the revision listing them, then the skill.json whose head names that revision, so an
 * interruption leaves spare files instead of a head without its revision. A new generation token
 * then tells readers that something changed. The other methods don't take the lock themselves; a
 * caller whose steps belong together holds the result of lock() across them.
 */
#include "account/account_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "library/skillmd.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {


// `what` completes the sentence, so callers pass a bare verb phrase such as "be opened".
EngineError unreachable(const std::string& what) {
  // The account is out of reach as a service would be: worth another try later.
  return {"unavailable", "The account couldn't " + what + ".", true};
}

// Ids and hashes become parts of file paths, so this check also keeps slashes and dots out of
// them. The length is compared first, which keeps the later substr within range. Capital digits
// are refused.
bool is_hex_token(std::string_view s, std::string_view prefix, std::size_t digits) {
  return s.size() == prefix.size() + digits && s.substr(0, prefix.size()) == prefix &&
         s.substr(prefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool is_sha256(std::string_view s) { return is_hex_token(s, "", 64); }

Result<void, EngineError> save_json(const std::string& path, const json& doc, const char* what) {
  if (!fsx::write_json(path, doc, 0644)) return err(unreachable(what));
  return {};
}

std::optional<Revision> revision_from(const json& doc) {
  // The null default makes a missing id fail the string test like an id of the wrong type.
  if (!doc.is_object() || !doc.value("revisionId", json()).is_string()) return std::nullopt;
  Revision r;
  r.id = doc["revisionId"];
  if (!AccountStore::is_revision_id(r.id)) return std::nullopt;
  r.parent = doc.value("parent", "");
  r.seq = doc.value("seq", std::uint64_t{0});
  r.created_at = doc.value("createdAt", std::int64_t{0});
  r.device = doc.value("deviceName", "");
  r.summary = doc.value("summary", "");
  r.files = manifest_from_json(doc.value("files", json::array()));
  // Computed again from the file list; the "manifest" field that write_revision stores is not read
  // back.
  r.manifest = manifest_hash(r.files);
  if (doc.contains("editor") && doc["editor"].is_object()) {
    r.editor_id = doc["editor"].value("accountId", "");
    r.editor_name = doc["editor"].value("displayName", "");
  }
  return r;
}

std::optional<CloudSkill> skill_from(const json& doc) {
  if (!doc.is_object() || !doc.value("skillId", json()).is_string() || !doc.value("head", json()).is_string())
    return std::nullopt;
  CloudSkill s;
  s.id = doc["skillId"];
  s.head = doc["head"];
  // Only the form of the head is checked here, not whether its revision file exists.
  if (!AccountStore::is_skill_id(s.id) || !AccountStore::is_revision_id(s.head)) return std::nullopt;
  s.install_name = doc.value("installName", "");
  s.display_name = doc.value("displayName", s.install_name);
  s.created_at = doc.value("createdAt", std::int64_t{0});
  if (doc.contains("agents") && doc["agents"].is_array())
    for (const auto& a : doc["agents"])
      if (a.is_string()) s.agents.push_back(a);
  // The install name becomes a folder on every computer: only a plain name will do.
  if (!is_plain_folder_name(s.install_name)) s.install_name = slugify(s.install_name);
  // Slugifying can leave nothing, and an empty name can't be a folder.
  if (s.install_name.empty()) s.install_name = "synced-skill";
  return s;
}

}  // namespace

AccountStore::AccountStore(std::string root) : root_(std::move(root)) {}

// These lengths must agree with the ids made in create_skill and write_revision. An id of another
// length would be written but then turned away on reading.
bool AccountStore::is_skill_id(std::string_view id) { return is_hex_token(id, "cs-", 16); }
bool AccountStore::is_revision_id(std::string_view id) { return is_hex_token(id, "rev-", 24); }

std::string AccountStore::skill_dir(const std::string& id) const {
  return join_path(join_path(root_, "skills"), id);
}

// The first two digits form a subfolder, so a hash beginning "ab12" lies under blobs/ab. The hash
// is not checked here.
std::string AccountStore::blob_path(const std::string& sha256) const {
  return join_path(join_path(join_path(root_, "blobs"), sha256.substr(0, 2)), sha256);
}

// The lock lasts as long as the returned descriptor stays open. Each call opens the file anew, so
// a second call made while the first descriptor is still held waits, even within the same process.
Result<UniqueFd, EngineError> AccountStore::lock() {
  if (auto r = fsx::make_dirs(root_, 0700); !r) return err(unreachable("be opened"));
  UniqueFd fd(::open(join_path(root_, "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return err(unreachable("be opened"));
  // The wait has no time limit. A signal can interrupt it without the lock being gained, so that
  // case tries again.
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return err(unreachable("be opened"));
  return fd;
}

json AccountStore::account() {
  const std::string path = join_path(root_, "account.json");
  json doc = fsx::read_json(path);
  if (!doc.is_object() || !doc.value("accountId", json()).is_string()) {
    // An account comes into being on first use, or when the stored document has no usable id. The
    // result of the save is ignored: if it fails, this id holds for this call only.
    doc = {{"accountId", "acct-" + stamps::random_hex(8)}, {"displayName", "Corvane User"}};
    (void)save_json(path, doc, "be set up");
  }
  return {{"accountId", doc["accountId"]},
          {"displayName", doc.value("displayName", json(nullptr))},
          {"status", "active"}};
}

std::vector<CloudSkill> AccountStore::skills() {
  std::vector<CloudSkill> out;
  std::error_code ec;
  // With the error-code forms, a skills folder that doesn't exist yet gives an empty list instead
  // of an exception.
  for (auto it = fs::directory_iterator(join_path(root_, "skills"), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string id = it->path().filename().string();
    if (!is_skill_id(id)) continue;
    if (auto s = skill(id)) out.push_back(std::move(*s));
  }
  // Directory order is unspecified, so skills created in the same millisecond are ordered by id to
  // keep the list stable.
  std::sort(out.begin(), out.end(), [](const CloudSkill& a, const CloudSkill& b) {
    return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
  });
  return out;
}

std::optional<CloudSkill> AccountStore::skill(const std::string& id) {
  if (!is_skill_id(id)) return std::nullopt;
  return skill_from(fsx::read_json(join_path(skill_dir(id), "skill.json")));
}

// Gives 1 while there is no skill.json, which is the case during create_skill. The first revision
// thus gets 1 and the skill is saved with 2; the next commit uses 2 and saves 3.
std::uint64_t AccountStore::next_seq(const std::string& skill_id) {
  json doc = fsx::read_json(join_path(skill_dir(skill_id), "skill.json"));
  return doc.is_object() ? doc.value("nextSeq", std::uint64_t{1}) : 1;
}

std::string AccountStore::generation() const {
  return fsx::read_whole(join_path(root_, "generation")).value_or("");
}

void AccountStore::bump_generation() {
  // A fresh random token rather than a count: no reader needs the lock to tell it changed.
  (void)fsx::write_atomic(join_path(root_, "generation"), stamps::random_hex(8), 0600);
}

// Rewrites the whole document, so `next_seq` must be one above the newest revision's number, or a
// number would be given out twice.
Result<void, EngineError> AccountStore::save_skill(const CloudSkill& s, std::uint64_t next_seq) {
  auto saved = save_json(join_path(skill_dir(s.id), "skill.json"),
                         {{"skillId", s.id},
                          {"installName", s.install_name},
                          {"displayName", s.display_name},
                          {"head", s.head},
                          {"createdAt", s.created_at},
                          {"agents", s.agents},
                          {"nextSeq", next_seq}},
                         "keep the skill");
  // The token changes after the document does. The other way round, a reader could note the new
  // token, read the old head and see no reason to look again.
  if (saved) bump_generation();
  return saved;
}

Result<void, EngineError> AccountStore::put_blobs(const Bundle& content) {
  for (const auto& f : content.files) {
    const std::string path = blob_path(f.meta.sha256);
    // The name is the hash of the contents, so a blob that is already there needs no second write,
    // and versions share their unchanged files. The hash comes from the bundle as given; blob()
    // compares it with the bytes on reading.
    if (fsx::entry_at(AT_FDCWD, path).kind == fsx::EntryKind::File) continue;
    if (auto r = fsx::make_dirs(fs::path(path).parent_path().string(), 0700); !r) return err(unreachable("store the files"));
    if (auto r = fsx::write_atomic(path, f.bytes, 0644); !r) return err(unreachable("store the files"));
  }
  return {};
}

// Writes the revision but leaves the skill's head alone. The caller must follow up with
// save_skill, passing the new id as head and the number after `seq`.
Result<Revision, EngineError> AccountStore::write_revision(const std::string& skill_id, const std::string& parent,
                                                           const Bundle& content, const std::string& device,
                                                           const std::string& summary) {
  if (auto r = put_blobs(content); !r) return err(std::move(r).error());
  Revision rev;
  rev.id = "rev-" + stamps::random_hex(12);
  rev.parent = parent;
  rev.seq = next_seq(skill_id);
  rev.created_at = stamps::now_ms();
  rev.device = device;
  rev.summary = summary;
  rev.files = content.metas();
  rev.manifest = manifest_hash(rev.files);
  rev.editor_id = editor_id_;
  rev.editor_name = editor_name_;
  const std::string dir = join_path(skill_dir(skill_id), "revisions");
  if (auto r = fsx::make_dirs(dir, 0700); !r) return err(unreachable("keep the version"));
  json doc = {{"revisionId", rev.id},
              {"parent", rev.parent},
              {"seq", rev.seq},
              {"createdAt", rev.created_at},
              {"deviceName", rev.device},
              {"summary", rev.summary},
              {"manifest", rev.manifest},
              {"files", manifest_json(rev.files)}};
  // Without an editor id the field is left out, and revision_from then leaves both editor fields
  // empty.
  if (!rev.editor_id.empty()) doc["editor"] = {{"accountId", rev.editor_id}, {"displayName", rev.editor_name}};
  if (auto r = save_json(join_path(dir, rev.id + ".json"), doc, "keep the version"); !r) return err(std::move(r).error());
  return rev;
}

Result<CloudSkill, EngineError> AccountStore::create_skill(const std::string& install_name,
                                                           const std::vector<std::string>& agents, const Bundle& content,
                                                           const std::string& device, const std::string& summary) {
  CloudSkill s;
  s.id = "cs-" + stamps::random_hex(8);
  s.install_name = install_name;
  s.agents = agents;
  s.display_name = bundle_display_name(content, install_name);
  s.created_at = stamps::now_ms();
  if (auto r = fsx::make_dirs(skill_dir(s.id), 0700); !r) return err(unreachable("keep the skill"));
  auto rev = write_revision(s.id, "", content, device, summary);
  if (!rev) return err(std::move(rev).error());
  s.head = rev->id;
  // The skill comes into view with this write. If an earlier step fails, skills() passes over the
  // folder because it has no skill.json.
  if (auto r = save_skill(s, rev->seq + 1); !r) return err(std::move(r).error());
  return s;
}

Result<Revision, EngineError> AccountStore::commit(const std::string& skill_id, const std::string& expected_head,
                                                   const Bundle& content, const std::string& device,
                                                   const std::string& summary) {
  auto s = skill(skill_id);
  if (!s) return err(refusal("not_found", "That skill is no longer in your account."));
  // Guards against lost changes: if two computers both start from revision A and one commits B,
  // the other still expects A and is told to try again. The comparison and the save below are
  // separate steps, so the lock has to be held across both.
  if (s->head != expected_head)
    return err(EngineError{"busy", "The skill changed in your account while this computer sent its change.", true});
  auto rev = write_revision(skill_id, expected_head, content, device, summary);
  if (!rev) return err(std::move(rev).error());
  s->head = rev->id;
  // The display name follows the new contents, while the install name stays as it was.
  s->display_name = bundle_display_name(content, s->install_name);
  if (auto r = save_skill(*s, rev->seq + 1); !r) return err(std::move(r).error());
  return rev;
}

std::vector<Revision> AccountStore::history(const std::string& skill_id) {
  std::vector<Revision> out;
  if (!is_skill_id(skill_id)) return out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(join_path(skill_dir(skill_id), "revisions"), ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    if (auto r = revision_from(fsx::read_json(it->path().string()))) out.push_back(std::move(*r));
  }
  // Newest first by sequence number, which doesn't depend on the clock of the computer that wrote
  // the revision.
  std::sort(out.begin(), out.end(), [](const Revision& a, const Revision& b) { return a.seq > b.seq; });
  return out;
}

std::optional<Revision> AccountStore::revision(const std::string& skill_id, const std::string& revision_id) {
  if (!is_skill_id(skill_id) || !is_revision_id(revision_id)) return std::nullopt;
  auto r = revision_from(fsx::read_json(join_path(join_path(skill_dir(skill_id), "revisions"), revision_id + ".json")));
  // A document stored under another revision's file name is treated as missing.
  if (r && r->id != revision_id) return std::nullopt;
  return r;
}

Result<std::string, EngineError> AccountStore::blob(const std::string& sha256) {
  if (!is_sha256(sha256)) return err(refusal("hash_mismatch", "A file of this version is damaged."));
  auto bytes = fsx::read_whole(blob_path(sha256));
  if (!bytes) return err(unreachable("read a file of this version"));
  // Bytes that don't match are reported as damage, whereas a failed read above counts as out of
  // reach and worth another try.
  if (text::sha256_hex(*bytes) != sha256)
    return err(refusal("hash_mismatch", "A file of this version is damaged."));
  return std::move(*bytes);
}

// All or nothing: one unreadable file fails the whole version, so a caller never gets a partial
// bundle.
Result<Bundle, EngineError> AccountStore::load(const Revision& revision) {
  Bundle out;
  for (const auto& meta : revision.files) {
    auto bytes = blob(meta.sha256);
    if (!bytes) return err(std::move(bytes).error());
    out.files.push_back({meta, std::move(*bytes)});
  }
  std::sort(out.files.begin(), out.files.end(), [](auto& a, auto& b) { return a.meta.path < b.meta.path; });
  return out;
}

Result<void, EngineError> AccountStore::remove_revision(const std::string& skill_id, const std::string& revision_id) {
  auto s = skill(skill_id);
  if (!s) return err(refusal("not_found", "That skill is no longer in your account."));
  if (!revision(skill_id, revision_id)) return err(refusal("not_found", "That version is no longer in your account."));
  if (s->head == revision_id)
    return err(refusal("invalid_request", "The current version can't be deleted. Restore another version first."));
  const std::string dir = join_path(skill_dir(skill_id), "revisions");
  // Versions that named this one as their parent now follow its parent.
  const auto removed = revision(skill_id, revision_id);
  // With A, B and C in a row, removing B gives C the parent A; removing the first version leaves
  // its successor with an empty parent. This comes before the deletion, so an interruption can't
  // leave a version whose parent is gone.
  for (const auto& r : history(skill_id)) {
    if (r.parent != revision_id) continue;
    const std::string path = join_path(dir, r.id + ".json");
    // Edits the stored document rather than rebuilding it from the Revision, so its other fields
    // stay as they are.
    json doc = fsx::read_json(path);
    doc["parent"] = removed->parent;
    if (auto w = save_json(path, doc, "delete the version"); !w) return w;
  }
  std::error_code ec;
  // Removing a file that isn't there returns false without setting an error, hence both tests.
  if (!fs::remove(join_path(dir, revision_id + ".json"), ec) || ec) return err(unreachable("delete the version"));
  bump_generation();
  collect_garbage();
  return {};
}

Result<void, EngineError> AccountStore::remove_skill(const std::string& skill_id) {
  if (!skill(skill_id)) return err(refusal("not_found", "That skill is no longer in your account."));
  // The folder is set aside, not deleted. The random ending keeps it apart from an earlier folder
  // of the same id.
  const std::string aside = join_path(join_path(root_, "removed"), skill_id + "-" + stamps::random_hex(4));
  if (auto r = fsx::make_dirs(join_path(root_, "removed"), 0700); !r) return err(unreachable("move the skill"));
  if (auto r = fsx::rename_noreplace(skill_dir(skill_id), aside); !r) return err(unreachable("move the skill"));
  bump_generation();
  return {};
}

Result<void, EngineError> AccountStore::record_move(const std::string& skill_id, const json& destination) {
  // Only the form of the id is checked, so a move can also be recorded after the skill's folder
  // has gone.
  if (!is_skill_id(skill_id)) return err(refusal("not_found", "That skill is no longer in your account."));
  if (auto r = fsx::make_dirs(join_path(root_, "moved"), 0700); !r) return err(unreachable("move the skill"));
  return save_json(join_path(join_path(root_, "moved"), skill_id + ".json"), destination, "move the skill");
}

json AccountStore::moved_to(const std::string& skill_id) const {
  if (!is_skill_id(skill_id)) return nullptr;
  json doc = fsx::read_json(join_path(join_path(root_, "moved"), skill_id + ".json"));
  // A record without a text "groupId" counts as no move, so the destination given to record_move
  // needs one.
  if (!doc.is_object() || !doc.value("groupId", json()).is_string()) return nullptr;
  return doc;
}

void AccountStore::collect_garbage() {
  // Gathers the hashes that listed skills still use. Skills set aside by remove_skill no longer
  // count. A blob whose revision isn't written yet looks unused, so this must not run between the
  // two writes of a commit.
  std::set<std::string> used;
  for (const auto& s : skills())
    for (const auto& r : history(s.id))
      for (const auto& f : r.files) used.insert(f.sha256);
  // Paths are gathered first and deleted afterwards, so the folder walk isn't disturbed by its own
  // deletions.
  std::vector<fs::path> unused;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(join_path(root_, "blobs"), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Anything not named like a hash, such as the two-digit subfolders, is left alone.
    if (is_sha256(name) && !used.count(name)) unused.push_back(it->path());
  }
  // A blob that can't be deleted stays until a later collection.
  for (const auto& path : unused) fs::remove(path, ec);
}

}  // namespace corvane::engine
