// The computers of an account: listing them and disconnecting one. A disconnected computer is
// signed out (see auth.hpp).
#include <algorithm>

#include "account/auth.hpp"

namespace corvane::engine {

namespace {

// Both calls take the service's lock before asking session_locked who is signed in, and then work
// only on the device list of that session's account. A missing service, a failed lock or no
// sign-in ends the call before anything changes. Listing only reads, while disconnecting saves the
// changed list first and tells the rest of the engine afterwards.
EngineError sign_in_required() { return {"sign_in_required", "Sign in to Corvane on this computer first.", false}; }

}  // namespace

Result<json, EngineError> Auth::devices(const std::optional<std::string>& cursor) {
  constexpr std::size_t kPage = 50;
  std::size_t offset = 0;
  if (cursor) {
    // A cursor is "p" and one to seven digits, so "p50" starts at offset 50 and stoul can't
    // overflow.
    if (cursor->size() < 2 || cursor->size() > 8 || (*cursor)[0] != 'p' ||
        cursor->find_first_not_of("0123456789", 1) != std::string::npos)
      return err(EngineError{"invalid_params", "That page of computers doesn't exist.", false});
    offset = std::stoul(cursor->substr(1));
  }
  // Without a service this holds an error in place of a lock, so the check below also guards every
  // later use of service_.
  auto lock = service_ ? service_->lock() : Result<UniqueFd, EngineError>(err(service_unreachable("be reached")));
  if (!lock) return err(std::move(lock).error());
  auto session = session_locked();
  if (!session) return err(sign_in_required());
  auto list = service_->devices(session->account_id);
  // This computer comes first, then active ones, then the rest, each group by latest last_seen_at;
  // ties keep their stored order.
  std::stable_sort(list.begin(), list.end(), [&](const Device& a, const Device& b) {
    auto rank = [&](const Device& d) { return d.id == session->device_id ? 0 : d.status == "active" ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.last_seen_at > b.last_seen_at;
  });
  json items = json::array();
  for (std::size_t i = offset; i < list.size() && i < offset + kPage; ++i) {
    const Device& d = list[i];
    items.push_back({{"deviceId", d.id},
                     {"name", d.name},
                     {"platform", d.platform},
                     {"status", d.status == "active" ? "active" : "revoked"},
                     {"lastSeenAt", d.last_seen_at},
                     {"createdAt", d.created_at},
                     {"isCurrent", d.id == session->device_id}});
  }
  // With 120 computers, offset 50 leads to "p100", and offset 100 ends with null. An offset past
  // the end gives an empty page.
  const bool more = offset + kPage < list.size();
  return json{{"items", std::move(items)}, {"nextCursor", more ? json("p" + std::to_string(offset + kPage)) : json(nullptr)}};
}

Result<json, EngineError> Auth::revoke(const std::string& device_id) {
  bool current = false;
  {
    auto lock = service_ ? service_->lock() : Result<UniqueFd, EngineError>(err(service_unreachable("be reached")));
    if (!lock) return err(std::move(lock).error());
    auto session = session_locked();
    if (!session) return err(sign_in_required());
    auto list = service_->devices(session->account_id);
    auto d = std::find_if(list.begin(), list.end(), [&](const Device& d) { return d.id == device_id; });
    if (d == list.end()) return err(EngineError{"not_found", "That computer isn't connected to your account.", false});
    current = d->id == session->device_id;
    // The entry stays in the list, so devices() still shows it, ranked after the active ones.
    d->status = "revoked";
    d->key_digest.clear();
    // A failed save returns here, before the hook runs or the event is appended.
    if (auto saved = service_->save_devices(session->account_id, list); !saved) return err(std::move(saved).error());
  }
  // A computer disconnected from its account is signed out; this one lets go of the account's state.
  if (current && on_account_change_) on_account_change_();
  events_.append("devices.revoke", {{"deviceId", device_id}});
  return json{{"deviceId", device_id}, {"status", "revoked"}, {"signedOut", current}};
}

}  // namespace corvane::engine
