// The commands between the pages and the web: addresses opened in the browser, and the corvane://
// link that waits for the workspace page.
#include "commands/open_url.hpp"
#include "commands/registry.hpp"

namespace corvane::commands {

namespace {

constexpr std::string_view kBrowserFailed = "Corvane couldn't open your browser.";

}  // namespace

void register_link_commands(CommandTable& table) {
  // The opener may take seconds (it is waited for up to ten), so it runs on a worker; an address
  // the checks refuse is answered before anything starts.
  table.add(task_command("open_external_url", Emits::Nothing, kBrowserFailed, [](Args& a) -> Work {
    std::string url = a.text("url");
    return [url](CommandContext&) -> Outcome {
      auto opened = open_web_url(url);
      if (!opened) return err(std::move(opened).error());
      return Success{"null", ""};
    };
  }));
  table.add(at_once_command("take_pending_deep_link", [](Args&) -> Work {
    return [](CommandContext& c) -> Outcome {
      auto link = c.state.pending_deep_link.take();
      return Success{link ? reply_text(json(*link)) : "null", ""};
    };
  }));
}

}  // namespace corvane::commands
