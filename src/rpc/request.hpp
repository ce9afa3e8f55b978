// Requests to the engine and their replies: one request frame, reply parts merged into the final
// result, the engine's error answers as values, and the repeat while the engine is switching.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/connect.hpp"
#include "wire/raw_json.hpp"

namespace corvane {

// Receive time-outs: each limits one single receive, not the whole reply. Every request gets the
// default unless it is named in the table below.
inline constexpr std::chrono::seconds kDefaultRequestTimeout{30};
// Per frame of the event stream, heartbeats included.
inline constexpr std::chrono::seconds kEventStreamTimeout{95};

struct MethodTimeout {
  std::string_view method;
  std::chrono::seconds timeout;
};

// The methods that wait longer than the default for their reply.
inline constexpr std::array<MethodTimeout, 7> kMethodTimeouts = {{
    {"auth.login.wait", std::chrono::seconds(40)},
    {"public.inspect", std::chrono::seconds(45)},
    {"github.discover", std::chrono::seconds(60)},
    {"review.importGitHub", std::chrono::seconds(60)},
    {"review.sharedSkillLink", std::chrono::seconds(60)},
    {"sync.once", std::chrono::seconds(60)},
    {"groups.skill.create", std::chrono::seconds(60)},
}};

// The receive time-out of `method`: its entry in kMethodTimeouts, else the default.
std::chrono::seconds receive_timeout_for(std::string_view method);

// How long an "engine_switching" answer is repeated, and the pauses between repeats.
inline constexpr std::chrono::seconds kSwitchingRetryLimit{12};
inline constexpr std::chrono::milliseconds kSwitchingFirstDelay{120};
inline constexpr std::chrono::milliseconds kSwitchingMaxDelay{300};

// The usual call: asks for reply parts where the engine offers them ("reply.parts", for
// library.list and status.snapshot), then request_round_trip with the default time-out.
RpcResult<json> engine_request(EngineConnection& connection, std::string_view method, json params,
                               Clock& clock = system_clock());

// Sends one request and reads its reply, merging reply parts into the final result. An
// "engine_switching" answer is repeated on a fresh connection for up to 12 seconds on `clock`; a
// failed reconnect keeps the old connection and repeats on it.
RpcResult<json> request_round_trip(EngineConnection& connection, std::string_view method, const json& params,
                                   std::chrono::seconds receive_timeout, Clock& clock = system_clock());

// A reply kept as the engine wrote it, for callers that pass most of it on without reading it:
// the final frame's result and, for each reply part, its items. Where the frames take any other
// form than the plain one (a list deeper than the result's own members, escaped keys, values
// nested too deep to follow), the reply is parsed and merged as request_round_trip does instead.
struct RawReply {
  struct Frame {
    std::string body;
    rawjson::Document doc;
  };
  struct Part {
    std::unique_ptr<Frame> frame;
    rawjson::Document::Node items;  // an array
    std::string list;               // a member of the result holding an array
  };
  std::unique_ptr<Frame> final;
  std::optional<rawjson::Document::Node> result;  // none: the result is null
  std::vector<Part> parts;
  std::optional<json> parsed;  // set instead of all the above
};

// engine_request, with the reply kept as text.
RpcResult<RawReply> engine_request_raw(EngineConnection& connection, std::string_view method, json params,
                                       Clock& clock = system_clock());

// Appends each part's items to the list its dotted name points to in `result`. `expected` is the
// final frame's part count.
RpcResult<json> merge_reply_parts(json result, std::uint64_t expected, std::vector<json> parts);

// True when one capability equals `name` byte for byte.
bool has_capability(const std::vector<std::string>& capabilities, std::string_view name);

// A JSON string holding a copy of `text`.
json json_string(std::string_view text);
// JSON null when absent, else a JSON string.
json json_optional_string(const std::optional<std::string>& text);

}  // namespace corvane
