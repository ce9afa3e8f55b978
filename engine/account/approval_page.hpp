// The small web server behind the pages this engine shows in the browser in place of the service's
// own: approving a sign-in or a permission, and accepting a group invitation. It listens on
// 127.0.0.1 only, on the port it kept before (see keep_port_in) or one the system picks, from the
// first page that is asked for until the engine ends.
//
// Every page address carries an unguessable code of its own, and every form a token of its own, so
// that neither another local user nor a web page can approve anything; a request whose Host header
// does not name this server, or whose Origin names another, is refused (DNS rebinding), and so is
// an answer (a POST) that its Origin, Referer or fetch metadata place on another page (cross-site
// forms). Pages run no script and may not be framed. Nothing of a request is ever logged.
//
// Connections are served side by side, a few at once, and each has a few seconds for its whole
// request: a slow or idle client holds one slot for that long, never the page.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/methods.hpp"

namespace corvane::engine {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> form;  // a POST body of application/x-www-form-urlencoded
  std::map<std::string, std::string> cookies;  // the Cookie header's pairs; the first of a repeated name wins
};

struct HttpResponse {
  int status = 200;
  std::string body;  // HTML
  std::vector<std::pair<std::string, std::string>> headers;  // more headers (Set-Cookie)
};

class PageServer {
 public:
  // Answers one request; none gives 404.
  using Handler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

  explicit PageServer(Handler handler);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // "http://127.0.0.1:<port>", starting the server on first use.
  Result<std::string, EngineError> base_url();

  // Before the first use: the server takes the port that `file` records, and records the one it
  // took when there is none yet, so that the addresses handed out (invitation links) outlive the
  // engine that made them. A recorded port another program holds gives way to any free one.
  void keep_port_in(std::string file);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Text made safe to stand in HTML, in element content and in quoted attributes.
std::string html_escape(std::string_view text);
// A whole page: the title as its heading, then `body` (already HTML).
std::string html_page(std::string_view title, std::string_view body);
// Percent-encoding of one query value or path segment.
std::string url_encode(std::string_view text);
// Decodes a form or query value ('+' is a space); none when it is malformed.
std::optional<std::string> url_decode(std::string_view text);
// The pairs of "a=1&b=2"; malformed pairs are left out, the first of a repeated name wins.
std::map<std::string, std::string> parse_form(std::string_view text);
// The pairs of a Cookie header ("a=1; b=2"), taken as they are: no decoding.
std::map<std::string, std::string> parse_cookies(std::string_view text);

}  // namespace corvane::engine
