#include "platform/host_impl.hpp"

namespace corvane::platform {

void invoke_on_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  // Runs at once when the caller already owns the main context (the main
  // thread inside the loop), otherwise on the loop's next iteration.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace corvane::platform
