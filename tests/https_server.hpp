// A small HTTPS server on 127.0.0.1 for the updater's tests: a certificate of its own (made with
// the openssl tool), files served by path, a way to cut a body short, and a log of what was asked.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.hpp"

namespace corvane::test {

// A self-signed certificate for 127.0.0.1 in `dir`: cert.pem (the trust anchor clients are given)
// and key.pem.
inline void make_loopback_certificate(const std::string& dir) {
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                          " -keyout '" + dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a certificate";
}

class HttpsServer {
 public:
  struct File {
    std::string body;
    std::size_t cut_after = std::string::npos;  // close the connection after this many body bytes
  };

  explicit HttpsServer(const std::string& cert_dir) {
    // A client that gives up mid-body (a cap, a cut) must not end the test process; the
    // application ignores the signal the same way.
    ::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    const std::string cert = cert_dir + "/cert.pem", key = cert_dir + "/key.pem";
    if (SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
      ADD_FAILURE() << "the test certificate could not be loaded";
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 16) != 0)
      ADD_FAILURE() << "the test server could not listen";
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpsServer() {
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
    SSL_CTX_free(ctx_);
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

  void put(const std::string& path, File file) {
    std::lock_guard lock(mu_);
    files_[path] = std::move(file);
  }
  void put(const std::string& path, std::string body) { put(path, File{std::move(body)}); }
  void remove(const std::string& path) {
    std::lock_guard lock(mu_);
    files_.erase(path);
  }

  // The paths asked for, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      UniqueFd client(fd);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client.get());
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }

  void answer(SSL* ssl) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    const std::string path = head.substr(first_space + 1, second_space - first_space - 1);
    File file;
    bool found = false;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(path);
      if (auto it = files_.find(path); it != files_.end()) {
        file = it->second;
        found = true;
      }
    }
    if (!found) {
      write_all(ssl, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    write_all(ssl, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.body.size()) +
                       "\r\nConnection: close\r\n\r\n");
    write_all(ssl, file.body.substr(0, file.cut_after));
  }

  static void write_all(SSL* ssl, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      int n = SSL_write(ssl, data.data() + done, static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 20)));
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  SSL_CTX* ctx_ = nullptr;
  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, File> files_;
  std::vector<std::string> requests_;
};

}  // namespace corvane::test
