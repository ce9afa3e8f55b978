// The bytes nlohmann's parser reads, for every parse of a body on the wire: a stretch already in
// memory and, where it runs out before the body's end, a source that hands over the next one. One
// input type for all of them, so that a frame read from a connection and a body parsed whole run
// the very same parser.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

class JsonInput {
 public:
  using char_type = char;
  using traits = std::char_traits<char>;

  // What follows the bytes in hand: the next stretch, or false at the end of the body (or when
  // receiving it failed, which the source keeps).
  class Source {
   public:
    virtual bool next(const char*& at, const char*& end) = 0;

   protected:
    ~Source() = default;
  };

  JsonInput(const char* at, const char* end, Source* more = nullptr) : at_(at), end_(end), more_(more) {}

  traits::int_type get_character() {
    if (at_ != end_) [[likely]]
      return traits::to_int_type(*at_++);
    return refill();
  }

 private:
  // Kept out of the parser's loop over the characters.
  [[gnu::noinline]] traits::int_type refill() {
    while (more_ != nullptr && more_->next(at_, end_))
      if (at_ != end_) return traits::to_int_type(*at_++);
    return traits::eof();
  }

  const char* at_;
  const char* end_;
  Source* more_;
};

// One JSON value from `input`, nested no deeper than kMaxJsonDepth (frame.hpp); whitespace may
// follow it, anything else is refused. Throws what json::parse throws.
nlohmann::json parse_json(JsonInput input);

}  // namespace corvane
