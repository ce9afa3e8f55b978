// The live-editing room: one room server per service folder, which every engine that shares the
// folder hands its people to. `corvane live serve` holds the room lock and runs the Node room
// worker (live-room/ next to the engine executable) on wss://127.0.0.1; the worker merges the
// shared texts and asks this process, over JSON lines on its standard streams, to redeem tickets
// and to read the stored group skills, so that the store keeps one reader and every ticket is
// taken under the service lock.
//
// In the service folder:
//   SERVICE/live/room.lock        flock-ed by the one room server while it runs
//   SERVICE/live/room.json        {url, pid} once the room server listens (0600)
//   SERVICE/live/room.log         the worker's messages (never a ticket or a request target)
//   SERVICE/live/rooms/<sha256>   the worker's shared documents, kept across restarts
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/methods.hpp"
#include "account/service_store.hpp"
#include "core/settings.hpp"

namespace corvane::engine::live {

// What running the room needs, found; none when something is missing.
struct Runtime {
  std::string node;        // the Node.js executable
  std::string worker_dir;  // the room worker's folder (server.mjs, node_modules)
  std::string tls_dir;     // cert.pem and key.pem
};
std::optional<Runtime> runtime(const Settings& settings);

// A file path the room can name people by: 1 to 240 characters, segments of letters, digits,
// ".", "_" and "-" joined by single "/", none beginning or ending with ".".
bool is_room_file(std::string_view path);

// The running room server's address ("wss://127.0.0.1:PORT"), starting one when none runs.
Result<std::string, EngineError> room_address(const std::string& service_root);

// One request of the worker, answered with the service lock held: {id, ok} or {id, error}.
json answer(ServiceStore& service, const json& request);

// `corvane live serve`: runs the room server for the service folder until the worker ends.
int serve(const Settings& settings);

}  // namespace corvane::engine::live
