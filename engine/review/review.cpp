/*
 * Sets proposed changes aside on disk under random tokens and hands them back until they expire.
 * Staging writes the copied files first and review.json last, so a directory counts as a staged
 * change only once its notes exist. Reading goes through the notes: open parses them and checks
 * the deadline, files rereads the copies and compares their hash with the one noted, and read_file
 * chains the two. The mutex is not recursive, so read_file must not hold it when it calls open.
 */
#include "review/review.hpp"

#include <cstdlib>
#include <filesystem>

#include "core/file_reply.hpp"
#include "fs/fsutil.hpp"
#include "review/secrets.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

EngineError expired() {
  return {"expired", "That change waited too long to be confirmed. Start it again.", false};
}

}  // namespace

EngineError review_stale(std::string message) { return {"review_stale", std::move(message), false}; }

ReviewStore::ReviewStore(const std::string& state_dir, std::chrono::seconds lifetime)
    : root_(join_path(state_dir, "reviews")), lifetime_(lifetime) {}

// A token becomes a directory name under root_, so the fixed form (rv- and 32 lowercase hex
// digits) leaves no room for a slash or dots that would lead elsewhere. The length is tested
// first, which keeps substr(3) within range.
bool ReviewStore::is_token(std::string_view token) {
  return token.size() == 3 + 32 && token.substr(0, 3) == "rv-" &&
         token.substr(3).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string ReviewStore::dir(const std::string& token) const { return join_path(root_, token); }

// Runs with mu_ already held by stage.
void ReviewStore::drop_expired() {
  const std::int64_t now = stamps::now_ms() / 1000;
  std::error_code ec;
  // Paths are gathered first and removed after the loop, so the directory doesn't change under its
  // iterator.
  std::vector<std::string> gone;
  // Before the first change is staged root_ may not exist; ec is then set and the loop doesn't
  // run.
  for (auto it = fs::directory_iterator(root_, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string token = it->path().filename().string();
    if (!is_token(token)) continue;
    auto text = fsx::read_whole(join_path(it->path().string(), "review.json"));
    json doc = text ? json::parse(*text, nullptr, false) : json();
    // Missing or unparsable notes leave a value that is no object, so a directory left half staged
    // by a crash is swept along with the expired ones.
    if (!doc.is_object() || doc.value("expiresAt", std::int64_t{0}) <= now) gone.push_back(it->path().string());
  }
  for (const auto& path : gone) (void)fsx::remove_tree(path);
}

Result<json, EngineError> ReviewStore::stage(const std::string& kind, json fields, json source, const Bundle& files) {
  // What is set aside is read back with a skill's limits: a bundle cut from something larger (a
  // repository) that exceeds them would stage, then be unreadable and never apply.
  if (auto fits = check_limits(files); !fits) return err(std::move(fits).error());
  // Held until the notes are written: without it another stage call could sweep this directory
  // while it still lacks review.json.
  std::lock_guard lock(mu_);
  drop_expired();
  const std::string token = "rv-" + stamps::random_hex(16);
  const std::string at = dir(token);
  // Takes back whatever was already written, so a failed staging leaves no partial directory
  // behind.
  auto fail = [&](const char* what) {
    (void)fsx::remove_tree(at);
    return err(EngineError{"io_error", std::string("Couldn't set the change aside: ") + what + ".", false});
  };
  if (auto r = fsx::make_dirs(at, 0700); !r) return fail("no room for it");
  if (auto r = write_bundle(join_path(at, "files"), files.files); !r) return fail("a file couldn't be copied");

  const auto metas = files.metas();
  json ignored = json::array();
  for (const auto& i : files.ignored) ignored.push_back({{"path", i.path}, {"reason", i.reason}});
  // Anything but an object is replaced by an empty one. The keys set below overwrite fields of the
  // same name.
  json reply = fields.is_object() ? std::move(fields) : json::object();
  reply["reviewToken"] = token;
  // Staged at second 1000 with a lifetime of 600, a change expires at 1600: open accepts it at
  // 1599 and refuses it at 1600.
  reply["expiresAt"] = stamps::now_ms() / 1000 + lifetime_.count();
  reply["kind"] = kind;
  reply["files"] = manifest_json(metas);
  reply["totalBytes"] = files.total_bytes();
  reply["bundleHash"] = manifest_hash(metas);
  reply["ignored"] = std::move(ignored);
  reply["sensitive"] = scan_bundle(files.files);
  // source goes into the notes beside reply, not inside it, so the returned description doesn't
  // carry it.
  const json doc = {{"kind", kind}, {"expiresAt", reply["expiresAt"]}, {"source", std::move(source)}, {"reply", reply}};
  if (auto r = fsx::write_atomic(join_path(at, "review.json"), doc.dump(), 0600); !r) return fail("its notes couldn't be saved");
  return reply;
}

Result<StagedReview, EngineError> ReviewStore::open(const std::string& token) {
  auto gone = [] {
    return err(EngineError{"not_found", "That change is no longer waiting. Start it again.", false});
  };
  if (!is_token(token)) return gone();
  std::lock_guard lock(mu_);
  auto text = fsx::read_whole(join_path(dir(token), "review.json"));
  json doc = text ? json::parse(*text, nullptr, false) : json();
  if (!doc.is_object() || !doc.value("kind", json()).is_string()) return gone();
  StagedReview r{token, doc["kind"], doc.value("expiresAt", std::int64_t{0}), doc.value("source", json()),
                 doc.value("reply", json())};
  // The same boundary as in drop_expired. Once the directory is removed, a later open of this
  // token answers not_found instead of expired.
  if (r.expires_at <= stamps::now_ms() / 1000) {
    (void)fsx::remove_tree(dir(token));
    return err(expired());
  }
  return r;
}

Result<Bundle, EngineError> ReviewStore::files(const StagedReview& review) {
  auto bundle = read_bundle_at(join_path(dir(review.token), "files"));
  if (!bundle) return err(EngineError{"not_found", "That change is no longer waiting. Start it again.", false});
  // What the description listed is what will be written: a staged copy that differs was tampered with.
  if (manifest_hash(bundle->metas()) != review.reply.value("bundleHash", ""))
    return err(EngineError{"hash_mismatch", "The files set aside for this change were altered. Start it again.", false});
  return bundle;
}

Result<json, EngineError> ReviewStore::read_file(const std::string& token, const std::string& path) {
  auto review = open(token);
  if (!review) return err(std::move(review).error());
  auto bundle = files(*review);
  if (!bundle) return err(std::move(bundle).error());
  // The path is looked up among the bundle's entries, not joined to a directory, so it can only
  // name a staged file.
  const BundleFile* f = bundle->find(path);
  if (!f) return err(EngineError{"not_found", path + " isn't one of the files of this change.", false});
  return file_read_reply(path, f->bytes, f->meta.size, f->meta.executable, f->meta.sha256);
}

void ReviewStore::drop(const std::string& token) {
  if (!is_token(token)) return;
  std::lock_guard lock(mu_);
  (void)fsx::remove_tree(dir(token));
}

}  // namespace corvane::engine
