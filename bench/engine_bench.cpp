// Prints how an engine call and the frame codec compare with their bare baselines, measured in the
// same run: a warm engine call (connect, verify, handshake, one request, reply) against a raw
// Unix-socket exchange of the same bytes, and a 1 MiB frame through a socket against parsing the
// same JSON text alone.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "support.hpp"
#include "rpc/connect.hpp"
#include "wire/frame.hpp"
#include "wire/frame_reader.hpp"
#include "wire/json_text.hpp"
#include "wire/paths.hpp"
#include "wire/socket.hpp"

using namespace corvane;
using bench::median_us;

namespace {

void report(const char* what, double value_us, const char* baseline, double baseline_us) {
  std::printf("%-34s %10.1f us\n%-34s %10.1f us\n%-34s %10.2fx\n\n", what, value_us, baseline, baseline_us, "ratio",
              value_us / baseline_us);
}

std::string framed(const json& v) {
  const std::string body = encode_body(v).value();
  std::string frame(kFrameHeader, '\0');
  put_frame_header(frame.data(), static_cast<std::uint32_t>(body.size()));
  return frame + body;
}

bool send_all(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool recv_exact(int fd, std::size_t n) {
  char buf[4096];
  while (n > 0) {
    ssize_t got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
    if (got <= 0) return false;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string recv_frame_bytes(int fd) {
  unsigned char h[4];
  if (::recv(fd, h, 4, MSG_WAITALL) != 4) std::exit(1);
  std::size_t n = (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) | (std::size_t{h[2]} << 8) | h[3];
  std::string out(reinterpret_cast<char*>(h), 4);
  out.resize(4 + n);
  if (::recv(fd, out.data() + 4, n, MSG_WAITALL) != static_cast<ssize_t>(n)) std::exit(1);
  return out;
}

template <class R>
void must(const R& r) {
  if (!r) std::fprintf(stderr, "benchmark step failed\n"), std::exit(1);
}

int unix_socket(const std::string& path, bool listening) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  bool ok = listening ? ::bind(fd, sa, sizeof addr) == 0 && ::listen(fd, 64) == 0 : ::connect(fd, sa, sizeof addr) == 0;
  if (!ok) std::perror("socket"), std::exit(1);
  return fd;
}

void bench_engine_call(const std::string& dir) {
  RpcOptions options{"default", dir + "/state", engine_runtime_dir(), std::nullopt, std::nullopt, true};
  const json request = {{"id", 1}, {"method", "status.ping"}, {"params", json::object()}};
  auto warm = connect_engine(options, true);
  if (!warm) std::fprintf(stderr, "engine: %s\n", warm.error().describe().c_str()), std::exit(1);
  const std::uint64_t host = warm->welcome.host_pid;

  // The bytes one call exchanges, recorded from the engine itself, so the raw exchange sends the same.
  const std::string hello = framed(hello_frame("default")), req = framed(request);
  auto probe = open_engine_socket(engine_socket_path(options).value());
  if (!probe) std::fprintf(stderr, "probe: %s\n", probe.error().text.c_str()), std::exit(1);
  send_all(probe->get(), hello);
  const std::string welcome_bytes = recv_frame_bytes(probe->get());
  send_all(probe->get(), req);
  const std::string reply_bytes = recv_frame_bytes(probe->get());

  double engine_us = median_us(2000, [&] {
    auto c = connect_engine(options, true);
    must(write_frame(c->socket.get(), request));
    must(c->inbox.read(c->socket.get()));
  });

  const std::string raw_path = dir + "/raw.sock";
  int listener = unix_socket(raw_path, true);
  std::thread server([&] {
    for (;;) {
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      if (recv_exact(c, hello.size()) && send_all(c, welcome_bytes) && recv_exact(c, req.size())) send_all(c, reply_bytes);
      ::close(c);
    }
  });
  double raw_us = median_us(2000, [&] {
    int c = unix_socket(raw_path, false);
    send_all(c, hello);
    recv_exact(c, welcome_bytes.size());
    send_all(c, req);
    recv_exact(c, reply_bytes.size());
    ::close(c);
  });
  ::shutdown(listener, SHUT_RDWR);
  server.join();
  ::close(listener);
  ::kill(static_cast<pid_t>(host), SIGTERM);
  // The engine is not this process's child: it is watched until it has gone, so that its leaving
  // takes nothing from the measurements that follow.
  for (int i = 0; i < 500 && ::kill(static_cast<pid_t>(host), 0) == 0; ++i) ::usleep(10'000);
  report("warm engine call", engine_us, "raw unix-socket request/reply", raw_us);
}

void bench_frame_codec() {
  json big = json::array();
  for (std::size_t text_size = 2;;) {  // just under the frame limit
    json item = {{"id", big.size()}, {"name", "skill-" + std::to_string(big.size())}, {"enabled", true}, {"size", 12.5}};
    text_size += item.dump().size() + 1;
    if (text_size > kMaxFrameBody) break;
    big.push_back(std::move(item));
  }
  const std::string text = big.dump();
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  // One writer thread for the whole benchmark, so a frame's time holds no thread start. A frame's
  // time runs from the moment the writer begins writing it to the moment the reader has the value:
  // waking the waiting writer is the benchmark's hand-off, not the codec's.
  using clock_type = std::chrono::steady_clock;
  std::mutex mu;
  std::condition_variable cv;
  int due = 0;
  bool quit = false;
  clock_type::time_point began;
  std::thread writer([&] {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return due > 0 || quit; });
      if (quit) return;
      --due;
      began = clock_type::now();
      lock.unlock();
      must(write_frame(fds[0], big));
      lock.lock();
    }
  });
  // Read as a connection reads, through the buffer it keeps for its whole life.
  FrameReader inbox;
  auto frame_through_socket = [&] {
    {
      std::lock_guard lock(mu);
      ++due;
    }
    cv.notify_one();
    must(inbox.read(fds[1]));
    const auto done = clock_type::now();
    std::lock_guard lock(mu);  // the writer set `began` before its first byte could arrive
    return std::chrono::duration<double, std::micro>(done - began).count();
  };
  // The parse alone is the library's own parse of a whole body: the very parser a frame's read runs,
  // so that the ratio holds the codec's own work and nothing of how two copies of a parser happen to
  // be laid out in the program.
  auto parse_alone = [&] { must(parse_body(text)); };
  // Five runs. Within a run the codec and the parse alone take turns (which goes first alternates)
  // and each pair gives a ratio; the run's figure is the median of its pairs, so that a machine
  // whose load changes during the run moves both sides of a pair alike.
  constexpr int kCodecRuns = 5, kPairs = 9;
  // Warm-up, a run's worth: the heap of each thread grows to what a frame needs, and the pages
  // of both sides are in place.
  for (int i = 0; i < kPairs; ++i) (void)frame_through_socket(), parse_alone();
  std::vector<double> ratios;
  std::printf("(frame body %zu bytes)\n", text.size());
  for (int run = 0; run < kCodecRuns; ++run) {
    std::vector<double> pair_ratios, codec_times, parse_times;
    for (int pair = 0; pair < kPairs; ++pair) {
      double codec_us, parse_us;
      if (pair % 2 == 0) {
        codec_us = frame_through_socket();
        parse_us = median_us(1, parse_alone);
      } else {
        parse_us = median_us(1, parse_alone);
        codec_us = frame_through_socket();
      }
      pair_ratios.push_back(codec_us / parse_us);
      codec_times.push_back(codec_us);
      parse_times.push_back(parse_us);
    }
    auto median = [](std::vector<double> v) {
      std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
      return v[v.size() / 2];
    };
    ratios.push_back(median(pair_ratios));
    std::printf("run %d: frame write + read, 1 MiB %10.1f us, JSON parse alone %10.1f us, ratio %5.2fx\n", run + 1,
                median(codec_times), median(parse_times), ratios.back());
  }
  {
    std::lock_guard lock(mu);
    quit = true;
  }
  cv.notify_one();
  writer.join();
  ::close(fds[0]);
  ::close(fds[1]);
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-34s %10.2fx\n%-34s %5.2fx .. %5.2fx\n", "ratio, median of five runs", ratios[kCodecRuns / 2],
              "ratio, lowest .. highest", ratios.front(), ratios.back());
  // What writing the text takes by itself, against the parse: the part of a frame's time no
  // transfer can hide, as the length goes first.
  const double write_us = median_us(9, [&] {
    TextBuffer out;
    append_json_text(out, big);
  });
  const double parse_us = median_us(9, parse_alone);
  std::printf("%-34s %10.1f us (%.1f%% of the parse)\n\n", "of which the JSON text alone", write_us,
              100 * write_us / parse_us);
}

}  // namespace

int main() {
  const std::string dir = bench::engine_bench_dir();
  bench_engine_call(dir);
  bench_frame_codec();
  // The stopping engine may be removing its socket file meanwhile.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
