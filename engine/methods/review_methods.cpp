// Staged changes as requests reach them: reading a staged file, and operation.apply, which runs the
// apply step of the change's own kind, registered by the methods that stage it.
#include <map>
#include <mutex>
#include <set>

#include "core/params.hpp"
#include "methods/method_table.hpp"
#include "review/review.hpp"
#include "review/secrets.hpp"
#include "state/state.hpp"

namespace corvane::engine {

namespace {

// The kinds of staged change whose apply sends the skill to the person's account.
const std::set<std::string> kUploads = {"enroll"};

std::mutex appliers_mu;
std::map<std::string, Applier>& appliers() {
  static std::map<std::string, Applier> table;
  return table;
}

}  // namespace

void register_applier(const std::string& kind, Applier applier) {
  std::lock_guard lock(appliers_mu);
  appliers()[kind] = std::move(applier);
}

void register_review_methods(MethodTable& table) {
  table.add("review.read", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto token = p.text("reviewToken");
    auto path = p.text("path");
    return checked(p, [&] { return ctx.state.reviews().read_file(token, path); });
  });

  table.add("operation.apply", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto token = p.text("reviewToken");
    ApplyRequest request{p.optional_text("choice"), p.optional_text("name"),
                         p.optional_flag("sensitiveConsent").value_or(false)};
    if (p.error()) return err(*p.error());
    ReviewStore& store = ctx.state.reviews();
    auto review = store.open(token);
    if (!review) return err(std::move(review).error());
    // What goes up to the account goes past the person first: possible secrets in it need their
    // word, whatever the client showed them. An import into this computer's library does not ask.
    if (kUploads.count(review->kind) && has_findings(review->reply.value("sensitive", json())) && !request.sensitive_consent)
      return err(refusal("sensitive_consent_required", "This skill may hold secrets. Confirm that it goes to your account anyway."));
    Applier apply;
    {
      std::lock_guard lock(appliers_mu);
      auto it = appliers().find(review->kind);
      if (it != appliers().end()) apply = it->second;
    }
    if (!apply) return err(EngineError{"unsupported", "This engine can't apply that kind of change.", false});
    auto files = store.files(*review);
    if (!files) return err(std::move(files).error());
    auto result = apply(ctx, *review, *files, request);
    // Applied, or never applicable again: either way the staged copy has served.
    if (result || result.error().code == "review_stale") store.drop(token);
    if (result) ctx.state.events().append("operation.apply", {{"kind", review->kind}});
    return result;
  });
}

}  // namespace corvane::engine
