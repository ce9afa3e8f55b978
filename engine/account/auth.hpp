// Signing this computer in to an account of the service, approving wider permissions, and the
// computers of an account. Both happen in the browser: a begin request opens an attempt and
// answers the address of its approval page (served by this engine, see approval_page.hpp); the
// person approves or cancels there; wait requests long-poll the attempt until it ends.
//
// A computer is signed in while it holds a saved sign-in (its account, its device and the device's
// key) whose device is still active in the service. Disconnecting the computer from the account
// (devices.revoke, from any computer) therefore signs it out.
//
// Per profile, in the state directory (folder 0700, files 0600):
//   auth/credential.json   {accountId, deviceId, key}
// The GitHub token shares the folder (github_token.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/account_store.hpp"
#include "account/approval_page.hpp"
#include "core/events.hpp"
#include "core/methods.hpp"
#include "core/settings.hpp"
#include "account/service_store.hpp"

namespace corvane::engine {

// The account scopes of a plain sign-in, and the scope each permission adds.
inline const std::vector<std::string> kSignInScopes = {"skills:read", "skills:write"};
std::optional<std::string> scope_of_grant(std::string_view grant);

struct AuthSession {
  std::string account_id;
  std::string display_name;
  std::string device_id;
  std::string device_name;
  std::vector<std::string> scopes;
  bool has(std::string_view scope) const;
};

class Auth {
 public:
  // Keeps its files in `state_dir`; `settings` say where the stand-in service is and `events`
  // hears of sign-ins, sign-outs and the service coming and going.
  Auth(const std::string& state_dir, const Settings& settings, EventLog& events);
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // The service, or null when this engine has no place for one.
  ServiceStore* service() { return service_.get(); }
  // The signed-in account, or none. The one place that decides whether this computer is signed in.
  // While the service cannot be reached, the sign-in it last confirmed for this computer's saved
  // credential still holds: an outage signs nobody out, and what needs the service then fails on
  // its own as unreachable.
  std::optional<AuthSession> session();
  // Whether the service answered the last time a session was looked up. A change either way is
  // told to the event stream, so that the windows show it and recover by themselves.
  bool service_reachable() const { return reachable_; }
  // The same, for callers that already hold the service's lock.
  std::optional<AuthSession> session_locked();
  // A saved sign-in whose computer was disconnected from its account.
  bool sign_in_lost();
  // The signed-in account's synced skills, or null.
  std::shared_ptr<AccountStore> account_store();
  // The synced skills of the account of `session`.
  std::shared_ptr<AccountStore> account_store(const AuthSession& session);
  // The signed-in session, or the answer that asks for a sign-in.
  Result<AuthSession, EngineError> require_session();

  // auth.*
  Result<json, EngineError> begin_login(const std::string& device_name, const std::string& mode);
  Result<json, EngineError> begin_upgrade(const std::string& grant);
  Result<json, EngineError> wait(const std::string& attempt_id, std::chrono::milliseconds timeout);
  Result<json, EngineError> cancel(const std::string& attempt_id);
  Result<json, EngineError> logout();

  // devices.*
  Result<json, EngineError> devices(const std::optional<std::string>& cursor);
  Result<json, EngineError> revoke(const std::string& device_id);

  // Other families' pages on the same server: requests whose path starts with `prefix`.
  using PageRoute = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
  void add_pages(std::string prefix, PageRoute route);
  // "http://127.0.0.1:<port>" of the page server, started on first use.
  Result<std::string, EngineError> page_base();

  // The service's site in a browser. A person proves who they are to the site by approving a
  // sign-in or a permission in that browser: the answer that completes it sets a cookie signed
  // with this computer's key (one cookie name per profile, so that two profiles' pages in one
  // browser keep their own). A site page acts for the signed-in account only while the request
  // carries such a cookie, not yet expired, for this computer's current sign-in; nothing in a
  // page's address or form says who acts. Call with the service's lock held.
  std::optional<AuthSession> site_session_locked(const HttpRequest& req);
  // The token a site form carries, bound to the browser's cookie; empty without a good cookie.
  std::string site_form_token(const HttpRequest& req);

  // Called after this computer stopped being signed in to an account, or signed in to another: the
  // local state that belonged to the old account is let go.
  void set_on_account_change(std::function<void()> hook) { on_account_change_ = std::move(hook); }
  // Run once before the site answers its first page other than a sign-in: what adds the site's
  // other pages (add_pages). A restarted engine serves an invitation link handed out before, the
  // first thing asked of it, with nothing else having woken the groups yet.
  void set_site_opener(std::function<void()> open) { open_site_ = std::move(open); }

 private:
  struct Attempt;
  struct Credential {
    std::string account_id;
    std::string device_id;
    std::string key;
  };

  std::optional<Credential> read_credential() const;
  bool write_credential(const Credential& c) const;
  void remove_credential() const;
  // The site cookie's value for a sign-in, good until `expires` (Unix seconds).
  std::string site_cookie(const Credential& c, std::int64_t expires) const;
  // The request's site cookie when it is good for this computer's current sign-in.
  std::optional<std::string> good_site_cookie(const HttpRequest& req) const;
  std::string site_cookie_name() const;
  std::optional<HttpResponse> page(const HttpRequest& req);
  // The page of an attempt; for an open sign-in it reads the service, so no caller may hold the
  // service's lock. A refused answer's fields are drawn again as they were given.
  // `known_account`: the account this browser signed in as before (its cookie), chosen when offered.
  HttpResponse show(const Attempt& a, const std::string& note = {}, const std::map<std::string, std::string>& answered = {},
                    const std::string& known_account = {});
  // Approves the attempt in the service, under the service's lock, which is let go again before
  // it returns; the note the page shows when the attempt stays open, else empty.
  std::string approve(Attempt& a, const HttpRequest& req);
  void finish(Attempt& a, std::string state, std::string code = {}, std::string message = {});
  void prune();
  // A new attempt with its own id, code and form, expiring in ten minutes.
  static std::unique_ptr<Attempt> new_attempt();
  // Keeps the attempt (pruning the old ones) and answers where its page is, under `base`.
  json keep(std::unique_ptr<Attempt> a, const std::string& base);
  json final_answer(const Attempt& a) const;

  const std::string state_dir_;
  const Settings& settings_;
  EventLog& events_;
  const std::string auth_dir_;
  std::unique_ptr<ServiceStore> service_;
  std::function<void()> on_account_change_;
  std::function<void()> open_site_;
  std::once_flag site_opened_;

  void note_reachable(bool reachable);
  std::atomic<bool> reachable_{true};
  std::mutex confirmed_mu_;
  std::optional<AuthSession> confirmed_;  // guarded by confirmed_mu_: the service's last answer

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::unique_ptr<Attempt>> attempts_;  // by attempt id; guarded by mu_

  std::mutex routes_mu_;
  std::vector<std::pair<std::string, PageRoute>> routes_;  // guarded by routes_mu_
  // Last: it stops before what its pages use goes away.
  PageServer pages_;
};

}  // namespace corvane::engine
