/*
 * Turns the JSON text of a call into typed C++ values and records the first mismatch as a message
 * for the page. Args::parse builds the value tree and a side list of repeated keys. The typed
 * getters go through find, which checks repeats and presence, and then read_as, which hands the
 * value to read_value and, for request records, on to read_record. Those readers return a Result,
 * and read_as stores a failure in error_. Once error_ is set, find gives nothing, so later getters
 * return empty values and a caller can test error() once, after all its reads.
 */
#include "commands/args.hpp"

#include <cstdint>
#include <limits>
#include <set>

#include "wire/result.hpp"

namespace corvane::commands {

namespace {

using Detail = Result<json, std::string>;

// One open object or array while parsing, to know where a repeated key sits.
struct Open {
  // True for an object, whose current position is `key`; false for an array, whose position is
  // `index`.
  bool object = false;
  std::set<std::string> keys;
  std::string key;  // the member being read
  std::size_t index = 0;
};

// Escapes a key as one JSON pointer segment, so that a slash inside a key can't pass for a deeper
// level: "a/b~c" becomes "a~1b~0c".
std::string pointer_escape(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// The pointer of the innermost open container: its parents' current keys and indexes.
std::string pointer_of(const std::vector<Open>& open) {
  std::string path;
  // The innermost container is left out, because its own key or index names something inside it.
  // While the members of {"request":{"id":1}} are read, the path is "/request"; with only the root
  // open it is empty.
  for (std::size_t i = 0; i + 1 < open.size(); ++i)
    path += "/" + (open[i].object ? pointer_escape(open[i].key) : std::to_string(open[i].index));
  return path;
}

// Moves the enclosing array on to its next element. A top-level value has no enclosing container,
// hence the empty check.
void element_done(std::vector<Open>& open) {
  if (!open.empty() && !open.back().object) ++open.back().index;
}

// Follows the parser's events with a stack of open containers. In {"a":[{"x":1},{"x":1,"x":2}]}
// the array's index is 1 while the second object is read, so its repeated x is noted as "/a/1", a
// line feed and "x". Malformed text gives a discarded value instead of an exception, which the
// last line turns into {}.
json parse_noting_duplicates(std::string_view text, std::vector<std::string>& duplicates) {
  std::vector<Open> open;
  json::parser_callback_t note = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        open.push_back({event == json::parse_event_t::object_start, {}, {}, 0});
        break;
      case json::parse_event_t::key: {
        Open& o = open.back();
        o.key = parsed.get<std::string>();
        if (!o.keys.insert(o.key).second) duplicates.push_back(pointer_of(open) + "\n" + o.key);
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // Popped first, because the container that just closed is itself an element of its parent,
        // and it is the parent's index that must move on.
        open.pop_back();
        element_done(open);
        break;
      case json::parse_event_t::value:
        element_done(open);
        break;
    }
    // True keeps the value in the result; false would drop it.
    return true;
  };
  json parsed = json::parse(text.begin(), text.end(), note, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : json::object();
}

// The entry must be put together exactly as parse_noting_duplicates does it: escaped pointer, line
// feed, unescaped key. Change both together.
bool has_duplicate(const std::vector<std::string>& duplicates, const std::string& pointer, std::string_view key) {
  const std::string entry = pointer + "\n" + std::string(key);
  for (const auto& d : duplicates)
    if (d == entry) return true;
  return false;
}

std::string unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // By default dump throws on invalid UTF-8; the replace handler keeps the error text from
    // failing itself.
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: integer `" + v.dump() + "`, expected " + std::string(expected);
}

// Whole numbers within [lo, hi]; other numbers and values are refused as the reader refuses them.
Detail whole_number(const json& v, FieldType type, std::int64_t lo, std::uint64_t hi) {
  const std::string expected = expected_text(type, nullptr);
  // The parser stores non-negative integers as unsigned and negative ones as signed, and
  // is_number_integer holds for both, so the unsigned test must come first. For U32, 4294967296 is
  // above `hi` and -1 is below `lo`, both an "invalid value"; 1.0 is a float and ends as an
  // "invalid type".
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > hi) return err(invalid_value(v, expected));
    return v;
  }
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() < lo) return err(invalid_value(v, expected));
    return v;
  }
  return err(invalid_type(v, expected));
}

Detail read_record(const json& v, const RecordSpec& shape, const std::string& pointer,
                   const std::vector<std::string>& duplicates);

// Checks one value against a field type and hands it back unconverted. `record` may be null except
// for FieldType::Record, which dereferences it. `pointer` is the value's own place in the
// arguments and serves to find repeated keys inside records.
Detail read_value(const json& v, FieldType type, const RecordSpec* record, const std::string& pointer,
                  const std::vector<std::string>& duplicates) {
  switch (type) {
    case FieldType::Text:
      if (v.is_string()) return v;
      return err(invalid_type(v, expected_text(type, record)));
    case FieldType::Flag:
      if (v.is_boolean()) return v;
      return err(invalid_type(v, expected_text(type, record)));
    case FieldType::U32: return whole_number(v, type, 0, std::numeric_limits<std::uint32_t>::max());
    case FieldType::U64: return whole_number(v, type, 0, std::numeric_limits<std::uint64_t>::max());
    case FieldType::I64:
      return whole_number(v, type, std::numeric_limits<std::int64_t>::min(),
                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    case FieldType::F64:
      // Whole numbers pass too and keep their integer form.
      if (v.is_number()) return v;
      return err(invalid_type(v, expected_text(type, record)));
    case FieldType::Texts:
      if (!v.is_array()) return err(invalid_type(v, expected_text(type, record)));
      for (const auto& item : v)
        if (!item.is_string()) return err(invalid_type(item, "a string"));
      return v;
    case FieldType::Any: return v;
    case FieldType::Record: return read_record(v, *record, pointer, duplicates);
  }
  return err(std::string("unreadable value"));
}

// A field's value where it may be null: null (or absent) is "not given" for optional fields only.
Detail read_field(const json* v, const Field& field, const std::string& pointer,
                  const std::vector<std::string>& duplicates) {
  // A null pointer means the key is absent. A required field given as null goes on to read_value,
  // which refuses it by type ("invalid type: null, expected a string" for Text), while Any accepts
  // null as a value.
  if (v == nullptr || (v->is_null() && !field.required && field.type != FieldType::Any)) {
    if (v == nullptr && field.required) return err("missing field `" + std::string(field.name) + "`");
    return json(nullptr);
  }
  return read_value(*v, field.type, field.record, pointer, duplicates);
}

// Problems in an object surface in a fixed order: repeated fields, then bad values in declaration
// order, then missing fields. With {"a":5} read against required texts b and a, the error is about
// the type of a, not the missing b.
Detail read_record(const json& v, const RecordSpec& shape, const std::string& pointer,
                   const std::vector<std::string>& duplicates) {
  json out = json::object();
  if (v.is_object()) {
    // Only declared names are looked up, so a repeated unknown key is ignored like any unknown
    // key.
    for (const Field& f : shape.fields)
      if (has_duplicate(duplicates, pointer, f.name)) return err("duplicate field `" + std::string(f.name) + "`");
    for (const Field& f : shape.fields) {
      const std::string name(f.name);
      auto it = v.find(name);
      if (it == v.end()) continue;  // missing fields are reported after the present ones
      auto read = read_field(&*it, f, pointer + "/" + pointer_escape(name), duplicates);
      if (!read) return read;
      out[name] = std::move(read).value();
    }
    for (const Field& f : shape.fields) {
      const std::string name(f.name);
      if (out.contains(name)) continue;
      auto read = read_field(nullptr, f, pointer, duplicates);
      if (!read) return read;
      out[name] = nullptr;
    }
    return out;
  }
  if (v.is_array()) {
    const std::size_t n = shape.fields.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Field& f = shape.fields[i];
      // The array form needs a place for optional fields as well, filled with null when not given:
      // one element for a record of two fields is an invalid length, whatever the second field
      // allows.
      if (i >= v.size()) {
        return err("invalid length " + std::to_string(v.size()) + ", expected struct " + std::string(shape.name) +
                   " with " + std::to_string(n) + (n == 1 ? " element" : " elements"));
      }
      auto read = read_field(&v[i], f, pointer + "/" + std::to_string(i), duplicates);
      if (!read) return read;
      out[std::string(f.name)] = std::move(read).value();
    }
    // Surplus elements are checked last, so a bad value among the declared fields is reported
    // first.
    if (v.size() > n) return err("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return out;
  }
  return err(invalid_type(v, "struct " + std::string(shape.name)));
}

}  // namespace

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + unexpected(found) + ", expected " + std::string(expected);
}

std::string expected_text(FieldType type, const RecordSpec* record) {
  switch (type) {
    case FieldType::Text: return "a string";
    case FieldType::Flag: return "a boolean";
    case FieldType::U32: return "u32";
    case FieldType::U64: return "u64";
    case FieldType::I64: return "i64";
    case FieldType::F64: return "f64";
    case FieldType::Texts: return "a sequence";
    case FieldType::Any: return "any value";
    case FieldType::Record: return "struct " + std::string(record ? record->name : "");
  }
  return "a value";
}

Args Args::parse(std::string_view command, std::string_view json_text) {
  Args a;
  a.command_ = std::string(command);
  a.args_ = parse_noting_duplicates(json_text, a.duplicates_);
  return a;
}

// The first error wins; later ones are dropped.
void Args::fail_invalid(std::string_view key, std::string detail) {
  if (error_) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::move(detail);
}

// Returns a pointer into args_, or null when there is nothing to read. A repeated key is refused
// even where the argument is optional, since it is unclear which value was meant.
const json* Args::find(std::string_view key, bool required) {
  if (error_) return nullptr;
  if (has_duplicate(duplicates_, "", key)) {
    fail_invalid(key, "duplicate field `" + std::string(key) + "`");
    return nullptr;
  }
  auto it = args_.find(std::string(key));
  if (it == args_.end()) {
    if (required) error_ = "command " + command_ + " missing required key " + std::string(key);
    return nullptr;
  }
  return &*it;
}

// Gives null after a failure. The getters test the type of the result, so null becomes their empty
// value.
json Args::read_as(std::string_view key, const json& v, FieldType type, const RecordSpec* record) {
  auto read = read_value(v, type, record, "/" + pointer_escape(key), duplicates_);
  if (!read) {
    fail_invalid(key, std::move(read).error());
    return nullptr;
  }
  return std::move(read).value();
}

std::string Args::text(std::string_view key) {
  const json* v = find(key, true);
  json r = v ? read_as(key, *v, FieldType::Text, nullptr) : json();
  return r.is_string() ? r.get<std::string>() : std::string();
}

bool Args::flag(std::string_view key) {
  const json* v = find(key, true);
  json r = v ? read_as(key, *v, FieldType::Flag, nullptr) : json();
  return r.is_boolean() && r.get<bool>();
}

std::uint32_t Args::u32(std::string_view key) {
  const json* v = find(key, true);
  json r = v ? read_as(key, *v, FieldType::U32, nullptr) : json();
  // read_value has already held the number to the u32 range, so this conversion can't wrap.
  return r.is_number() ? r.get<std::uint32_t>() : 0;
}

std::uint64_t Args::u64(std::string_view key) {
  const json* v = find(key, true);
  json r = v ? read_as(key, *v, FieldType::U64, nullptr) : json();
  return r.is_number() ? r.get<std::uint64_t>() : 0;
}

std::vector<std::string> Args::texts(std::string_view key) {
  const json* v = find(key, true);
  json r = v ? read_as(key, *v, FieldType::Texts, nullptr) : json();
  return r.is_array() ? r.get<std::vector<std::string>>() : std::vector<std::string>();
}

// No form is checked, so null may be the page's own value or the sign of a missing key; error()
// tells them apart.
json Args::value(std::string_view key) {
  const json* v = find(key, true);
  return v ? *v : json();
}

// None also comes back for a value of the wrong form, with the error recorded. Only error()
// separates that from an argument that was not given; the other optional getters work the same
// way.
std::optional<std::string> Args::optional_text(std::string_view key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  json r = read_as(key, *v, FieldType::Text, nullptr);
  if (!r.is_string()) return std::nullopt;
  return r.get<std::string>();
}

std::optional<bool> Args::optional_flag(std::string_view key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  json r = read_as(key, *v, FieldType::Flag, nullptr);
  if (!r.is_boolean()) return std::nullopt;
  return r.get<bool>();
}

std::optional<std::uint32_t> Args::optional_u32(std::string_view key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  json r = read_as(key, *v, FieldType::U32, nullptr);
  if (!r.is_number()) return std::nullopt;
  return r.get<std::uint32_t>();
}

std::optional<std::vector<std::string>> Args::optional_texts(std::string_view key) {
  const json* v = find(key, false);
  if (!v || v->is_null()) return std::nullopt;
  json r = read_as(key, *v, FieldType::Texts, nullptr);
  if (!r.is_array()) return std::nullopt;
  return r.get<std::vector<std::string>>();
}

// After an error the object is empty and lacks even the declared fields. Argument readers run to
// their end before run_command looks at error(), so they must cope with that.
json Args::record(std::string_view key, const RecordSpec& shape) {
  const json* v = find(key, true);
  if (!v) return json::object();
  json r = read_as(key, *v, FieldType::Record, &shape);
  return r.is_object() ? r : json::object();
}

// Looks at the top level only: {"a":null,"b":{"c":null}} becomes {"b":{"c":null}}. Anything but an
// object comes back unchanged.
json without_nulls(json object) {
  if (!object.is_object()) return object;
  for (auto it = object.begin(); it != object.end();) {
    // erase invalidates the iterator it is given, so the loop goes on from the one it returns.
    if (it->is_null()) it = object.erase(it);
    else ++it;
  }
  return object;
}

}  // namespace corvane::commands
