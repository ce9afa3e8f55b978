#include "approval_page.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <thread>

#include "wire/fd.hpp"

namespace corvane::engine {

namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return "Error";
  }
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void respond(int fd, const HttpResponse& r) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_phrase(r.status) + "\r\n";
  head +=
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
      "frame-ancestors 'none'; base-uri 'none'\r\n"
      "X-Frame-Options: DENY\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n";
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  send_all(fd, head);
  send_all(fd, r.body);
}

HttpResponse refusal(int status, std::string_view text) {
  return {status, html_page("Corvane", "<p>" + html_escape(text) + "</p>")};
}

}  // namespace

struct PageServer::Impl {
  Handler handler;
  std::mutex mu;
  UniqueFd listener;  // guarded by mu until the thread starts
  UniqueFd wake;      // an eventfd that ends the thread
  int port = 0;
  std::thread thread;

  // Reads one request from `fd` and answers it.
  void serve(int fd) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string data;
    std::size_t head_end = std::string::npos;
    char buf[4096];
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (data.size() > kMaxHead) return respond(fd, refusal(413, "That request is too large."));
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, head_end);
    std::string body = data.substr(head_end + 4);

    HttpRequest req;
    std::map<std::string, std::string> headers;
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    {
      auto sp1 = request_line.find(' ');
      auto sp2 = sp1 == std::string::npos ? std::string::npos : request_line.find(' ', sp1 + 1);
      if (sp2 == std::string::npos) return respond(fd, refusal(400, "That request isn't understood here."));
      req.method = request_line.substr(0, sp1);
      std::string target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
      auto q = target.find('?');
      req.path = target.substr(0, q);
      if (q != std::string::npos) req.query = parse_form(std::string_view(target).substr(q + 1));
    }
    for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
      std::size_t next = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      at = next;
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      headers.emplace(lower(trim(std::string_view(line).substr(0, colon))), trim(std::string_view(line).substr(colon + 1)));
    }

    // Only requests addressed to this server by its loopback name, and never a form from elsewhere.
    const std::string port_text = std::to_string(port);
    auto host = headers.find("host");
    if (host == headers.end() || (host->second != "127.0.0.1:" + port_text && host->second != "localhost:" + port_text))
      return respond(fd, refusal(400, "That address isn't served here."));
    if (auto origin = headers.find("origin");
        origin != headers.end() && origin->second != "http://127.0.0.1:" + port_text &&
        origin->second != "http://localhost:" + port_text)
      return respond(fd, refusal(403, "This page only takes answers from itself."));
    if (auto site = headers.find("sec-fetch-site"); site != headers.end() && req.method == "POST" &&
                                                   site->second != "same-origin" && site->second != "none")
      return respond(fd, refusal(403, "This page only takes answers from itself."));

    if (req.method == "POST") {
      std::size_t length = 0;
      if (auto cl = headers.find("content-length"); cl != headers.end()) {
        if (cl->second.empty() || cl->second.size() > 6 ||
            cl->second.find_first_not_of("0123456789") != std::string::npos)
          return respond(fd, refusal(400, "That request isn't understood here."));
        length = std::stoul(cl->second);
      }
      if (length > kMaxBody) return respond(fd, refusal(413, "That request is too large."));
      while (body.size() < length) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        body.append(buf, static_cast<std::size_t>(n));
      }
      body.resize(length);
      req.form = parse_form(body);
    } else if (req.method != "GET") {
      return respond(fd, refusal(405, "That request isn't understood here."));
    }

    std::optional<HttpResponse> answer;
    try {
      answer = handler(req);
    } catch (...) {
      answer = refusal(400, "Something went wrong. Try again.");
    }
    respond(fd, answer ? *answer : refusal(404, "This page is no longer open. Start again from Corvane."));
  }

  void run() {
    pthread_setname_np(pthread_self(), "corvane-pages");
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client.valid()) serve(client.get());
    }
  }
};

PageServer::PageServer(Handler handler) : impl_(std::make_unique<Impl>()) { impl_->handler = std::move(handler); }

PageServer::~PageServer() {
  std::lock_guard lock(impl_->mu);
  if (!impl_->thread.joinable()) return;
  std::uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
  impl_->thread.join();
}

Result<std::string, EngineError> PageServer::base_url() {
  std::lock_guard lock(impl_->mu);
  if (!impl_->thread.joinable()) {
    auto fail = [] {
      return err(EngineError{"unavailable", "Corvane couldn't open its sign-in page on this computer.", true});
    };
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fail();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return fail();
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake.valid()) return fail();
    impl_->port = ntohs(addr.sin_port);
    impl_->listener = std::move(fd);
    impl_->wake = std::move(wake);
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  }
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html_page(std::string_view title, std::string_view body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         html_escape(title) +
         "</title><style>"
         "body{font-family:system-ui,sans-serif;max-width:32rem;margin:4rem auto;padding:0 1rem;color:#1d1d1f}"
         "h1{font-size:1.5rem}fieldset{border:1px solid #d2d2d7;border-radius:8px;margin:1rem 0}"
         "label{display:block;margin:.4rem 0}button{font:inherit;padding:.5rem 1.2rem;margin-right:.5rem;"
         "border-radius:6px;border:1px solid #8e8e93;background:#fff}button.primary{background:#0a66d8;color:#fff;"
         "border-color:#0a66d8}.muted{color:#6e6e73}"
         "</style></head><body><h1>" +
         html_escape(title) + "</h1>" + std::string(body) + "</body></html>";
}

std::string url_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> url_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') out += ' ';
    else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      auto digit = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else out += c;
  }
  return out;
}

std::map<std::string, std::string> parse_form(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    auto eq = pair.find('=');
    auto name = url_decode(pair.substr(0, eq));
    auto value = url_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (name && value && !name->empty()) out.emplace(std::move(*name), std::move(*value));
  }
  return out;
}

}  // namespace corvane::engine
