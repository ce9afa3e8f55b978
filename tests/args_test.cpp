/*
 * Feeds JSON argument texts to the argument readers and compares either the value read or the
 * exact refusal text. Each table row pairs a text with a reader function, and one loop parses the
 * text, runs the reader and then looks at the error, since a refusal is kept in the parsed
 * arguments and not returned by the read. The first tests read whole records described by field
 * lists; the later ones read single arguments by key. The wording is compared in full, so changing
 * a message in the reader means changing its row here.
 */
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace corvane::commands {
namespace {

// Field order matters: a record may also be given as an array, and its elements are then matched
// by position. The flag after the type says whether the field must be present.
const RecordSpec kRename{"RenameSkillRequest", {{"id", FieldType::Text, true}, {"name", FieldType::Text, true}}};
// As an array this reads name, description, text, agents, so ["n", null, null, []] leaves the two
// optional texts null. Moving a field here changes what such an array means.
const RecordSpec kCreate{"CreateSkillRequest",
                         {{"name", FieldType::Text, true},
                          {"description", FieldType::Text, false},
                          {"text", FieldType::Text, false},
                          {"agents", FieldType::Texts, true}}};
const RecordSpec kInner{"Inner", {{"path", FieldType::Text, true}}};
// A record field carries the address of its own field list. Both lists live for the whole run, so
// that address stays valid whenever a test reads through it.
const RecordSpec kOuter{"Outer", {{"inner", FieldType::Record, true, &kInner}, {"count", FieldType::U32, false}}};

using Read = std::function<json(Args&)>;

Read rename = [](Args& a) { return a.record("request", kRename); };
Read create = [](Args& a) { return a.record("request", kCreate); };

// One row of a table. An empty value means the read has to be refused; a read that is accepted and
// gives JSON null is written as json(nullptr), which is a value and not the absence of one.
struct Case {
  const char* args;
  Read read;
  std::optional<json> value;  // what the read gave, when accepted
  std::string error;          // the argument error, when refused
};

// Parses afresh for each row, so an error from one row cannot colour the next. The read comes
// before the look at the error because a missing key or a wrong type is found only when a reader
// asks for it.
void check(const char* command, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Args args = Args::parse(command, c.args);
    json got = c.read(args);
    if (c.value) {
      EXPECT_FALSE(args.error()) << c.args << ": " << args.error().value_or("");
      EXPECT_EQ(got, *c.value) << c.args;
    } else {
      // Stops at a row that was wrongly accepted, because the next line dereferences the error.
      // The later rows of that table are then not run, while a mere difference in text lets the
      // loop go on.
      ASSERT_TRUE(args.error()) << c.args << " was accepted as " << got;
      EXPECT_EQ(*args.error(), c.error) << c.args;
    }
  }
}

const std::string kBad = "invalid args `request` for command `rename_skill`: ";

// Both forms lead to the same object: {"id": "a", "name": "b"} and ["a", "b"] each give id "a" and
// name "b". Keys may come in either order, and texts are kept as given, so " a " keeps its spaces
// and "" counts as present. An array must fit the two fields exactly: one element is refused as
// too short and three as too long, each with its own wording.
TEST(RequestRecords, ObjectAndArrayForms) {
  const json ab = {{"id", "a"}, {"name", "b"}};
  check("rename_skill",
        {
            {R"({"request": {"id": "a", "name": "b"}})", rename, ab, ""},
            {R"({"request": {"name": "b", "id": "a", "extra": [1, 2]}})", rename, ab, ""},
            {R"({"request": ["a", "b"]})", rename, ab, ""},
            {R"({"request": {"id": " a ", "name": ""}})", rename, json{{"id", " a "}, {"name", ""}}, ""},
            // A repeated key that the record does not declare is ignored like any unknown key.
            {R"({"request": {"id": "a", "x": 1, "x": 2, "name": "b"}})", rename, ab, ""},
            {R"({"request": {"id": "a", "name": "b", "meta": {"k": 1, "k": 2}}})", rename, ab, ""},
            {R"({})", rename, std::nullopt, "command rename_skill missing required key request"},
            {R"({"id": "a", "name": "b"})", rename, std::nullopt, "command rename_skill missing required key request"},
            {R"({"request": {"id": "a", "id": "c", "name": "b"}})", rename, std::nullopt, kBad + "duplicate field `id`"},
            {R"({"request": {"id": "a", "name": "b"}, "request": {"id": "a", "name": "b"}})", rename, std::nullopt,
             kBad + "duplicate field `request`"},
            {R"({"request": {"id": "a"}})", rename, std::nullopt, kBad + "missing field `name`"},
            {R"({"request": {}})", rename, std::nullopt, kBad + "missing field `id`"},
            {R"({"request": {"id": 5, "name": "b"}})", rename, std::nullopt,
             kBad + "invalid type: integer `5`, expected a string"},
            {R"({"request": {"id": null, "name": "b"}})", rename, std::nullopt,
             kBad + "invalid type: null, expected a string"},
            {R"({"request": {"id": "a", "name": -2}})", rename, std::nullopt,
             kBad + "invalid type: integer `-2`, expected a string"},
            {R"({"request": "x"})", rename, std::nullopt,
             kBad + "invalid type: string \"x\", expected struct RenameSkillRequest"},
            {R"({"request": 1.5})", rename, std::nullopt,
             kBad + "invalid type: floating point `1.5`, expected struct RenameSkillRequest"},
            {R"({"request": true})", rename, std::nullopt,
             kBad + "invalid type: boolean `true`, expected struct RenameSkillRequest"},
            {R"({"request": null})", rename, std::nullopt, kBad + "invalid type: null, expected struct RenameSkillRequest"},
            {R"({"request": ["a"]})", rename, std::nullopt,
             kBad + "invalid length 1, expected struct RenameSkillRequest with 2 elements"},
            {R"({"request": []})", rename, std::nullopt,
             kBad + "invalid length 0, expected struct RenameSkillRequest with 2 elements"},
            {R"({"request": ["a", "b", "c"]})", rename, std::nullopt,
             kBad + "invalid length 3, expected fewer elements in array"},
            {R"({"request": ["a", null]})", rename, std::nullopt, kBad + "invalid type: null, expected a string"},
            {R"({"request": [{"id": "a"}, "b"]})", rename, std::nullopt, kBad + "invalid type: map, expected a string"},
        });
}

TEST(RequestRecords, OptionalFieldsAndLists) {
  const std::string bad = "invalid args `request` for command `create_skill`: ";
  // What a left-out optional field and an explicit null both come to: the key is there and holds
  // null. An empty description stays "" instead, so the two remain distinct. A required list has
  // no such leniency: null for agents is refused, but an empty list is accepted.
  const json given = {{"name", "n"}, {"description", nullptr}, {"text", nullptr}, {"agents", json::array()}};
  check("create_skill",
        {
            {R"({"request": {"name": "n", "agents": []}})", create, given, ""},
            {R"({"request": {"name": "n", "agents": [], "description": null}})", create, given, ""},
            {R"({"request": ["n", null, null, []]})", create, given, ""},
            {R"({"request": {"name": "n", "agents": ["codex"], "description": ""}})", create,
             json{{"name", "n"}, {"description", ""}, {"text", nullptr}, {"agents", {"codex"}}}, ""},
            {R"({"request": {"name": "n"}})", create, std::nullopt, bad + "missing field `agents`"},
            {R"({"request": {"name": "n", "agents": null}})", create, std::nullopt,
             bad + "invalid type: null, expected a sequence"},
            {R"({"request": {"name": "n", "agents": ["a", 1]}})", create, std::nullopt,
             bad + "invalid type: integer `1`, expected a string"},
            {R"({"request": {"name": "n", "agents": "codex"}})", create, std::nullopt,
             bad + "invalid type: string \"codex\", expected a sequence"},
            {R"({"request": ["n", null, null]})", create, std::nullopt,
             bad + "invalid length 3, expected struct CreateSkillRequest with 4 elements"},
        });
}

// A repeated key counts against the record being read at that depth. With path given twice inside
// inner the read fails; the same repetition under "other" passes, since that object is no part of
// the request. In the array form [["p"], null] the nested record is positional too, giving path
// "p" and a null count.
TEST(RequestRecords, NestedRecordsKnowWhereTheirKeysRepeat) {
  Read outer = [](Args& a) { return a.record("request", kOuter); };
  const std::string bad = "invalid args `request` for command `c`: ";
  check("c", {
                 {R"({"request": {"inner": {"path": "p"}, "count": 3}})", outer,
                  json{{"inner", {{"path", "p"}}}, {"count", 3}}, ""},
                 {R"({"request": [["p"], null]})", outer, json{{"inner", {{"path", "p"}}}, {"count", nullptr}}, ""},
                 {R"({"request": {"inner": {"path": "p", "path": "q"}}})", outer, std::nullopt,
                  bad + "duplicate field `path`"},
                 // The same key repeated in a sibling object is not this record's business.
                 {R"({"request": {"inner": {"path": "p"}}, "other": {"path": 1, "path": 2}})", outer,
                  json{{"inner", {{"path", "p"}}}, {"count", nullptr}}, ""},
                 {R"({"request": {"inner": {}}})", outer, std::nullopt, bad + "missing field `path`"},
                 {R"({"request": {"inner": {"path": "p"}, "count": -1}})", outer, std::nullopt,
                  bad + "invalid value: integer `-1`, expected u32"},
             });
}

TEST(PlainArguments, ReadByKey) {
  Read enabled = [](Args& a) { return json(a.flag("enabled")); };
  // The word "none" stands in for an empty optional, so a row can tell an absent flag from false.
  // A missing key and an explicit null both end up there; a number is still refused.
  Read include = [](Args& a) {
    auto v = a.optional_flag("includeService");
    return v ? json(*v) : json("none");
  };
  // The largest value that fits is 4294967295, so 4294967296 is refused as an invalid value. 2.5
  // is refused earlier in kind, as an invalid type, because it is no integer at all.
  Read height = [](Args& a) { return json(a.u32("height")); };
  // Elements in a braced list are evaluated from left to right, so id is read before path. With {}
  // both are missing and the error kept is the one for id; with {"id": "a"} the first read
  // succeeds and path is named.
  Read two = [](Args& a) { return json{a.text("id"), a.text("path")}; };
  // Takes the argument as it is, with no type to match, so null is accepted here where a flag
  // refuses it.
  Read any = [](Args& a) { return a.value("agents"); };
  const std::string bad = "invalid args `enabled` for command `c`: ";
  // Text that does not parse, such as the cut-off {"enabled": tru, gives no parse error of its
  // own: it acts like arguments without keys, and the reader reports its key as missing.
  check("c", {
                 {R"({"enabled": true})", enabled, json(true), ""},
                 {R"({"enabled": "yes"})", enabled, std::nullopt,
                  bad + "invalid type: string \"yes\", expected a boolean"},
                 {R"({"enabled": null})", enabled, std::nullopt, bad + "invalid type: null, expected a boolean"},
                 {R"({"enabled": true, "enabled": false})", enabled, std::nullopt, bad + "duplicate field `enabled`"},
                 {R"({})", include, json("none"), ""},
                 {R"({"includeService": null})", include, json("none"), ""},
                 {R"({"includeService": false})", include, json(false), ""},
                 {R"({"includeService": 1})", include, std::nullopt,
                  "invalid args `includeService` for command `c`: invalid type: integer `1`, expected a boolean"},
                 {R"({"height": 480})", height, json(480), ""},
                 {R"({"height": 4294967296})", height, std::nullopt,
                  "invalid args `height` for command `c`: invalid value: integer `4294967296`, expected u32"},
                 {R"({"height": 2.5})", height, std::nullopt,
                  "invalid args `height` for command `c`: invalid type: floating point `2.5`, expected u32"},
                 // The first problem is the one reported.
                 {R"({})", two, std::nullopt, "command c missing required key id"},
                 {R"({"id": 1})", two, std::nullopt,
                  "invalid args `id` for command `c`: invalid type: integer `1`, expected a string"},
                 {R"({"id": "a"})", two, std::nullopt, "command c missing required key path"},
                 {R"({"agents": null})", any, json(nullptr), ""},
                 // Arguments that are not an object hold no keys.
                 {R"([1, 2])", enabled, std::nullopt, "command c missing required key enabled"},
                 {R"({"enabled": tru)", enabled, std::nullopt, "command c missing required key enabled"},
             });
}

// Works on the top level alone: a goes, while the null under c stays. An empty text is not a null,
// so b is kept.
TEST(PlainArguments, WithoutNullsLeavesOutOptionalKeys) {
  EXPECT_EQ(without_nulls({{"a", nullptr}, {"b", ""}, {"c", {{"d", nullptr}}}}), json({{"b", ""}, {"c", {{"d", nullptr}}}}));
}

}  // namespace
}  // namespace corvane::commands
