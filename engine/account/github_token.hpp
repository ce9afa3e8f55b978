// The GitHub token a person gives for imports from GitHub: kept for the profile, told only as
// whether one is kept, whose it is and where, never handed to a client.
//
// Kept in the desktop's keyring where one answers (keyring.hpp), else in the profile's state
// directory, in the folder the saved sign-in uses (auth.hpp; folder 0700, file 0600):
//   auth/github-token.json {token, login, savedAt}
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "account/keyring.hpp"
#include "core/methods.hpp"
#include "core/settings.hpp"

namespace corvane::engine {

class GitHubTokenStore {
 public:
  // Keeps its file under `state_dir`; `settings` say whether a keyring may be asked and where the
  // GitHub fixtures are.
  GitHubTokenStore(const std::string& state_dir, const Settings& settings);
  GitHubTokenStore(const GitHubTokenStore&) = delete;
  GitHubTokenStore& operator=(const GitHubTokenStore&) = delete;

  // github.token.*
  Result<json, EngineError> status();
  Result<json, EngineError> set(const std::string& token);
  Result<json, EngineError> clear();
  // The saved token, for requests to GitHub; never sent to a client.
  std::optional<std::string> token();

 private:
  // The saved token, from the keyring or the file, and where it is kept (where a token would be
  // kept when there is none): "keyring" or "file"; under mu_.
  struct KeptToken {
    std::optional<keyring::Token> token;
    const char* store;
  };
  KeptToken kept();

  const std::string state_dir_;
  const Settings& settings_;
  const std::string dir_;
  std::mutex mu_;  // one change or read at a time
};

}  // namespace corvane::engine
