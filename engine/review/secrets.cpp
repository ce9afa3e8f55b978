#include "review/secrets.hpp"
#include "text/encoding.hpp"

#include <algorithm>
#include <cctype>

#include "fs/fsutil.hpp"

namespace corvane::engine {

namespace {

constexpr std::size_t kScanLimit = 1024 * 1024;
constexpr std::size_t kMaxFindings = 200;

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_upper_or_digit(char c) { return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)); }
bool is_token_char(char c) { return is_alnum(c) || c == '_' || c == '-'; }
bool is_value_char(char c) { return is_token_char(c) || c == '/' || c == '+' || c == '.' || c == '='; }

std::size_t run_of(std::string_view s, std::size_t from, bool (*pred)(char)) {
  std::size_t n = from;
  while (n < s.size() && pred(s[n])) ++n;
  return n - from;
}

// Only the first few characters stay readable.
std::string mask(std::string_view secret, std::size_t keep = 4) {
  keep = std::min(keep, secret.size() / 2);
  return std::string(secret.substr(0, keep)) + std::string(std::min<std::size_t>(secret.size() - keep, 12), '*');
}

// A token that begins with a known prefix at a word start, followed by at least `min` characters.
std::optional<std::string> prefixed_token(std::string_view line, std::string_view prefix, std::size_t min,
                                          bool (*pred)(char)) {
  for (std::size_t at = line.find(prefix); at != std::string_view::npos; at = line.find(prefix, at + 1)) {
    if (at > 0 && is_alnum(line[at - 1])) continue;
    const std::size_t n = run_of(line, at + prefix.size(), pred);
    if (n >= min) return mask(line.substr(at, prefix.size() + n), prefix.size() + 2);
  }
  return std::nullopt;
}

std::optional<std::string> private_key(std::string_view line) {
  auto begin = line.find("-----BEGIN ");
  if (begin == std::string_view::npos) return std::nullopt;
  auto end = line.find("PRIVATE KEY-----", begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(begin, end + 16 - begin));
}

std::optional<std::string> cloud_key(std::string_view line) {
  for (std::string_view prefix : {"AKIA", "ASIA"})
    for (std::size_t at = line.find(prefix); at != std::string_view::npos; at = line.find(prefix, at + 1)) {
      if (at > 0 && is_alnum(line[at - 1])) continue;
      if (run_of(line, at + 4, is_upper_or_digit) == 16 &&
          (at + 20 == line.size() || !is_alnum(line[at + 20])))
        return mask(line.substr(at, 20));
    }
  return std::nullopt;
}

std::optional<std::string> github_token(std::string_view line) {
  for (std::string_view prefix : {"ghp_", "gho_", "ghu_", "ghs_", "ghr_"})
    if (auto t = prefixed_token(line, prefix, 36, is_alnum)) return t;
  return prefixed_token(line, "github_pat_", 22, is_token_char);
}

std::optional<std::string> chat_token(std::string_view line) {
  for (std::string_view prefix : {"xoxb-", "xoxa-", "xoxp-", "xoxr-", "xoxs-"})
    if (auto t = prefixed_token(line, prefix, 10, is_token_char)) return t;
  return std::nullopt;
}

// Keys whose form gives them away, whatever their value looks like: a live or test payment key
// is a secret even when its characters repeat.
std::optional<std::string> api_key(std::string_view line) {
  constexpr struct {
    std::string_view prefix;
    std::size_t min;
    bool (*pred)(char);
  } kForms[] = {
      {"sk-", 20, is_token_char},      // most model and service providers
      {"sk_live_", 8, is_alnum},       // payment secret and restricted keys
      {"rk_live_", 8, is_alnum},
      {"sk_test_", 8, is_alnum},
      {"rk_test_", 8, is_alnum},
      {"AIza", 35, is_token_char},     // cloud platform API keys
      {"glpat-", 20, is_token_char},   // code host personal access tokens
      {"npm_", 36, is_alnum},          // package registry tokens
  };
  for (const auto& form : kForms)
    if (auto t = prefixed_token(line, form.prefix, form.min, form.pred)) return t;
  return std::nullopt;
}

bool is_placeholder(std::string_view lower_value) {
  for (std::string_view word : {"xxx", "your", "example"})
    if (lower_value.find(word) != std::string_view::npos) return true;
  return false;
}

// The value given to the name that ends at `i` in `name = value`, `name: "value"` or
// `"name": "value"` (the rest of the name's characters are skipped first): where it starts and
// how long it is, or nothing when no value is given there.
std::optional<std::pair<std::size_t, std::size_t>> assigned_value(std::string_view line, std::size_t i) {
  while (i < line.size() && is_token_char(line[i])) ++i;  // the rest of the name
  while (i < line.size() && (line[i] == '"' || line[i] == '\'' || line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() || (line[i] != '=' && line[i] != ':')) return std::nullopt;
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '"' || line[i] == '\'')) ++i;
  return std::pair(i, run_of(line, i, is_value_char));
}

std::string lowered(std::string_view line) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// An AWS secret access key given to its usual name (AWS_SECRET_ACCESS_KEY=…, aws_secret_access_key
// = … in a credentials file, secretAccessKey: … in a setting): the name says what it is, so any
// value of a key's length counts, letters alone or not.
std::optional<std::string> cloud_secret(std::string_view line) {
  const std::string lower = lowered(line);
  for (std::string_view word : {"secret_access_key", "secretaccesskey", "secret-access-key"}) {
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      auto value = assigned_value(lower, at + word.size());
      if (!value || value->second < 16) continue;
      if (is_placeholder(std::string_view(lower).substr(value->first, value->second))) continue;
      return std::string(line.substr(at, value->first - at)) + mask(line.substr(value->first, value->second));
    }
  }
  return std::nullopt;
}

// `name = value` or `name: "value"` where the name speaks of a secret and the value looks like
// one: long, with letters and digits, and not a placeholder.
std::optional<std::string> assignment(std::string_view line) {
  const std::string lower = lowered(line);
  for (std::string_view word : {"api_key", "apikey", "api-key", "secret", "token", "password", "passwd"}) {
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      auto found = assigned_value(lower, at + word.size());
      if (!found || found->second < 12) continue;
      const auto [i, n] = *found;
      const std::string_view value = line.substr(i, n);
      const bool letters = std::any_of(value.begin(), value.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
      const bool digits = std::any_of(value.begin(), value.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
      if (!letters || !digits) continue;
      if (is_placeholder(std::string_view(lower).substr(i, n))) continue;
      return std::string(line.substr(at, i - at)) + mask(value);
    }
  }
  return std::nullopt;
}

struct Rule {
  const char* label;
  const char* summary;
  const char* kind;
  std::optional<std::string> (*match)(std::string_view line);
};

// The specific rules come first: a line that one of them explains needs no generic finding.
constexpr Rule kRules[] = {
    {"Private key", "Looks like a private key", "private_key", private_key},
    {"AWS access key", "Looks like an AWS access key", "cloud_credential", cloud_key},
    {"AWS secret access key", "Looks like an AWS secret access key", "cloud_credential", cloud_secret},
    {"GitHub token", "Looks like a GitHub token", "token", github_token},
    {"Slack token", "Looks like a Slack token", "token", chat_token},
    {"API key", "Looks like an API key", "api_key", api_key},
    {"Password or token in a setting", "Looks like a password or token", "assignment", assignment},
};

}  // namespace

std::vector<SecretFinding> scan_text(std::string_view path, std::string_view text) {
  std::vector<SecretFinding> out;
  std::size_t line_no = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    ++line_no;
    bool specific = false;
    for (const auto& rule : kRules) {
      if (specific && std::string_view(rule.kind) == "assignment") break;
      if (auto redacted = rule.match(line)) {
        out.push_back({std::string(path), line_no, rule.label, rule.summary, rule.kind, text::utf8_sanitize(*redacted)});
        specific = true;
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

json scan_bundle(const std::vector<BundleFile>& files) {
  json findings = json::array();
  for (const auto& f : files) {
    std::string_view text = std::string_view(f.bytes).substr(0, kScanLimit);
    if (text.find('\0') != std::string_view::npos) continue;  // binary
    for (const auto& s : scan_text(f.meta.path, text)) {
      if (findings.size() >= kMaxFindings) break;
      findings.push_back({{"path", s.path},
                          {"line", s.line},
                          {"label", s.label},
                          {"summary", s.summary},
                          {"redacted", s.redacted},
                          {"category", s.kind},
                          {"kind", s.kind}});
    }
  }
  if (findings.empty()) return nullptr;
  return json{{"findings", std::move(findings)}};
}

bool has_findings(const json& sensitive) {
  if (!sensitive.is_object()) return false;
  auto findings = sensitive.find("findings");
  return findings != sensitive.end() && findings->is_array() && !findings->empty();
}

}  // namespace corvane::engine
