// What a screen reader finds of a running application, asked over the accessibility bus from a
// process of its own, as a screen reader asks: the application's process answers for its windows
// and each web process for its page, only while their main loops run, so the application cannot
// ask itself.
//
//   atspi_reader PID [TEXT SECONDS]
//     prints one JSON object per line for each node of the application's tree, depth first:
//     {"path": child indices from the application, "role", "name", "text": the words it shows,
//      "states": [...], "live": the live region it lies in ("polite", "assertive") or ""}.
//     With TEXT, walks again until some node's name or text holds TEXT, for at most SECONDS, and
//     prints the walk that found it (exit 0) or the last one (exit 3).
//   Exit 1: no accessibility bus, or no application of that process on it (by then).
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string owned(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// The live region a node lies in, as the page's accessibility gives it to the node and to all
// within it, or "" outside one.
std::string live_region(AtspiAccessible* node) {
  GHashTable* attributes = atspi_accessible_get_attributes(node, nullptr);
  if (attributes == nullptr) return "";
  const auto* live = static_cast<const char*>(g_hash_table_lookup(attributes, "container-live"));
  std::string out = live != nullptr && std::strcmp(live, "off") != 0 ? live : "";
  g_hash_table_unref(attributes);
  return out;
}

// The words a node shows, when it has text of its own; an embedded child counts as U+FFFC, left
// out here. Long texts (a document's) are cut: a walk needs to find a word, not to copy the file.
std::string text_of(AtspiAccessible* node) {
  AtspiText* text = atspi_accessible_get_text_iface(node);
  if (text == nullptr) return "";
  std::string all = owned(atspi_text_get_text(text, 0, 400, nullptr));
  g_object_unref(text);
  std::string out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all.compare(i, 3, "\xEF\xBF\xBC") == 0) {
      i += 2;
      continue;
    }
    out += all[i];
  }
  return out;
}

constexpr std::pair<AtspiStateType, const char*> kStates[] = {
    {ATSPI_STATE_SHOWING, "showing"},     {ATSPI_STATE_VISIBLE, "visible"}, {ATSPI_STATE_FOCUSABLE, "focusable"},
    {ATSPI_STATE_FOCUSED, "focused"},     {ATSPI_STATE_ENABLED, "enabled"}, {ATSPI_STATE_MODAL, "modal"},
    {ATSPI_STATE_ACTIVE, "active"},       {ATSPI_STATE_EDITABLE, "editable"}, {ATSPI_STATE_SELECTABLE, "selectable"},
};

std::string states_of(AtspiAccessible* node) {
  AtspiStateSet* set = atspi_accessible_get_state_set(node);
  std::string out = "[";
  for (const auto& [state, word] : kStates) {
    if (set == nullptr || !atspi_state_set_contains(set, state)) continue;
    if (out.size() > 1) out += ",";
    out += quoted(word);
  }
  if (set != nullptr) g_object_unref(set);
  return out + "]";
}

struct Walk {
  std::string lines;
  bool found = false;
};

void walk(AtspiAccessible* node, const std::string& path, int depth, const std::string& wanted, Walk& into) {
  if (depth > 200) return;
  const std::string role = owned(atspi_accessible_get_role_name(node, nullptr));
  const std::string name = owned(atspi_accessible_get_name(node, nullptr));
  const std::string text = text_of(node);
  if (!wanted.empty() && (name.find(wanted) != std::string::npos || text.find(wanted) != std::string::npos))
    into.found = true;
  into.lines += "{\"path\":" + quoted(path) + ",\"role\":" + quoted(role) + ",\"name\":" + quoted(name) +
                ",\"text\":" + quoted(text) + ",\"states\":" + states_of(node) + ",\"live\":" +
                quoted(live_region(node)) + "}\n";
  const gint count = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (child == nullptr) continue;
    walk(child, path.empty() ? std::to_string(i) : path + "." + std::to_string(i), depth + 1, wanted, into);
    g_object_unref(child);
  }
}

AtspiAccessible* application_of(pid_t pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return nullptr;
  AtspiAccessible* found = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < count && found == nullptr; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) found = app;
    else g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: atspi_reader PID [TEXT SECONDS]\n");
    return 2;
  }
  if (atspi_init() < 0) {
    std::fprintf(stderr, "atspi_reader: no accessibility bus\n");
    return 1;
  }
  const auto pid = static_cast<pid_t>(std::atoi(argv[1]));
  const std::string wanted = argc == 4 ? argv[2] : "";
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(argc == 4 ? std::atoi(argv[3]) : 0);
  Walk last;
  bool on_bus = false;
  for (;;) {
    last = {};
    if (AtspiAccessible* app = application_of(pid)) {
      on_bus = true;
      walk(app, "", 0, wanted, last);
      g_object_unref(app);
    }
    if (wanted.empty() || last.found || std::chrono::steady_clock::now() >= deadline) break;
    // The pages answer from their own loops: what a person changes reaches their tree a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!on_bus) {
    std::fprintf(stderr, "atspi_reader: no application of process %d on the bus\n", static_cast<int>(pid));
    return 1;
  }
  std::fputs(last.lines.c_str(), stdout);
  return wanted.empty() || last.found ? 0 : 3;
}
