// Commands of the account, devices and recovery: sign-in, permission upgrades, the GitHub token,
// devices and hub pairing, recovery, fresh start and setup health.
#include "commands/account.hpp"

#include <pthread.h>
#include <unistd.h>

#include <thread>

#include "commands/platform_texts.hpp"
#include "rpc/error_message.hpp"
#include "rpc/request.hpp"
#include "wire/fresh_start.hpp"
#include "wire/text.hpp"

namespace corvane::commands {

namespace {

constexpr std::string_view kGrants[] = {"groupManagement", "groupEditing", "publishing"};

const RecordSpec kConfirmHubPairing{"ConfirmHubPairingRequest",
                                    {{"reviewToken", FieldType::Text, true},
                                     {"confirmedFingerprint", FieldType::Text, true},
                                     {"deviceName", FieldType::Text, false}}};

std::string system_host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// A name from the environment: set, valid UTF-8, not blank.
std::optional<std::string> usable_name(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim_unicode_space(*value);
  if (trimmed.empty() || !is_valid_utf8(trimmed)) return std::nullopt;
  return cut_characters(trimmed, 100);
}

// What the waiter reads of the engine's answer: a text, or none.
std::optional<std::string> text_at(const json& result, const char* key) {
  if (!result.is_object()) return std::nullopt;
  auto it = result.find(key);
  if (it == result.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// After the engine began an attempt: open its page, keep its id, start its waiter, answer.
Outcome start_attempt(CommandContext& c, const json& begun, const AccountServices& services, const WaitTexts& texts,
                      std::string_view no_attempt) {
  auto id = text_at(begun, "attemptId");
  if (!id) return err(std::string(no_attempt));
  const auto address = text_at(begun, "authorizationUrl");
  if (address)
    if (auto opened = open_web_url(*address, services.browser); !opened) return err(std::move(opened).error());
  c.state.pending_auth_attempt.set(*id);
  services.start_waiter([options = c.options, id = *id, texts, &state = c.state, &shell = c.shell, clock = services.clock] {
    finish_auth_attempt(state, shell, wait_for_auth_attempt(options, id, texts, *clock));
  });
  json reply = json::object();
  reply["attemptId"] = *id;
  reply["authorizationUrl"] = address ? json(*address) : json(nullptr);
  return Success{reply_text(reply), ""};
}

}  // namespace

bool is_grant(std::string_view grant) {
  for (auto g : kGrants)
    if (g == grant) return true;
  return false;
}

std::string default_device_name(const EnvLookup& env, const std::function<std::string()>& system_name) {
  if (auto name = usable_name(env("COMPUTERNAME"))) return *name;
  if (auto name = usable_name(env("HOSTNAME"))) return *name;
  // Linux desktops seldom export HOSTNAME: the system's own name is what the user knows.
  if (auto name = usable_name(system_name())) return *name;
  return std::string(on_linux("My Mac"));
}

std::string default_device_name() { return default_device_name(process_env(), system_host_name); }

WaitOutcome wait_for_auth_attempt(const RpcOptions& options, const std::string& attempt_id, const WaitTexts& texts,
                                  Clock& clock) {
  const auto deadline = clock.now() + kAttemptDeadline;
  WaitOutcome outcome{attempt_id, "failed", std::string(texts.timed_out)};
  const json params = {{"attemptId", attempt_id}, {"timeoutSeconds", kPollSeconds}};
  while (clock.now() < deadline) {
    // An engine that cannot be reached ends the attempt as one that did not end in time.
    auto connection = connect_engine(options, /*autostart=*/true);
    if (!connection) break;
    auto result = request_round_trip(*connection, "auth.login.wait", params, receive_timeout_for("auth.login.wait"));
    if (!result) {
      outcome = {attempt_id, "failed", rpc_error_message(result.error())};
      break;
    }
    const auto state = text_at(*result, "state");
    if (state == "pending") continue;  // the engine's long poll paces the loop
    if (state == "complete") {
      outcome = {attempt_id, "complete", std::nullopt};
      break;
    }
    const auto code = text_at(*result, "code");
    if (code == "cancelled") outcome = {attempt_id, "cancelled", std::nullopt};
    else if (code && !code->empty())
      outcome = {attempt_id, "failed", engine_error_message(*code, text_at(*result, "message").value_or(""))};
    else outcome = {attempt_id, "failed", std::string(texts.not_finished)};
    break;
  }
  return outcome;
}

void finish_auth_attempt(AppState& state, EventSink& events, const WaitOutcome& outcome) {
  // A newer attempt's id stays where it is.
  state.pending_auth_attempt.clear_if(outcome.attempt_id);
  events.emit(kSignInFinishedEvent, json{{"attemptId", outcome.attempt_id},
                                         {"state", outcome.state},
                                         {"message", outcome.message ? json(*outcome.message) : json(nullptr)}});
  events.emit(kUpdatedEvent, json{{"reason", "auth.login"}});
}

AccountServices default_account_services() {
  AccountServices s;
  s.start_waiter = [](std::function<void()> work) {
    std::thread([work = std::move(work)] {
      pthread_setname_np(pthread_self(), "corvane-signin");
      work();
    }).detach();
  };
  return s;
}

void register_account_commands(CommandTable& table) { register_account_commands(table, default_account_services()); }

void register_account_commands(CommandTable& table, AccountServices services) {
  // Sign-in and permission approval in the browser; their attempts announce themselves when they end.
  table.add(task_command("sign_in_start", Emits::Nothing, kEngineUnreachable, [services](Args&) -> Work {
    return [services](CommandContext& c) -> Outcome {
      const json params = {{"deviceName", services.device_name()}, {"mode", "browser"}, {"returnToApp", false}};
      auto begun = engine_call(c.options, "auth.login.begin", params);
      if (!begun) return err(engine_failure(begun.error()));
      return start_attempt(c, *begun, services, kSignInTexts, "Corvane couldn't start sign-in. Try again.");
    };
  }));
  table.add(task_command("auth_upgrade_start", Emits::Nothing, kEngineUnreachable, [services](Args& a) -> Work {
    std::string grant = a.text("grant");
    return [services, grant](CommandContext& c) -> Outcome {
      if (!is_grant(grant)) return err(std::string("Unsupported permission request."));
      auto begun = engine_call(c.options, "auth.upgrade.begin", {{"grant", grant}});
      if (!begun) return err(engine_failure(begun.error()));
      return start_attempt(c, *begun, services, kApprovalTexts, "Corvane couldn't start permission approval. Try again.");
    };
  }));
  table.add(task_command("sign_in_cancel", Emits::Nothing, kEngineUnreachable, [](Args&) -> Work {
    return [](CommandContext& c) -> Outcome {
      auto id = c.state.pending_auth_attempt.take();
      if (!id) return Success{"false", ""};
      // The waiter is left alone: it ends when the engine reports the attempt cancelled.
      auto result = engine_call(c.options, "auth.login.cancel", {{"attemptId", *id}});
      if (!result) return err(engine_failure(result.error()));
      bool cancelled = true;
      if (result->is_object())
        if (auto it = result->find("cancelled"); it != result->end() && it->is_boolean()) cancelled = it->get<bool>();
      return Success{cancelled ? "true" : "false", ""};
    };
  }));

  // The account, the GitHub token, computers and hub pairing.
  table.add(engine_command("sign_out", "auth.logout", Emits::Updated, [](Args&) { return json::object(); }));
  table.add(engine_command("github_token_set", "github.token.set", Emits::Nothing,
                           [](Args& a) { return json{{"token", a.text("token")}}; }));
  table.add(engine_command("github_token_clear", "github.token.clear", Emits::Nothing, [](Args&) { return json::object(); }));
  table.add(engine_command("github_token_status", "github.token.status", Emits::Nothing, [](Args&) { return json::object(); }));
  table.add(engine_command("list_devices", "devices.list", Emits::Nothing, [](Args& a) {
    json params = json::object();
    if (auto cursor = a.optional_text("cursor")) params["cursor"] = *cursor;
    return params;
  }));
  table.add(engine_command("revoke_device", "devices.revoke", Emits::Updated,
                           [](Args& a) { return json{{"deviceId", a.text("deviceId")}}; }));
  table.add(engine_command("inspect_hub_pairing", "hub.pairing.inspect", Emits::Nothing,
                           [](Args& a) { return json{{"destination", a.text("destination")}}; }));
  table.add(engine_command("confirm_hub_pairing", "hub.pairing.confirm", Emits::Updated, [services](Args& a) {
    json r = a.record("request", kConfirmHubPairing);
    // A blank name gives way to this computer's default name, worked out now.
    const bool named = r["deviceName"].is_string() && !is_blank(r["deviceName"].get_ref<const std::string&>());
    return json{{"reviewToken", r["reviewToken"]},
                {"confirmedFingerprint", r["confirmedFingerprint"]},
                {"deviceName", named ? r["deviceName"] : json(services.device_name())}};
  }));

  // Recovery, fresh start and setup health.
  table.add(engine_command("list_recovery", "recovery.list", Emits::Nothing, [](Args&) { return json::object(); }));
  table.add(engine_command("run_recovery", "recovery.run", Emits::Updated, [](Args&) { return json::object(); }));
  table.add(engine_command("review_fresh_start", "installation.freshReview", Emits::Nothing,
                           [](Args&) { return json::object(); }));
  table.add(engine_command("confirm_fresh_start", "installation.freshStart", Emits::Updated, [](Args& a) {
    // The phrase is this build's own, never the caller's: the engine resets nothing without it.
    return json{{"confirm", std::string(kFreshStartPhrase)}, {"fingerprint", a.text("fingerprint")}};
  }));
  table.add(engine_command("check_setup_health", "library.setupHealth", Emits::Nothing, [](Args&) { return json::object(); }));
}

}  // namespace corvane::commands
