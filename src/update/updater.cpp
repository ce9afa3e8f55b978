/*
 * Decides whether a newer package is on offer and hands it on for installation. The public key and
 * the running version are parsed before an Updater can exist, so check and install work with
 * values already known to be well formed. The signature that check parses travels inside the
 * AvailableUpdate to install, which passes it with that key to install_package.
 */
#include "update/updater.hpp"

#include "update/install.hpp"

namespace corvane::update {

json update_info_json(const UpdateInfo& info) {
  return {{"version", info.version}, {"notes", info.notes ? json(*info.notes) : json(nullptr)}};
}

Result<Updater, std::string> Updater::build(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return err(std::string("no update endpoint is configured"));
  auto key = parse_public_key(settings.pubkey);
  if (!key) return err(key.error());
  auto running = parse_semver(settings.current_version);
  if (!running) return err("the running version " + settings.current_version + " is not a semantic version");
  return Updater(settings, *key, *running);
}

Result<std::optional<AvailableUpdate>, std::string> Updater::check() const {
  std::string last_error = "no manifest could be read";
  for (const auto& endpoint : settings_.endpoints) {
    auto body = fetch_text(endpoint, kManifestCap, settings_.transport);
    // Only a failed fetch moves on to the next endpoint; the first body received settles the
    // outcome, even when it is malformed.
    if (!body) {
      last_error = body.error();
      continue;
    }
    auto manifest = parse_manifest(*body, settings_.platform);
    if (!manifest) return err(manifest.error());
    auto offered = parse_semver(manifest->version);
    if (!offered) return err("the offered version " + manifest->version + " is not a semantic version");
    // An equal or older version, such as 1.2.3 offered to a running 1.2.3, ends here before the
    // address and signature are looked at.
    if (compare_semver(*offered, running_) <= 0) return std::optional<AvailableUpdate>();
    if (!is_https(manifest->url)) return err(std::string("the package address is not https"));
    auto signature = parse_signature(manifest->signature);
    if (!signature) return err(signature.error());
    return std::optional<AvailableUpdate>(
        AvailableUpdate{{manifest->version, manifest->notes}, manifest->url, *signature});
  }
  return err(last_error);
}

Result<void, std::string> Updater::install(const AvailableUpdate& update, const std::string& prefix) const {
  return install_package(prefix, PackageSource{update.url, update.signature, key_, settings_.transport, kPackageCap});
}

}  // namespace corvane::update
