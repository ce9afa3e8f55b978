// A small request client for the engine tests: one request, its reply parts merged into the final
// result the way the application merges them, and the engine's error answer kept apart.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "answer.hpp"
#include "rpc/connect.hpp"
#include "wire/frame.hpp"

namespace corvane::test {

// Words an error message must not carry by accident: the application's wording of engine errors
// reads them.
inline bool has_reserved_word(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"review", "host", "recovery", "revocation"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

inline Answer call(EngineConnection& c, const std::string& method, json params = json::object()) {
  Answer a;
  const std::uint64_t id = c.next_id++;
  if (!write_frame(c.socket.get(), {{"id", id}, {"method", method}, {"params", std::move(params)}})) {
    ADD_FAILURE() << method << ": could not send";
    return a;
  }
  std::vector<json> parts;
  for (;;) {
    auto frame = c.inbox.read(c.socket.get());
    if (!frame) {
      ADD_FAILURE() << method << ": " << frame.error().text;
      return a;
    }
    a.largest_frame = std::max(a.largest_frame, frame->dump().size());
    EXPECT_EQ((*frame)["id"], id) << method;
    if (frame->contains("part")) {
      parts.push_back((*frame)["part"]);
      continue;
    }
    if (frame->contains("error")) {
      a.code = (*frame)["error"].value("code", "");
      a.message = (*frame)["error"].value("message", "");
      EXPECT_FALSE(has_reserved_word(a.message)) << method << ": " << a.message;
      return a;
    }
    a.ok = true;
    a.result = frame->value("result", json());
    a.parts = parts.size();
    EXPECT_EQ(frame->value("parts", std::uint64_t{0}), parts.size()) << method;
    for (auto& p : parts) {
      std::string pointer = "/" + p["list"].get<std::string>();
      std::replace(pointer.begin(), pointer.end(), '.', '/');
      auto& target = a.result.at(json::json_pointer(pointer));
      for (auto& item : p["items"]) target.push_back(item);
    }
    return a;
  }
}

// One engine connection and the calls a test makes on it. `ok` expects success and gives the
// result, `refused` expects an error answer and gives its code; a failure names `name` (which
// person or computer, where a test has several) and the call.
struct EngineCalls {
  std::string name;
  std::optional<EngineConnection> conn;

  Answer call(const std::string& method, json params = json::object()) { return test::call(*conn, method, std::move(params)); }
  json ok(const std::string& method, json params = json::object()) {
    Answer a = call(method, params);
    EXPECT_TRUE(a.ok) << who() << method << " " << params.dump() << ": " << a.code << " " << a.message;
    return a.result;
  }
  std::string refused(const std::string& method, json params = json::object()) {
    Answer a = call(method, params);
    EXPECT_FALSE(a.ok) << who() << method << " " << params.dump();
    return a.code;
  }

 private:
  std::string who() const { return name.empty() ? name : name + " "; }
};

}  // namespace corvane::test
