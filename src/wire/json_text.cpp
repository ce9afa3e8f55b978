#include "wire/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corvane {

namespace {

using json = nlohmann::json;

// Thrown where the value holds something only the library's own writer knows how to write.
struct NotOurs {};

// The length of the valid UTF-8 sequence at s[i] (s[i] >= 0x80), or 0 when it is not one.
std::size_t utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i + k < n && s[i + k] >= lo && s[i + k] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

void append_string(TextBuffer& out, const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // At most six bytes per input byte (\u00XX), and the quotes.
  char* at = out.room(n * 6 + 2);
  *at++ = '"';
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      *at++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence(s, i, n);
      if (len == 0) throw NotOurs{};  // the library's writer names the byte in its error
      std::memcpy(at, s + i, len);
      at += len;
      i += len;
      continue;
    }
    *at++ = '\\';
    switch (c) {
      case '"': *at++ = '"'; break;
      case '\\': *at++ = '\\'; break;
      case '\b': *at++ = 'b'; break;
      case '\f': *at++ = 'f'; break;
      case '\n': *at++ = 'n'; break;
      case '\r': *at++ = 'r'; break;
      case '\t': *at++ = 't'; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char esc[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(at, esc, sizeof esc);
        at += sizeof esc;
      }
    }
    ++i;
  }
  *at++ = '"';
  out.advance(at);
}

template <class Int>
void append_integer(TextBuffer& out, Int v) {
  char* at = out.room(24);
  out.advance(std::to_chars(at, at + 24, v).ptr);
}

void append_value(TextBuffer& out, const json& v) {
  switch (v.type()) {
    case json::value_t::null: out.put("null", 4); return;
    case json::value_t::boolean:
      if (v.get_ref<const json::boolean_t&>()) out.put("true", 4);
      else out.put("false", 5);
      return;
    case json::value_t::number_integer: append_integer(out, v.get_ref<const json::number_integer_t&>()); return;
    case json::value_t::number_unsigned: append_integer(out, v.get_ref<const json::number_unsigned_t&>()); return;
    case json::value_t::number_float: {
      const double d = v.get_ref<const json::number_float_t&>();
      if (!std::isfinite(d)) {
        out.put("null", 4);
        return;
      }
      char* at = out.room(64);
      out.advance(nlohmann::detail::to_chars(at, at + 64, d));
      return;
    }
    case json::value_t::string: append_string(out, v.get_ref<const json::string_t&>()); return;
    case json::value_t::array: {
      out.put('[');
      bool first = true;
      for (const auto& item : v.get_ref<const json::array_t&>()) {
        if (!first) out.put(',');
        first = false;
        append_value(out, item);
      }
      out.put(']');
      return;
    }
    case json::value_t::object: {
      out.put('{');
      bool first = true;
      for (const auto& [key, item] : v.get_ref<const json::object_t&>()) {
        if (!first) out.put(',');
        first = false;
        append_string(out, key);
        out.put(':');
        append_value(out, item);
      }
      out.put('}');
      return;
    }
    default: throw NotOurs{};  // binary and discarded values
  }
}

}  // namespace

char* TextBuffer::grow(std::size_t n) {
  // realloc moves large blocks by remapping their pages rather than copying them.
  const std::size_t cap = std::max({cap_ * 2, size_ + n, std::size_t{256}});
  char* bigger = static_cast<char*>(std::realloc(data_.get(), cap));
  if (bigger == nullptr) throw std::bad_alloc();
  (void)data_.release();
  data_.reset(bigger);
  cap_ = cap;
  return data_.get() + size_;
}

void append_json_text(TextBuffer& out, const json& value) {
  const std::size_t start = out.size();
  try {
    append_value(out, value);
  } catch (const NotOurs&) {
    out.truncate(start);
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::strict);
    out.put(text.data(), text.size());
  } catch (...) {
    out.truncate(start);
    throw;
  }
}

void append_json_text(std::string& out, const json& value) {
  TextBuffer buffer;
  append_json_text(buffer, value);
  out.append(buffer.data(), buffer.size());
}

}  // namespace corvane
