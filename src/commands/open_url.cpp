#include "commands/open_url.hpp"

#include "platform/opener.hpp"
#include "wire/text.hpp"

namespace corvane::commands {

namespace {

constexpr std::size_t kLongestAddress = 2048;

// Control characters: below U+0020, and U+007F to U+009F (U+0080 and up as their UTF-8 bytes).
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// "http://127.0.0.1" or "http://localhost", then the end, "/", "?", or ":" with a port. A port is
// digits only, up to the end, "/", "?" or "#": a browser reads "http://localhost:80@elsewhere/" as
// a user name on another host, so nothing else may follow the colon.
bool is_loopback(std::string_view s) {
  for (std::string_view prefix : {"http://127.0.0.1", "http://localhost"}) {
    if (s.substr(0, prefix.size()) != prefix) continue;
    if (s.size() == prefix.size()) return true;
    const char next = s[prefix.size()];
    if (next == '/' || next == '?') return true;
    if (next != ':') return false;
    std::size_t i = prefix.size() + 1;
    const std::size_t digits_from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits_from) return false;
    return i == s.size() || s[i] == '/' || s[i] == '?' || s[i] == '#';
  }
  return false;
}

}  // namespace

BrowserLauncher default_browser() {
  return [](const std::string& address) { return static_cast<bool>(platform::open_with_desktop(address)); };
}

Result<std::string, std::string> checked_web_url(std::string_view address) {
  const std::string_view trimmed = trim_unicode_space(address);
  if (trimmed.empty() || trimmed.size() > kLongestAddress || has_control(trimmed))
    return err(std::string("That web address isn't valid."));
  if (trimmed.substr(0, 8) != "https://" && !is_loopback(trimmed))
    return err(std::string("Only web addresses starting with https:// can be opened."));
  return std::string(trimmed);
}

Result<void, std::string> open_web_url(std::string_view address, const BrowserLauncher& launch) {
  auto checked = checked_web_url(address);
  if (!checked) return err(std::move(checked).error());
  if (!launch(*checked)) return err(std::string("Corvane couldn't open your browser."));
  return {};
}

}  // namespace corvane::commands
