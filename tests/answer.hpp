// The answer to one request a test made: to an engine method (over the engine's socket) or to a
// backend command (through the dispatcher).
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "wire/frame.hpp"

namespace corvane::test {

struct Answer {
  bool ok = false;
  std::string text;       // a command's reply as it was sent: its JSON on success, else the failure text
  json result;            // the result on success (an engine's with its reply parts merged in)
  std::string code;       // an engine's error answer otherwise: its code and message
  std::string message;
  std::size_t parts = 0;  // reply parts that preceded the engine's final frame
  std::size_t largest_frame = 0;

  json value() const { return json::parse(text); }

  // A command's answer, as the dispatcher gave it.
  static Answer of_command(bool ok, std::string text) {
    Answer a;
    a.ok = ok;
    a.text = std::move(text);
    return a;
  }
};

}  // namespace corvane::test
