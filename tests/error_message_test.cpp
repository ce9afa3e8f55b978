/*
 * Pins the exact words a user sees for an RpcError. One test builds errors of each origin, those
 * made by RpcError's own factories and those carrying an engine's code and message, and passes
 * them through rpc_error_message. The other calls engine_error_message with a bare code and
 * message, so the choice between the two is also checked without an RpcError around them. Nothing
 * is shared between the tests and no engine runs.
 */
#include "rpc/error_message.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Rows from the factories expect a fixed sentence with none of the detail in it: two different
// protocol details give the same words. Codes match by case, so "Busy" misses the sentence for
// "busy" and shows its own message. In the tidied rows, trimming covers Unicode spaces such as
// U+00A0 and U+3000, and a full stop is added unless the text ends in one, "!" or "?"; an ellipsis
// or closing quote still gets one. An em dash becomes a comma and a space with its neighbours
// kept, so "saved — mostly" ends up with one space before the comma and two after.
TEST(ErrorMessage, EverySentence) {
  // The last value is false in every row, so the table doesn't show whether it can change a
  // sentence.
  auto engine = [](std::string code, std::string message) { return RpcError::from_engine({code, message, false}); };
  // Some literals below are split after a hex escape because C++ takes as many hex digits as
  // follow: unsplit, the "b" after \x94 would be read as part of the escape.
  struct Case {
    RpcError error;
    std::string sentence;
  } cases[] = {
      {RpcError::engine_not_found(), "Corvane couldn't find the sync engine on this computer. Reinstall Corvane to fix it."},
      {RpcError::not_responding("connect: refused"), "Corvane isn't responding right now. Try again in a moment."},
      {RpcError::permission_denied("peer uid 7"),
       "Corvane couldn't connect because another user owns the local connection."},
      {RpcError::timeout("no frame"), "Corvane took too long to answer. Try again in a moment."},
      {RpcError::protocol("host replied with an unexpected request id"),
       "Corvane received an unexpected answer. Update Corvane and try again."},
      {RpcError::protocol("reply part count mismatch: expected 1, received 0"),
       "Corvane received an unexpected answer. Update Corvane and try again."},
      {RpcError::transport("broken pipe"), "Corvane lost its local connection. Try again."},
      // Codes with a sentence of their own: the message is ignored.
      {engine("busy", "host busy"), "Corvane is finishing another step. Try again in a moment."},
      {engine("paused", ""), "Sync is paused. Resume sync to continue."},
      {engine("forbidden", "x"), "This computer doesn't have permission for that action."},
      {engine("unavailable", "x"), "Corvane can't reach corvane.app right now. Check your connection and try again."},
      {engine("transport_unavailable", "x"),
       "Corvane can't reach corvane.app right now. Check your connection and try again."},
      {engine("unsupported", "x"), "That option isn't supported on this computer yet."},
      {engine("rate_limited", "x"), "corvane.app asked Corvane to slow down. Try again shortly."},
      {engine("review_stale", "x"), "That skill changed just now. Refresh and try again."},
      {engine("library_in_use", "x"), "Another Corvane window is using your skills folder right now. Try again shortly."},
      {engine("unknown_method", "x"),
       "Your installed sync engine is older than this tray app. Update Corvane to use this option."},
      {engine("secure_storage", "x"),
       "Corvane couldn't read your saved sign-in from this computer's credential store."},
      {engine("sign_in_required", "x"), "Sign in to keep syncing on this computer."},
      {engine("account_required", "x"), "Sign in to keep syncing on this computer."},
      {engine("engine_switching", "x"), "Corvane is finishing an update. Try again in a moment."},
      {engine("recovery_required", "x"),
       "An earlier folder change was interrupted. Open corvane.app or run corvane status to finish it."},
      {engine("legacy_app_running", "x"), "An older version of Corvane is still open. Quit it and try again."},
      {engine("agent_choices_full", "x"), "This computer reached the limit of per-skill agent choices for groups."},
      {engine("incompatible_state", "x"),
       "Your skills state was written by a newer version of Corvane. Update this app to continue."},
      // Any other code: the message, tidied.
      {engine("Busy", "Try later"), "Try later."},
      {engine("internal", "  disk full \t"), "disk full."},
      {engine("internal", "\xC2\xA0\xE3\x80\x80" "disk full\xE2\x80\xA8"), "disk full."},
      {engine("internal", " Done! "), "Done!"},
      {engine("internal", "Really?"), "Really?"},
      {engine("internal", "ends well."), "ends well."},
      {engine("internal", ""), "Something went wrong. Try again."},
      {engine("protocol_violation", " \n\t\xE2\x80\x83"), "Something went wrong. Try again."},
      {engine("internal", "could not reach the HOST"), "Corvane couldn't complete that action right now. Try again."},
      {engine("internal", "peer ghost disconnected"), "Corvane couldn't complete that action right now. Try again."},
      {engine("internal", "Reviewer left"), "Corvane couldn't complete that action right now. Try again."},
      {engine("internal", "key revocation pending"), "Corvane couldn't complete that action right now. Try again."},
      {engine("internal", "RECOVERY needed"), "Corvane couldn't complete that action right now. Try again."},
      {engine("internal", "saved \xE2\x80\x94 mostly"), "saved ,  mostly."},
      {engine("internal", "a\xE2\x80\x94" "b"), "a, b."},
      {engine("internal", "Wait\xE2\x80\xA6"), "Wait\xE2\x80\xA6."},
      {engine("internal", "He said \xE2\x80\x9Cno\xE2\x80\x9D"), "He said \xE2\x80\x9Cno\xE2\x80\x9D."},
      {engine("internal", "Stra\xC3\x9F" "e ist zu"), "Stra\xC3\x9F" "e ist zu."},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and describe() tells
  // which row failed, since many share a sentence.
  for (auto& c : cases) EXPECT_EQ(rpc_error_message(c.error), c.sentence) << c.error.describe();
}

TEST(ErrorMessage, EngineMessageDirectly) {
  EXPECT_EQ(engine_error_message("paused", "anything"), "Sync is paused. Resume sync to continue.");
  // An empty code has no sentence of its own, so the message is used: the two spaces at each end
  // go, then the full stop is added.
  EXPECT_EQ(engine_error_message("", "  The code was lost  "), "The code was lost.");
}

}  // namespace
}  // namespace corvane
