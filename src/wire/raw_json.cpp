#include "wire/raw_json.hpp"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace corvane::rawjson {

namespace {

// Deeper values are left to the parser, which has no recursion to overflow.
constexpr int kMaxDepth = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

class Scanner {
 public:
  Scanner(std::string_view text, std::vector<Document::Entry>& nodes) : s_(text), nodes_(nodes) {}

  std::size_t at() const { return i_; }
  bool at_end() const { return i_ == s_.size(); }

  // Whitespace before or after a value; inside one it makes the value not canonical.
  bool skip_space() {
    const std::size_t from = i_;
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    return i_ != from;
  }

  // One value at the current position, noted with the member key it has (if any).
  bool value(std::uint32_t key_begin, std::uint32_t key_size, int depth) {
    if (i_ >= s_.size()) return false;
    const auto n = static_cast<Document::Node>(nodes_.size());
    nodes_.push_back({Kind::Null, true, static_cast<std::uint32_t>(i_), 0, key_begin, key_size, 0});
    bool canonical = true;
    Kind kind;
    switch (s_[i_]) {
      case '{':
        kind = Kind::Object;
        if (!object(canonical, depth)) return false;
        break;
      case '[':
        kind = Kind::Array;
        if (!array(canonical, depth)) return false;
        break;
      case '"':
        kind = Kind::String;
        if (!string(canonical)) return false;
        break;
      case 't':
        kind = Kind::Boolean;
        if (!literal("true")) return false;
        break;
      case 'f':
        kind = Kind::Boolean;
        if (!literal("false")) return false;
        break;
      case 'n':
        kind = Kind::Null;
        if (!literal("null")) return false;
        break;
      default:
        kind = Kind::Number;
        if (!number(canonical)) return false;
    }
    Document::Entry& e = nodes_[n];
    e.kind = kind;
    e.canonical = canonical;
    e.end = static_cast<std::uint32_t>(i_);
    e.after = static_cast<Document::Node>(nodes_.size());
    return true;
  }

 private:
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool digits() {
    const std::size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ != from;
  }

  bool number(bool& canonical) {
    const std::size_t from = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '0') ++i_;
    else if (!digits()) return false;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
      canonical = false;  // the writer's own form of a fraction is not checked here
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
      canonical = false;
    }
    const std::string_view text = s_.substr(from, i_ - from);
    // Whole numbers of up to 18 digits fit every integer kind and are written back as they are.
    if (text == "-0" || text.size() - (text[0] == '-') > 18) canonical = false;
    if (canonical) return true;
    // The parser refuses a number too large for a double.
    // (as the parser reads it: the C locale's decimal point).
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(text);
    return std::isfinite(::strtod_l(copy.c_str(), nullptr, c_locale));
  }

  // Four hex digits after "\u".
  bool code_unit(unsigned& unit) {
    if (i_ + 4 > s_.size()) return false;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_digit(s_[i_ + static_cast<std::size_t>(k)]);
      if (d < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(d);
    }
    i_ += 4;
    return true;
  }

  // A string from its opening quote; `canonical` falls when an escape is not the writer's own.
  bool string(bool& canonical) {
    ++i_;
    for (;;) {
      // The common run: printable ASCII that needs no escape.
      while (i_ < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++i_;
      }
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape(canonical)) return false;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
  }

  bool escape(bool& canonical) {
    if (++i_ >= s_.size()) return false;
    const char e = s_[i_++];
    switch (e) {
      case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case '/': canonical = false; return true;
      case 'u': break;
      default: return false;
    }
    const std::size_t digits_at = i_;
    unsigned unit = 0;
    if (!code_unit(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (s_.substr(i_, 2) != "\\u") return false;
      i_ += 2;
      if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
      canonical = false;
      return true;
    }
    // The writer escapes only control characters it has no short form for, in lower-case hex.
    const bool short_form = unit == 0x08 || unit == 0x09 || unit == 0x0A || unit == 0x0C || unit == 0x0D;
    if (unit >= 0x20 || short_form) canonical = false;
    for (std::size_t k = digits_at; k < digits_at + 4; ++k)
      if (s_[k] >= 'A' && s_[k] <= 'F') canonical = false;
    return true;
  }

  // One character of two to four bytes, as RFC 3629 allows them.
  bool utf8_sequence() {
    const auto b0 = static_cast<unsigned char>(s_[i_]);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 == 0xE0) len = 3, lo = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
    else if (b0 == 0xED) len = 3, hi = 0x9F;
    else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
    else if (b0 == 0xF0) len = 4, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
    else if (b0 == 0xF4) len = 4, hi = 0x8F;
    else return false;
    if (i_ + len > s_.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s_[i_ + k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    i_ += len;
    return true;
  }

  bool object(bool& canonical, int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;
    if (skip_space()) canonical = false;
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    std::string_view previous;
    for (bool first = true;; first = false) {
      if (i_ >= s_.size() || s_[i_] != '"') return false;
      const std::size_t key_from = i_;
      bool key_canonical = true;
      if (!string(key_canonical)) return false;
      const std::string_view key = s_.substr(key_from + 1, i_ - key_from - 2);
      // Keys compare as their bytes only while they hold no escapes; repeats are not written back.
      if (!key_canonical || key.find('\\') != std::string_view::npos || (!first && !(previous < key)))
        canonical = false;
      previous = key;
      if (skip_space()) canonical = false;
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      ++i_;
      if (skip_space()) canonical = false;
      const auto child = nodes_.size();
      if (!value(static_cast<std::uint32_t>(key_from + 1), static_cast<std::uint32_t>(key.size()), depth + 1)) return false;
      if (!nodes_[child].canonical) canonical = false;
      if (skip_space()) canonical = false;
      if (i_ >= s_.size()) return false;
      if (s_[i_] == '}') {
        ++i_;
        return true;
      }
      if (s_[i_] != ',') return false;
      ++i_;
      if (skip_space()) canonical = false;
    }
  }

  bool array(bool& canonical, int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;
    if (skip_space()) canonical = false;
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      const auto child = nodes_.size();
      if (!value(0, 0, depth + 1)) return false;
      if (!nodes_[child].canonical) canonical = false;
      if (skip_space()) canonical = false;
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      if (s_[i_] != ',') return false;
      ++i_;
      if (skip_space()) canonical = false;
    }
  }

  std::string_view s_;
  std::vector<Document::Entry>& nodes_;
  std::size_t i_ = 0;
};

std::optional<Document> Document::scan(std::string_view text) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  Document doc;
  doc.text_ = text;
  // About one value for every dozen bytes of a skill record.
  doc.nodes_.reserve(text.size() / 12 + 1);
  Scanner sc(text, doc.nodes_);
  sc.skip_space();
  if (!sc.value(0, 0, 0)) return std::nullopt;
  sc.skip_space();
  if (!sc.at_end()) return std::nullopt;
  return doc;
}

std::optional<Document::Node> Document::member(Node n, std::string_view key) const {
  if (kind(n) != Kind::Object) return std::nullopt;
  for (auto c = first_child(n); c; c = next_sibling(n, *c))
    if (this->key(*c) == key) return c;
  return std::nullopt;
}

bool Document::is_index(Node n) const {
  const std::string_view t = text(n);
  if (kind(n) != Kind::Number || t.empty() || t[0] == '-') return false;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;  // kept as floating point
    v = v * 10 + d;
  }
  return true;
}

}  // namespace corvane::rawjson
