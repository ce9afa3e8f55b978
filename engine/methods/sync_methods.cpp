// The sync family of methods, and the two staged changes that belong to sync.
#include <functional>

#include "core/params.hpp"
#include "methods/method_table.hpp"
#include "state/state.hpp"
#include "sync/sync.hpp"

namespace corvane::engine {

namespace {

// One row per method: the name requests use and the function that reads that method's parameters
// and calls Sync. A new sync method needs only a new row, since the registration below loops over
// the array.
struct SyncMethod {
  const char* name;
  std::function<SyncResult(Sync&, Params&)> run;
};

// Each method logs its own change event; reads and passes log what they changed, if anything.
const SyncMethod kMethods[] = {
    {"sync.pause", [](Sync& sync, Params&) { return sync.set_paused(true); }},
    {"sync.resume", [](Sync& sync, Params&) { return sync.set_paused(false); }},
    {"sync.once", [](Sync& sync, Params&) { return sync.run_once(); }},
    {"sync.stop",
     [](Sync& sync, Params& p) {
       // A bad parameter doesn't return from here; p keeps the error. So the parameters are read
       // first and the Sync call goes to checked as a closure, together with p. The other rows
       // that take parameters follow the same order.
       auto id = p.text("skillId");
       return checked(p, [&] { return sync.stop(id); });
     }},
    {"sync.include",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       return checked(p, [&] { return sync.include(id); });
     }},
    {"sync.removeLocal",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       return checked(p, [&] { return sync.remove_local(id); });
     }},
    {"sync.history",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       return checked(p, [&] { return sync.history(id); });
     }},
    {"sync.revision.read",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       auto revision = p.text("revisionId");
       // Left optional and passed on as it is, so read_revision itself sees whether a path was
       // named.
       auto path = p.optional_text("path");
       return checked(p, [&] { return sync.read_revision(id, revision, path); });
     }},
    {"sync.compare",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       auto from = p.optional_text("from");
       auto to = p.optional_text("to");
       return checked(p, [&] { return sync.compare(id, from, to); });
     }},
    {"sync.restore",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       auto revision = p.text("revisionId");
       return checked(p, [&] { return sync.restore(id, revision); });
     }},
    {"sync.revision.remove",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       auto revision = p.text("revisionId");
       // The account keeps no bin of deleted versions: a removal is always for good.
       auto permanent = p.optional_flag("permanent");
       // Only an explicit false is refused; a request that leaves the flag out goes ahead. Testing
       // !permanent instead would refuse those requests too. An error already in p skips this
       // branch, so a malformed request isn't answered with this refusal.
       if (!p.error() && permanent == false)
         return SyncResult(err(EngineError{"unsupported", "Versions can only be deleted for good.", false}));
       return checked(p, [&] { return sync.remove_revision(id, revision); });
     }},
    {"sync.conflicts",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       return checked(p, [&] { return sync.conflicts(id); });
     }},
    {"sync.useSyncedVersion",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       auto conflict = p.optional_text("conflictId");
       auto group = p.optional_text("groupId");
       // The presence of a groupId is what is refused, so it never reaches Sync; conflictId, in
       // contrast, may be absent and is passed on.
       if (!p.error() && group)
         return SyncResult(err(EngineError{"unsupported", "Group skills don't sync on this computer yet.", false}));
       return checked(p, [&] { return sync.use_synced_version(id, conflict); });
     }},
    {"review.enroll",
     [](Sync& sync, Params& p) {
       // This row reads localId where the others read skillId. The change staged here is carried
       // out later by the "enroll" applier registered below.
       auto id = p.text("localId");
       return checked(p, [&] { return sync.review_enroll(id); });
     }},
    {"review.conflict",
     [](Sync& sync, Params& p) {
       auto id = p.text("skillId");
       auto conflict = p.text("conflictId");
       return checked(p, [&] { return sync.review_conflict(id, conflict); });
     }},
};

}  // namespace

void register_sync_methods(MethodTable& table) {
  // The handlers hold a reference to their row. That works because kMethods has static lifetime;
  // rows in a local array would be gone by the time a request came.
  for (const auto& m : kMethods)
    table.add(m.name, [&m](RequestContext& ctx, const json& params) -> SyncResult {
      Params p(params);
      return m.run(ctx.state.sync(), p);
    });
  // The key must equal the staged review's kind, by which operation.apply finds the applier.
  // "enroll" is also listed there as an upload, so the consent to send possible secrets has been
  // checked before this runs, and the request itself is not needed here.
  register_applier("enroll", [](RequestContext& ctx, const StagedReview& review, const Bundle& files, const ApplyRequest&) {
    return ctx.state.sync().apply_enroll(review, files);
  });
  register_applier("conflict",
                   [](RequestContext& ctx, const StagedReview& review, const Bundle& files, const ApplyRequest& request) {
                     // Of the request, only the choice is passed on; it is optional, so
                     // apply_conflict may get none.
                     return ctx.state.sync().apply_conflict(review, files, request.choice);
                   });
  table.offer("sync.receive");
}

}  // namespace corvane::engine
