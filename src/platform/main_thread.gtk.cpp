#include <atomic>
#include <thread>

#include "platform/host_impl.hpp"

namespace corvane::platform {

namespace {

// The thread that created the host: GTK and WebKit may be touched from it alone.
std::atomic<std::thread::id> main_thread_id{};

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id.load(); }

void invoke_on_main(std::function<void()> work) {
  // Inside the loop on the main thread the work runs at once. Anywhere else it is queued for the
  // main thread's next iteration: g_main_context_invoke would run it on the calling thread
  // whenever nobody owns the default context at that instant (between two iterations of a loop
  // that spins g_main_context_iteration, or before the main loop runs), and WebKit entered from
  // another thread corrupts its allocator.
  if (on_main_thread() && g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_work, new std::function<void()>(std::move(work)), drop_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace corvane::platform
