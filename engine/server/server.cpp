#include "server/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <condition_variable>
#include <mutex>
#include <map>
#include <thread>

#include "core/faults.hpp"
#include "methods/host.hpp"
#include "methods/method_table.hpp"
#include "wire/frame_reader.hpp"
#include "wire/paths.hpp"
#include "wire/socket.hpp"

namespace corvane::engine {

namespace {

class Server {
 public:
  Server(EngineState& state, UniqueFd listener, bool temporary)
      : state_(state), table_(build_method_table(state.settings())), listener_(std::move(listener)), temporary_(temporary),
        wake_(::eventfd(0, EFD_CLOEXEC)) {
    // Several threads wait for the listener at once; the one that is woken may find the
    // connection already taken, and must not block then.
    ::fcntl(listener_.get(), F_SETFL, ::fcntl(listener_.get(), F_GETFL) | O_NONBLOCK);
  }

  // Serves until `stop_fd` turns readable, the host is stopped or (temporary) idle; returns once
  // no thread accepts any more. Clients being served keep their threads until they leave.
  void run(int stop_fd) {
    std::unique_lock lock(mu_);
    stop_fd_ = stop_fd;
    start_worker();
    changed_.wait(lock, [&] { return done_; });
  }

 private:
  // Every idle thread waits for the listener, and the kernel wakes one of them for each new
  // connection; that thread serves the connection itself, so a client never waits for a thread
  // to be made or woken for it and no other thread is woken on its account. A new thread is made
  // only when the last idle one takes a connection. Threads beyond a few spare ones leave once no
  // client has come for a while, so connections that keep coming make and end no threads.
  static constexpr int kSpareThreads = 2;
  static constexpr int kWaitMs = 250;
  static constexpr auto kQuiet = std::chrono::seconds(5);
  // Connections held at once. Each holds a thread, so clients that connect and say nothing (or
  // dribble a frame out a byte at a time) could otherwise hold every thread the process may make,
  // and the application would find no one to serve it. Past this, a new connection is served and
  // the one that has waited longest for its client to speak is hung up on: a client that is
  // really there just connects again.
  static constexpr std::size_t kMaxClients = 256;

  void start_worker() {  // with mu_ held
    ++workers_;
    std::thread([this] { work(); }).detach();
  }

  // Ends the accepting for every thread; with mu_ held.
  void finish() {
    if (done_) return;
    done_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    changed_.notify_all();
  }

  enum class Next { Client, Leave, Stop };

  void work() {
    pthread_setname_np(pthread_self(), "corvane-client");
    // A waiting set of this thread's own: the listener shared exclusively with the other idle
    // threads, and the two ways of being told to stop, which wake every thread.
    UniqueFd ep(::epoll_create1(EPOLL_CLOEXEC));
    bool ready = ep.valid();
    for (int fd : {listener_.get(), stop_fd_, wake_.get()}) {
      epoll_event ev{};
      ev.events = EPOLLIN | (fd == listener_.get() ? std::uint32_t{EPOLLEXCLUSIVE} : 0u);
      ev.data.fd = fd;
      if (ready && ::epoll_ctl(ep.get(), EPOLL_CTL_ADD, fd, &ev) != 0) ready = false;
    }
    std::unique_lock lock(mu_);
    if (!ready) finish();
    while (!done_) {
      ++idle_;
      UniqueFd client;
      const Next next = accept_next(ep.get(), lock, client);
      --idle_;
      if (next == Next::Stop) finish();
      if (next != Next::Client) break;
      if (idle_ == 0) start_worker();
      const int fd = client.get();
      ++clients_;
      open_[fd] = {++waits_, false};  // waiting for its hello
      make_room(fd);
      lock.unlock();
      bool turned_away = false;
      serve_client(fd, turned_away);
      lock.lock();
      open_.erase(fd);  // hang_up_all no longer sees it: closing it needs no lock
      --clients_;
      if (turned_away) --turned_away_;
      last_left_ = state_.clock().now();
      if (state_.stopping()) changed_.notify_all();  // let_clients_leave may be waiting
      lock.unlock();
      client.reset();
      lock.lock();
    }
    --workers_;
    changed_.notify_all();
  }

  // Waits for the next connection from this user with `lock` (on mu_) let go, and takes it again
  // before it returns: Client with the connection in `client`; Leave when this thread is one too
  // many for a host that has been quiet; Stop once the host is to stop (stop_fd_, another thread
  // finished, stopping, or a temporary host idle long enough).
  Next accept_next(int ep, std::unique_lock<std::mutex>& lock, UniqueFd& client) {
    const auto idle = state_.settings().idle;
    for (;;) {
      lock.unlock();
      epoll_event events[3];
      const int n = state_.stopping() ? -1 : ::epoll_wait(ep, events, 3, kWaitMs);
      bool knocked = false, stop = n < 0 && (state_.stopping() || errno != EINTR);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd != listener_.get()) stop = true;
        knocked = true;
      }
      // Accepted without the lock, so a thread leaving a client never waits on an accept; one
      // that arrives after done_ is set is hung up on at once, as if it had never been taken.
      // None when another thread was quicker, the peer left already, or it was not this user.
      if (knocked && !stop) client = accept_own(listener_.get());
      lock.lock();
      if (stop || done_) return Next::Stop;
      if (client.valid()) {
        last_came_ = state_.clock().now();
        return Next::Client;
      }
      if (n == 0) {
        const auto now = state_.clock().now();
        if (temporary_ && clients_ == 0 && now - last_left_ >= idle) return Next::Stop;
        if (idle_ > kSpareThreads && now - last_came_ >= kQuiet) return Next::Leave;
      }
    }
  }

  struct Held {
    std::uint64_t waiting = 0;  // since which wait the client has been silent; 0 while it is served
    bool stream = false;        // it takes a stream of events, and only listens
  };

  // With mu_ held: hangs up on the connections that have waited longest, other than the one just
  // taken (`newcomer`), until no more than kMaxClients are held. Connections waiting for a request
  // go before streams of events, which are the application's own more often than not. One being
  // served is left alone; it ends soon.
  void make_room(int newcomer) {
    while (open_.size() > kMaxClients) {
      auto victim = open_.end();
      for (auto it = open_.begin(); it != open_.end(); ++it)
        if (it->second.waiting != 0 && it->first != newcomer &&
            (victim == open_.end() ||
             std::pair(it->second.stream, it->second.waiting) < std::pair(victim->second.stream, victim->second.waiting)))
          victim = it;
      if (victim == open_.end()) return;
      // Its thread finds the connection ended and leaves; the descriptor stays open until then,
      // so its number is not reused meanwhile.
      ::shutdown(victim->first, SHUT_RDWR);
      open_.erase(victim);
    }
  }

  // Notes that the client on `fd` has the floor (served) or is awaited (silent).
  void served(int fd) { mark(fd, false, false); }
  void awaited(int fd, bool stream = false) { mark(fd, true, stream); }
  void mark(int fd, bool waiting, bool stream) {
    std::lock_guard lock(mu_);
    auto it = open_.find(fd);
    if (it == open_.end()) return;  // hung up on to make room
    it->second = {waiting ? ++waits_ : 0, stream};
  }

  // `turned_away` is set once the client has been told that this host is stopping.
  void serve_client(int fd, bool& turned_away) {
    // A client gets 30 seconds to say hello; after that it may stay silent as long as it likes.
    // The hello's limit is kept by the reader itself, so the socket's options are never touched.
    FrameReader inbox;
    auto hello = inbox.read(fd, kDefaultReceiveTimeout);
    served(fd);
    if (!hello) return;
    json answer = answer_hello(state_, table_, *hello);
    if (auto fault = take_fault(state_.settings(), "hello")) {
      fault_delay(*fault);
      if (fault->contains("close")) return;
      if (auto e = fault->find("error"); e != fault->end()) answer = {{"error", *e}};
      if (auto hide = fault->find("hideCapabilities"); hide != fault->end() && hide->is_array() && answer.contains("welcome")) {
        json kept = json::array();
        for (auto& c : answer["welcome"]["capabilities"])
          if (std::find(hide->begin(), hide->end(), c) == hide->end()) kept.push_back(c);
        answer["welcome"]["capabilities"] = std::move(kept);
      }
    }
    if (!write_frame(fd, answer) || answer.contains("error")) return;
    for (;;) {
      awaited(fd);
      auto frame = inbox.read(fd);
      served(fd);
      if (!frame) return;
      auto id = frame->is_object() ? as_unsigned(frame->value("id", json())) : std::nullopt;
      if (!id) return;  // without an id no answer can be matched: the client is not speaking our protocol
      // Looked up in place: a request's params (a whole file on a save) are not copied.
      static const json kNone, kNoParams = json::object();
      auto m = frame->find("method"), p = frame->find("params");
      const json& method = m == frame->end() ? kNone : *m;
      const json& params = p == frame->end() ? kNoParams : *p;
      RequestContext ctx(state_, fd, *id);
      std::optional<json> fault = take_fault(state_.settings(), "request", method.is_string() ? method.get<std::string>() : "");
      if (fault) {
        switch (misbehave(fd, *fault, *id, method, params)) {
          case Misbehaved::HungUp: return;
          case Misbehaved::Answered: continue;
          case Misbehaved::NotYet: break;
        }
      }
      FinalReply reply{std::string(), false};
      const bool stopping = state_.stopping();
      if (stopping)
        reply = {encode_body({{"id", *id},
                              {"error", {{"code", "engine_switching"}, {"message", "this host is stopping"}, {"retryable", true}}}}),
                 true};
      else if (fault && fault->contains("error"))
        reply = {encode_body({{"id", *id}, {"error", (*fault)["error"]}}), true};
      else if (method.is_string() && params.is_object())
        reply = dispatch_request(table_, ctx, method.get<std::string>(), params);
      else
        reply = {encode_body({{"id", *id},
                              {"error", {{"code", "invalid_request"},
                                         {"message", "a request needs a method name and a params object"},
                                         {"retryable", false}}}}),
                 true};
      if (!reply.body || !write_frame_text(fd, *reply.body)) return;
      if (stopping && !turned_away) {
        turned_away = true;
        with_lock([&] { ++turned_away_; });
      }
      // A streaming method owns the connection from here on; it ends with the stream.
      if (auto stream = ctx.take_stream()) {
        if (!reply.failed) {
          awaited(fd, true);
          with_lock([&] { ++streaming_; });
          stream();
          with_lock([&] { --streaming_; });
        }
        return;
      }
    }
  }

  enum class Misbehaved { NotYet, Answered, HungUp };

  template <class F>
  void with_lock(F&& f) {
    std::lock_guard lock(mu_);
    f();
    changed_.notify_all();
  }

 public:
  // Once stopped, gives the clients still connected up to `limit` to leave or to be turned away:
  // a request already on its way is answered with "engine_switching", which sends its client to
  // the next host, rather than cut off by the end of the process. A stream of events is no reason
  // to stay; its client comes back to the next host.
  void let_clients_leave(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, limit, [&] { return clients_ == streaming_ + turned_away_; });
  }

  // Hangs up on every client and waits for every thread to end.
  void hang_up_all() {
    std::unique_lock lock(mu_);
    for (auto& [fd, held] : open_) ::shutdown(fd, SHUT_RDWR);
    changed_.wait(lock, [&] { return workers_ == 0; });
  }

 private:

  // The test switch's effects that replace or precede the reply to one request.
  Misbehaved misbehave(int fd, const json& fault, std::uint64_t id, const json& method, const json& params) {
    fault_delay(fault);
    if (auto kinds = fault.find("appendEvents"); kinds != fault.end() && kinds->is_array())
      for (auto& kind : *kinds)
        if (kind.is_string()) state_.events().append(kind.get<std::string>());
    if (auto close = fault.find("close"); close != fault.end()) {
      if (*close == "midFrame") {
        // A header that promises more than follows.
        const char bytes[] = {0, 0, 0, 100, '{', '"', 'i', 'd'};
        (void)::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL);
      }
      return Misbehaved::HungUp;
    }
    if (auto garbage = fault.find("garbage"); garbage != fault.end() && garbage->is_string()) {
      const std::string& body = garbage->get_ref<const std::string&>();
      std::string frame(kFrameHeader, '\0');
      put_frame_header(frame.data(), static_cast<std::uint32_t>(body.size()));
      frame += body;
      return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())
                 ? Misbehaved::Answered
                 : Misbehaved::HungUp;
    }
    if (fault.value("echo", false))
      return write_frame(fd, {{"id", id}, {"result", {{"method", method}, {"params", params}}}}) ? Misbehaved::Answered
                                                                                                  : Misbehaved::HungUp;
    if (auto frames = fault.find("frames"); frames != fault.end() && frames->is_array()) {
      for (auto& f : *frames)
        if (!write_frame(fd, with_request_id(f, id))) return Misbehaved::HungUp;
      return Misbehaved::Answered;
    }
    return Misbehaved::NotYet;
  }

  EngineState& state_;
  const MethodTable table_;
  UniqueFd listener_;
  const bool temporary_;
  int stop_fd_ = -1;
  std::mutex mu_;
  UniqueFd wake_;                    // readable once done_ is set: every idle thread leaves
  std::condition_variable changed_;  // done_, a thread ended, a client left
  bool done_ = false;                // no more connections are accepted; guarded by mu_
  int idle_ = 0;                     // threads waiting for a connection; guarded by mu_
  int workers_ = 0;                  // threads alive; guarded by mu_
  int clients_ = 0;                       // guarded by mu_
  int streaming_ = 0;                     // of the clients, those taking a stream of events; guarded by mu_
  int turned_away_ = 0;                   // of the clients, those told this host is stopping; guarded by mu_
  std::map<int, Held> open_;              // the clients' connections; guarded by mu_
  std::uint64_t waits_ = 0;               // waits begun, for their order; guarded by mu_
  Clock::time_point last_left_ = state_.clock().now();  // guarded by mu_
  Clock::time_point last_came_ = last_left_;             // the last connection taken; guarded by mu_
};

}  // namespace

namespace {

// How long a host stopped by service.stop waits for its clients to leave. It keeps the profile's
// lock all the while, so a host that takes over starts only after it.
constexpr auto kStoppingGrace = std::chrono::seconds(2);

// What a host holds while it serves: its profile's lock, its socket and its state.
struct Listening {
  UniqueFd lock;
  std::string path;
  UniqueFd listener;
  struct stat bound{};
};

// Takes the profile's lock and listens on its socket: the error text, or nothing when another
// host of this profile holds the lock.
Result<std::optional<Listening>, std::string> take_profile(const ServeConfig& config) {
  std::error_code ec;
  std::filesystem::create_directories(config.state_dir, ec);
  if (ec) return err("create state dir " + config.state_dir + ": " + ec.message());
  Listening out;
  out.lock = UniqueFd(::open(join_path(config.state_dir, "host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!out.lock.valid()) return err(IoError::from_errno(errno, "open host.lock").text);
  // Held for the whole life of the host; another host of this profile holding it ends us quietly.
  if (::flock(out.lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<Listening>();
    return err(std::string("lock host.lock"));
  }
  const std::string runtime_dir = engine_runtime_dir();
  if (auto r = ensure_private_dir(runtime_dir); !r) return err(runtime_dir + ": " + r.error().text);
  auto path = state_socket_path(config.profile, config.state_dir, runtime_dir);
  if (!path) return err(path.error());
  out.path = *path;
  // We hold host.lock, so a socket file left here belongs to a host of ours that is gone.
  auto listener = listen_at(out.path, 64);
  if (!listener) return err(listener.error());
  out.listener = std::move(listener).value();
  ::stat(out.path.c_str(), &out.bound);
  return std::optional<Listening>(std::move(out));
}

// Removes the socket file only while it is still ours.
void leave_socket(const Listening& l) {
  struct stat now{};
  if (::stat(l.path.c_str(), &now) == 0 && now.st_ino == l.bound.st_ino && now.st_dev == l.bound.st_dev)
    ::unlink(l.path.c_str());
}

}  // namespace

int run_host(const ServeConfig& config) {
  auto fail = [](const std::string& text) {
    std::cerr << "corvane: " << text << '\n';
    return 1;
  };
  // Stop signals arrive through a descriptor the accept loop watches; every thread blocks them.
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, s);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  UniqueFd signal_fd(::signalfd(-1, &stop, SFD_CLOEXEC));
  if (!signal_fd.valid()) return fail(IoError::from_errno(errno, "signalfd").text);

  auto taken = take_profile(config);
  if (!taken) return fail(taken.error());
  if (!*taken) return 0;
  EngineState state(config);
  Server server(state, std::move((*taken)->listener), config.temporary);
  server.run(signal_fd.get());
  leave_socket(**taken);
  if (state.stopping()) server.let_clients_leave(kStoppingGrace);
  // Client threads end with the process.
  std::_Exit(0);
}

int serve_in_process(const ServeConfig& config, Clock& clock, int stop_fd) {
  auto taken = take_profile(config);
  if (!taken) {
    std::cerr << "corvane: " << taken.error() << '\n';
    return 1;
  }
  if (!*taken) return 0;
  {
    EngineState state(config, clock);
    Server server(state, std::move((*taken)->listener), config.temporary);
    server.run(stop_fd);
    leave_socket(**taken);
    if (state.stopping()) server.let_clients_leave(kStoppingGrace);
    server.hang_up_all();
  }
  return 0;
}

}  // namespace corvane::engine
