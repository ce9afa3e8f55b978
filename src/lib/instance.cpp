/*
 * Keeps one running application per state directory by an flock, and carries what a second start
 * wants to the first over a Unix socket. A start tries the lock: the winner listens and gets a
 * server, while a loser connects, sends one JSON frame and waits for the answer. On the winner's
 * side a single listener thread reads one request at a time and passes it to the handler given to
 * start. The lock is taken before the socket is bound and released after the socket is removed, so
 * the path belongs to whoever holds the lock.
 */
#include "lib/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "wire/frame.hpp"
#include "wire/paths.hpp"
#include "wire/socket.hpp"

namespace corvane {

namespace {

using steady = std::chrono::steady_clock;

// Cut to 15 characters: Linux allows 16 bytes with the terminator, and pthread_setname_np refuses
// a longer name instead of shortening it.
constexpr const char* kListenerThreadName = "corvane-instanc";

// Reads exactly n bytes before the deadline; false on end of stream, error or time-out.
bool read_exactly(int fd, char* buf, std::size_t n, steady::time_point deadline) {
  std::size_t got = 0;
  while (got < n) {
    // Recomputed on every pass, so interrupted calls and partial reads do not extend the wait. The
    // cast drops fractions: with 0.9 ms left the count is 0 and the read gives up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Readiness from poll is only a hint; without MSG_DONTWAIT a false one could block here past
    // the deadline.
    const ssize_t r = ::recv(fd, buf + got, n - got, MSG_DONTWAIT);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// One request within the deadline and the cap, or none.
std::optional<HandOver> read_request(int fd, std::chrono::milliseconds deadline) {
  // Header and body share this one deadline: if it is 2000 ms and the header takes 1500, the body
  // has 500 left.
  const auto until = steady::now() + deadline;
  char head[kFrameHeader];
  if (!read_exactly(fd, head, kFrameHeader, until)) return std::nullopt;
  const std::size_t length = frame_length(head);
  // Checked before the body is allocated, so a peer's length field cannot make this process
  // reserve more than the cap.
  if (length == 0 || length > kMaxHandOverBytes) return std::nullopt;
  std::string body(length, '\0');
  if (!read_exactly(fd, body.data(), length, until)) return std::nullopt;
  auto value = parse_body(body);
  if (!value) return std::nullopt;
  return read_hand_over(*value);
}

}  // namespace

json hand_over_json(const HandOver& message) {
  json out = json::object();
  if (message.reopen) out["reopen"] = true;
  if (!message.links.empty()) out["links"] = message.links;
  return out;
}

// Absent keys keep the defaults and unknown keys are ignored, but one value of the wrong type
// rejects the whole message, so a request is not carried out in part.
std::optional<HandOver> read_hand_over(const json& value) {
  if (!value.is_object()) return std::nullopt;
  HandOver out;
  if (auto it = value.find("reopen"); it != value.end()) {
    if (!it->is_boolean()) return std::nullopt;
    out.reopen = it->get<bool>();
  }
  if (auto it = value.find("links"); it != value.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const json& link : *it) {
      if (!link.is_string()) return std::nullopt;
      out.links.push_back(link.get<std::string>());
    }
  }
  return out;
}

Result<InstancePaths, std::string> instance_paths(const RpcOptions& options, const std::string& runtime_dir) {
  const std::string parent = std::filesystem::path(runtime_dir).parent_path();
  std::error_code ec;
  // The parent is empty for a bare relative name such as "run", where there is nothing to create.
  // The error code is not examined; the check of the directory itself decides.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (auto r = ensure_private_dir(runtime_dir); !r) return err(runtime_dir + ": " + r.error().text);
  auto socket = state_socket_path("desktop-" + options.profile, options.state_dir, runtime_dir);
  if (!socket) return err(std::move(socket).error());
  return InstancePaths{join_path(options.state_dir, "desktop.lock"), std::move(*socket)};
}

struct InstanceServer::Impl {
  UniqueFd lock;
  UniqueFd listener;
  UniqueFd wake;  // an eventfd that ends the listener thread
  std::string socket_path;
  std::thread thread;
  std::mutex mu;  // serialises close()
  bool closed = false;

  void serve(const Handler& handler, std::chrono::milliseconds deadline) {
    pthread_setname_np(pthread_self(), kListenerThreadName);
    for (;;) {
      UniqueFd peer;
      const PeerWait waited = accept_own_peer(listener.get(), wake.get(), -1, peer);
      if (waited == PeerWait::Stopped) return;
      // Other outcomes than a peer or a stop go back to waiting. Peers are served in turn, so a
      // silent one holds up the next for as long as the deadline.
      if (waited != PeerWait::Peer) continue;
      auto request = read_request(peer.get(), deadline);
      // The peer is closed without an answer, which the sender reports as a failed hand-over. A
      // readable request is answered before the handler runs: the answer means received, not
      // carried out.
      if (!request) continue;
      (void)write_frame(peer.get(), json{{"ok", true}});
      peer.reset();
      handler(std::move(*request));
    }
  }
};

InstanceServer::InstanceServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceServer::~InstanceServer() { close(); }

void InstanceServer::start(Handler handler, std::chrono::milliseconds deadline) {
  std::lock_guard lock(impl_->mu);
  // A second start, or one after close, does nothing. The thread borrows the Impl by raw pointer,
  // which holds because close joins it before the Impl is destroyed.
  if (impl_->closed || impl_->thread.joinable()) return;
  impl_->thread = std::thread([impl = impl_.get(), handler = std::move(handler), deadline] { impl->serve(handler, deadline); });
}

void InstanceServer::close() {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) return;
  impl_->closed = true;
  const std::uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
  // The handler must not call close, since the thread would then join itself. The socket file goes
  // while the lock is still held; released earlier, a new instance could bind the same path and
  // have its socket deleted here.
  if (impl_->thread.joinable()) impl_->thread.join();
  ::unlink(impl_->socket_path.c_str());
  impl_->listener.reset();
  impl_->lock.reset();  // closing the descriptor releases the flock
}

Result<Claim, std::string> claim_instance(const InstancePaths& paths) {
  UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return err(IoError::from_errno(errno, "open " + paths.lock).text);
  // Does not wait: a held lock means another instance is running, which is a result and not an
  // error. The lock file is left on disk at close, because removing it could let two processes
  // lock different files under one name.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Claim{RunningElsewhere{}};
    return err(IoError::from_errno(errno, "lock " + paths.lock).text);
  }
  // We hold the lock: a socket file here was left by a run of ours that is gone.
  auto listener = listen_at(paths.socket, 16, 0600);
  if (!listener) return err(std::move(listener).error());
  auto impl = std::make_unique<InstanceServer::Impl>();
  impl->lock = std::move(lock);
  impl->listener = std::move(*listener);
  impl->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  impl->socket_path = paths.socket;
  if (!impl->wake.valid()) return err(IoError::from_errno(errno, "eventfd").text);
  return Claim{std::make_unique<InstanceServer>(std::move(impl))};
}

Result<void, std::string> hand_over(const InstancePaths& paths, const HandOver& message,
                                    std::chrono::milliseconds patience) {
  // Patience limits only the attempts to connect, and at least one is made even when it is zero.
  // Once connected, any failure is returned without another try, so links are not delivered twice.
  const auto until = steady::now() + patience;
  std::string why;
  for (;;) {
    auto fd = open_engine_socket(paths.socket);
    if (fd) {
      if (auto r = set_receive_timeout(fd->get(), std::chrono::milliseconds(3000)); !r) return err(r.error().text);
      if (auto sent = write_frame(fd->get(), hand_over_json(message)); !sent) return err(sent.error().text);
      auto answer = read_frame(fd->get());
      if (!answer) return err("the running instance did not answer: " + answer.error().text);
      return {};
    }
    why = fd.error().text;
    // A socket that is not there yet or refuses: the instance may be between its lock and its
    // listen. Anything else (a foreign owner, a directory not private) will not get better.
    if (fd.error().kind != IoKind::NotFound && fd.error().kind != IoKind::ConnectionRefused) return err(why);
    if (steady::now() >= until) return err(why);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

InstanceStart settle_instance(const RpcOptions& options, const std::string& runtime_dir, bool at_login,
                              const std::vector<std::string>& links) {
  auto paths = instance_paths(options, runtime_dir);
  if (!paths) {
    std::fprintf(stderr, "corvane-desktop: later starts cannot reach this one: %s\n", paths.error().c_str());
    // Without usable paths or a claim this start goes on with no server instead of failing.
    return {};
  }
  auto claim = claim_instance(*paths);
  if (!claim) {
    std::fprintf(stderr, "corvane-desktop: later starts cannot reach this one: %s\n", claim.error().c_str());
    return {};
  }
  if (auto* server = std::get_if<std::unique_ptr<InstanceServer>>(&*claim)) return {std::move(*server), std::nullopt};
  // A start that opens links hands over only them: a link of another scheme then shows nothing.
  if (!links.empty() || !at_login) {
    // With links a and b the message is those two and no reopen; without links it asks for reopen.
    // A login start without links sends nothing, so the running instance's windows stay as they
    // are.
    const HandOver message = links.empty() ? HandOver{.reopen = true} : HandOver{.reopen = false, .links = links};
    if (auto sent = hand_over(*paths, message); !sent)
      std::fprintf(stderr, "corvane-desktop: Corvane is already running but did not answer: %s\n", sent.error().c_str());
  }
  // The same result whether or not the hand-over succeeded: the other process holds the lock, so
  // this one gets no server.
  return {nullptr, 0};
}

}  // namespace corvane
