/*
 * Streams the body of an https address through libcurl into memory or into an open descriptor.
 * fetch_text and fetch_to_file each fill a Sink with a cap and a function that takes bytes, and
 * transfer does the shared work. libcurl hands each block to on_data, which enforces the cap,
 * passes the bytes on and notes in the Sink why it gave up. transfer reads those notes once
 * libcurl returns and turns them into an error text.
 */
#include "update/fetch.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane::update {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves less than one byte a second for a minute has stalled.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;

// call_once lets several threads arrive together, and the result of the one attempt is kept, so a
// failed start is not tried again.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

struct Sink {
  std::uint64_t cap = 0;
  std::uint64_t received = 0;
  bool over_cap = false;
  bool write_failed = false;
  std::function<bool(const char*, std::size_t)> take;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Tested before the block is taken, so the sink never gets more than cap. With cap 1000 and 900
  // received, a block of 100 passes and one of 101 is refused whole.
  if (sink->received + n > sink->cap) {
    sink->over_cap = true;
    return 0;  // ends the transfer
  }
  sink->received += n;
  if (!sink->take(data, n)) {
    sink->write_failed = true;
    return 0;
  }
  return n;
}

Result<void, std::string> transfer(const std::string& url, Sink& sink, const Transport& transport) {
  if (!is_https(url)) return err(std::string("only https addresses are fetched"));
  if (!curl_ready()) return err(std::string("libcurl could not start"));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return err(std::string("libcurl could not start"));
  CURL* h = curl.get();
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no alarm signals
  // Turns a status of 400 or above into a failure, so that an error page is not returned as the
  // body.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "corvane-desktop");
  // Refuses early when the server announces a larger size; on_data covers a body whose length is
  // not known beforehand.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  if (!transport.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, transport.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(h);
  // The notes come before the code, since a callback that returns 0 shows up as a plain write
  // error without the reason.
  if (sink.over_cap || code == CURLE_FILESIZE_EXCEEDED) return err(std::string("the download is larger than allowed"));
  if (sink.write_failed) return err(std::string("the download could not be stored"));
  if (code != CURLE_OK) return err(std::string(error[0] ? error : curl_easy_strerror(code)));
  return {};
}

}  // namespace

bool is_https(const std::string& url) { return url.rfind("https://", 0) == 0; }

Result<std::string, std::string> fetch_text(const std::string& url, std::uint64_t cap, const Transport& transport) {
  std::string body;
  Sink sink;
  sink.cap = cap;
  sink.take = [&](const char* p, std::size_t n) {
    body.append(p, n);
    return true;
  };
  if (auto done = transfer(url, sink, transport); !done) return err(done.error());
  return body;
}

Result<void, std::string> fetch_to_file(const std::string& url, int fd, std::uint64_t cap, const Transport& transport) {
  Sink sink;
  sink.cap = cap;
  sink.take = [fd](const char* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  return transfer(url, sink, transport);
}

}  // namespace corvane::update
