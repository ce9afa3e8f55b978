#include "account/approval_page.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "fs/fsutil.hpp"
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
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return "Error";
  }
}

std::string response_head(const HttpResponse& r) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_phrase(r.status) + "\r\n";
  // "same-origin": the page's own form posts carry its origin (under a policy that hides the
  // referrer altogether a browser sends "Origin: null"), and no page address reaches another site.
  head +=
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
      "frame-ancestors 'none'; base-uri 'none'\r\n"
      "X-Frame-Options: DENY\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: same-origin\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n";
  for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  return head;
}

HttpResponse refusal(int status, std::string_view text) {
  return {status, html_page("Corvane", "<p>" + html_escape(text) + "</p>")};
}

// Whether a request may go on, judged by where it says it comes from: only requests addressed to
// this server by its loopback name, and never an answer (a POST) from another page. Browsers
// send the Origin of a form post, or "null" where a referrer policy hides it; "null" counts as
// this page only when the browser itself tells it came from this origin (Sec-Fetch-Site, which
// no page can set).
std::optional<HttpResponse> refuse_by_origin(const std::string& method, const std::map<std::string, std::string>& headers,
                                             int port) {
  const std::string port_text = std::to_string(port);
  const auto header = [&](const char* name) -> const std::string* {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  };
  const auto own_origin = [&](std::string_view origin) {
    return origin == "http://127.0.0.1:" + port_text || origin == "http://localhost:" + port_text;
  };
  const HttpResponse foreign = refusal(403, "This page only takes answers from itself.");

  const std::string* host = header("host");
  if (!host || (*host != "127.0.0.1:" + port_text && *host != "localhost:" + port_text))
    return refusal(400, "That address isn't served here.");
  const std::string* site = header("sec-fetch-site");
  if (const std::string* origin = header("origin")) {
    const bool null_from_here = *origin == "null" && site && *site == "same-origin";
    if (!own_origin(*origin) && !null_from_here) return foreign;
  }
  if (method != "POST") return std::nullopt;
  if (site && *site != "same-origin" && *site != "none") return foreign;
  if (const std::string* referer = header("referer")) {
    // The origin is what comes before the path.
    const auto scheme = referer->find("://");
    const auto path = scheme == std::string::npos ? std::string::npos : referer->find_first_of("/?#", scheme + 3);
    if (!own_origin(std::string_view(*referer).substr(0, path))) return foreign;
  }
  return std::nullopt;
}

}  // namespace

struct PageServer::Impl {
  // How long one connection may take to send its request and take the answer, and how many are
  // served at once. When all are taken, a new connection takes the place of the one that has been
  // sending its request longest: clients that trickle their requests (or send none) then cannot
  // keep a person's page waiting for their deadlines to run out, while a browser's request,
  // which comes whole, is in long before sixteen newer ones could push it out.
  static constexpr auto kRequestDeadline = std::chrono::seconds(5);
  static constexpr std::size_t kMaxConnections = 16;

  struct Connection {
    std::mutex mu;
    UniqueFd fd;                        // guarded by mu: closed once served
    std::atomic<bool> receiving{true};  // its request has not all come yet
    bool pushed_out = false;            // the accepting thread's own
  };

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<Connection> connection;
  };

  Handler handler;
  std::mutex mu;
  std::string port_file;  // guarded by mu
  UniqueFd listener;  // guarded by mu until the thread starts
  UniqueFd wake;      // an eventfd that ends the thread and every connection
  UniqueFd freed;     // an eventfd that tells the thread a connection ended
  int port = 0;
  std::thread thread;
  std::vector<Worker> workers;  // the thread's own

  using Clock = std::chrono::steady_clock;

  // Waits until `fd` is ready for `events` before the deadline; false when it is not or the
  // server stops.
  bool ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fds[2] = {{fd, events, 0}, {wake.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) return false;
      if (fds[0].revents) return true;
    }
  }

  // Some bytes of the request; none at its end, on an error or past the deadline.
  std::optional<std::string> receive(int fd, Clock::time_point deadline) {
    char buf[4096];
    for (;;) {
      if (!ready(fd, POLLIN, deadline)) return std::nullopt;
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return std::nullopt;
      return std::string(buf, static_cast<std::size_t>(n));
    }
  }

  void send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
      if (!ready(fd, POLLOUT, deadline)) return;
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void respond(int fd, const HttpResponse& r, Clock::time_point deadline) {
    // The answer gets a moment of its own even when the request took all of its time.
    deadline = std::max(deadline, Clock::now() + std::chrono::seconds(1));
    send_all(fd, response_head(r) + r.body, deadline);
  }

  // Reads one request from `fd` and answers it, all within the deadline; `receiving` is cleared
  // once the whole request is in.
  void serve(int fd, std::atomic<bool>& receiving) {
    const auto deadline = Clock::now() + kRequestDeadline;
    const auto answer_with = [&](const HttpResponse& r) { respond(fd, r, deadline); };
    std::string data;
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (data.size() > kMaxHead) return answer_with(refusal(413, "That request is too large."));
      auto more = receive(fd, deadline);
      if (!more) return;
      data += *more;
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
      if (sp2 == std::string::npos) return answer_with(refusal(400, "That request isn't understood here."));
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

    if (auto refused = refuse_by_origin(req.method, headers, port)) return answer_with(*refused);
    if (auto cookie = headers.find("cookie"); cookie != headers.end()) req.cookies = parse_cookies(cookie->second);

    if (req.method == "POST") {
      std::size_t length = 0;
      if (auto cl = headers.find("content-length"); cl != headers.end()) {
        if (cl->second.empty() || cl->second.size() > 6 ||
            cl->second.find_first_not_of("0123456789") != std::string::npos)
          return answer_with(refusal(400, "That request isn't understood here."));
        length = std::stoul(cl->second);
      }
      if (length > kMaxBody) return answer_with(refusal(413, "That request is too large."));
      while (body.size() < length) {
        auto more = receive(fd, deadline);
        if (!more) return;
        body += *more;
      }
      body.resize(length);
      req.form = parse_form(body);
      receiving = false;
    } else if (req.method != "GET") {
      return answer_with(refusal(405, "That request isn't understood here."));
    } else {
      receiving = false;
    }

    std::optional<HttpResponse> answer;
    try {
      answer = handler(req);
    } catch (...) {
      answer = refusal(400, "Something went wrong. Try again.");
    }
    answer_with(answer ? *answer : refusal(404, "This page is no longer open. Start again from Corvane."));
  }

  // Joins the connections that ended; how many are still being served.
  std::size_t reap() {
    std::uint64_t count;
    (void)!::read(freed.get(), &count, sizeof count);
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
    return workers.size();
  }

  void run() {
    pthread_setname_np(pthread_self(), "corvane-pages");
    for (;;) {
      reap();
      std::size_t held = 0;
      Connection* longest = nullptr;  // of those still sending their requests
      for (auto& w : workers) {
        if (w.connection->pushed_out) continue;
        ++held;
        if (!longest && w.connection->receiving) longest = w.connection.get();
      }
      const bool room = held < kMaxConnections || longest;
      pollfd fds[3] = {{wake.get(), POLLIN, 0}, {freed.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
      int n = ::poll(fds, room ? 3 : 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[0].revents & POLLIN)) break;
      if (!room || !(fds[2].revents & POLLIN)) continue;
      UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) continue;
      if (held >= kMaxConnections) {
        // Its thread finds the connection ended and leaves.
        std::lock_guard lock(longest->mu);
        if (longest->fd.valid()) ::shutdown(longest->fd.get(), SHUT_RDWR);
        longest->pushed_out = true;
      }
      auto done = std::make_shared<std::atomic<bool>>(false);
      auto connection = std::make_shared<Connection>();
      connection->fd = std::move(client);
      workers.push_back({std::thread([this, done, connection] {
                           pthread_setname_np(pthread_self(), "corvane-page");
                           serve(connection->fd.get(), connection->receiving);
                           {
                             std::lock_guard lock(connection->mu);
                             connection->fd.reset();
                           }
                           done->store(true);
                           std::uint64_t one = 1;
                           (void)!::write(freed.get(), &one, sizeof one);
                         }),
                         done, connection});
    }
    for (auto& w : workers) w.thread.join();
    workers.clear();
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

void PageServer::keep_port_in(std::string file) {
  std::lock_guard lock(impl_->mu);
  impl_->port_file = std::move(file);
}

namespace {

// A listening socket on 127.0.0.1:`port` (0: any free port); none when that port is taken.
UniqueFd listen_on(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  // The port of an engine that just ended may still hold its last connections in TIME_WAIT.
  int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 64) != 0)
    return UniqueFd();
  return fd;
}

std::optional<int> recorded_port(const std::string& file) {
  auto text = fsx::read_whole(file);
  if (!text || text->empty() || text->size() > 6) return std::nullopt;
  std::string digits = *text;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int port = std::stoi(digits);
  if (port < 1024 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

Result<std::string, EngineError> PageServer::base_url() {
  std::lock_guard lock(impl_->mu);
  if (!impl_->thread.joinable()) {
    auto fail = [] {
      return err(EngineError{"unavailable", "Corvane couldn't open its sign-in page on this computer.", true});
    };
    const std::optional<int> kept = impl_->port_file.empty() ? std::nullopt : recorded_port(impl_->port_file);
    UniqueFd fd = kept ? listen_on(*kept) : UniqueFd();
    if (!fd.valid()) fd = listen_on(0);
    if (!fd.valid()) return fail();
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail();
    // Recorded once: while another engine of the same store serves the kept port, its links
    // are served there still, and this engine's own pages live only as long as it does.
    if (!impl_->port_file.empty() && !kept &&
        fsx::make_dirs(std::filesystem::path(impl_->port_file).parent_path().string(), 0700))
      (void)fsx::write_atomic(impl_->port_file, std::to_string(ntohs(addr.sin_port)) + "\n", 0600);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    UniqueFd freed(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid() || !freed.valid()) return fail();
    impl_->port = ntohs(addr.sin_port);
    impl_->listener = std::move(fd);
    impl_->wake = std::move(wake);
    impl_->freed = std::move(freed);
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

std::map<std::string, std::string> parse_cookies(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    auto semi = text.find(';');
    std::string_view pair = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = trim(pair.substr(0, eq));
    if (!name.empty()) out.emplace(std::move(name), trim(pair.substr(eq + 1)));
  }
  return out;
}

}  // namespace corvane::engine
