/*
 * Turns the JSON text of an update manifest into a Manifest. parse_manifest reads the version and
 * notes from the top level, then the url and signature from one entry, which is the top level
 * itself or the member of platforms under the given key. It stops at the first required value that
 * is missing.
 */
#include "update/manifest.hpp"

#include <sys/utsname.h>

#include "wire/frame.hpp"

namespace corvane::update {

namespace {

// A string member, none when absent or null; an error for any other kind of value.
Result<std::optional<std::string>, std::string> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return err(std::string(key) + " is not text");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::string platform_key() {
  struct utsname u{};
  if (::uname(&u) != 0) return "linux-x86_64";
  return std::string("linux-") + u.machine;
}

Result<Manifest, std::string> parse_manifest(std::string_view text, std::string_view key) {
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, text that does not parse gives a discarded value, which is no object and
  // so ends here too.
  if (!doc.is_object()) return err(std::string("the manifest is not a JSON object"));
  Manifest m;

  auto version = optional_text(doc, "version");
  if (!version) return err(version.error());
  // Only an absent or null version falls back: {"version": null, "name": "1.2.0"} gives 1.2.0,
  // while an empty version is refused below even beside a name.
  if (!*version) {
    version = optional_text(doc, "name");
    if (!version) return err(version.error());
  }
  if (!*version || (*version)->empty()) return err(std::string("the manifest names no version"));
  m.version = **version;

  auto notes = optional_text(doc, "notes");
  if (!notes) return err(notes.error());
  m.notes = *notes;

  const json* entry = &doc;
  if (auto platforms = doc.find("platforms"); platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return err(std::string("platforms is not an object"));
    auto it = platforms->find(std::string(key));
    if (it == platforms->end() || !it->is_object())
      return err("the manifest has no entry for " + std::string(key));
    entry = &*it;
  }
  auto url = optional_text(*entry, "url");
  auto signature = optional_text(*entry, "signature");
  // A missing, null, empty or non-text url ends in the same message.
  if (!url || !*url || (*url)->empty()) return err(std::string("the manifest names no package"));
  if (!signature || !*signature || (*signature)->empty()) return err(std::string("the manifest carries no signature"));
  m.url = **url;
  m.signature = **signature;
  return m;
}

}  // namespace corvane::update
