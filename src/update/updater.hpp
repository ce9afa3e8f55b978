// The updater: built afresh from its settings for every check and every install. A check reads the
// manifest and reports an update only for a version newer than the running one; an install
// downloads, verifies and swaps in the package.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/fetch.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"
#include "wire/frame.hpp"
#include "wire/result.hpp"

namespace corvane::update {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // Base64 text of the minisign public-key file
  std::string current_version;         // the running version
  Transport transport;
  std::string platform = platform_key();
};

// {version, notes}: what a check found, and the payload of the update-available event.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
};
json update_info_json(const UpdateInfo& info);

struct AvailableUpdate {
  UpdateInfo info;
  std::string url;
  Signature signature;
};

class Updater {
 public:
  // Fails when there is no endpoint, the key is not a minisign public key or the running version
  // is not a semantic version.
  static Result<Updater, std::string> build(const UpdaterSettings& settings);

  // The offered update, none when the manifest's version is not newer than the running one. Fails
  // when no manifest could be read or it is malformed (no entry for this platform, a package
  // address that is not https, signature data missing or unreadable).
  Result<std::optional<AvailableUpdate>, std::string> check() const;

  // Downloads, verifies and swaps the update into `prefix` (see install_package).
  Result<void, std::string> install(const AvailableUpdate& update, const std::string& prefix) const;

 private:
  Updater(UpdaterSettings settings, PublicKey key, SemVer running)
      : settings_(std::move(settings)), key_(key), running_(std::move(running)) {}
  UpdaterSettings settings_;
  PublicKey key_;
  SemVer running_;
};

// What setup registers for the update commands: the settings, the install folder the application
// runs from (none when it does not run from one), and the restart into the installed version.
struct UpdaterComponent {
  UpdaterSettings settings;
  std::optional<std::string> install_prefix;
  // Ends this process by starting the installed application in its place; returns only when that
  // could not be done, with the reason.
  std::function<std::string()> restart;
};

}  // namespace corvane::update
