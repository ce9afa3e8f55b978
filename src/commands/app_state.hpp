// The state of the running application that threads share: AppState, which every engine-backed
// command takes, and PopoverFocusGuard, which the tray and popover handlers use. Both are created
// once at start-up and live until the process ends. Each mutable field has its own lock, held only
// to copy, replace or take the value, never across an engine call, a command line, a window
// operation or an event.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "rpc/service.hpp"
#include "rpc/startup_check.hpp"
#include "wire/clock.hpp"
#include "wire/profile.hpp"

namespace corvane::commands {

// An optional text behind its own lock.
class GuardedText {
 public:
  void set(std::string text) {
    std::lock_guard lock(mu_);
    value_ = std::move(text);
  }
  // Takes the value, leaving none.
  std::optional<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(value_, std::nullopt);
  }
  // Clears the value only when it still equals `text` (a newer one stays).
  void clear_if(const std::string& text) {
    std::lock_guard lock(mu_);
    if (value_ == text) value_.reset();
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> value_;  // guarded by mu_
};

struct AppState {
  explicit AppState(RpcOptions o) : options(std::move(o)) {}

  // The engine connection options of this run; never changed after start-up, read without a lock.
  const RpcOptions options;
  // The id of the sign-in or permission-upgrade attempt in progress.
  GuardedText pending_auth_attempt;
  // The last known state of the engine's background service.
  SharedServiceStatus service_status;
  // The last corvane:// link the system delivered, until the workspace takes it.
  GuardedText pending_deep_link;
  // True once the front end's first snapshot has set the tray tooltip.
  StartupReady startup_ready;
  // The right to let the background-service policy enable the service automatically.
  ServiceClaim service_check_claimed;
};

// The popover window's width, and the heights its page may ask for, in points.
inline constexpr std::int32_t kPopoverWidth = 344;
inline constexpr std::int32_t kPopoverMinHeight = 160;
inline constexpr std::int32_t kPopoverMaxHeight = 640;

// Where the popover was last placed: under the tray icon, beside the point of a click that came
// without the icon's rectangle (in points), at the default place (no point was known), or not yet.
struct AnchorUnderIcon {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  bool operator==(const AnchorUnderIcon&) const = default;
};
struct AnchorAtPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const AnchorAtPoint&) const = default;
};
struct AnchorDefault {
  bool operator==(const AnchorDefault&) const = default;
};
struct AnchorNotPlaced {
  bool operator==(const AnchorNotPlaced&) const = default;
};
using PopoverAnchor = std::variant<AnchorNotPlaced, AnchorUnderIcon, AnchorDefault, AnchorAtPoint>;

class PopoverFocusGuard {
 public:
  // When the popover was last hidden because it lost the focus (monotonic clock).
  void set_hidden_at(Clock::time_point t) {
    std::lock_guard lock(hidden_mu_);
    hidden_at_ = t;
  }
  std::optional<Clock::time_point> hidden_at() const {
    std::lock_guard lock(hidden_mu_);
    return hidden_at_;
  }

  void set_anchor(PopoverAnchor anchor) {
    std::lock_guard lock(anchor_mu_);
    anchor_ = anchor;
  }
  PopoverAnchor anchor() const {
    std::lock_guard lock(anchor_mu_);
    return anchor_;
  }

 private:
  mutable std::mutex hidden_mu_;
  std::optional<Clock::time_point> hidden_at_;  // guarded by hidden_mu_
  mutable std::mutex anchor_mu_;
  PopoverAnchor anchor_;  // guarded by anchor_mu_
};

}  // namespace corvane::commands
