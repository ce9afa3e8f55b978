#include "rpc/request.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

json part(json list, json items) { return {{"list", std::move(list)}, {"items", std::move(items)}}; }

TEST(MergeReplyParts, AppendsInArrivalOrderToTopLevelAndNestedLists) {
  json result = {{"skills", {1}}, {"sync", {{"history", {{"entries", json::array()}}}}}};
  auto merged = merge_reply_parts(result, 3,
                                  {part("sync.history.entries", {"a"}), part("skills", {2, 3}),
                                   part("sync.history.entries", {"b", "c"})});
  ASSERT_TRUE(merged) << merged.error().describe();
  EXPECT_EQ((*merged)["skills"], json({1, 2, 3}));
  EXPECT_EQ((*merged)["sync"]["history"]["entries"], json({"a", "b", "c"}));
}

TEST(MergeReplyParts, PointerSteps) {
  json result = {{"a/b", json::array()}, {"t~x", json::array()}, {"rows", {{{"cells", json::array()}}}}};
  auto merged = merge_reply_parts(result, 3, {part("a~1b", {1}), part("t~0x", {2}), part("rows.0.cells", {3})});
  ASSERT_TRUE(merged) << merged.error().describe();
  EXPECT_EQ((*merged)["a/b"], json({1}));
  EXPECT_EQ((*merged)["t~x"], json({2}));
  EXPECT_EQ((*merged)["rows"][0]["cells"], json({3}));
}

TEST(MergeReplyParts, Refusals) {
  const json result = {{"skills", json::array()}, {"meta", json::object()}, {"rows", {json::array()}}};
  struct Case {
    std::uint64_t expected;
    std::vector<json> parts;
    std::string text;
  } cases[] = {
      {1, {}, "reply part count mismatch: expected 1, received 0"},
      {0, {part("skills", {1}), part("skills", {2})}, "reply part count mismatch: expected 0, received 2"},
      {1, {part("missing", {1})}, "reply part targets unknown list missing"},
      {1, {part("meta", {1})}, "reply part targets unknown list meta"},
      {1, {part("rows.00", {1})}, "reply part targets unknown list rows.00"},
      {1, {part("rows.1", {1})}, "reply part targets unknown list rows.1"},
      {1, {part("rows.-0", {1})}, "reply part targets unknown list rows.-0"},
      {1, {part("sk~2", {1})}, "reply part targets unknown list sk~2"},
      {1, {part("", {1})}, "malformed reply part: missing list"},
      {1, {part(7, {1})}, "malformed reply part: missing list"},
      {1, {{{"items", {1}}}}, "malformed reply part: missing list"},
      {1, {part("skills", {{"x", 1}})}, "malformed reply part: items not an array"},
      {1, {{{"list", "skills"}}}, "malformed reply part: items not an array"},
  };
  for (auto& c : cases) {
    auto r = merge_reply_parts(result, c.expected, c.parts);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, RpcErrorKind::Protocol);
    EXPECT_EQ(r.error().text, c.text);
  }
}

TEST(HasCapability, IsExact) {
  std::vector<std::string> caps = {"reply.parts.v2", "Reply.Parts", "events"};
  EXPECT_FALSE(has_capability(caps, "reply.parts"));
  EXPECT_TRUE(has_capability(caps, "events"));
  EXPECT_FALSE(has_capability({}, "events"));
}

TEST(JsonStrings, CopyOrNull) {
  EXPECT_EQ(json_string("a\"b"), json("a\"b"));
  EXPECT_EQ(json_optional_string(std::nullopt), json(nullptr));
  EXPECT_EQ(json_optional_string(std::string("x")), json("x"));
}

TEST(ReceiveTimeouts, TableAndDefault) {
  EXPECT_EQ(receive_timeout_for("auth.login.wait"), 40s);
  EXPECT_EQ(receive_timeout_for("public.inspect"), 45s);
  EXPECT_EQ(receive_timeout_for("sync.once"), 60s);
  EXPECT_EQ(receive_timeout_for("groups.skill.create"), 60s);
  EXPECT_EQ(receive_timeout_for("library.list"), 30s);
  EXPECT_EQ(receive_timeout_for("review.importFolder"), 30s);
}

}  // namespace
}  // namespace corvane
