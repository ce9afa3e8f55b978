// Compact JSON text written straight into a buffer: the bytes nlohmann's dump writes (object keys
// in the map's ascending byte order, strings escaped only where they must be, UTF-8 kept as it is,
// non-finite numbers as null), in one pass with no per-character calls.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

// Bytes written through a raw cursor: each value makes room for what it may write at most, so a
// single byte of punctuation costs a store, not a call, and growing never fills memory first.
class TextBuffer {
 public:
  // Room for at least n more bytes; returns where they go (valid until the next call).
  char* room(std::size_t n) { return cap_ - size_ >= n ? data_.get() + size_ : grow(n); }
  // Marks the bytes up to `to` (inside the last room) as written.
  void advance(char* to) { size_ = static_cast<std::size_t>(to - data_.get()); }
  // The same for a writer that keeps its place in a local cursor `at` (in the buffer, past what
  // was written): room for n more bytes from `at`, where they go. Growing keeps the bytes before
  // `at`, and may move them.
  char* room_from(char* at, std::size_t n) {
    if (static_cast<std::size_t>(data_.get() + cap_ - at) >= n) return at;
    advance(at);
    return grow(n);
  }
  void put(const char* s, std::size_t n) {
    std::memcpy(room(n), s, n);
    size_ += n;
  }
  void truncate(std::size_t n) { size_ = n; }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  char* grow(std::size_t n);
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0, cap_ = 0;
};

// Appends the compact text of `value` to `out`; on a throw `out` is as it was.
void append_json_text(TextBuffer& out, const nlohmann::json& value);
// Appends the compact text of `value` to `out`. Throws what nlohmann's strict dump throws (a
// string that is not valid UTF-8).
void append_json_text(std::string& out, const nlohmann::json& value);

}  // namespace corvane
