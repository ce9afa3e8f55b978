// Opening a web address in the user's browser. Only secure addresses, and the pages this
// computer's own engine serves on its loopback address, are opened.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "wire/result.hpp"

namespace corvane::commands {

// Runs the browser for an address that passed the checks; false when it could not be opened.
using BrowserLauncher = std::function<bool(const std::string& address)>;

// The desktop's default browser (platform/opener.hpp).
BrowserLauncher default_browser();

// Trims the address (Unicode white space), checks it and opens it; the failure is the sentence the
// user sees.
Result<void, std::string> open_web_url(std::string_view address, const BrowserLauncher& launch = default_browser());

// The checks alone: the trimmed address, or the sentence that refuses it.
Result<std::string, std::string> checked_web_url(std::string_view address);

}  // namespace corvane::commands
