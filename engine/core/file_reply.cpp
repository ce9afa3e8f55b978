#include "core/file_reply.hpp"
#include "text/encoding.hpp"

#include <algorithm>

#include "fs/fsutil.hpp"

namespace corvane::engine {

namespace {

// Room kept in a reply frame for everything but the content.
constexpr std::size_t kReplyOverhead = 1024;

// Text is UTF-8 without the control characters that only binary content carries.
bool looks_like_text(std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\b' && c != 0x1b) return false;
  }
  return text::valid_utf8(bytes);
}

}  // namespace

std::size_t file_read_budget(const std::string& path) {
  return kMaxFrameBody - kReplyOverhead - text::json_escaped_size(path);
}

json file_read_reply(const std::string& path, std::string_view content, std::uint64_t size, bool executable,
                     const std::string& sha256) {
  const std::size_t budget = file_read_budget(path);
  content = content.substr(0, std::min(content.size(), budget));
  const bool partial = content.size() < size;
  std::string_view text = content.substr(0, partial ? text::utf8_whole_prefix(content) : content.size());
  const bool is_text = looks_like_text(text);

  json out = {{"path", path}, {"size", size}, {"offset", 0}, {"executable", executable}, {"sha256", sha256}};
  std::size_t length;
  if (is_text) {
    // Cut where the escaped text would outgrow the frame, on a character boundary.
    std::size_t used = 0, n = 0;
    for (; n < text.size(); ++n) {
      used += text::json_escaped_size(text.substr(n, 1));
      if (used > budget) break;
    }
    length = text::utf8_cut(text, n);
    out["text"] = std::string(text.substr(0, length));
  } else {
    length = std::min(content.size(), budget / 4 * 3);
    out["base64"] = text::base64_encode(content.substr(0, length));
  }
  out["length"] = length;
  out["complete"] = length == size;
  return out;
}

}  // namespace corvane::engine
