// The desktop's keyring: a Secret Service on the session bus (GNOME Keyring, KWallet), reached
// through libsecret, holding the GitHub token of one state folder. Every call decides afresh and
// gives up quickly: no session bus, no service running on it, a locked keyring, a failing or slow
// call all answer "unavailable", and the caller keeps the token in its own file instead. No call
// starts a bus or a service, and none ever asks the person anything (no unlock or create prompts).
#pragma once

#include <optional>
#include <string>

namespace corvane::engine::keyring {

struct Token {
  std::string token;
  std::optional<std::string> login;  // whose it is, as GitHub answered
};

enum class Outcome {
  done,         // the keyring answered and did it
  unavailable,  // no keyring to ask, or it couldn't be used without a prompt
  failed,       // forget only: the keyring answered, but an entry may be left (a locked one, a failing call)
};

struct Found {
  Outcome outcome = Outcome::unavailable;
  std::optional<Token> token;  // with done: what the keyring holds for the folder, if anything
};

// The token kept for `state_folder`.
Found find(const std::string& state_folder);
// Keeps `token` for `state_folder`, in place of any kept before.
Outcome keep(const std::string& state_folder, const Token& token);
// Removes what is kept for `state_folder`.
Outcome forget(const std::string& state_folder);

}  // namespace corvane::engine::keyring
