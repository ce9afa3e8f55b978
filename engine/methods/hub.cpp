// Pairing this computer with a Private Hub reached over SSH, in two steps: inspect shows the hub's
// key fingerprint, confirm pairs only when it is handed exactly the fingerprint that was shown and
// the hub still shows it. This engine opens no SSH connection: CORVANE_HUB_FIXTURES names a folder
// in which each reachable hub is <name>/hub.json {hubName, instance, publicKey}, and the computers
// paired with it are listed in <name>/devices.json.
//
// Per profile, in the state directory:
//   hub/inspections.json   {<token>: {destination, hub, hubName, instance, fingerprint, expiresAt}}
//   hub/pairing.json       {deviceId, deviceName, hub: {name, fingerprint, instance, destination}, pairedAt}
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "core/params.hpp"
#include "fs/fsutil.hpp"
#include "fs/json_file.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"
#include "text/encoding.hpp"
#include "text/stamps.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace {

// How long an inspection can be confirmed.
constexpr std::int64_t kInspectionLifetimeS = 10 * 60;

std::mutex hub_mu;  // one change of this engine's hub records at a time


std::string hub_dir(const EngineState& state) { return join_path(state.state_dir(), "hub"); }

// The hub's name in an SSH destination: "[ssh://][user@]name[:port]".
std::optional<std::string> hub_name_of(std::string d) {
  if (d.rfind("ssh://", 0) == 0) d = d.substr(6);
  if (auto at = d.rfind('@'); at != std::string::npos) d = d.substr(at + 1);
  if (auto colon = d.find(':'); colon != std::string::npos) {
    const std::string port = d.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    d = d.substr(0, colon);
  }
  if (d.empty() || d.size() > 253 || d.front() == '.' || d.front() == '-' ||
      !std::all_of(d.begin(), d.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }))
    return std::nullopt;
  std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return std::tolower(c); });
  return d;
}

struct HubInfo {
  std::string folder;
  std::string name;
  std::string instance;
  std::string fingerprint;
};

// A hub that does not answer. Not "unavailable": that code is the account service's, and the
// application answers it with a sentence about the service, which a person pairing their own hub
// would read as the service being down. The sentence names no hub: the person has just typed it,
// and a name with "host" in it would make the application hide the sentence.
EngineError hub_unreachable() {
  return refusal("hub_unreachable", "Corvane couldn't reach that hub over SSH. Check the destination and that the hub is running.");
}

// The hub as it answers now, or why it cannot be reached.
Result<HubInfo, EngineError> reach(const EngineState& state, const std::string& hub) {
  const auto& root = state.settings().hub_fixtures;
  const std::string folder = root ? join_path(*root, hub) : std::string();
  json doc = folder.empty() ? json() : fsx::read_json(join_path(folder, "hub.json"));
  if (!doc.is_object() || !doc.value("publicKey", json()).is_string())
    return err(hub_unreachable());
  // The form ssh shows: the key's SHA-256 digest in Base64, without padding.
  const std::string hex = text::sha256_hex(doc["publicKey"].get<std::string>());
  std::string raw;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::string b64 = text::base64_encode(raw);
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return HubInfo{folder, doc.value("hubName", hub), doc.value("instance", ""), "SHA256:" + b64};
}

Result<json, EngineError> inspect(EngineState& state, const std::string& destination) {
  auto hub = hub_name_of(destination);
  if (!hub) return err(refusal("invalid_params", "That doesn't look like an SSH destination (user@name)."));
  auto info = reach(state, *hub);
  if (!info) return err(std::move(info).error());
  const std::string token = "hp-" + stamps::random_hex(16);
  const std::int64_t expires = stamps::now_ms() / 1000 + kInspectionLifetimeS;
  std::lock_guard lock(hub_mu);
  const std::string path = join_path(hub_dir(state), "inspections.json");
  json all = fsx::read_json(path);
  if (!all.is_object()) all = json::object();
  for (auto it = all.begin(); it != all.end();) {
    if (!it->is_object() || it->value("expiresAt", std::int64_t{0}) <= stamps::now_ms() / 1000) it = all.erase(it);
    else ++it;
  }
  all[token] = {{"destination", destination}, {"hub", *hub}, {"hubName", info->name}, {"instance", info->instance},
                {"fingerprint", info->fingerprint}, {"expiresAt", expires}};
  (void)fsx::make_dirs(hub_dir(state), 0700);
  if (!fsx::write_atomic(path, all.dump(2))) return err(refusal("io_error", "Corvane couldn't keep the hub check."));
  return json{{"hubName", info->name}, {"fingerprint", info->fingerprint}, {"instance", info->instance},
              {"reviewToken", token}, {"expiresAt", expires}};
}

Result<json, EngineError> confirm(EngineState& state, const std::string& token, const std::string& fingerprint,
                                  const std::string& device_name) {
  std::lock_guard lock(hub_mu);
  const std::string path = join_path(hub_dir(state), "inspections.json");
  json all = fsx::read_json(path);
  if (!all.is_object() || !all.contains(token) || !all[token].is_object() ||
      all[token].value("expiresAt", std::int64_t{0}) <= stamps::now_ms() / 1000)
    return err(refusal("expired", "That hub check waited too long. Check the hub again."));
  const json seen = all[token];
  // Only the very fingerprint that was shown pairs: nothing else is trusted on the caller's word.
  if (fingerprint != seen.value("fingerprint", ""))
    return err(refusal("fingerprint_mismatch", "That fingerprint isn't the one Corvane was shown for this hub."));
  auto now = reach(state, seen.value("hub", ""));
  if (!now) return err(std::move(now).error());
  if (now->fingerprint != fingerprint)
    return err(refusal("fingerprint_changed", "The hub's key changed since you checked it. Check the hub again."));
  const std::string device_id = "hubdev-" + stamps::random_hex(8);
  json devices = fsx::read_json(join_path(now->folder, "devices.json"));
  if (!devices.is_object() || !devices["devices"].is_array()) devices = {{"devices", json::array()}};
  devices["devices"].push_back({{"deviceId", device_id}, {"name", device_name}, {"pairedAt", stamps::now_ms()}});
  if (!fsx::write_atomic(join_path(now->folder, "devices.json"), devices.dump(2), 0644))
    return err(hub_unreachable());
  const json hub = {{"name", now->name}, {"fingerprint", now->fingerprint}};
  const json pairing = {{"deviceId", device_id},
                        {"deviceName", device_name},
                        {"hub", {{"name", now->name}, {"fingerprint", now->fingerprint}, {"instance", now->instance},
                                 {"destination", seen.value("destination", "")}}},
                        {"pairedAt", stamps::now_ms()}};
  (void)fsx::write_atomic(join_path(hub_dir(state), "pairing.json"), pairing.dump(2));
  all.erase(token);
  (void)fsx::write_atomic(path, all.dump(2));
  state.events().append("hub.pairing.confirm");
  return json{{"deviceId", device_id}, {"hub", hub}};
}

}  // namespace

void register_hub_methods(MethodTable& table) {
  table.add("hub.pairing.inspect", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto destination = p.text("destination");
    return checked(p, [&] { return inspect(ctx.state, destination); });
  });
  table.add("hub.pairing.confirm", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto token = p.text("reviewToken");
    auto fingerprint = p.text("confirmedFingerprint");
    auto name = p.optional_text("deviceName");
    return checked(p, [&] { return confirm(ctx.state, token, fingerprint, name.value_or("This computer")); });
  });
}

}  // namespace corvane::engine
