/*
 * Derives the profile, its state directory and the related options from an environment lookup, and
 * readies the fallback directory for use. derive_options tries an explicit directory, then the
 * implied one under the data home, then the fallback. prepare_state_dir recognises the fallback by
 * deriving it again, so it needs the same environment values as the derivation.
 */
#include "wire/profile.hpp"

#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane {

namespace {

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// Unicode text that is not only white space, kept untrimmed.
std::optional<std::string> meaningful_text(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || !is_valid_utf8(*v) || is_blank(*v)) return std::nullopt;
  return v;
}

}  // namespace

Result<std::string, std::string> home_dir(const EnvLookup& env) {
  if (auto home = non_empty(env, "HOME")) return *home;
  return err(std::string("no home directory found"));
}

// Neither '/' nor '.' is accepted, so a valid name is a single path component and
// implied_state_dir can append it without leaving the vendor folder.
bool valid_profile_name(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::optional<std::string> data_home(const EnvLookup& env) {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return xdg;
  if (auto home = non_empty(env, "HOME")) return join_path(*home, ".local/share");
  return std::nullopt;
}

std::string fallback_state_dir(const EnvLookup& env) {
  std::string temp = "/tmp";
  if (auto t = non_empty(env, "TMPDIR")) temp = *t;
  else if (auto u = user_temp_dir(env)) temp = *u;
  return join_path(temp, "corvane-default");
}

// With HOME=/home/u, no XDG_DATA_HOME and profile "work" this gives
// /home/u/.local/share/app.corvane.desktop/work.
std::string implied_state_dir(std::string_view profile, const EnvLookup& env) {
  auto base = data_home(env);
  if (!valid_profile_name(profile) || !base) return fallback_state_dir(env);
  return join_path(join_path(*base, kAppIdentifier), profile);
}

RpcOptions derive_options(const EnvLookup& env) {
  RpcOptions o;
  o.runtime_dir = engine_runtime_dir(env);
  o.profile = meaningful_text(env, "CORVANE_PROFILE").value_or(std::string(kDefaultProfile));
  o.library_home = non_empty(env, "CORVANE_LIBRARY_HOME");
  o.issuer = meaningful_text(env, "CORVANE_ISSUER");
  // An explicit directory returns before the name check, so the profile keeps even a name that
  // valid_profile_name refuses.
  if (auto dir = non_empty(env, "CORVANE_PROFILE_DIR")) {
    o.state_dir = *dir;
    o.state_dir_explicit = true;
    return o;
  }
  // Both conditions are tested here because implied_state_dir would return the fallback without
  // saying so, leaving the refused profile's name and library values in place.
  if (valid_profile_name(o.profile) && data_home(env)) {
    o.state_dir = implied_state_dir(o.profile, env);
    return o;
  }
  // Silent fallback: the values read above belong to a profile we do not use.
  o.profile = kDefaultProfile;
  o.state_dir = fallback_state_dir(env);
  o.library_home.reset();
  o.issuer.reset();
  return o;
}

Result<void, std::string> prepare_state_dir(const std::string& state_dir, const EnvLookup& env) {
  // The comparison is by exact text, so pass the path as fallback_state_dir spells it.
  if (state_dir != fallback_state_dir(env)) return {};
  if (auto r = ensure_private_dir(state_dir); !r)
    return err("state directory " + state_dir + " is not private to this user: " + r.error().text);
  return {};
}

}  // namespace corvane
