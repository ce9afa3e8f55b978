/*
 * Builds the strings that cross from the host into a page, and turns dropped file URIs back into
 * local paths. The bridge script is a fixed template whose four placeholders are filled at the
 * end. In the page it posts {token, command, args} to the host and parses the text that comes
 * back, in the shape reply_envelope makes, to settle the promise of invoke. The functions share no
 * state and can be called in any order. Labels, tokens, error texts and paths go through a
 * serializer that replaces bytes that are not UTF-8 instead of throwing.
 */
#include "platform/page_text.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace corvane::platform {

std::string json_quote(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string bridge_script(std::string_view label, std::string_view token) {
  // The message handler and its postMessage are captured before any page
  // script runs, so later changes to window.webkit do not reach them.
  std::string script = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.corvane;
  const post = channel.postMessage.bind(channel);
  const token = @TOKEN@;
  const listeners = new Map();
  const api = Object.freeze({
    label: @LABEL@,
    invoke(command, args) {
      let sent;
      try {
        sent = post({ token, command: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        return Promise.reject(String(error));
      }
      // The host answers with the JSON text of {ok, value} or {ok, error}.
      return sent.then((text) => {
        const reply = JSON.parse(text);
        return reply.ok ? reply.value : Promise.reject(reply.error);
      });
    },
    listen(event, handler) {
      const name = String(event);
      let subscribers = listeners.get(name);
      if (!subscribers) {
        subscribers = new Set();
        listeners.set(name, subscribers);
      }
      const entry = (payload) => handler(payload);
      subscribers.add(entry);
      return () => {
        subscribers.delete(entry);
      };
    },
    __emit(event, payload) {
      const subscribers = listeners.get(event);
      if (!subscribers) return;
      for (const entry of [...subscribers]) {
        try {
          entry(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  Object.defineProperty(window, "__CORVANE__", { value: api, enumerable: false, configurable: false, writable: false });
  // The window's own parts (its menu bar) follow the theme the page puts on its root element:
  // "light", "dark", or none for the desktop's.
  let toldTheme = "system";
  const tellTheme = () => {
    const root = document.documentElement;
    const theme = root && root.hasAttribute("data-theme") ? root.getAttribute("data-theme") : "system";
    if (theme === toldTheme) return;
    toldTheme = theme;
    try {
      post({ token, command: "@THEME_COMMAND@", args: { theme } }).catch(() => {});
    } catch (error) {}
  };
  if (typeof MutationObserver === "function" && typeof document === "object")
    new MutationObserver(tellTheme).observe(document, { attributes: true, attributeFilter: ["data-theme"], subtree: true });
  // The window's tooltip shows the title of the element under the pointer, which WebKit looks up
  // only when the pointer moves: a title that changes under a resting pointer (a toggle's next
  // action) or a menu opened over it would leave the old text showing. After the page changes,
  // the host is told what the tooltip at the pointer now reads ("" for none); the next move of the
  // pointer hands the tooltip back to WebKit. While a menu or a dialog (a popover among them) is
  // open, only its own items have tips: the button that opened it must not cover it with its own.
  let pointer = null;
  let natural = "";
  let told = null;
  const titleOf = (node) => {
    for (let element = node; element; element = element.parentElement)
      if (element.hasAttribute("title")) return element.getAttribute("title");
    return "";
  };
  const tipAt = (element) => {
    if (!element) return "";
    const menus = document.querySelectorAll('[role="menu"], [role="dialog"]');
    for (const menu of menus) if (menu.contains(element)) return titleOf(element);
    return menus.length > 0 ? "" : titleOf(element);
  };
  const tellTip = (text) => {
    told = text;
    try {
      post({ token, command: "@TOOLTIP_COMMAND@", args: { text, x: pointer.x, y: pointer.y } }).catch(() => {});
    } catch (error) {}
  };
  let checking = false;
  const checkTip = () => {
    checking = false;
    if (!pointer) return;
    const tip = tipAt(document.elementFromPoint(pointer.x, pointer.y));
    if (tip !== (told === null ? natural : told)) tellTip(tip);
  };
  if (typeof window.addEventListener === "function") {
    window.addEventListener("mousemove", (event) => {
      pointer = { x: event.clientX, y: event.clientY };
      const target = event.target instanceof Element ? event.target : null;
      natural = target ? titleOf(target) : "";
      told = null;  // the host gives the tooltip back to WebKit on every move
      const tip = tipAt(target);
      if (tip !== natural) tellTip(tip);
    }, { capture: true, passive: true });
    document.addEventListener("mouseout", (event) => {
      if (event.relatedTarget === null) pointer = null;
    }, { capture: true, passive: true });
  }
  // Text being typed changes nothing a tooltip shows: an editor's own changes are let pass
  // without a hit test, so typing under a resting pointer costs nothing here.
  const inEditor = (node) => {
    const element = node instanceof Element ? node : node.parentElement;
    return !!element && typeof element.closest === "function" && element.closest('[contenteditable="true"]') !== null;
  };
  if (typeof MutationObserver === "function" && typeof document === "object")
    new MutationObserver((records) => {
      if (pointer === null || checking) return;
      if (records.length > 0 && records.every((record) => inEditor(record.target))) return;
      checking = true;
      requestAnimationFrame(checkTip);
    }).observe(document, { subtree: true, childList: true, attributes: true,
                           attributeFilter: ["title", "class", "hidden", "style", "role"] });
})();
)JS";
  // Replaces the first occurrence only, so a placeholder may stand once in the template. It must
  // be there: find() would otherwise give npos and replace() would throw std::out_of_range. The
  // search starts at the top on each call and also passes over values already put in, so an
  // earlier value must not contain a later placeholder.
  const auto put = [&script](std::string_view name, const std::string& value) {
    script.replace(script.find(name), name.size(), value);
  };
  // The token and the label stand bare in the template because json_quote brings the quotes: a
  // label of main becomes "main", and a quote or backslash inside it is escaped and cannot end the
  // literal.
  put("@TOKEN@", json_quote(token));
  put("@LABEL@", json_quote(label));
  // The two command names already stand between quotes in the template, so they go in raw. They
  // must stay free of quotes, backslashes and line breaks.
  put("@THEME_COMMAND@", std::string(kThemeCommand));
  put("@TOOLTIP_COMMAND@", std::string(kTooltipCommand));
  return script;
}

std::string reply_envelope(bool ok, std::string_view text, std::string_view command) {
  // accept() checks the syntax without building a value or throwing. An empty text is not JSON, so
  // a command that succeeds with nothing to return must still pass something like null.
  if (ok && nlohmann::json::accept(text)) {
    std::string out;
    // The wrapper adds 20 characters, 19 before the value and 1 after it, so the appends need no
    // second allocation. The value is copied verbatim, which spares large replies a second
    // serialization.
    out.reserve(text.size() + 20);
    out.append(R"({"ok":true,"value":)").append(text).append("}");
    return out;
  }
  // Reached with ok still true when the value did not parse. For the command save the page then
  // gets {"error":"Command save gave a malformed reply","ok":false}, and its promise is rejected.
  const std::string error = ok ? "Command " + std::string(command) + " gave a malformed reply" : std::string(text);
  return R"({"error":)" + json_quote(error) + R"(,"ok":false})";
}

// With one path /a, x 10, y 20 and scale 2 this gives {"paths":["/a"],"position":{"x":20,"y":40}}.
// No paths give an empty array.
std::string drag_payload(const std::vector<std::string>& paths, int x, int y, int scale) {
  nlohmann::json payload;
  payload["paths"] = paths;
  payload["position"] = {{"x", x * scale}, {"y", y * scale}};
  // File names on Linux are plain bytes and need not be UTF-8, so a strict dump could throw here.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string drag_position_payload(int x, int y, int scale) {
  nlohmann::json payload;
  payload["position"] = {{"x", x * scale}, {"y", y * scale}};
  // Numbers and fixed keys are the whole content, so the strict default of dump() has nothing to
  // reject.
  return payload.dump();
}

std::vector<std::string> paths_from_uri_list(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // A file on another machine is not a local path, whatever its path says.
    const bool local = host == nullptr || g_strcmp0(host, "localhost") == 0 || g_strcmp0(host, g_get_host_name()) == 0;
    // The null test has to come first, as g_path_is_absolute needs a string. Paths keep the order
    // of the list, and duplicates stay.
    if (path != nullptr && local && g_path_is_absolute(path)) paths.emplace_back(path);
    // GLib allocated both strings and emplace_back has copied the path, so they are released on
    // each round, also for skipped URIs. g_free accepts null.
    g_free(path);
    g_free(host);
  }
  return paths;
}

}  // namespace corvane::platform
