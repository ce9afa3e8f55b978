// Imports from folders on this computer, and what every import shares.
#include "review/import.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "fs/fsutil.hpp"
#include "library/library.hpp"
#include "library/skillmd.hpp"
#include "text/encoding.hpp"
#include "wire/paths.hpp"

namespace corvane::engine {

namespace fs = std::filesystem;

namespace {

// How far below a chosen folder skills are looked for, and how many are listed at most.
constexpr int kDiscoverDepth = 4;
// The count runs over all chosen folders together, since discover fills one shared list. A skill
// reached twice counts twice, because duplicates are dropped only afterwards.
constexpr std::size_t kMaxDiscovered = 500;


EngineError not_a_skill() {
  return refusal("invalid_bundle", "No SKILL.md found in this folder. A skill is a folder containing a SKILL.md file.");
}

// Strips trailing slashes but leaves a lone "/" as it is: "/a/b//" becomes "/a/b". Without this
// base_name would return an empty name for "/a/b/".
std::string normalized(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The part after the last slash: "/a/b" gives "b", a text without a slash comes back whole, and
// "/" gives an empty string.
std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "team-skills" becomes "Team Skills".
std::string group_name_from(const std::string& folder) {
  std::string out;
  bool start = true;
  for (char c : folder) {
    if (c == '-' || c == '_' || c == ' ' || c == '.') {
      // Leading separators add nothing and a run of them adds one space, so "__my--skills" becomes
      // "My Skills".
      if (!out.empty() && out.back() != ' ') out += ' ';
      start = true;
      continue;
    }
    out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    start = false;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A skill seen while looking through folders. `fm` stays empty when SKILL.md couldn't be read, and
// the entries in `files` carry an empty hash because their contents are not read.
struct Found {
  std::string path;
  std::string folder;
  FrontMatter fm;
  std::vector<FileMeta> files;
};

// A skill folder at `dirfd`: its SKILL.md front matter and the list of its files (not read).
std::optional<Found> skill_at(int dirfd, const std::string& path) {
  if (fsx::entry_at(dirfd, "SKILL.md").kind != fsx::EntryKind::File) return std::nullopt;
  Found f{path, base_name(path), {}, {}};
  // A failed read doesn't hide the skill: it is still listed, with empty front matter, and then
  // goes by its folder name.
  if (auto md = fsx::read_file_at(dirfd, "SKILL.md", 64 * 1024)) f.fm = parse_front_matter(text::utf8_sanitize(md->bytes));
  for (const auto& e : fsx::list_files(dirfd)) {
    bool clutter = false;
    // Tests each part of the path in turn, for "a/b/c.txt" the parts "a", "b" and "c.txt". One
    // clutter part at any level leaves the file out, so what lies inside a clutter folder goes
    // too.
    for (std::size_t start = 0; start <= e.path.size();) {
      auto slash = e.path.find('/', start);
      if (is_clutter(e.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start))) clutter = true;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (!clutter) f.files.push_back({e.path, e.size, e.executable, ""});
  }
  return f;
}

// Looks for skills in `dirfd` and below, never through a link; a skill's own folders hold no
// further skills.
void discover(int dirfd, const std::string& path, int depth, std::vector<Found>& out) {
  // Checked on entry, so once the list is full the callers' remaining loops add nothing more.
  if (out.size() >= kMaxDiscovered) return;
  if (auto skill = skill_at(dirfd, path)) {
    out.push_back(std::move(*skill));
    return;
  }
  // This comes after the test for a skill, and the chosen folder is depth 0. A folder four levels
  // down is therefore still tested, but its own folders are not opened.
  if (depth >= kDiscoverDepth) return;
  for (const auto& name : list_names(dirfd)) {
    // Paths built from these names end up in a JSON answer, which has to be UTF-8, so a name that
    // isn't is passed over along with hidden folders.
    if (name.empty() || name[0] == '.' || name == "node_modules" || !text::valid_utf8(name)) continue;
    if (fsx::entry_at(dirfd, name).kind != fsx::EntryKind::Directory) continue;
    auto sub = fsx::open_dir_at(dirfd, name);
    if (sub) discover(sub->get(), join_path(path, name), depth + 1, out);
  }
}

}  // namespace

// A path that is relative or can't be opened is no error: it appears in `roots` and simply
// contributes no skills. The answer then holds whatever the other folders gave.
Result<json, EngineError> discover_folders(const std::vector<std::string>& paths) {
  json roots = json::array();
  std::vector<Found> found;
  std::string suggested;
  for (const auto& given : paths) {
    const std::string path = normalized(given);
    roots.push_back(path);
    if (path.empty() || path[0] != '/') continue;
    auto dir = fsx::open_dir(path);
    if (!dir) continue;
    // Remembering the old size shows what this folder alone added: exactly one entry with the
    // folder's own path means that the folder is itself a skill.
    const std::size_t before = found.size();
    discover(dir->get(), path, 0, found);
    if (suggested.empty()) {
      // The chosen folder names the group, unless it is a skill itself: then its parent does.
      const bool is_skill = found.size() == before + 1 && found[before].path == path;
      // Choosing the skill "/home/me/team-skills/lint" suggests "Team Skills", while choosing
      // "/home/me/team-skills" suggests the same from its own name. An empty result, as for "/",
      // leaves the suggestion to the next folder that opens.
      suggested = group_name_from(base_name(is_skill ? fs::path(path).parent_path().string() : path));
    }
  }
  // Chosen folders can overlap: with "/a" and "/a/b" both given, a skill below "/a/b" is found
  // twice. The first find is kept and the order of discovery stays.
  std::set<std::string> seen;
  json skills = json::array();
  for (const auto& f : found) {
    if (!seen.insert(f.path).second) continue;
    const std::string name = f.fm.name && !f.fm.name->empty() ? *f.fm.name : f.folder;
    skills.push_back({{"path", f.path},
                      {"folder", f.folder},
                      {"name", text::utf8_sanitize(name)},
                      {"slug", slugify(name)},
                      {"description", text::utf8_sanitize(f.fm.description.value_or(""))},
                      {"fileCount", f.files.size()},
                      {"hasScripts", has_scripts(f.files)}});
  }
  return json{{"roots", std::move(roots)}, {"suggestedGroupName", suggested}, {"skills", std::move(skills)}};
}

// An empty text counts as blank. The unsigned char parameter matters, since isspace is undefined
// for negative values, which bytes above 127 can be as plain char.
bool is_blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The fallback is slugged when the display name leaves an empty slug. The result can still be
// empty, which Imports::stage refuses.
std::string bundle_slug(const Bundle& bundle, const std::string& fallback) {
  std::string slug = slugify(bundle_display_name(bundle, fallback));
  return slug.empty() ? slugify(fallback) : slug;
}

Imports::Imports(Library& library, ReviewStore& reviews, EventLog& events, const Settings& settings,
                 std::string state_dir)
    : library_(library), reviews_(reviews), events_(events), settings_(settings), state_dir_(std::move(state_dir)) {}

Result<json, EngineError> Imports::stage(const std::string& kind, const Bundle& bundle, const std::string& slug,
                                         const std::vector<std::string>& agents, bool allow_existing, json fields,
                                         json source) {
  if (!bundle.find("SKILL.md")) return err(not_a_skill());
  for (const auto& a : agents)
    if (!find_agent(a)) return err(refusal("not_found", "Corvane doesn't know an agent called " + a + "."));
  if (slug.empty()) return err(refusal("invalid_name", "Choose a name with at least one letter or digit."));
  // This describes the moment of the review only. Install does not look at nameTaken, as the name
  // can be taken or freed before the user confirms.
  const bool taken = !library_.folder_free(slug);
  if (taken && !allow_existing)
    return err(name_taken());
  fields["slug"] = slug;
  fields["nameTaken"] = taken;
  fields["destination"] = join_path(library_.skills_root(), slug);
  fields["agents"] = agents;
  // Slug and agents go into both objects: `fields` describes the import, while `source` is what
  // install reads them back from when the review is applied.
  source["slug"] = slug;
  source["agents"] = agents;
  return reviews_.stage(kind, std::move(fields), std::move(source), bundle);
}

Result<json, EngineError> Imports::install(const StagedReview& review, const Bundle& files,
                                           const ApplyRequest& request) {
  // A name that is given but slugs to nothing is refused below, not silently replaced by the
  // staged slug. Only a missing or blank name falls back to that one.
  const std::string slug = request.name && !is_blank(*request.name) ? slugify(*request.name)
                                                                     : review.source.value("slug", std::string());
  if (slug.empty()) return err(refusal("invalid_name", "Choose a name with at least one letter or digit."));
  std::vector<std::string> agents;
  for (const auto& a : review.source.value("agents", json::array()))
    if (a.is_string()) agents.push_back(a);
  // A skill imported beside one of the same name, under another, goes by that other name too, as
  // a renamed one does: agents and the sidebar would otherwise see two skills of one name. A name
  // no other skill has is kept as its author wrote it.
  std::vector<BundleFile> named = files.files;
  for (auto& f : named)
    if (f.meta.path == "SKILL.md") {
      auto fm = parse_front_matter(text::utf8_sanitize(f.bytes));
      const std::string own = fm.name.value_or("");
      // The file is rewritten only if it has front matter, its name doesn't already slug to the
      // chosen folder name, and another skill holds that name. Importing "Lint" as "lint-2" beside
      // an existing "Lint" writes "lint-2"; with no other "Lint" the file keeps its name. Without
      // a name of its own, the slug is tested instead.
      if (fm.present && slugify(own) != slug && !library_.name_free(own.empty() ? slug : own)) {
        f.bytes = with_front_matter_name(f.bytes, slug);
        // Size and hash describe the bytes, so both must follow the rewrite before the files are
        // handed to the library.
        f.meta.size = f.bytes.size();
        f.meta.sha256 = text::sha256_hex(f.bytes);
      }
    }
  auto installed = library_.install(slug, named, agents);
  if (!installed) return installed;
  (*installed)["slug"] = slug;
  // Reached only after a successful install, so a failed one announces no new skill.
  events_.append("library.create", {{"id", (*installed)["id"]}});
  return installed;
}

Result<json, EngineError> Imports::review_folder(const std::string& given_path, const std::optional<std::string>& name,
                                                 const std::vector<std::string>& agents, bool allow_existing) {
  const std::string path = normalized(given_path);
  if (path.empty() || path[0] != '/')
    return err(refusal("invalid_path", "Choose a folder by its full path."));
  auto bundle = read_bundle_at(path);
  if (!bundle) return err(std::move(bundle).error());
  const std::string slug = name && !is_blank(*name) ? slugify(*name) : bundle_slug(*bundle, base_name(path));
  json fields = {{"path", path}, {"name", bundle_display_name(*bundle, base_name(path))}};
  // The hash of the file list is kept so that apply_folder can tell whether the folder has changed
  // since.
  json source = {{"path", path}, {"manifest", manifest_hash(bundle->metas())}};
  return stage("importFolder", *bundle, slug, agents, allow_existing, std::move(fields), std::move(source));
}

Result<json, EngineError> Imports::apply_folder(const StagedReview& review, const Bundle& files,
                                                const ApplyRequest& request) {
  // The folder as it is now must still be what was staged.
  auto now = read_bundle_at(review.source.value("path", ""));
  // A folder that can no longer be read counts as changed.
  if (!now || manifest_hash(now->metas()) != review.source.value("manifest", ""))
    return err(review_stale("The folder changed after you looked at it."));
  // The second reading served only for the comparison; what gets installed is the staged copy in
  // `files`.
  return install(review, files, request);
}

}  // namespace corvane::engine
