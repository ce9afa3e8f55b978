// The GitHub token: where it is kept and what GitHub says of it.
#include "account/github_token.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::engine {

// Kept in the desktop's keyring where one answers, else in auth/github-token.json (0600). The file
// is written only while no keyring takes the token, so a token found there is the newer one: while
// a keyring answers it moves into the keyring, and the file goes once the keyring gives it back.

namespace {

std::string token_path(const std::string& auth_dir) { return join_path(auth_dir, "github-token.json"); }

std::optional<keyring::Token> read_token_file(const std::string& auth_dir) {
  auto text = fsx::read_whole(token_path(auth_dir));
  if (!text) return std::nullopt;
  json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc.value("token", json()).is_string()) return std::nullopt;
  keyring::Token saved{doc["token"].get<std::string>(), std::nullopt};
  if (doc.value("login", json()).is_string()) saved.login = doc["login"].get<std::string>();
  return saved;
}

bool write_token_file(const std::string& auth_dir, const keyring::Token& token) {
  json doc = {{"token", token.token}, {"login", token.login ? json(*token.login) : json(nullptr)}, {"savedAt", stamps::now_ms()}};
  return fsx::make_dirs(auth_dir, 0700) && fsx::write_atomic(token_path(auth_dir), doc.dump(), 0600);
}

constexpr const char* kInKeyring = "keyring";
constexpr const char* kInFile = "file";

// Only whether one is kept, whose it is and where: the token itself never leaves this engine.
json status_of(const std::optional<keyring::Token>& saved, const char* store) {
  return json{{"stored", saved.has_value()},
              {"login", saved && saved->login ? json(*saved->login) : json(nullptr)},
              {"store", store}};
}

// The GitHub account a token belongs to, as GitHub would answer it. This engine reaches no network:
// with CORVANE_GITHUB_FIXTURES set, its tokens.json {"<token>": "<login>"} plays GitHub, and a token
// it does not list is one GitHub refuses. Without the fixtures GitHub can't be asked, and the token
// is kept unchecked, with no login.
Result<std::optional<std::string>, EngineError> github_login(const Settings& settings, std::string_view token) {
  if (!settings.github_fixtures) return std::optional<std::string>();
  const json known = fsx::read_json(join_path(*settings.github_fixtures, "tokens.json"));
  if (known.is_object())
    if (auto it = known.find(std::string(token)); it != known.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return std::optional<std::string>(it->get<std::string>());
  return err(refusal("invalid_token", "GitHub didn't accept that token. Check that it is current and can read contents."));
}

}  // namespace

GitHubTokenStore::GitHubTokenStore(const std::string& state_dir, const Settings& settings)
    : state_dir_(state_dir), settings_(settings), dir_(join_path(state_dir, "auth")) {
  // The folder the saved sign-in shares, private whichever of the two comes first.
  (void)fsx::make_dirs(dir_, 0700);
  ::chmod(dir_.c_str(), 0700);
}

GitHubTokenStore::KeptToken GitHubTokenStore::kept() {
  auto in_file = read_token_file(dir_);
  if (!settings_.keyring) return {in_file, kInFile};
  if (!in_file) {
    auto found = keyring::find(state_dir_);
    // No keyring answering: a token saved now goes to the file.
    return {found.token, found.outcome == keyring::Outcome::done ? kInKeyring : kInFile};
  }
  if (keyring::keep(state_dir_, *in_file) == keyring::Outcome::done) {
    auto back = keyring::find(state_dir_);
    if (back.outcome == keyring::Outcome::done && back.token && back.token->token == in_file->token) {
      ::unlink(token_path(dir_).c_str());
      return {in_file, kInKeyring};
    }
  }
  return {in_file, kInFile};
}

std::optional<std::string> GitHubTokenStore::token() {
  std::lock_guard lock(mu_);
  auto found = kept().token;
  if (!found) return std::nullopt;
  return found->token;
}

Result<json, EngineError> GitHubTokenStore::status() {
  std::lock_guard lock(mu_);
  auto found = kept();
  return status_of(found.token, found.store);
}

Result<json, EngineError> GitHubTokenStore::set(const std::string& token) {
  const std::string_view t = trim_unicode_space(token);
  if (t.empty()) return err(refusal("invalid_params", "Enter a GitHub token."));
  if (t.size() > 512 || std::any_of(t.begin(), t.end(), [](char c) { return c < 0x21 || c > 0x7e; }))
    return err(refusal("invalid_token", "That doesn't look like a GitHub token."));
  auto login = github_login(settings_, t);
  if (!login) return err(std::move(login).error());
  const keyring::Token saved{std::string(t), *login};
  std::lock_guard lock(mu_);
  if (settings_.keyring && keyring::keep(state_dir_, saved) == keyring::Outcome::done) {
    // A token the file kept earlier would otherwise come back in place of this one.
    ::unlink(token_path(dir_).c_str());
    return status_of(saved, kInKeyring);
  }
  if (!write_token_file(dir_, saved))
    return err(refusal("secure_storage", "Corvane couldn't keep the token on this computer."));
  return status_of(saved, kInFile);
}

Result<json, EngineError> GitHubTokenStore::clear() {
  std::lock_guard lock(mu_);
  ::unlink(token_path(dir_).c_str());
  if (!settings_.keyring) return status_of(std::nullopt, kInFile);
  const keyring::Outcome forgot = keyring::forget(state_dir_);
  if (forgot == keyring::Outcome::failed)
    return err(refusal("keyring_locked", "Corvane couldn't remove the token from your keyring. Unlock the keyring, then try again."));
  return status_of(std::nullopt, forgot == keyring::Outcome::done ? kInKeyring : kInFile);
}

}  // namespace corvane::engine
