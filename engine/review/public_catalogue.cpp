// The public catalogue of published skills. This engine reaches no network: CORVANE_PUBLIC_CATALOGUE
// names a folder holding catalogue.json and the files of each release:
//
//   {"items": [{"publicationId", "releaseId", "title", "summary", "license", "publisher":
//               {"displayName", "profileUrl"}, "publishedAt", "slug", "folder": "<release files,
//               relative to the catalogue folder>", "filesPerPoll": n, "pauseMs": n}]}
//
// An inspection copies a release's files aside and checks them over one or more requests:
// `filesPerPoll` files per request (all at once when absent), and with `pauseMs` the engine asks
// not to be asked again before that many milliseconds (retryNotBefore, Unix milliseconds). A new
// inspection of a release whose check is still under way carries that check on.
//
//   STATE/inspections/<inspectionId>/inspection.json, files/
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "core/file_reply.hpp"
#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "library/skillmd.hpp"
#include "review/import.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

// Cursors advance by this number, so a catalogue of 120 items is paged with no cursor, then "50",
// then "100".
constexpr std::size_t kPageSize = 50;
// Inspections older than this are dropped when a new one starts.
constexpr std::int64_t kInspectionLifetimeMs = 60 * 60 * 1000;

// Guards the inspection folders on disk, where each step reads a document, changes it and writes
// it back. The public methods that use them take it; load_inspection, unfinished_inspection and
// inspected_files expect the caller to hold it. Locking again inside those would deadlock, as
// std::mutex is not recursive.
std::mutex inspections_mu;

// Copies a fixed set of keys and gives null for a missing one, so a client always finds the same
// shape. The catalogue's own workings, such as `folder` and `filesPerPoll`, stay out of the
// answer.
json public_item(const json& item) {
  json out = json::object();
  for (const char* key : {"publicationId", "releaseId", "title", "summary", "license", "publisher", "publishedAt"})
    out[key] = item.value(key, json(nullptr));
  return out;
}

// The id becomes part of a path under the state folder, and it comes from the client. Requiring
// "insp-" and 32 lowercase hex digits, 37 characters in all, rules out slashes and "..".
bool is_inspection_id(std::string_view id) {
  return id.size() == 5 + 32 && id.substr(0, 5) == "insp-" &&
         id.substr(5).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The release's files, read from inside the catalogue folder only.
Result<Bundle, EngineError> release_files(const std::string& root, const json& item) {
  // A folder that can't be resolved or opened gives one and the same "unavailable" answer; an
  // error from reading the files themselves is passed on as read_bundle gave it.
  auto names = fsx::split_inside(item.value("folder", ""), true);
  auto unreadable = [] { return err(EngineError{"unavailable", "That release's files can't be read right now.", true}); };
  if (!names) return unreadable();
  auto base = fsx::open_dir(root);
  if (!base) return unreadable();
  auto dir = fsx::walk_dirs(base->get(), *names, false);
  if (!dir) return unreadable();
  return read_bundle(dir->get());
}

// Expects `doc` to hold a `files` array and the release's ids, as start_inspection writes them.
// Each file is shown by path and size only; the hashes stay in the document. A release with no
// files is complete at once, since 0 of 0 are verified.
json inspection_reply(const std::string& id, const json& doc) {
  json files = json::array();
  for (const auto& f : doc["files"]) files.push_back({{"path", f["path"]}, {"size", f["size"]}});
  const std::size_t total = doc["files"].size();
  const std::size_t verified = doc.value("verified", std::size_t{0});
  json reply = {{"inspectionId", id},
                {"publicationId", doc["publicationId"]},
                {"releaseId", doc["releaseId"]},
                {"complete", verified >= total},
                {"verifiedFiles", verified},
                {"totalFiles", total},
                {"release", doc["release"]},
                {"files", std::move(files)}};
  const std::int64_t next = doc.value("nextPollAt", std::int64_t{0});
  // The client is told to wait only while files remain and the moment still lies ahead, so a
  // finished check never carries a retry time.
  if (verified < total && next > stamps::now_ms()) reply["retryNotBefore"] = next;
  return reply;
}

// One step of checking: the next files, unless the engine asked for a pause that isn't over.
void advance(json& doc) {
  const std::int64_t now = stamps::now_ms();
  // Asking too early changes nothing, not even the end of the pause, so an impatient client can't
  // push it further away.
  if (doc.value("nextPollAt", std::int64_t{0}) > now) return;
  const std::size_t total = doc["files"].size();
  const std::size_t per = doc.value("filesPerPoll", std::size_t{0});
  std::size_t verified = doc.value("verified", std::size_t{0});
  // With 5 files and 2 per request the count goes 2, 4, 5 and then stays at 5. Only the count
  // moves here; the comparison of contents with the manifest is made in inspected_files.
  verified = per == 0 ? total : std::min(total, verified + per);
  doc["verified"] = verified;
  const std::int64_t pause = doc.value("pauseMs", std::int64_t{0});
  // A pause is set only when files remain: at 1000 with a pause of 500 the next step is due at
  // 1500. The caller has to write the document back, as this changes it in memory only.
  doc["nextPollAt"] = verified < total && pause > 0 ? now + pause : 0;
}

// The old folders are collected first and removed after the loop, so that the directory isn't
// changed while it is being read. Entries whose names aren't inspection ids are left alone.
void drop_old_inspections(const std::string& root) {
  std::error_code ec;
  std::vector<std::string> old;
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::milliseconds(kInspectionLifetimeMs);
  for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_inspection_id(it->path().filename().string()) && it->last_write_time(ec) < cutoff) old.push_back(it->path());
  for (const auto& path : old) (void)fsx::remove_tree(path);
}

std::string without_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

Result<std::string, EngineError> Imports::catalogue_root() const {
  const auto& root = settings_.public_catalogue;
  if (!root) return err(EngineError{"unavailable", "The public catalogue can't be reached right now.", true});
  return *root;
}

// The catalogue is read afresh for each request, so an edit to it shows on the next one.
Result<json, EngineError> Imports::load_catalogue() const {
  auto root = catalogue_root();
  if (!root) return err(std::move(root).error());
  auto text = fsx::read_whole(join_path(*root, "catalogue.json"));
  // Parsing runs with exceptions off: broken JSON gives a value that is not an object, and so ends
  // in the same error as a missing file.
  json doc = text ? json::parse(*text, nullptr, false) : json();
  if (!doc.is_object() || !doc.value("items", json()).is_array())
    return err(EngineError{"unavailable", "The public catalogue can't be read right now.", true});
  return doc;
}

std::string Imports::inspections_root() const { return join_path(state_dir_, "inspections"); }

Result<json, EngineError> Imports::discover_public(const std::optional<std::string>& cursor) {
  auto doc = load_catalogue();
  if (!doc) return err(std::move(doc).error());
  std::size_t start = 0;
  if (cursor && !cursor->empty()) {
    // Nine digits at most keep the number at or below 999999999, so stoul can neither fail nor
    // overflow. A number past the end is accepted and gives an empty page without a next cursor.
    if (cursor->find_first_not_of("0123456789") != std::string::npos || cursor->size() > 9)
      return err(refusal("invalid_params", "That page of the catalogue isn't available."));
    start = std::stoul(*cursor);
  }
  const json& items = (*doc)["items"];
  json page = json::array();
  for (std::size_t i = start; i < items.size() && page.size() < kPageSize; ++i)
    if (items[i].is_object()) page.push_back(public_item(items[i]));
  const std::size_t next = start + kPageSize;
  return json{{"items", std::move(page)}, {"nextCursor", next < items.size() ? json(std::to_string(next)) : json(nullptr)}};
}

// The latest inspection of this release whose check has not finished, with its id.
std::optional<std::pair<std::string, json>> Imports::unfinished_inspection(const std::string& publication,
                                                                           const std::string& release) const {
  // Goes through the inspection folders and keeps the best match so far. `latest` means something
  // only once `found` is set, which is why the comparison below tests `found` first.
  std::optional<std::pair<std::string, json>> found;
  fs::file_time_type latest;
  std::error_code ec;
  for (auto it = fs::directory_iterator(inspections_root(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string id = it->path().filename().string();
    if (!is_inspection_id(id)) continue;
    auto doc = load_inspection(id);
    // Passes over documents that can't be loaded, those of another publication or release, and
    // finished checks, which are not carried on.
    if (!doc || doc->value("publicationId", "") != publication || doc->value("releaseId", "") != release ||
        doc->value("verified", std::size_t{0}) >= (*doc)["files"].size())
      continue;
    // A separate error code, because the loop stops on `ec`: a file whose time can't be read
    // should cost only its own entry.
    std::error_code time_ec;
    const auto written = fs::last_write_time(join_path(it->path().string(), "inspection.json"), time_ec);
    if (time_ec || (found && written <= latest)) continue;
    latest = written;
    // Replaces any earlier match. When two were written at the same time, the one met first stays.
    found.emplace(id, std::move(*doc));
  }
  return found;
}

Result<json, EngineError> Imports::start_inspection(const std::optional<std::string>& publication,
                                                    const std::optional<std::string>& release) {
  // Either id is enough. With the publication alone, the first of its releases in the catalogue's
  // order is taken.
  if (!publication && !release) return err(refusal("invalid_params", "Choose a skill of the catalogue to look at."));
  auto doc = load_catalogue();
  if (!doc) return err(std::move(doc).error());
  // Points into `doc`, which therefore has to stay alive and unchanged until the last use of
  // `item`.
  const json* item = nullptr;
  for (const auto& i : (*doc)["items"])
    if (i.is_object() && (!publication || i.value("publicationId", "") == *publication) &&
        (!release || i.value("releaseId", "") == *release)) {
      item = &i;
      break;
    }
  if (!item) return err(refusal("not_found", "That skill isn't in the public catalogue any more."));

  const std::string root = inspections_root();
  // Taken only after the catalogue has been read, which it doesn't guard, and then held to the
  // end. Two requests for the same release thus can't both find no running check and start one
  // each.
  std::lock_guard lock(inspections_mu);
  if (auto r = fsx::make_dirs(root, 0700); !r) return err(refusal("io_error", "Couldn't set the release's files aside."));
  // Runs before the search for a running check, so one that has outlived its hour is dropped
  // rather than carried on.
  drop_old_inspections(root);
  // A check of this release that is under way carries on rather than starting over: a release
  // whose check paused is ready once the pause is over, however often it is looked at meanwhile.
  if (auto running = unfinished_inspection(item->value("publicationId", ""), item->value("releaseId", ""))) {
    auto& [running_id, running_doc] = *running;
    // The step is answered from memory even if writing it fails; the next request would then
    // repeat it from the older count.
    advance(running_doc);
    (void)fsx::write_atomic(join_path(join_path(root, running_id), "inspection.json"), running_doc.dump(), 0600);
    return inspection_reply(running_id, running_doc);
  }
  // The root is present here, because load_catalogue succeeded above and needs it too.
  auto files = release_files(*catalogue_root(), *item);
  if (!files) return err(std::move(files).error());
  const std::string id = "insp-" + stamps::random_hex(16);
  const std::string dir = join_path(root, id);
  if (auto r = fsx::make_dirs(dir, 0700); !r) return err(refusal("io_error", "Couldn't set the release's files aside."));
  // The files go in before inspection.json. Until that document exists load_inspection refuses the
  // folder, so an interrupted copy is never taken for an inspection. A failed copy is removed at
  // once.
  if (auto r = write_bundle(join_path(dir, "files"), files->files); !r) {
    (void)fsx::remove_tree(dir);
    return err(refusal("io_error", "Couldn't set the release's files aside."));
  }
  json rel = public_item(*item);
  // The catalogue's slug wins; without one it is made from the title. It is added here because
  // public_item leaves it out.
  rel["slug"] = item->value("slug", slugify(item->value("title", "")));
  // The pace and the file list are copied from the catalogue as it is now, so later edits to it
  // don't alter a check under way. `files` is the manifest that inspected_files compares the
  // copies against.
  json inspection = {{"publicationId", item->value("publicationId", "")},
                     {"releaseId", item->value("releaseId", "")},
                     {"release", std::move(rel)},
                     {"files", manifest_json(files->metas())},
                     {"verified", 0},
                     {"filesPerPoll", item->value("filesPerPoll", 0)},
                     {"pauseMs", item->value("pauseMs", 0)},
                     {"nextPollAt", 0}};
  // The first step belongs to the start itself: a release without `filesPerPoll` is already
  // complete in this first answer.
  advance(inspection);
  if (auto r = fsx::write_atomic(join_path(dir, "inspection.json"), inspection.dump(), 0600); !r)
    return err(refusal("io_error", "Couldn't set the release's files aside."));
  return inspection_reply(id, inspection);
}

Result<json, EngineError> Imports::load_inspection(const std::string& id) const {
  auto gone = [] { return err(refusal("not_found", "That look at the release ended. Start again.")); };
  // Comes before the id is joined into a path. A malformed id, a missing document and a damaged
  // one all give the same answer, which asks the user to start again.
  if (!is_inspection_id(id)) return gone();
  auto text = fsx::read_whole(join_path(join_path(inspections_root(), id), "inspection.json"));
  json doc = text ? json::parse(*text, nullptr, false) : json();
  if (!doc.is_object() || !doc.value("files", json()).is_array()) return gone();
  return doc;
}

// Moves the check on by at most one step and answers with its state. Once all files are verified,
// further calls just repeat the finished answer.
Result<json, EngineError> Imports::continue_inspection(const std::string& id) {
  std::lock_guard lock(inspections_mu);
  auto doc = load_inspection(id);
  if (!doc) return err(std::move(doc).error());
  advance(*doc);
  (void)fsx::write_atomic(join_path(join_path(inspections_root(), id), "inspection.json"), doc->dump(), 0600);
  return inspection_reply(id, *doc);
}

// Reads the set-aside files again on each call and compares their manifest hash with the one
// recorded at the start. If a copy was changed, added or removed, the inspection counts as ended.
Result<Bundle, EngineError> Imports::inspected_files(const std::string& id, const json& doc) const {
  auto bundle = read_bundle_at(join_path(join_path(inspections_root(), id), "files"));
  if (!bundle || manifest_hash(bundle->metas()) != manifest_hash(manifest_from_json(doc["files"])))
    return err(refusal("not_found", "That look at the release ended. Start again."));
  return bundle;
}

Result<json, EngineError> Imports::read_inspected(const std::string& id, const std::string& path) {
  std::lock_guard lock(inspections_mu);
  auto doc = load_inspection(id);
  if (!doc) return err(std::move(doc).error());
  auto files = inspected_files(id, *doc);
  if (!files) return err(std::move(files).error());
  // The path is looked up among the files already read, not joined to a folder on disk, so it can
  // name nothing but a file of this release.
  const BundleFile* f = files->find(path);
  if (!f) return err(refusal("not_found", path + " isn't part of this release."));
  return file_read_reply(path, f->bytes, f->meta.size, f->meta.executable, f->meta.sha256);
}

Result<json, EngineError> Imports::review_hosted(const std::string& id, const std::string& root,
                                                 const std::string& name) {
  Bundle files;
  json doc;
  {
    // The lock covers reading the document and files into locals; the block ends before staging,
    // so other inspections needn't wait for that.
    std::lock_guard lock(inspections_mu);
    auto loaded = load_inspection(id);
    if (!loaded) return err(std::move(loaded).error());
    doc = std::move(*loaded);
    if (doc.value("verified", std::size_t{0}) < doc["files"].size())
      return err(refusal("not_ready", "That skill is still being checked. Try again in a moment."));
    auto read = inspected_files(id, doc);
    if (!read) return err(std::move(read).error());
    files = std::move(*read);
  }
  // A trailing slash on `root` makes no difference to the comparison.
  if (without_slash(root) != library_.home())
    return err(refusal("invalid_path", "Skills from the catalogue can only be added to your library."));
  json fields = {{"inspectionId", id}, {"publicationId", doc["publicationId"]}, {"releaseId", doc["releaseId"]}};
  json source = {{"inspectionId", id}};
  // No agents are chosen here, and an existing name is allowed: the review reports it as taken
  // instead of refusing. A name that slugs to nothing is refused by stage.
  return stage("hostedImport", files, slugify(name), {}, true, std::move(fields), std::move(source));
}

Result<json, EngineError> Imports::apply_hosted(const StagedReview& review, const Bundle& files,
                                                const ApplyRequest& request) {
  {
    std::lock_guard lock(inspections_mu);
    // The inspection only has to exist still; its files are not read again, since the staged ones
    // are installed. The lock is released before the install.
    if (!load_inspection(review.source.value("inspectionId", "")))
      return err(review_stale("That release is no longer available here. Look at it again."));
  }
  return install(review, files, request);
}

}  // namespace corvane::engine
