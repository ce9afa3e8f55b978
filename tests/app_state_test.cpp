/*
 * Builds the command state directly, with no window or engine, and checks what it holds at the
 * start and how its two pending slots are replaced, taken and cleared.
 */
#include "commands/app_state.hpp"

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

TEST(AppState, StartsEmptyWithTheOptionsOfTheRun) {
  RpcOptions o;
  o.profile = "work";
  AppState s(o);
  EXPECT_EQ(s.options.profile, "work");
  // An unset slot reads as nullopt, which a caller can tell from a stored empty string.
  EXPECT_EQ(s.pending_auth_attempt.get(), std::nullopt);
  EXPECT_EQ(s.pending_deep_link.get(), std::nullopt);
  EXPECT_EQ(s.service_status.load(), ServiceStatus{});
  EXPECT_FALSE(s.startup_ready.ready());
  EXPECT_FALSE(s.service_check_claimed.taken());
  // The guard is built on its own here: it is not reached through the state.
  PopoverFocusGuard g;
  EXPECT_EQ(g.hidden_at(), std::nullopt);
  EXPECT_EQ(g.anchor(), PopoverAnchor(AnchorNotPlaced{}));
}

TEST(AppState, PendingValuesAreTakenOnceAndOnlyTheirOwnAttemptClearsThem) {
  AppState s(RpcOptions{});
  s.pending_deep_link.set("corvane://signed-in");
  s.pending_deep_link.set("corvane://skill/x");  // the later link replaces the earlier one
  EXPECT_EQ(s.pending_deep_link.take(), "corvane://skill/x");
  // The first take emptied the slot, so the same link is not handed out twice.
  EXPECT_EQ(s.pending_deep_link.take(), std::nullopt);

  s.pending_auth_attempt.set("a1");
  s.pending_auth_attempt.set("a2");
  s.pending_auth_attempt.clear_if("a1");  // the older attempt ends: the newer one stays
  EXPECT_EQ(s.pending_auth_attempt.get(), "a2");
  s.pending_auth_attempt.clear_if("a2");
  EXPECT_EQ(s.pending_auth_attempt.get(), std::nullopt);
}

}  // namespace
}  // namespace corvane::commands
