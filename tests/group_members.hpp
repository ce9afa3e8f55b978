// People beside the application's own profile in a GUI suite: another profile's engine on the same
// service folder (another person's computer), and joining a group the way a person does, through
// the page its invite link opens.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine_client.hpp"
#include "loopback_http.hpp"
#include "rpc/request.hpp"
#include "support.hpp"

namespace corvane::test {

// A connection to an engine of the profile `profile`, with a state folder and library home of its
// own in the sandbox and the sandbox's service folder; the engine stops with the sandbox. Null,
// with the failure noted, when it did not start.
inline EngineConnection* connect_profile(EngineSandbox& sandbox, const std::string& profile) {
  RpcOptions options = sandbox.options;
  options.profile = profile;
  options.state_dir = sandbox.dir() / (profile + "-state");
  options.library_home = sandbox.dir() / (profile + "-home");
  std::filesystem::create_directories(*options.library_home);
  auto connected = connect_engine(options, true);
  if (!connected) {
    ADD_FAILURE() << profile << ": " << connected.error().describe();
    return nullptr;
  }
  sandbox.pids.push_back(connected->welcome.host_pid);
  return new EngineConnection(std::move(connected).value());
}

// Accepts the group invitation behind `invite` (its accept link) for `account`, on its page.
inline void accept_invite(const std::string& invite, const std::string& account) {
  HttpAnswer page = http("GET", invite);
  ASSERT_EQ(page.status, 200) << page.body;
  HttpAnswer joined = http("POST", invite.substr(0, invite.find('?')),
                           "key=" + field_value(page.body, "key") + "&account=" + account + "&action=accept");
  ASSERT_NE(joined.body.find("is now in"), std::string::npos) << joined.body;
}

}  // namespace corvane::test
