// Imports as requests reach them: folders on this computer, GitHub repositories and shared skill
// links, and releases of the public catalogue; each registers the apply step of what it stages.
#include "core/params.hpp"
#include "methods/method_table.hpp"
#include "review/import.hpp"
#include "state/state.hpp"

namespace corvane::engine {

void register_import_methods(MethodTable& table) {
  table.add("library.discoverFolders", [](RequestContext&, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto paths = p.texts("paths");
    // `p` remembers a bad param instead of stopping the handler, so all reads come first and the
    // work is wrapped for `checked`. The lambda refers to the handler's locals and must be run
    // before the handler returns.
    return checked(p, [&] { return discover_folders(paths); });
  });
  table.add("review.importFolder", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto path = p.text("path");
    auto name = p.optional_text("name");
    auto agents = p.texts("agents");
    // A request that says nothing about existing skills counts as not allowing them.
    auto allow_existing = p.optional_flag("allowExisting").value_or(false);
    return checked(p, [&] { return ctx.state.imports().review_folder(path, name, agents, allow_existing); });
  });
  // The apply step is registered apart from the table and receives the staged review with its
  // files. What review_folder stages and what apply_folder expects therefore have to change
  // together.
  register_applier("importFolder",
                   [](RequestContext& ctx, const StagedReview& review, const Bundle& files, const ApplyRequest& request) {
                     return ctx.state.imports().apply_folder(review, files, request);
                   });
  table.offer("folder.import");
}

// The settings decide only what is offered at the end; the methods are added in any case.
void register_github_methods(MethodTable& table, const Settings& settings) {
  table.add("github.discover", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto repository = p.text("repository");
    auto folder = p.optional_text("folder");
    auto ref = p.optional_text("ref");
    return checked(p, [&] { return ctx.state.imports().discover_github(repository, folder, ref); });
  });
  table.add("review.importGitHub", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    // Filled in even when a param is bad, since the error stays in `p`; the request goes no
    // further than `checked` in that case.
    GitHubImport request;
    request.repository = p.text("repository");
    request.folder = p.optional_text("folder");
    request.ref = p.optional_text("ref");
    request.name = p.optional_text("name");
    request.expected_commit = p.optional_text("expectedCommit");
    request.agents = p.texts("agents");
    return checked(p, [&] { return ctx.state.imports().review_github(request); });
  });
  table.add("review.sharedSkillLink", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto link = p.text("link");
    auto agents = p.optional_texts("agents");
    auto name = p.optional_text("name");
    // Tested by hand here because a second failure can follow: the link is parsed only when the
    // params are good, and a link that cannot be parsed is answered with the parser's own error.
    if (p.error()) return err(*p.error());
    auto request = parse_shared_link(link);
    if (!request) return err(std::move(request).error());
    // The link supplies the rest of the request, while agents and name come from the caller and
    // replace whatever the parser left there. Omitted agents become an empty list. From here on
    // the path is the same as for review.importGitHub.
    request->agents = agents.value_or(std::vector<std::string>{});
    request->name = name;
    return ctx.state.imports().review_github(*request);
  });
  register_applier("importGitHub",
                   [](RequestContext& ctx, const StagedReview& review, const Bundle& files, const ApplyRequest& request) {
                     return ctx.state.imports().apply_github(review, files, request);
                   });
  // Without the fixtures the GitHub methods can still be called, but the capability is not
  // offered.
  if (settings.github_fixtures) table.offer("github.discover");
}

void register_public_methods(MethodTable& table) {
  table.add("public.discover", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto cursor = p.optional_text("cursor");
    return checked(p, [&] { return ctx.state.imports().discover_public(cursor); });
  });
  table.add("public.inspect", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto inspection = p.optional_text("inspectionId");
    auto publication = p.optional_text("publicationId");
    auto release = p.optional_text("releaseId");
    if (p.error()) return err(*p.error());
    // One method both starts and continues an inspection. An inspectionId wins, and any
    // publicationId or releaseId sent with it is ignored. Without one, both of those are passed on
    // as they came, possibly empty, and start_inspection has to deal with that.
    if (inspection) return ctx.state.imports().continue_inspection(*inspection);
    return ctx.state.imports().start_inspection(publication, release);
  });
  table.add("public.inspect.read", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    // Reading needs an inspection that public.inspect has begun, so the id is required here
    // although it is optional there.
    auto inspection = p.text("inspectionId");
    auto path = p.text("path");
    return checked(p, [&] { return ctx.state.imports().read_inspected(inspection, path); });
  });
  table.add("review.hostedImport", [](RequestContext& ctx, const json& params) -> Result<json, EngineError> {
    Params p(params);
    auto inspection = p.text("inspectionId");
    auto root = p.text("root");
    // Required, unlike the name in the folder and GitHub reviews. No agents are read for this kind
    // of import.
    auto name = p.text("name");
    return checked(p, [&] { return ctx.state.imports().review_hosted(inspection, root, name); });
  });
  // As with the other imports, the review and its files come from the staging step, and only
  // `request` belongs to the applying call.
  register_applier("hostedImport",
                   [](RequestContext& ctx, const StagedReview& review, const Bundle& files, const ApplyRequest& request) {
                     return ctx.state.imports().apply_hosted(review, files, request);
                   });
}

}  // namespace corvane::engine
