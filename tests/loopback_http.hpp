// A minimal HTTP/1.1 client for the pages the engine serves on 127.0.0.1, and the step a person
// takes on an approval page.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <vector>
#include "wire/fd.hpp"

namespace corvane::test {

struct HttpAnswer {
  int status = 0;
  std::string head;  // the status line and the headers
  std::string body;
};

// How long the tests wait for a page or an engine reply before they count it as never coming: a
// hang fails the test instead of holding it.
inline constexpr int kReplyLimitSeconds = 15;

inline void limit_receiving(int fd, int seconds = kReplyLimitSeconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

struct LoopbackUrl {
  int port = 0;
  std::string target;  // path and query
};

inline std::optional<LoopbackUrl> parse_loopback(const std::string& url) {
  std::smatch m;
  static const std::regex form(R"(^http://127\.0\.0\.1:(\d+)(/.*)$)");
  if (!std::regex_match(url, m, form)) return std::nullopt;
  return LoopbackUrl{std::stoi(m[1]), m[2]};
}

// One request; `headers` are sent as given (a Host header is added unless one is given).
inline HttpAnswer http(const std::string& method, const std::string& url, const std::string& body = {},
                       std::map<std::string, std::string> headers = {}) {
  HttpAnswer a;
  auto u = parse_loopback(url);
  if (!u) return a;
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(u->port));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return a;
  limit_receiving(fd.get());
  if (!headers.count("Host")) headers["Host"] = "127.0.0.1:" + std::to_string(u->port);
  std::string req = method + " " + u->target + " HTTP/1.1\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (method == "POST")
    req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  req += "Connection: close\r\n\r\n" + body;
  (void)::send(fd.get(), req.data(), req.size(), MSG_NOSIGNAL);
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (data.size() > 12) a.status = std::stoi(data.substr(9, 3));
  if (auto end = data.find("\r\n\r\n"); end != std::string::npos) {
    a.head = data.substr(0, end);
    a.body = data.substr(end + 4);
  }
  return a;
}

// The hidden value of a form field on a page.
inline std::string field_value(const std::string& page, const std::string& name) {
  std::smatch m;
  const std::regex value("name=\"" + name + "\" value=\"([^\"]*)\"");
  return std::regex_search(page, m, value) ? m[1].str() : "";
}

// The account ids a sign-in page offers, in order.
inline std::vector<std::string> offered_accounts(const std::string& page) {
  std::vector<std::string> out;
  static const std::regex account("name=\"account\" value=\"(acct-[0-9a-f]+)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), account); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// Approves (or cancels) the page at `url`: as a new account named `name`, or as `account` with the
// new account's name left empty, as a browser sends it.
inline HttpAnswer answer_page(const std::string& url, const std::string& action, const std::string& name = "Ada",
                              const std::string& account = "new") {
  HttpAnswer page = http("GET", url);
  const std::string form = field_value(page.body, "form");
  return http("POST", url,
              "form=" + form + "&action=" + action + "&account=" + account + "&name=" + (account == "new" ? name : ""));
}

}  // namespace corvane::test
