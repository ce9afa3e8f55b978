/*
 * Picks the sentence a user reads when an engine call fails. rpc_error_message chooses by error
 * kind and passes engine answers on to engine_error_message, which looks the code up in a fixed
 * table. Only a code absent from the table lets the engine's own message through, and then it is
 * trimmed, screened for internal words and punctuated. Table sentences skip that screening.
 */
#include "rpc/error_message.hpp"

#include <cstdint>

#include "rpc/service_host.hpp"
#include "wire/text.hpp"

namespace corvane {

namespace {

struct CodeSentence {
  std::string_view code;
  std::string_view before_host;  // the sentence, or its part before the service's host name
  std::string_view after_host;   // the rest, for sentences that name the host
  // When false, only before_host is used and after_host is ignored.
  bool names_host = false;
};

// Codes are matched exactly, case included, and each occurs once, so the order of the rows doesn't
// matter. A row whose sentence starts with the host name has an empty before_host, as
// "rate_limited" does.
constexpr CodeSentence kCodeSentences[] = {
    {"busy", "Corvane is finishing another step. Try again in a moment.", {}},
    {"paused", "Sync is paused. Resume sync to continue.", {}},
    {"forbidden", "This computer doesn't have permission for that action.", {}},
    {"unavailable", "Corvane can't reach ", " right now. Check your connection and try again.", true},
    {"transport_unavailable", "Corvane can't reach ", " right now. Check your connection and try again.", true},
    {"unsupported", "That option isn't supported on this computer yet.", {}},
    {"rate_limited", "", " asked Corvane to slow down. Try again shortly.", true},
    {"review_stale", "That skill changed just now. Refresh and try again.", {}},
    {"library_in_use", "Another Corvane window is using your skills folder right now. Try again shortly.", {}},
    {"unknown_method", "Your installed sync engine is older than this tray app. Update Corvane to use this option.", {}},
    {"secure_storage", "Corvane couldn't read your saved sign-in from this computer's credential store.", {}},
    {"sign_in_required", "Sign in to keep syncing on this computer.", {}},
    {"account_required", "Sign in to keep syncing on this computer.", {}},
    {"engine_switching", "Corvane is finishing an update. Try again in a moment.", {}},
    {"recovery_required", "An earlier folder change was interrupted. Open ", " or run corvane status to finish it.",
     true},
    {"legacy_app_running", "An older version of Corvane is still open. Quit it and try again.", {}},
    {"agent_choices_full", "This computer reached the limit of per-skill agent choices for groups.", {}},
    {"incompatible_state", "Your skills state was written by a newer version of Corvane. Update this app to continue.",
     {}},
};

// Words that point at internals the user cannot act on; a message containing one is replaced.
constexpr std::string_view kHiddenWords[] = {"recovery", "revocation", "review", "host"};

// Changes only the bytes A to Z, so multi-byte UTF-8 characters pass through intact and the locale
// has no say.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string engine_error_message(std::string_view code, std::string_view message) {
  for (const auto& entry : kCodeSentences) {
    if (entry.code != code) continue;
    std::string out(entry.before_host);
    if (entry.names_host) out.append(kServiceWebHost).append(entry.after_host);
    return out;
  }
  std::string_view trimmed = trim_unicode_space(message);
  // Covers a message of nothing but white space as well; past this point `trimmed` has at least
  // one byte.
  if (trimmed.empty()) return "Something went wrong. Try again.";
  // The lowered copy serves the search alone; the text shown keeps its capitals. kHiddenWords must
  // stay in lower case to match. A word is found inside longer ones too, so "preview" counts as
  // containing "review".
  const std::string lower = ascii_lower(trimmed);
  for (auto word : kHiddenWords)
    if (lower.find(word) != std::string::npos) return "Corvane couldn't complete that action right now. Try again.";
  constexpr std::string_view kEmDash = "\xE2\x80\x94";
  std::string out;
  // Each three-byte dash becomes two bytes, so the text can't outgrow the input, and the extra
  // byte is for a closing full stop.
  out.reserve(trimmed.size() + 1);
  // Copies byte by byte and swaps each em dash for a comma and a space: "Stopped\xE2\x80\x94retry"
  // ends up as "Stopped, retry.".
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed.substr(i, kEmDash.size()) == kEmDash) {
      out += ", ";
      i += kEmDash.size();
    } else {
      out += trimmed[i++];
    }
  }
  // back() needs a non-empty string, which the check on `trimmed` guarantees, as every step of the
  // loop appends something.
  const char last = out.back();
  if (last != '.' && last != '!' && last != '?') out += '.';
  return out;
}

std::string rpc_error_message(const RpcError& error) {
  switch (error.kind) {
    case RpcErrorKind::EngineNotFound:
      return "Corvane couldn't find the sync engine on this computer. Reinstall Corvane to fix it.";
    case RpcErrorKind::NotResponding: return "Corvane isn't responding right now. Try again in a moment.";
    case RpcErrorKind::PermissionDenied: return "Corvane couldn't connect because another user owns the local connection.";
    case RpcErrorKind::Timeout: return "Corvane took too long to answer. Try again in a moment.";
    case RpcErrorKind::Protocol: return "Corvane received an unexpected answer. Update Corvane and try again.";
    // The one kind whose sentence depends on what the engine sent; for the others `text` is left
    // unused, as it is meant for logs.
    case RpcErrorKind::Engine: return engine_error_message(error.engine.code, error.engine.message);
    case RpcErrorKind::Transport: return "Corvane lost its local connection. Try again.";
  }
  // Keeps the promise of a non-empty sentence even for a kind outside the enumerators.
  return "Corvane lost its local connection. Try again.";
}

}  // namespace corvane
