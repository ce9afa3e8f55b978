// The phrase that confirms a fresh start of this computer's local sync state. The application
// sends it with every confirmed fresh start; the engine resets nothing unless a request carries
// exactly this phrase. Defined once, here, for both.
#pragma once

#include <string_view>

namespace corvane {

inline constexpr std::string_view kFreshStartPhrase = "reset-local-state";

inline bool fresh_start_confirmed(std::string_view phrase) { return phrase == kFreshStartPhrase; }

}  // namespace corvane
