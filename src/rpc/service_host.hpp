// The bare host name of the service's website (no scheme, no path), a constant of the build. The
// sentences that send the user to the service name it; keep every use pointing here.
#pragma once

#include <string_view>

namespace corvane {

inline constexpr std::string_view kServiceWebHost = "corvane.app";

}  // namespace corvane
