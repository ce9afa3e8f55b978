// One open, verified and handshaken connection to the sync engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rpc/error.hpp"
#include "wire/clock.hpp"
#include "wire/fd.hpp"
#include "wire/frame.hpp"
#include "wire/frame_reader.hpp"
#include "wire/profile.hpp"
#include "wire/socket.hpp"

namespace corvane {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::string_view kClientName = "desktop-tray";

// What the engine said about itself in its welcome.
struct WelcomeInfo {
  std::string session;
  std::string profile;
  std::string host_version = "unknown";
  std::vector<std::string> capabilities;
  std::optional<std::string> library_home;
  std::uint64_t host_pid = 0;
  std::uint64_t event_cursor = 0;
  bool temporary = false;
};

// Owned by one caller for one engine call; the socket closes when it is destroyed.
struct EngineConnection {
  RpcOptions options;  // an own copy, used to reconnect
  WelcomeInfo welcome;
  std::uint64_t next_id = 1;
  UniqueFd socket;
  bool autostart = false;
  // Every frame of the connection is read through this, so bytes that came early are kept.
  FrameReader inbox;
  // The socket's receive time-out as last set.
  std::chrono::milliseconds receive_timeout = kDefaultReceiveTimeout;
};

// The first frame of every connection.
json hello_frame(const std::string& profile);
// Checks the engine's answer to the hello.
RpcResult<WelcomeInfo> check_welcome(const json& answer, const std::string& expected_profile);
// Sends the hello on `fd` and checks the answer, read through `inbox`.
RpcResult<WelcomeInfo> handshake(int fd, FrameReader& inbox, const std::string& profile);

// Opens a connection, starting the engine first when `autostart` allows it and none answers; gives
// up after 10 seconds on `clock`.
RpcResult<EngineConnection> connect_engine(const RpcOptions& options, bool autostart, Clock& clock = system_clock());

// The socket path for the options; creates the state directory. Failures are Transport.
RpcResult<std::string> engine_socket_path(const RpcOptions& options);

}  // namespace corvane
