/*
 * Writes a request's reply frames: parts that go out ahead, then one final body that carries their
 * count when there were any. Both can be made from json values or from text written beforehand.
 * The text paths build the frame by hand, so their key order must stay that of the encoded object.
 */
#include "core/methods.hpp"

namespace corvane::engine {

Result<void, IoError> ReplyChannel::send_part(const std::string& list, json items) {
  auto r = write_frame(fd_, {{"id", id_}, {"part", {{"list", list}, {"items", std::move(items)}}}});
  if (r) ++parts_;
  return r;
}

// For id 7, list "a.b" and items [1,2] the body is {"id":7,"part":{"items":[1,2],"list":"a.b"}};
// `items` goes in unchecked.
Result<void, IoError> ReplyChannel::send_part_text(const std::string& list, std::string_view items) {
  // Written as encode_body writes the object: its keys in ascending order.
  std::string body = "{\"id\":" + std::to_string(id_) + ",\"part\":{\"items\":";
  body.append(items);
  body += ",\"list\":";
  try {
    body += json(list).dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return err(IoError::make(IoKind::InvalidData, e.what()));
  }
  body += "}}";
  auto r = write_frame_text(fd_, body);
  if (r) ++parts_;
  return r;
}

FinalReply final_reply(ReplyChannel& ctx, Result<json, EngineError> result) {
  auto error_reply = [&](const EngineError& e) {
    return FinalReply{encode_body(json{{"id", ctx.id()},
                                       {"error", {{"code", e.code}, {"message", e.message}, {"retryable", e.retryable}}}}),
                      true};
  };
  if (!result) return error_reply(result.error());
  // Text left by the handler replaces the returned value only on success; an error has been
  // answered above.
  if (auto text = ctx.take_result_text()) {
    // Written as encode_body writes the reply: "id", "parts", "result".
    std::string body = "{\"id\":" + std::to_string(ctx.id());
    if (ctx.parts_sent() > 0) body += ",\"parts\":" + std::to_string(ctx.parts_sent());
    // The 12 covers the "result" key with its punctuation and the closing brace, 11 bytes.
    body.reserve(body.size() + text->size() + 12);
    body += ",\"result\":";
    body += *text;
    body += '}';
    if (body.size() > kMaxFrameBody) return {err(IoError::make(IoKind::InvalidInput, "frame too large")), false};
    return {std::move(body), false};
  }
  json reply = {{"id", ctx.id()}, {"result", std::move(result).value()}};
  if (ctx.parts_sent() > 0) reply["parts"] = ctx.parts_sent();
  return {encode_body(reply), false};
}

}  // namespace corvane::engine
