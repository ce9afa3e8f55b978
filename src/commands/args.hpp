// A command's arguments as a page sent them: plain values under their own keys, or one request
// record. Reading never throws; the first problem becomes the argument error, worded the way the
// host words it, and the command then does no work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/frame.hpp"

namespace corvane::commands {

// The form a value must have. The names in errors follow the JSON reader the pages know: "a
// string", "a boolean", "u32", "a sequence", "struct RenameSkillRequest".
enum class FieldType { Text, Flag, U32, U64, I64, F64, Texts, Any, Record };

struct RecordSpec;

struct Field {
  std::string_view name;  // camelCase, as the page sends it
  FieldType type;
  bool required;
  const RecordSpec* record = nullptr;  // for FieldType::Record
};

// A request record: its type name (used in errors) and its fields in declaration order, which is
// also the order of the array form.
struct RecordSpec {
  std::string_view name;
  std::vector<Field> fields;
};

class Args {
 public:
  // Parses the call's arguments object, noting every key that appears twice in one object (the
  // parser itself would silently keep the last one). Anything but an object reads as {}.
  static Args parse(std::string_view command, std::string_view json_text);

  // Required values. A missing key is "command {} missing required key {}"; a value of another
  // form is "invalid args `{}` for command `{}`: {}". After an error they give empty values.
  std::string text(std::string_view key);
  bool flag(std::string_view key);
  std::uint32_t u32(std::string_view key);
  std::uint64_t u64(std::string_view key);
  std::vector<std::string> texts(std::string_view key);
  json value(std::string_view key);  // any JSON value, null included

  // Optional values: missing or null is none.
  std::optional<std::string> optional_text(std::string_view key);
  std::optional<bool> optional_flag(std::string_view key);
  std::optional<std::uint32_t> optional_u32(std::string_view key);
  std::optional<std::vector<std::string>> optional_texts(std::string_view key);

  // A request record under `key`, read from an object (unknown keys ignored, a field twice refused,
  // a missing required field refused, a missing or null optional field none) or from an array of
  // exactly its fields in order. Gives an object with every declared field, null for those not
  // given; values keep the types the record declares.
  json record(std::string_view key, const RecordSpec& shape);

  // The first argument error, or none.
  const std::optional<std::string>& error() const { return error_; }
  const std::string& command() const { return command_; }

 private:
  Args() = default;
  const json* find(std::string_view key, bool required);
  json read_as(std::string_view key, const json& v, FieldType type, const RecordSpec* record);
  void fail_invalid(std::string_view key, std::string detail);

  std::string command_;
  json args_ = json::object();
  std::vector<std::string> duplicates_;  // JSON pointer of the object, "\n", the repeated key
  std::optional<std::string> error_;
};

// Leaves out the members that are null: for params that carry optional keys only when given.
json without_nulls(json object);

// The JSON reader's own explanations, exposed for the tests.
std::string invalid_type(const json& found, std::string_view expected);
std::string expected_text(FieldType type, const RecordSpec* record);

}  // namespace corvane::commands
