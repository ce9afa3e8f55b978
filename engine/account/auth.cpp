// Sign-in, permission approval and the saved sign-in.
#include "account/auth.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>

#include "fs/fsutil.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::engine {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long an approval page stays open.
constexpr auto kAttemptLifetime = std::chrono::minutes(10);
// How often a computer's last contact is written down.
constexpr std::int64_t kSeenIntervalMs = 60'000;


struct GrantInfo {
  std::string_view grant;
  std::string_view scope;
  std::string_view what;  // completes "Corvane on <computer> may ..."
};

constexpr GrantInfo kGrants[] = {
    {"groupManagement", "groups:manage", "create groups and invite links"},
    {"groupEditing", "groups:publish", "add skills directly to your groups and edit group skills"},
    {"publishing", "skills:publish", "publish your skills"},
};

const GrantInfo* grant_info(std::string_view grant) {
  for (const auto& g : kGrants)
    if (g.grant == grant) return &g;
  return nullptr;
}

// How long a browser stays signed in to the service's site.
constexpr std::int64_t kSiteSessionS = 30 * 24 * 3600;

// The account a browser last signed in as. It only chooses that account on the next sign-in page
// opened in the same browser, never approves anything, so it needs no signature.
constexpr const char* kKnownAccountCookie = "corvane_account";

// An answer that chose an existing account with a name typed for a new one.
constexpr std::string_view kNewNameTyped =
    "The name you typed is for a new account, which is chosen now. Approve again to make it, or choose your "
    "account and clear the name.";

std::string hmac_hex(std::string_view key, std::string_view message) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&st, mac);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : mac) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::int64_t unix_seconds_in(std::chrono::seconds from_now) {
  return stamps::now_ms() / 1000 + from_now.count();
}

}  // namespace

std::optional<std::string> scope_of_grant(std::string_view grant) {
  if (const GrantInfo* g = grant_info(grant)) return std::string(g->scope);
  return std::nullopt;
}

bool AuthSession::has(std::string_view scope) const {
  return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

struct Auth::Attempt {
  std::string id;
  std::string code;  // in the page's address
  std::string form;  // in the page's form
  bool upgrade = false;
  std::string grant;
  std::string device_name;
  std::string account_id;  // an upgrade's account and device
  std::string device_id;
  std::string account_name;  // once approved
  std::string state = "pending";
  std::string fail_code;
  std::string message;
  SteadyClock::time_point expires;
  SteadyClock::time_point ended;
};

Auth::Auth(const std::string& state_dir, const Settings& settings, EventLog& events)
    : state_dir_(state_dir),
      settings_(settings),
      events_(events),
      auth_dir_(join_path(state_dir, "auth")),
      pages_([this](const HttpRequest& r) { return page(r); }) {
  if (auto folder = ServiceStore::folder(settings)) {
    service_ = std::make_unique<ServiceStore>(*folder);
    // The stand-in site keeps one address per service, as the real one has one: an invitation
    // link handed out yesterday still leads to its page after the engine restarted.
    pages_.keep_port_in(join_path(*folder, "site-port"));
  }
  (void)fsx::make_dirs(auth_dir_, 0700);
  ::chmod(auth_dir_.c_str(), 0700);
}

Auth::~Auth() = default;

// ----- the saved sign-in -----

std::optional<Auth::Credential> Auth::read_credential() const {
  auto text = fsx::read_whole(join_path(auth_dir_, "credential.json"));
  if (!text) return std::nullopt;
  json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  Credential c{doc.value("accountId", ""), doc.value("deviceId", ""), doc.value("key", "")};
  if (!ServiceStore::is_account_id(c.account_id) || c.device_id.empty() || c.key.empty()) return std::nullopt;
  return c;
}

bool Auth::write_credential(const Credential& c) const {
  if (!fsx::make_dirs(auth_dir_, 0700)) return false;
  return static_cast<bool>(fsx::write_atomic(join_path(auth_dir_, "credential.json"),
                                             json{{"accountId", c.account_id}, {"deviceId", c.device_id}, {"key", c.key}}.dump(),
                                             0600));
}

void Auth::remove_credential() const { ::unlink(join_path(auth_dir_, "credential.json").c_str()); }

// ----- the service's site in the browser -----

std::string Auth::site_cookie_name() const { return "corvane_site_" + text::sha256_hex(state_dir_).substr(0, 16); }

std::string Auth::site_cookie(const Credential& c, std::int64_t expires) const {
  const std::string until = std::to_string(expires);
  return until + "." + hmac_hex(c.key, "site\n" + c.account_id + "\n" + c.device_id + "\n" + until);
}

std::optional<std::string> Auth::good_site_cookie(const HttpRequest& req) const {
  auto it = req.cookies.find(site_cookie_name());
  if (it == req.cookies.end()) return std::nullopt;
  const std::string& value = it->second;
  const auto dot = value.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 12 || value.find_first_not_of("0123456789") != dot) return std::nullopt;
  const std::int64_t expires = std::stoll(value.substr(0, dot));
  if (expires <= stamps::now_ms() / 1000) return std::nullopt;
  auto cred = read_credential();
  if (!cred || !same_text(value, site_cookie(*cred, expires))) return std::nullopt;
  return value;
}

std::optional<AuthSession> Auth::site_session_locked(const HttpRequest& req) {
  if (!good_site_cookie(req)) return std::nullopt;
  // The sign-in the cookie was made for must still hold: a disconnected computer's cookie is void.
  return session_locked();
}

std::string Auth::site_form_token(const HttpRequest& req) {
  auto cookie = good_site_cookie(req);
  auto cred = read_credential();
  if (!cookie || !cred) return {};
  return hmac_hex(cred->key, "form\n" + *cookie).substr(0, 32);
}

std::optional<AuthSession> Auth::session_locked() {
  auto cred = read_credential();
  if (!cred || !service_) return std::nullopt;
  auto person = service_->person(cred->account_id);
  if (!person) return std::nullopt;
  auto devices = service_->devices(cred->account_id);
  for (auto& d : devices) {
    if (d.id != cred->device_id) continue;
    if (d.status != "active" || d.key_digest.empty() || d.key_digest != text::sha256_hex(cred->key)) return std::nullopt;
    AuthSession s{person->id, person->display_name, d.id, d.name, d.scopes};
    const std::int64_t now = stamps::now_ms();
    if (now - d.last_seen_at > kSeenIntervalMs) {
      d.last_seen_at = now;
      (void)service_->save_devices(cred->account_id, devices);
    }
    return s;
  }
  return std::nullopt;
}

std::optional<AuthSession> Auth::session() {
  if (!service_) return std::nullopt;
  const auto cred = read_credential();
  if (!cred) return std::nullopt;
  std::optional<AuthSession> s;
  {
    auto lock = service_->lock();
    if (!lock) {
      note_reachable(false);
      std::lock_guard confirmed(confirmed_mu_);
      if (confirmed_ && confirmed_->account_id == cred->account_id && confirmed_->device_id == cred->device_id)
        return confirmed_;
      return std::nullopt;
    }
    s = session_locked();
  }
  {
    std::lock_guard confirmed(confirmed_mu_);
    confirmed_ = s;
  }
  note_reachable(true);
  return s;
}

void Auth::note_reachable(bool reachable) {
  if (reachable_.exchange(reachable) != reachable)
    events_.append(reachable ? "service.reachable" : "service.unreachable");
}

// Not while the service is out of reach: then nothing is known of the sign-in but that it was good.
bool Auth::sign_in_lost() { return read_credential() && !session() && reachable_; }

std::shared_ptr<AccountStore> Auth::account_store() {
  auto s = session();
  if (!s) return nullptr;
  return account_store(*s);
}

std::shared_ptr<AccountStore> Auth::account_store(const AuthSession& session) {
  return std::make_shared<AccountStore>(service_->account_root(session.account_id));
}

Result<AuthSession, EngineError> Auth::require_session() {
  if (auto s = session()) return std::move(*s);
  return err(refusal("sign_in_required", "Sign in to Corvane on this computer first."));
}

// ----- attempts -----

void Auth::finish(Attempt& a, std::string state, std::string code, std::string message) {
  a.state = std::move(state);
  a.fail_code = std::move(code);
  a.message = std::move(message);
  a.ended = SteadyClock::now();
  cv_.notify_all();
}

void Auth::prune() {
  const auto now = SteadyClock::now();
  for (auto it = attempts_.begin(); it != attempts_.end();) {
    const Attempt& a = *it->second;
    // Ended attempts stay a while, so that a late wait still hears how they ended.
    if (now > a.expires + kAttemptLifetime) it = attempts_.erase(it);
    else ++it;
  }
}

json Auth::final_answer(const Attempt& a) const {
  if (a.state == "complete")
    return {{"state", "complete"}, {"attemptId", a.id}, {"account", {{"displayName", a.account_name}}}};
  return {{"state", a.state}, {"attemptId", a.id}, {"code", a.fail_code}, {"message", a.message}};
}

std::unique_ptr<Auth::Attempt> Auth::new_attempt() {
  auto a = std::make_unique<Attempt>();
  a->id = "auth-" + stamps::random_hex(12);
  a->code = stamps::random_hex(16);
  a->form = stamps::random_hex(16);
  a->expires = SteadyClock::now() + kAttemptLifetime;
  return a;
}

json Auth::keep(std::unique_ptr<Attempt> a, const std::string& base) {
  json reply = {{"attemptId", a->id},
                {"authorizationUrl", base + "/sign-in/" + a->code},
                {"expiresAt", unix_seconds_in(kAttemptLifetime)}};
  std::lock_guard lock(mu_);
  prune();
  attempts_.emplace(a->id, std::move(a));
  return reply;
}

Result<std::string, EngineError> Auth::page_base() { return pages_.base_url(); }

void Auth::add_pages(std::string prefix, PageRoute route) {
  std::lock_guard lock(routes_mu_);
  routes_.emplace_back(std::move(prefix), std::move(route));
}

Result<json, EngineError> Auth::begin_login(const std::string& device_name, const std::string& mode) {
  if (mode != "browser") return err(refusal("unsupported", "Only sign-in through the browser is offered here."));
  if (!service_) return err(service_unreachable("be reached from this computer"));
  auto base = pages_.base_url();
  if (!base) return err(std::move(base).error());
  auto a = new_attempt();
  a->device_name = cut_characters(trim_unicode_space(device_name), 100);
  if (a->device_name.empty()) a->device_name = "This computer";
  return keep(std::move(a), *base);
}

Result<json, EngineError> Auth::begin_upgrade(const std::string& grant) {
  const GrantInfo* info = grant_info(grant);
  if (!info) return err(refusal("invalid_params", "Corvane doesn't know the permission " + grant + "."));
  auto session = require_session();
  if (!session) return err(std::move(session).error());
  auto base = pages_.base_url();
  if (!base) return err(std::move(base).error());
  auto a = new_attempt();
  a->upgrade = true;
  a->grant = std::string(info->grant);
  a->device_name = session->device_name;
  a->account_id = session->account_id;
  a->account_name = session->display_name;
  a->device_id = session->device_id;
  return keep(std::move(a), *base);
}

Result<json, EngineError> Auth::wait(const std::string& attempt_id, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  std::unique_lock lock(mu_);
  for (;;) {
    auto it = attempts_.find(attempt_id);
    if (it == attempts_.end())
      return json{{"state", "expired"},
                  {"attemptId", attempt_id},
                  {"code", "expired"},
                  {"message", "That sign-in is no longer open. Start again from Corvane."}};
    Attempt& a = *it->second;
    const auto now = SteadyClock::now();
    if (a.state == "pending" && now >= a.expires)
      finish(a, "expired", "expired", "The approval page waited too long. Start again from Corvane.");
    if (a.state != "pending") return final_answer(a);
    if (now >= deadline) return json{{"state", "pending"}, {"attemptId", attempt_id}};
    cv_.wait_until(lock, std::min(deadline, a.expires));
  }
}

Result<json, EngineError> Auth::cancel(const std::string& attempt_id) {
  std::lock_guard lock(mu_);
  auto it = attempts_.find(attempt_id);
  if (it == attempts_.end() || it->second->state != "pending") return json{{"cancelled", false}};
  finish(*it->second, "cancelled", "cancelled", "Sign-in was cancelled.");
  return json{{"cancelled", true}};
}

Result<json, EngineError> Auth::logout() {
  auto cred = read_credential();
  if (cred && service_) {
    if (auto lock = service_->lock()) {
      // A computer that signs itself out leaves the account's list of computers: kept as a
      // disconnected one, each sign-out left a row behind that no one could remove.
      auto devices = service_->devices(cred->account_id);
      std::erase_if(devices, [&](const Device& d) { return d.id == cred->device_id; });
      (void)service_->save_devices(cred->account_id, devices);
    }
  }
  remove_credential();
  if (cred) {
    if (on_account_change_) on_account_change_();
    events_.append("auth.logout");
  }
  return json{{"signedIn", false}};
}

// ----- the approval page -----

std::optional<HttpResponse> Auth::page(const HttpRequest& req) {
  constexpr std::string_view kPrefix = "/sign-in/";
  if (req.path.rfind(kPrefix, 0) != 0) {
    if (open_site_) std::call_once(site_opened_, open_site_);
    std::vector<std::pair<std::string, PageRoute>> routes;
    {
      std::lock_guard lock(routes_mu_);
      routes = routes_;
    }
    for (const auto& [prefix, route] : routes)
      if (req.path.rfind(prefix, 0) == 0) return route(req);
    return std::nullopt;
  }
  const std::string code = req.path.substr(kPrefix.size());
  bool account_changed = false;
  bool approved = false;  // by this answer
  std::optional<Attempt> drawn;  // what the page shows, read while the attempt was locked
  std::string note;
  std::map<std::string, std::string> answered;  // a refused answer's fields
  {
    std::lock_guard lock(mu_);
    Attempt* found = nullptr;
    for (auto& [id, a] : attempts_)
      if (!code.empty() && a->code == code) found = a.get();
    if (!found) return std::nullopt;
    Attempt& a = *found;
    if (a.state == "pending" && SteadyClock::now() >= a.expires)
      finish(a, "expired", "expired", "The approval page waited too long. Start again from Corvane.");
    if (req.method != "POST" || a.state != "pending") {
      // the page as it stands
    } else if (req.form.count("form") == 0 || req.form.at("form") != a.form) {
      return HttpResponse{403, html_page("Corvane", "<p>This form has expired. Start again from Corvane.</p>")};
    } else if (req.form.count("action") && req.form.at("action") == "cancel") {
      finish(a, "cancelled", "cancelled", a.upgrade ? "Permission approval was cancelled." : "Sign-in was cancelled.");
    } else if (req.form.count("action") && req.form.at("action") == "approve") {
      const auto before = read_credential();
      note = approve(a, req);
      answered = req.form;
      // A name typed for a new account is what the person meant, whichever account stayed chosen
      // (a click in the name field leaves the choice where it was): the page asks again with it.
      if (note == kNewNameTyped) answered["account"] = "new";
      const auto after = read_credential();
      account_changed = a.state == "complete" && !a.upgrade && before && (!after || before->account_id != after->account_id);
      approved = a.state == "complete";
    } else {
      note = "Choose Approve or Cancel.";
    }
    drawn = a;
  }
  if (account_changed && on_account_change_) on_account_change_();
  // Drawn with no lock held: the sign-in page reads the service's accounts under its lock.
  const auto known = req.cookies.find(kKnownAccountCookie);
  HttpResponse answer = show(*drawn, note, answered, known == req.cookies.end() ? std::string() : known->second);
  // Whoever approved here is signed in to the service's site in this browser from now on, and
  // the browser is known to be theirs when a sign-in page opens in it again.
  if (auto cred = read_credential(); approved && cred && cred->account_id == drawn->account_id) {
    answer.headers.push_back({"Set-Cookie", site_cookie_name() + "=" + site_cookie(*cred, stamps::now_ms() / 1000 + kSiteSessionS) +
                                                "; Path=/; Max-Age=" + std::to_string(kSiteSessionS) +
                                                "; HttpOnly; SameSite=Strict"});
    answer.headers.push_back({"Set-Cookie", std::string(kKnownAccountCookie) + "=" + cred->account_id +
                                                "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict"});
  }
  return answer;
}

std::string Auth::approve(Attempt& a, const HttpRequest& req) {
  const std::string unreachable = "The Corvane service couldn't be reached. Try again.";
  {
    auto lock = service_->lock();
    if (!lock) return unreachable;
    const std::int64_t now = stamps::now_ms();
    if (a.upgrade) {
      auto devices = service_->devices(a.account_id);
      auto d = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == a.device_id; });
      if (d == devices.end() || d->status != "active") {
        finish(a, "failed", "sign_in_required", "This computer is no longer signed in. Sign in again.");
        return {};
      }
      const std::string scope = *scope_of_grant(a.grant);
      if (std::find(d->scopes.begin(), d->scopes.end(), scope) == d->scopes.end()) d->scopes.push_back(scope);
      if (!service_->save_devices(a.account_id, devices)) return unreachable;
      finish(a, "complete");
    } else {
      // Which account: one of the service's, or a new one.
      const auto field = [&](const char* name) { return req.form.count(name) ? req.form.at(name) : std::string(); };
      std::optional<Person> person;
      const std::string choice = field("account");
      const bool name_typed = !trim_unicode_space(field("name")).empty();
      if (choice != "new" && !choice.empty() && name_typed) return std::string(kNewNameTyped);
      // Nothing chosen (no account is chosen for a browser not known to be anyone's) but a name
      // typed: that is the new account.
      if (choice == "new" || (choice.empty() && (name_typed || service_->people().empty()))) {
        std::string name = cut_characters(trim_unicode_space(field("name")), 100);
        if (name.empty()) return "Enter a name for the new account.";
        auto added = service_->add_person(name);
        if (!added) return unreachable;
        person = std::move(added).value();
      } else {
        person = service_->person(choice);
        if (!person) return "Choose the account to sign in to.";
      }

      // The key this computer proves itself with from now on; the service keeps only its digest.
      const std::string key = stamps::random_hex(32);
      Device device{"dev-" + stamps::random_hex(8), a.device_name, "linux", "active", text::sha256_hex(key), kSignInScopes, now, now};
      // A computer signs in once: an earlier sign-in of this profile leaves the account's list, as
      // a sign-out does.
      if (auto previous = read_credential()) {
        auto old = service_->devices(previous->account_id);
        std::erase_if(old, [&](const Device& d) { return d.id == previous->device_id; });
        (void)service_->save_devices(previous->account_id, old);
      }
      auto devices = service_->devices(person->id);
      devices.push_back(device);
      if (!service_->save_devices(person->id, devices)) return unreachable;
      if (!write_credential({person->id, device.id, key})) {
        finish(a, "failed", "secure_storage", "Corvane couldn't save the sign-in on this computer.");
        return {};
      }
      a.account_name = person->display_name;
      a.account_id = person->id;
      a.device_id = device.id;
      finish(a, "complete");
    }
  }
  // Told once the service is free again.
  if (a.upgrade) events_.append("auth.upgrade", {{"grant", a.grant}});
  else events_.append("auth.login");
  return {};
}

HttpResponse Auth::show(const Attempt& a, const std::string& note, const std::map<std::string, std::string>& answered,
                        const std::string& known_account) {
  const std::string device = html_escape(a.device_name);
  if (a.state == "complete") {
    if (a.upgrade)
      return {200, html_page("Permission approved", "<p>Corvane on " + device + " may now " +
                                                        std::string(grant_info(a.grant)->what) +
                                                        ".</p><p class=\"muted\">You can close this tab and return to Corvane.</p>")};
    return {200, html_page("You're signed in", "<p>" + device + " is signed in to Corvane as " + html_escape(a.account_name) +
                                                   ".</p><p class=\"muted\">You can close this tab and return to Corvane.</p>")};
  }
  if (a.state != "pending")
    return {200, html_page(a.upgrade ? "Permission not approved" : "Not signed in",
                           "<p>" + html_escape(a.message) + "</p><p class=\"muted\">You can close this tab.</p>")};

  std::string body;
  if (!note.empty()) body += "<p role=\"alert\"><strong>" + html_escape(note) + "</strong></p>";
  body += "<form method=\"post\" action=\"/sign-in/" + a.code + "\"><input type=\"hidden\" name=\"form\" value=\"" + a.form + "\">";
  if (a.upgrade) {
    body += "<p>Allow Corvane on " + device + " to " + std::string(grant_info(a.grant)->what) + " for " +
            html_escape(a.account_name) + "?</p>";
  } else {
    body += "<p>Corvane on " + device + " asks to sign in to your account.</p><fieldset><legend>Account</legend>";
    std::vector<Person> people;
    if (auto lock = service_->lock()) people = service_->people();
    const auto field = [&](const char* name) {
      auto it = answered.find(name);
      return it == answered.end() ? std::string() : it->second;
    };
    // The account the refused answer chose, while it is still offered; else the one this browser
    // signed in as before. Nobody else: a browser of another person opening this page must not
    // find an account chosen for them, one click from signing this computer in to it.
    const auto offered = [&](const std::string& id) {
      return std::any_of(people.begin(), people.end(), [&](const Person& p) { return p.id == id; });
    };
    std::string chosen = field("account");
    if (chosen != "new" && !offered(chosen)) chosen = offered(known_account) ? known_account : "";
    if (people.empty()) chosen = "new";
    const auto checked = [&](const std::string& id) { return id == chosen ? " checked" : ""; };
    for (const auto& p : people)
      body += "<label><input type=\"radio\" name=\"account\" value=\"" + html_escape(p.id) + "\"" + checked(p.id) + "> " +
              html_escape(p.display_name) + "</label>";
    body += "<label><input type=\"radio\" name=\"account\" value=\"new\"" + std::string(checked("new")) +
            "> A new account named <input name=\"name\" value=\"" + html_escape(field("name")) +
            "\" maxlength=\"100\" autocomplete=\"name\"></label></fieldset>";
  }
  body +=
      "<button class=\"primary\" name=\"action\" value=\"approve\">Approve</button>"
      "<button name=\"action\" value=\"cancel\">Cancel</button></form>";
  return {200, html_page(a.upgrade ? "Approve a permission" : "Sign in to Corvane", body)};
}

}  // namespace corvane::engine
