// A fresh start of this computer's local sync state: the sign-in goes, and the sync state, the
// followed groups' copies, staged changes and the hub pairing are set aside in one folder. The
// skill files and everything in the account stay as they are. Two steps: a look that names the
// state it describes by a fingerprint, then the start, which goes ahead only with the confirmation
// phrase (wire/fresh_start.hpp) and the fingerprint of the state as it still is.
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "account/auth.hpp"
#include "core/params.hpp"
#include "fs/fsutil.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"
#include "text/encoding.hpp"
#include "wire/fresh_start.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

struct Part {
  const char* folder;  // in the state directory
  const char* what;
};

// What a fresh start sets aside, in this order.
constexpr Part kParts[] = {
    {"sync", "Sync state"},
    {"groups", "Followed groups on this computer"},
    {"reviews", "Changes waiting for confirmation"},
    {"hub", "Hub pairing"},
};

bool present(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

json read_doc(const std::string& path) {
  auto text = fsx::read_whole(path);
  json doc = text ? json::parse(*text, nullptr, false) : json();
  return doc.is_object() ? doc : json::object();
}

// What the reset would let go of, read into one digest: which account and device this computer is
// signed in as (never its key), which skills it syncs, which groups and group skills it follows,
// which changes wait for confirmation, which hub it is paired with. Timestamps that move on their
// own (the last sync) are left out, so that a look stays good while nothing of this changes.
std::string fingerprint(EngineState& state) {
  const std::string dir = state.state_dir();
  std::string basis;
  json cred = read_doc(join_path(join_path(dir, "auth"), "credential.json"));
  basis += "auth " + cred.value("accountId", "") + " " + cred.value("deviceId", "") + "\n";
  json sync = read_doc(join_path(join_path(dir, "sync"), "state.json"));
  if (sync.contains("links") && sync["links"].is_object())
    for (const auto& [id, l] : sync["links"].items())
      basis += "link " + id + " " + (l.is_object() ? l.value("localId", "") : "") + "\n";
  if (sync.contains("excluded")) basis += "excluded " + sync["excluded"].dump() + "\n";
  json groups = read_doc(join_path(join_path(dir, "groups"), "local.json"));
  if (groups.contains("groups") && groups["groups"].is_object())
    for (const auto& [id, g] : groups["groups"].items()) {
      basis += "group " + id + "\n";
      if (g.is_object() && g.contains("skills") && g["skills"].is_object())
        for (const auto& [sid, s] : g["skills"].items()) basis += "skill " + sid + "\n";
    }
  std::error_code ec;
  std::vector<std::string> tokens;
  for (auto it = fs::directory_iterator(join_path(dir, "reviews"), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    tokens.push_back(it->path().filename().string());
  std::sort(tokens.begin(), tokens.end());
  for (const auto& t : tokens) basis += "staged " + t + "\n";
  basis += "hub " + read_doc(join_path(join_path(dir, "hub"), "pairing.json")).value("deviceId", "") + "\n";
  return text::sha256_hex(basis).substr(0, 32);
}

json set_aside(EngineState& state) {
  json out = json::array();
  if (present(join_path(join_path(state.state_dir(), "auth"), "credential.json")))
    out.push_back({{"what", "Sign-in on this computer"}, {"path", nullptr}});
  for (const auto& part : kParts) {
    const std::string path = join_path(state.state_dir(), part.folder);
    if (present(path)) out.push_back({{"what", part.what}, {"path", path}});
  }
  return out;
}

std::string kept_folder(EngineState& state) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  return join_path(join_path(state.state_dir(), "fresh-start"), stamp);
}

Result<json, EngineError> review(EngineState& state) {
  json aside = set_aside(state);
  bool folders = false;
  for (const auto& a : aside) folders = folders || !a["path"].is_null();
  return json{{"fingerprint", fingerprint(state)}, {"setAside", aside}, {"keptAt", folders ? json(kept_folder(state)) : json(nullptr)}};
}

Result<json, EngineError> start(EngineState& state, const std::string& confirm, const std::string& expected) {
  if (!fresh_start_confirmed(confirm))
    return err(EngineError{"confirmation_required", "A fresh start needs its confirmation phrase. Nothing was changed.", false});
  if (expected != fingerprint(state))
    return err(EngineError{"state_changed",
                           "This computer's sync state changed since you looked at it. Look again, then confirm.", false});
  const json aside = set_aside(state);
  // Signing out lets go of the account's links and of the groups' copies and links.
  (void)state.auth().logout();
  std::string kept;
  for (const auto& part : kParts) {
    const std::string path = join_path(state.state_dir(), part.folder);
    if (!present(path)) continue;
    if (kept.empty()) {
      kept = kept_folder(state);
      if (auto r = fsx::make_dirs(kept, 0700); !r)
        return err(EngineError{"io_error", "Corvane couldn't set this computer's sync state aside.", false});
    }
    if (auto r = fsx::rename_noreplace(path, join_path(kept, part.folder)); !r)
      return err(EngineError{"io_error", "Corvane couldn't set this computer's sync state aside.", false});
  }
  state.events().append("installation.freshStart");
  return json{{"keptAt", kept.empty() ? json(nullptr) : json(kept)}, {"setAside", aside}, {"signedIn", false}};
}

}  // namespace

void register_fresh_start_methods(MethodTable& table) {
  table.add("installation.freshReview", [](RequestContext& ctx, const json&) { return review(ctx.state); });
  table.add("installation.freshStart", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto confirm = p.text("confirm");
    auto fp = p.text("fingerprint");
    return checked(p, [&] { return start(ctx.state, confirm, fp); });
  });
}

}  // namespace corvane::engine
