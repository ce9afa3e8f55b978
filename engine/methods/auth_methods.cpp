// The auth family (sign-in, permission approval, sign-out), the GitHub token and the account's
// computers.
#include <algorithm>

#include "account/auth.hpp"
#include "account/github_token.hpp"
#include "core/params.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"

namespace corvane::engine {

namespace {

using AuthResult = Result<json, EngineError>;

// The longest a wait request is held open, whatever it asks for.
constexpr double kLongestWaitSeconds = 60;

}  // namespace

// The handlers with parameters read every field through Params first and then pass the actual call
// to checked() together with it, so reading comes before acting.
void register_auth_methods(MethodTable& table) {
  table.add("auth.login.begin", [](RequestContext& ctx, const json& params) -> AuthResult {
    Params p(params);
    auto device = p.optional_text("deviceName");
    auto mode = p.optional_text("mode");
    (void)p.optional_flag("returnToApp");
    // An omitted device name is passed on as an empty string, and an omitted mode as "browser".
    return checked(p, [&] { return ctx.state.auth().begin_login(device.value_or(""), mode.value_or("browser")); });
  });
  table.add("auth.upgrade.begin", [](RequestContext& ctx, const json& params) -> AuthResult {
    Params p(params);
    auto grant = p.text("grant");
    return checked(p, [&] { return ctx.state.auth().begin_upgrade(grant); });
  });
  table.add("auth.login.wait", [](RequestContext& ctx, const json& params) -> AuthResult {
    Params p(params);
    auto attempt = p.text("attemptId");
    double seconds = 30;
    // Read straight from the JSON rather than through Params. A missing or null value keeps the 30
    // seconds; 0 is accepted, while a negative number or a string is refused before the attempt id
    // is checked.
    if (auto t = params.find("timeoutSeconds"); t != params.end() && !t->is_null()) {
      if (!t->is_number() || t->get<double>() < 0)
        return err(EngineError{"invalid_params", "The request needs timeoutSeconds as a number of seconds.", false});
      // 600 becomes 60, while 2.5 stays and is passed on below as 2500 ms. Capping first also
      // keeps a huge number from overflowing the conversion to a 64-bit integer.
      seconds = std::min(t->get<double>(), kLongestWaitSeconds);
    }
    return checked(p, [&] {
      return ctx.state.auth().wait(attempt, std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
    });
  });
  table.add("auth.login.cancel", [](RequestContext& ctx, const json& params) -> AuthResult {
    Params p(params);
    auto attempt = p.text("attemptId");
    return checked(p, [&] { return ctx.state.auth().cancel(attempt); });
  });
  // Takes no parameters, so anything sent along is ignored.
  table.add("auth.logout", [](RequestContext& ctx, const json&) -> AuthResult { return ctx.state.auth().logout(); });

  table.add("github.token.status", [](RequestContext& ctx, const json&) -> AuthResult {
    return ctx.state.github_token().status();
  });
  table.add("github.token.set", [](RequestContext& ctx, const json& params) -> AuthResult {
    Params p(params);
    auto token = p.text("token");
    return checked(p, [&] { return ctx.state.github_token().set(token); });
  });
  table.add("github.token.clear", [](RequestContext& ctx, const json&) -> AuthResult {
    return ctx.state.github_token().clear();
  });
  // No handler above is registered under this name; it is only offered.
  table.offer("auth.browser");
}

// Both methods go through the same auth() object as the sign-in methods.
void register_device_methods(MethodTable& table) {
  table.add("devices.list", [](RequestContext& ctx, const json& params) -> AuthResult {
    Params p(params);
    // The cursor is passed on still optional, so devices() can tell a missing one from an empty
    // one.
    auto cursor = p.optional_text("cursor");
    return checked(p, [&] { return ctx.state.auth().devices(cursor); });
  });
  table.add("devices.revoke", [](RequestContext& ctx, const json& params) -> AuthResult {
    Params p(params);
    auto device = p.text("deviceId");
    return checked(p, [&] { return ctx.state.auth().revoke(device); });
  });
}

}  // namespace corvane::engine
