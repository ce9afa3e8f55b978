/*
 * Makes the engine's parts on demand and wires them to each other. An accessor hands its part's
 * MadeOnce a maker, so the first call builds the part and later calls get the same object. Asking
 * for one part also builds those its constructor is given: sync brings the library, auth and the
 * reviews with it. Links that would close a circle, such as auth to sync and groups, are callbacks
 * instead, since a direct call would re-enter a call_once that is still running.
 */
#include "state/state.hpp"

#include "account/auth.hpp"
#include "account/github_token.hpp"
#include "groups/groups.hpp"
#include "library/library.hpp"
#include "review/import.hpp"
#include "review/review.hpp"
#include "sync/sync.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace corvane::engine {

namespace {
std::string new_session_id() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may hand back fewer bytes than asked for, so the rest is requested from where it
  // stopped.
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {  // no entropy source: the clock still tells two runs apart
    auto t = static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count());
    // The clock's eight bytes fill the id twice: i = 9 shifts by (9 % 8) * 8 = 8 bits, just as i =
    // 1 does.
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(t >> ((i % 8) * 8));
  }
  std::string out;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}
}  // namespace

EngineState::EngineState(ServeConfig config, Clock& clock)
    : config_(std::move(config)), clock_(clock), session_(new_session_id()), pid_(static_cast<std::uint64_t>(::getpid())) {}

// Defined here because deleting the parts through their unique_ptrs needs complete types, which
// the header only declares.
EngineState::~EngineState() = default;

Library& EngineState::library() {
  return library_.get([this] {
    return std::make_unique<Library>(resolve_library_home(config_), config_.state_dir, events_, config_.settings, clock_);
  });
}

Sync& EngineState::sync() {
  return sync_.get([this] {
    // After each pass the followed groups are brought up to date too, as a pass can move a skill into one.
    return std::make_unique<Sync>(config_.state_dir, config_.settings, clock_, events_, library(), auth(), reviews(),
                                  [this] { return scheduler_enabled(); }, [this] { groups().pass(); });
  });
}

Auth& EngineState::auth() {
  return auth_.get([this] {
    auto auth = std::make_unique<Auth>(config_.state_dir, config_.settings, events_);
    // What belonged to the account it was signed in to goes when this computer leaves it.
    auth->set_on_account_change([this] {
      sync().forget_account();
      groups().forget_account();
    });
    auth->set_site_opener([this] { groups(); });
    return auth;
  });
}

GitHubTokenStore& EngineState::github_token() {
  return github_token_.get([this] { return std::make_unique<GitHubTokenStore>(config_.state_dir, config_.settings); });
}

Groups& EngineState::groups() {
  return groups_.get([this] {
    return std::make_unique<Groups>(config_.state_dir, config_.settings, events_, auth(), reviews(),
                                    [this]() -> Library& { return library(); }, [this]() -> Sync& { return sync(); });
  });
}

ReviewStore& EngineState::reviews() {
  return reviews_.get([this] { return std::make_unique<ReviewStore>(config_.state_dir, config_.settings.review_lifetime); });
}

Imports& EngineState::imports() {
  return imports_.get([this] { return std::make_unique<Imports>(library(), reviews(), events_, config_.settings, config_.state_dir); });
}

}  // namespace corvane::engine
