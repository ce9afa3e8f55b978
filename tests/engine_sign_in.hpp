// Signing a stand-in engine in, and approving its permissions, the way a person does it: through
// the approval page the engine serves.
#pragma once

#include "engine_client.hpp"
#include "loopback_http.hpp"
#include "rpc/request.hpp"

namespace corvane::test {

// One request to an engine through the application's own request path; its result, or null with
// the failure noted.
inline json ask(EngineConnection& c, const std::string& method, json params = json::object()) {
  auto answer = engine_request(c, method, std::move(params));
  if (!answer) {
    ADD_FAILURE() << method << ": " << answer.error().describe();
    return nullptr;
  }
  return std::move(answer).value();
}

// Signs the engine behind `c` in through its approval page; the account id it signed in to.
inline std::string sign_in(EngineConnection& c, const std::string& name, const std::string& account = "new") {
  Answer begun = call(c, "auth.login.begin", {{"deviceName", name + "'s computer"}, {"mode", "browser"}, {"returnToApp", false}});
  EXPECT_TRUE(begun.ok) << begun.code << " " << begun.message;
  HttpAnswer done = answer_page(begun.result["authorizationUrl"], "approve", name, account);
  EXPECT_EQ(done.status, 200) << done.body;
  Answer waited = call(c, "auth.login.wait", {{"attemptId", begun.result["attemptId"]}, {"timeoutSeconds", 5}});
  EXPECT_EQ(waited.result["state"], "complete") << waited.result.dump();
  Answer status = call(c, "status.snapshot");
  return status.result["account"]["account"].value("accountId", "");
}

// Approves a permission for the signed-in engine behind `c`.
inline void approve_grant(EngineConnection& c, const std::string& grant) {
  Answer begun = call(c, "auth.upgrade.begin", {{"grant", grant}});
  ASSERT_TRUE(begun.ok) << begun.code << " " << begun.message;
  HttpAnswer done = answer_page(begun.result["authorizationUrl"], "approve");
  EXPECT_EQ(done.status, 200);
  Answer waited = call(c, "auth.login.wait", {{"attemptId", begun.result["attemptId"]}, {"timeoutSeconds", 5}});
  EXPECT_EQ(waited.result["state"], "complete") << waited.result.dump();
}

}  // namespace corvane::test
