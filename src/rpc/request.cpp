#include "rpc/request.hpp"

#include <algorithm>

#include "wire/json_text.hpp"
#include "wire/socket.hpp"

namespace corvane {

namespace {

// The methods whose long lists the engine may send in reply parts when asked.
constexpr std::string_view kPartedMethods[] = {"library.list", "status.snapshot"};

EngineError engine_error_from(const json& error) {
  EngineError e{"internal", "", false};
  if (auto c = error.find("code"); c != error.end() && c->is_string()) e.code = c->get<std::string>();
  if (auto m = error.find("message"); m != error.end() && m->is_string()) e.message = m->get<std::string>();
  if (auto r = error.find("retryable"); r != error.end() && r->is_boolean()) e.retryable = r->get<bool>();
  return e;
}

// An array step of a pointer: decimal digits, no sign, no leading zero.
std::optional<std::size_t> array_index(std::string_view step) {
  if (step.empty() || step.size() > 19 || (step.size() > 1 && step[0] == '0')) return std::nullopt;
  std::size_t n = 0;
  for (char c : step) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// One reference token with "~1" and "~0" undone; none for any other use of "~".
std::optional<std::string> unescape_token(std::string_view token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out += token[i];
      continue;
    }
    if (i + 1 >= token.size()) return std::nullopt;
    char next = token[++i];
    if (next == '1') out += '/';
    else if (next == '0') out += '~';
    else return std::nullopt;
  }
  return out;
}

// Resolves a JSON Pointer (RFC 6901) in `root`; none when a step does not exist.
json* resolve_pointer(json& root, std::string_view pointer) {
  json* at = &root;
  if (pointer.empty()) return at;
  if (pointer[0] != '/') return nullptr;
  pointer.remove_prefix(1);
  for (;;) {
    auto slash = pointer.find('/');
    auto token = unescape_token(pointer.substr(0, slash));
    if (!token) return nullptr;
    if (at->is_object()) {
      auto it = at->find(*token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      auto index = array_index(*token);
      if (!index || *index >= at->size()) return nullptr;
      at = &(*at)[*index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return at;
    pointer.remove_prefix(slash + 1);
  }
}

// Sends one request frame under the connection's next id: that id.
RpcResult<std::uint64_t> send_request(EngineConnection& c, std::string_view method, const json& params,
                                      std::chrono::seconds receive_timeout) {
  const std::uint64_t id = c.next_id++;
  // Set only when it changes: most calls keep the time-out the connection opened with.
  if (c.receive_timeout != receive_timeout) {
    if (set_receive_timeout(c.socket.get(), receive_timeout)) c.receive_timeout = receive_timeout;
    // Without it the time-out before stays: harmless.
  }
  // Written as write_frame writes {"id", "method", "params"}, without copying the params first.
  std::string body = "{\"id\":" + std::to_string(id) + ",\"method\":";
  try {
    append_json_text(body, json(method));
    body += ",\"params\":";
    append_json_text(body, params);
  } catch (const json::exception& e) {
    return err(rpc_error_from_io(IoError::make(IoKind::InvalidData, e.what())));
  }
  body += '}';
  if (auto w = write_frame_text(c.socket.get(), body); !w) return err(rpc_error_from_io(w.error()));
  return id;
}

// Whether a reply frame carries the id of the request it must answer.
bool replies_to(const json& frame, std::uint64_t id) {
  std::optional<std::uint64_t> got;
  if (frame.is_object())
    if (auto it = frame.find("id"); it != frame.end()) got = as_unsigned(*it);
  return got == id;
}

// One attempt: a request frame out, frames in until the final one, parts merged.
RpcResult<json> attempt(EngineConnection& c, std::string_view method, const json& params,
                        std::chrono::seconds receive_timeout) {
  auto sent = send_request(c, method, params, receive_timeout);
  if (!sent) return err(std::move(sent).error());
  const std::uint64_t id = *sent;
  std::vector<json> parts;
  for (;;) {
    auto frame = c.inbox.read(c.socket.get());
    if (!frame) return err(rpc_error_from_io(frame.error()));
    json& f = *frame;
    if (!replies_to(f, id)) return err(RpcError::protocol("host replied with an unexpected request id"));
    if (auto p = f.find("part"); p != f.end() && p->is_object()) {
      parts.push_back(std::move(*p));
      continue;
    }
    if (auto e = f.find("error"); e != f.end() && e->is_object()) return err(RpcError::from_engine(engine_error_from(*e)));
    std::uint64_t expected = 0;
    if (auto n = f.find("parts"); n != f.end()) expected = as_unsigned(*n).value_or(0);
    json result;
    if (auto r = f.find("result"); r != f.end()) result = std::move(*r);
    return merge_reply_parts(std::move(result), expected, std::move(parts));
  }
}

using rawjson::Document;
using rawjson::Kind;

// Whether the object `n` has keys that read as their bytes, each once, in ascending order: then a
// member found by its written key is the one the parser would give.
bool plain_keys(const Document& doc, Document::Node n) {
  std::string_view previous;
  bool first = true;
  for (auto c = doc.first_child(n); c; c = doc.next_sibling(n, *c)) {
    const std::string_view key = doc.key(*c);
    if (key.find('\\') != std::string_view::npos || (!first && !(previous < key))) return false;
    previous = key;
    first = false;
  }
  return true;
}

// One frame of a reply, read for what steers the exchange: its small members parsed, the large
// ones ("part", "result") left as text where the frame allows.
struct ReadFrame {
  std::unique_ptr<RawReply::Frame> raw;  // none: `envelope` is the whole frame, parsed
  json envelope;
  std::optional<Document::Node> part, result;
};

Result<ReadFrame, IoError> read_reply_frame(EngineConnection& c) {
  auto body = c.inbox.read_text(c.socket.get());
  if (!body) return err(std::move(body).error());
  ReadFrame f;
  auto raw = std::make_unique<RawReply::Frame>();
  raw->body = std::move(body).value();
  if (auto doc = Document::scan(raw->body); doc && doc->kind(0) == Kind::Object && plain_keys(*doc, 0)) {
    raw->doc = std::move(*doc);
    f.envelope = json::object();
    for (auto c = raw->doc.first_child(0); c; c = raw->doc.next_sibling(0, *c)) {
      const std::string_view key = raw->doc.key(*c);
      if (key == "part") f.part = *c;
      else if (key == "result") f.result = *c;
      else f.envelope[std::string(key)] = json::parse(raw->doc.text(*c));
    }
    f.raw = std::move(raw);
    return f;
  }
  auto parsed = parse_body(raw->body);
  if (!parsed) return err(std::move(parsed).error());
  f.envelope = std::move(parsed).value();
  return f;
}

// A frame's value of `key` (only "part" or "result") as a value.
json frame_member(const ReadFrame& f, const std::optional<Document::Node>& node, const char* key) {
  if (f.raw) return node ? json::parse(f.raw->doc.text(*node)) : json();
  auto it = f.envelope.find(key);
  return it == f.envelope.end() ? json() : *it;
}

// Whether the frames can be kept as text: every frame read so, parts naming arrays that are members
// of the result by a plain name, as many parts as the final frame says.
bool keep_as_text(const ReadFrame& final, const std::vector<ReadFrame>& parts, std::uint64_t expected,
                  RawReply& out) {
  if (!final.raw || expected != parts.size()) return false;
  const Document& doc = final.raw->doc;
  if (final.result && (doc.kind(*final.result) != Kind::Object || !plain_keys(doc, *final.result))) return false;
  for (const ReadFrame& p : parts) {
    if (!p.raw) return false;
    const Document& pd = p.raw->doc;
    if (pd.kind(*p.part) != Kind::Object || !plain_keys(pd, *p.part)) return false;
    auto list = pd.member(*p.part, "list");
    auto items = pd.member(*p.part, "items");
    if (!list || !items || pd.kind(*list) != Kind::String || !pd.canonical(*list) || pd.kind(*items) != Kind::Array)
      return false;
    const std::string_view quoted = pd.text(*list);
    const std::string_view name = quoted.substr(1, quoted.size() - 2);
    if (name.empty() || name.find_first_of(".~/\\") != std::string_view::npos || !final.result) return false;
    auto target = doc.member(*final.result, name);
    if (!target || doc.kind(*target) != Kind::Array) return false;
    out.parts.push_back({nullptr, *items, std::string(name)});
  }
  return true;
}

RpcResult<RawReply> attempt_raw(EngineConnection& c, std::string_view method, const json& params,
                                std::chrono::seconds receive_timeout) {
  auto sent = send_request(c, method, params, receive_timeout);
  if (!sent) return err(std::move(sent).error());
  const std::uint64_t id = *sent;
  std::vector<ReadFrame> parts;
  for (;;) {
    auto frame = read_reply_frame(c);
    if (!frame) return err(rpc_error_from_io(frame.error()));
    ReadFrame& f = *frame;
    json& e = f.envelope;
    if (!replies_to(e, id)) return err(RpcError::protocol("host replied with an unexpected request id"));
    const bool is_part = f.raw ? f.part && f.raw->doc.kind(*f.part) == Kind::Object
                               : e.contains("part") && e["part"].is_object();
    if (is_part) {
      parts.push_back(std::move(f));
      continue;
    }
    if (auto er = e.find("error"); er != e.end() && er->is_object())
      return err(RpcError::from_engine(engine_error_from(*er)));
    std::uint64_t expected = 0;
    if (auto n = e.find("parts"); n != e.end()) expected = as_unsigned(*n).value_or(0);
    RawReply out;
    if (keep_as_text(f, parts, expected, out)) {
      for (std::size_t i = 0; i < parts.size(); ++i) out.parts[i].frame = std::move(parts[i].raw);
      out.result = f.result;
      out.final = std::move(f.raw);
      return out;
    }
    std::vector<json> parsed_parts;
    for (ReadFrame& p : parts) parsed_parts.push_back(frame_member(p, p.part, "part"));
    auto merged = merge_reply_parts(frame_member(f, f.result, "result"), expected, std::move(parsed_parts));
    if (!merged) return err(std::move(merged).error());
    RawReply parsed;
    parsed.parsed = std::move(merged).value();
    return parsed;
  }
}

// Repeats an "engine_switching" answer on a fresh connection for up to 12 seconds on `clock`.
template <class T, class Attempt>
RpcResult<T> repeating_while_switching(EngineConnection& c, Clock& clock, Attempt&& attempt) {
  const auto deadline = clock.now() + kSwitchingRetryLimit;
  std::chrono::milliseconds delay = kSwitchingFirstDelay;
  for (;;) {
    auto r = attempt();
    if (r || !r.error().is_engine_code("engine_switching") || clock.now() >= deadline) return r;
    clock.sleep_for(delay);
    delay = std::min(delay * 2, kSwitchingMaxDelay);
    // A fresh connection reaches the engine that took over; when none answers yet, the old one
    // is asked again.
    if (auto fresh = connect_engine(c.options, c.autostart, clock)) {
      c.socket = std::move(fresh->socket);
      c.inbox = std::move(fresh->inbox);
      c.receive_timeout = fresh->receive_timeout;
      c.welcome = std::move(fresh->welcome);
      c.next_id = fresh->next_id;
    }
  }
}

// Asks for reply parts where the engine offers them for `method`.
void ask_for_parts(const EngineConnection& c, std::string_view method, json& params) {
  if (params.is_object() && has_capability(c.welcome.capabilities, "reply.parts") &&
      std::find(std::begin(kPartedMethods), std::end(kPartedMethods), method) != std::end(kPartedMethods) &&
      !params.contains("parts"))
    params["parts"] = true;
}

}  // namespace

std::chrono::seconds receive_timeout_for(std::string_view method) {
  for (auto& entry : kMethodTimeouts)
    if (entry.method == method) return entry.timeout;
  return kDefaultRequestTimeout;
}

RpcResult<json> merge_reply_parts(json result, std::uint64_t expected, std::vector<json> parts) {
  if (expected != parts.size())
    return err(RpcError::protocol("reply part count mismatch: expected " + std::to_string(expected) + ", received " +
                                  std::to_string(parts.size())));
  for (json& part : parts) {
    auto list = part.find("list");
    if (list == part.end() || !list->is_string() || list->get_ref<const std::string&>().empty())
      return err(RpcError::protocol("malformed reply part: missing list"));
    const std::string& name = list->get_ref<const std::string&>();
    std::string pointer = "/" + name;
    std::replace(pointer.begin(), pointer.end(), '.', '/');
    json* target = resolve_pointer(result, pointer);
    if (!target || !target->is_array()) return err(RpcError::protocol("reply part targets unknown list " + name));
    auto items = part.find("items");
    if (items == part.end() || !items->is_array())
      return err(RpcError::protocol("malformed reply part: items not an array"));
    for (json& item : *items) target->push_back(std::move(item));
  }
  return result;
}

RpcResult<json> request_round_trip(EngineConnection& c, std::string_view method, const json& params,
                                   std::chrono::seconds receive_timeout, Clock& clock) {
  return repeating_while_switching<json>(c, clock, [&] { return attempt(c, method, params, receive_timeout); });
}

RpcResult<json> engine_request(EngineConnection& c, std::string_view method, json params, Clock& clock) {
  ask_for_parts(c, method, params);
  return request_round_trip(c, method, params, kDefaultRequestTimeout, clock);
}

RpcResult<RawReply> engine_request_raw(EngineConnection& c, std::string_view method, json params, Clock& clock) {
  ask_for_parts(c, method, params);
  return repeating_while_switching<RawReply>(
      c, clock, [&] { return attempt_raw(c, method, params, kDefaultRequestTimeout); });
}

bool has_capability(const std::vector<std::string>& capabilities, std::string_view name) {
  return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

json json_string(std::string_view text) { return json(std::string(text)); }

json json_optional_string(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace corvane
