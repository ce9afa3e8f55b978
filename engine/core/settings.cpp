/*
 * Fills a Settings from environment variables through one table that pairs each variable name with
 * a small function storing its text. The settings start with their defaults, and each table entry
 * whose variable is set and not empty then overwrites its own field. Durations go through a shared
 * number reader that leaves the field alone when it refuses a value, while the other texts are
 * copied in unchecked.
 */
#include "core/settings.hpp"

#include <cstdlib>
#include <string_view>

namespace corvane::engine {

namespace {

using Apply = void (*)(Settings&, std::string_view);

// The caller's Duration sets the unit: "900" becomes 900 s in a seconds field and 900 ms in a
// milliseconds field. A refused count returns false before `out` is written, so the default stays.
template <typename Duration>
bool read_count(std::string_view text, bool zero_allowed, Duration* out) {
  // atoll needs text that ends in a NUL, which a string_view does not promise, hence the copy.
  long long n = std::atoll(std::string(text).c_str());
  if (n < 0 || (n == 0 && !zero_allowed)) return false;
  *out = Duration(n);
  return true;
}

void millis(std::chrono::milliseconds* out, std::string_view v, bool zero_allowed = false) { (void)read_count(v, zero_allowed, out); }

// A plain function pointer holds only lambdas without captures, which lets the table be constexpr.
struct Entry {
  const char* name;
  Apply apply;
};

// Every variable the engine reads, and where it goes.
constexpr Entry kTable[] = {
    {"CORVANE_ENGINE_IDLE_MS", [](Settings& s, std::string_view v) { millis(&s.idle, v, true); }},
    {"CORVANE_ENGINE_HEARTBEAT_MS", [](Settings& s, std::string_view v) { millis(&s.heartbeat, v); }},
    {"CORVANE_ENGINE_WATCH_MS", [](Settings& s, std::string_view v) { millis(&s.watch, v); }},
    {"CORVANE_ENGINE_WATCH_BY_WALKING", [](Settings& s, std::string_view) { s.watch_by_walking = true; }},
    {"CORVANE_ENGINE_NO_KEYRING", [](Settings& s, std::string_view) { s.keyring = false; }},
    {"CORVANE_SYNC_INTERVAL_MS", [](Settings& s, std::string_view v) { millis(&s.sync_interval, v); }},
    {"CORVANE_SYNC_SETTLE_MS", [](Settings& s, std::string_view v) { millis(&s.sync_settle, v); }},
    {"CORVANE_ENGINE_REVIEW_TTL_S", [](Settings& s, std::string_view v) { (void)read_count(v, false, &s.review_lifetime); }},
    {"CORVANE_LIBRARY_HOME", [](Settings& s, std::string_view v) { s.library_home = std::string(v); }},
    {"CORVANE_ACCOUNT_STORE", [](Settings& s, std::string_view v) { s.account_store = std::string(v); }},
    {"CORVANE_GITHUB_FIXTURES", [](Settings& s, std::string_view v) { s.github_fixtures = std::string(v); }},
    {"CORVANE_PUBLIC_CATALOGUE", [](Settings& s, std::string_view v) { s.public_catalogue = std::string(v); }},
    {"CORVANE_HUB_FIXTURES", [](Settings& s, std::string_view v) { s.hub_fixtures = std::string(v); }},
    {"CORVANE_LIVE_TLS_DIR", [](Settings& s, std::string_view v) { s.live_tls_dir = std::string(v); }},
    {"CORVANE_NODE", [](Settings& s, std::string_view v) { s.node = std::string(v); }},
    {"CORVANE_LIVE_TICKET_MS", [](Settings& s, std::string_view v) { millis(&s.live_ticket_lifetime, v); }},
    {"CORVANE_ENGINE_FAULTS", [](Settings& s, std::string_view v) { s.faults = std::string(v); }},
};

}  // namespace

Settings settings_from_environment() {
  Settings s;
  // An empty variable counts as unset. The two switches ignore their text, so even "0" flips them.
  for (const auto& e : kTable)
    if (const char* v = std::getenv(e.name); v && *v) e.apply(s, v);
  return s;
}

}  // namespace corvane::engine
