// Feeds arbitrary text to the request-record reader as a page's call arguments: a record with a
// field of every type (a nested record among them) under "request", and every plain reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/args.hpp"

namespace {

using corvane::json;
using corvane::commands::Args;
using corvane::commands::FieldType;
using corvane::commands::RecordSpec;

const RecordSpec kInner{"Inner", {{"path", FieldType::Text, true}, {"tags", FieldType::Texts, false}}};
const RecordSpec kEvery{"Every",
                        {{"id", FieldType::Text, true},
                         {"name", FieldType::Text, false},
                         {"enabled", FieldType::Flag, false},
                         {"count", FieldType::U32, false},
                         {"size", FieldType::U64, false},
                         {"offset", FieldType::I64, false},
                         {"ratio", FieldType::F64, false},
                         {"agents", FieldType::Texts, false},
                         {"extra", FieldType::Any, false},
                         {"inner", FieldType::Record, false, &kInner}}};

void require(bool holds) {
  if (!holds) std::abort();
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// A value the reader accepted has the form its field declares.
bool has_form(const json& v, FieldType type, const RecordSpec* record);

bool is_record(const json& v, const RecordSpec& shape) {
  if (!v.is_object() || v.size() != shape.fields.size()) return false;
  for (const auto& f : shape.fields) {
    auto it = v.find(std::string(f.name));
    if (it == v.end()) return false;
    if (it->is_null()) {
      if (f.required && f.type != FieldType::Any) return false;
      continue;
    }
    if (!has_form(*it, f.type, f.record)) return false;
  }
  return true;
}

bool has_form(const json& v, FieldType type, const RecordSpec* record) {
  switch (type) {
    case FieldType::Text: return v.is_string();
    case FieldType::Flag: return v.is_boolean();
    case FieldType::U32: return v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::uint64_t>() <= 0xFFFFFFFFu;
    case FieldType::U64: return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    case FieldType::I64:
      return v.is_number_integer() &&
             (!v.is_number_unsigned() || v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
    case FieldType::F64: return v.is_number();
    case FieldType::Texts: {
      if (!v.is_array()) return false;
      for (const auto& item : v)
        if (!item.is_string()) return false;
      return true;
    }
    case FieldType::Any: return true;
    case FieldType::Record: return record && is_record(v, *record);
  }
  return false;
}

// The array form of an accepted record: its fields' values in declaration order.
json as_array(const json& record, const RecordSpec& shape) {
  json out = json::array();
  for (const auto& f : shape.fields) out.push_back(record.at(std::string(f.name)));
  return out;
}

json read_request(const std::string& args_text) {
  Args again = Args::parse("fuzz", args_text);
  json r = again.record("request", kEvery);
  require(!again.error());
  return r;
}

void check_record(std::string_view text) {
  Args args = Args::parse("fuzz", text);
  const json record = args.record("request", kEvery);
  if (args.error()) {
    require(record == json::object());
    require(starts_with(*args.error(), "invalid args `request` for command `fuzz`: ") ||
            *args.error() == "command fuzz missing required key request");
    return;
  }
  require(is_record(record, kEvery));
  // What was accepted reads back the same from either form (as it is sent on: a number too large
  // for a double is sent as null).
  const json sent = json::parse(record.dump());
  require(read_request(json{{"request", record}}.dump()) == sent);
  require(read_request(json{{"request", as_array(record, kEvery)}}.dump()) == sent);
  const json trimmed = corvane::commands::without_nulls(record);
  for (const auto& [key, value] : trimmed.items()) require(!value.is_null() && record.at(key) == value);
}

void check_plain(std::string_view text) {
  Args args = Args::parse("fuzz", text);
  (void)args.optional_text("name");
  (void)args.optional_flag("enabled");
  (void)args.optional_u32("count");
  (void)args.optional_texts("agents");
  const std::string id = args.text("id");
  const bool enabled = args.flag("on");
  const std::uint32_t height = args.u32("height");
  const std::uint64_t size = args.u64("size");
  const auto agents = args.texts("list");
  const json extra = args.value("extra");
  if (args.error()) return;
  // Without an error every key was there, once, in the form asked for.
  const json parsed = json::parse(text, nullptr, false);
  require(parsed.is_object());
  require(parsed.at("id") == id && parsed.at("on") == enabled && parsed.at("height") == height &&
          parsed.at("size") == size && parsed.at("list") == json(agents) && parsed.at("extra") == extra);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_record(text);
  check_plain(text);
  return 0;
}
