// GitHub discovery and import. This engine reaches no network: CORVANE_GITHUB_FIXTURES names a
// folder in which each repository is a local folder,
//   FIXTURES/<owner>/<name>/          the default branch ("main")
//   FIXTURES/<owner>/<name>@<ref>/    another branch or tag
// and a commit id is the digest of the files a ref holds, so a changed folder is a new commit.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "fs/fsutil.hpp"
#include "review/import.hpp"
#include "library/skillmd.hpp"
#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::engine {

namespace {

// Stands for the plain repository folder, so asking for "main" never looks for a folder ending in
// "@main".
constexpr const char* kDefaultRef = "main";



bool repo_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; }

// Owner, name and ref become folder names under the fixtures root. "." and ".." consist of allowed
// characters, so they need their own test, or the path would lead to another folder. A "/" is not
// an allowed character, so a part stays one path step.
bool valid_part(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && std::all_of(s.begin(), s.end(), repo_name_char);
}

struct Repository {
  std::string owner;
  std::string name;
  // What a web link to a folder or file of a branch names beyond the repository ("tree/main/x"
  // or "blob/main/x/SKILL.md"): the branch, and the folder (for a file, the folder holding it).
  std::string link_ref;
  std::string link_folder;
  std::string url() const { return "https://github.com/" + owner + "/" + name; }
};

// Gives -1 for a character that is no hex digit; both decoders test for that before they compute a
// byte.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%20" and the like in a link's path; a "+" there is itself.
std::string decode_path_part(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must be there, otherwise the "%" is copied as it stands. "a%20b" becomes "a b"
    // (2 * 16 + 0 = 32, a space), while "100%" and "%zz" stay unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

// The parts of a link after owner/name: "tree" or "blob", the branch, then the path.
void read_link_path(std::string_view after, Repository& r) {
  // The query and fragment go first, so that a "/" inside them is not taken for a path step.
  after = after.substr(0, after.find_first_of("?#"));
  std::vector<std::string> parts;
  while (!after.empty()) {
    auto slash = after.find('/');
    std::string_view part = after.substr(0, slash);
    // Empty parts are dropped, so doubled or trailing slashes change nothing. Decoding comes after
    // the split, so an escaped slash doesn't start a new part.
    if (!part.empty()) parts.push_back(decode_path_part(part));
    if (slash == std::string_view::npos) break;
    after = after.substr(slash + 1);
  }
  // Any other page of a repository, such as "issues/5", leaves link_ref empty, and place_of then
  // treats the link as the bare repository.
  if (parts.size() < 2 || (parts[0] != "tree" && parts[0] != "blob")) return;
  r.link_ref = parts[1];
  // A blob link ends in a file name, which is left out. "blob/main/x/SKILL.md" has 4 parts, so end
  // is 3 and the folder is "x"; "blob/main/SKILL.md" gives end 2 and an empty folder, the root.
  const std::size_t end = parts[0] == "blob" ? parts.size() - 1 : parts.size();
  for (std::size_t i = 2; i < end; ++i) r.link_folder += (r.link_folder.empty() ? "" : "/") + parts[i];
}

// "owner/name", "github.com/owner/name" or a GitHub web address (".git" and further path parts
// allowed).
Result<Repository, EngineError> parse_repository(const std::string& text) {
  std::string s = std::string(trim_unicode_space(text));
  // Captures s by reference, so the message shows the text with whatever prefixes have been cut
  // off by then.
  auto bad = [&] { return err(refusal("invalid_repository", "That doesn't look like a GitHub repository: " + s + ".")); };
  bool had_host = false;
  for (const char* scheme : {"https://", "http://"})
    if (s.rfind(scheme, 0) == 0) {
      s = s.substr(std::string(scheme).size());
      had_host = true;
    }
  if (s.rfind("www.", 0) == 0) s = s.substr(4);
  if (s.rfind("github.com/", 0) == 0) {
    s = s.substr(11);
    had_host = true;
  } else if (had_host) {
    // A scheme was given but the host is not github.com. Without this, the host would be read as
    // the owner.
    return bad();
  }
  auto first = s.find('/');
  if (first == std::string::npos) return bad();
  Repository r;
  r.owner = s.substr(0, first);
  std::string rest = s.substr(first + 1);
  const auto name_end = rest.find_first_of("/?#");
  r.name = rest.substr(0, name_end);
  // A name that is just ".git" is kept, as cutting it would leave nothing.
  if (r.name.size() > 4 && r.name.substr(r.name.size() - 4) == ".git") r.name.resize(r.name.size() - 4);
  if (!valid_part(r.owner) || !valid_part(r.name)) return bad();
  // The rest of the path counts only in a web address; in a bare "owner/name/tree/main" everything
  // after the name is ignored. After a "?" or "#" there is no path to read.
  if (had_host && name_end != std::string::npos && rest[name_end] == '/') read_link_path(rest.substr(name_end + 1), r);
  return r;
}

// A folder inside the repository, without leading or trailing "/"; empty for the root.
Result<std::string, EngineError> parse_folder(const std::optional<std::string>& folder) {
  std::string f = std::string(trim_unicode_space(folder.value_or("")));
  while (!f.empty() && f.front() == '/') f.erase(0, 1);
  while (!f.empty() && f.back() == '/') f.pop_back();
  // The root is answered before the path check below, so no folder, a blank one and "/" all mean
  // the whole repository.
  if (f.empty()) return f;
  if (!fsx::split_inside(f)) return err(refusal("invalid_path", f + " isn't a folder inside the repository."));
  return f;
}

// One state of a repository: files holds everything at ref, and commit is the first 40 characters
// of the digest over those files. When the caller asked by commit id, ref holds that id instead of
// a branch name.
struct Snapshot {
  Repository repo;
  std::string ref;
  std::string commit;
  Bundle files;
};

// The repository at `ref` as this engine sees it.
Result<Snapshot, EngineError> checkout(const Settings& settings, const std::string& repository,
                                       const std::optional<std::string>& ref_given) {
  const auto& root = settings.github_fixtures;
  if (!root) return err(refusal("github_unavailable", "GitHub can't be reached from this computer."));
  auto repo = parse_repository(repository);
  if (!repo) return err(std::move(repo).error());
  const std::string base = join_path(join_path(*root, repo->owner), repo->name);
  auto read = [&](const std::string& folder) {
    return read_bundle_at(folder, BundleLimits{5000, 50ull * 1024 * 1024, 24});
  };
  const std::string want = std::string(trim_unicode_space(ref_given.value_or("")));
  // The default branch is read even when another ref is wanted: its absence is what tells a
  // missing repository from a missing branch, and its digest is needed to recognise a ref that is
  // really a commit id.
  auto main = read(base);
  if (!main) {
    if (main.error().code == "not_found")
      return err(refusal("not_found", "The repository " + repo->owner + "/" + repo->name + " wasn't found."));
    return err(std::move(main).error());
  }
  // The members are initialised from left to right, so the digest is taken before the files are
  // moved out of main. Reordering them would hash an emptied bundle.
  Snapshot snap{*repo, kDefaultRef, manifest_hash(main->metas()).substr(0, 40), std::move(*main)};
  if (want.empty() || want == kDefaultRef || want == snap.commit) {
    // Keeps the ref as it was asked for, so a review staged from a commit id looks that same id up
    // again when it is applied.
    if (!want.empty() && want == snap.commit) snap.ref = want;
    return snap;
  }
  // The ref becomes part of a folder name, and "@" separates it from the repository's name there.
  // A ref that can't be such a name is answered as not found before a folder is read for it.
  if (!valid_part(want) || want.find('@') != std::string::npos)
    return err(refusal("not_found", "The branch or tag " + want + " isn't in " + repo->owner + "/" + repo->name + "."));
  auto other = read(base + "@" + want);
  if (!other) return err(refusal("not_found", "The branch or tag " + want + " isn't in " + repo->owner + "/" + repo->name + "."));
  snap.ref = want;
  snap.commit = manifest_hash(other->metas()).substr(0, 40);
  snap.files = std::move(*other);
  return snap;
}

// The files below `folder`, with paths relative to it.
Bundle subtree(const Bundle& all, const std::string& folder) {
  if (folder.empty()) return all;
  Bundle out;
  // The slash keeps "skills/a" from also matching "skills/ab/SKILL.md". With folder "skills/a",
  // the file "skills/a/SKILL.md" comes out as "SKILL.md".
  const std::string prefix = folder + "/";
  for (const auto& f : all.files)
    if (f.meta.path.rfind(prefix, 0) == 0) {
      BundleFile copy = f;
      copy.meta.path = f.meta.path.substr(prefix.size());
      out.files.push_back(std::move(copy));
    }
  for (const auto& i : all.ignored)
    if (i.path.rfind(prefix, 0) == 0) out.ignored.push_back({i.path.substr(prefix.size()), i.reason});
  return out;
}

// Where a request looks: a link to a folder of a branch is itself a place, the ref given beside
// it (when not blank) takes the link's branch's place and the folder given goes below its folder.
struct Place {
  // Both values are still as typed or linked; parse_folder and checkout trim and check them
  // afterwards.
  std::optional<std::string> folder, ref;
};

Place place_of(const std::string& repository, const std::optional<std::string>& folder,
               const std::optional<std::string>& ref) {
  auto repo = parse_repository(repository);
  // A repository that doesn't parse is no error here: checkout parses the same text again and
  // reports it.
  if (!repo || repo->link_ref.empty()) return {folder, ref};
  Place p{folder, ref};
  if (!ref || is_blank(*ref)) p.ref = repo->link_ref;
  std::string given = std::string(trim_unicode_space(folder.value_or("")));
  while (!given.empty() && given.front() == '/') given.erase(0, 1);
  // Leading slashes were cut so that exactly one joins the two; trailing ones are left to
  // parse_folder. A link to "skills" with "/a/" given makes "skills/a/", which becomes "skills/a".
  // Without a link folder, the given one stands as it was.
  if (!repo->link_folder.empty()) p.folder = given.empty() ? repo->link_folder : repo->link_folder + "/" + given;
  return p;
}

// For query strings, where "+" means a space. Paths need decode_path_part, which keeps the "+".
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

}  // namespace

// A shared skill link: corvane://skill?repository=...&folder=...&ref=...
Result<GitHubImport, EngineError> parse_shared_link(const std::string& link) {
  auto bad = [] { return err(refusal("invalid_link", "That link doesn't name a skill on GitHub.")); };
  std::string s = std::string(trim_unicode_space(link));
  // The lowered copy serves only to match the scheme in any case. Values are taken from s, since
  // folder and ref names keep their case.
  std::string lower = s;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.rfind("corvane://skill", 0) != 0) return bad();
  std::size_t at = 15;
  if (at < s.size() && s[at] == '/') ++at;
  if (at >= s.size() || s[at] != '?') return bad();
  GitHubImport out;
  std::string_view query = std::string_view(s).substr(at + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    // The pairs are split before they are decoded, so an escaped "&" or "=" stays part of its
    // value. A pair without "=" is a key with an empty value, a repeated key takes the last value,
    // and unknown keys are ignored.
    const std::string key = percent_decode(pair.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    if (key == "repository") out.repository = value;
    else if (key == "folder" || key == "path") out.folder = value;
    else if (key == "ref") out.ref = value;
    else if (key == "commit") out.expected_commit = value;
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  // Only a blank repository is refused here; whether the text names a GitHub repository shows when
  // checkout parses it.
  if (is_blank(out.repository)) return bad();
  return out;
}

Result<json, EngineError> Imports::discover_github(const std::string& repository,
                                                   const std::optional<std::string>& folder_asked,
                                                   const std::optional<std::string>& ref_asked) {
  const Place place = place_of(repository, folder_asked, ref_asked);
  auto folder = parse_folder(place.folder);
  if (!folder) return err(std::move(folder).error());
  auto snap = checkout(settings_, repository, place.ref);
  if (!snap) return err(std::move(snap).error());
  // A folder that isn't in the repository gives an empty bundle and so an empty list of skills,
  // not an error; review_github answers not_found for it.
  const Bundle below = subtree(snap->files, *folder);
  // Every folder that holds a SKILL.md is a skill; its counts take in everything below it.
  std::map<std::string, std::pair<std::size_t, std::uint64_t>> skills;
  // The 9 is the length of "/SKILL.md": "a/SKILL.md" gives the folder "a", and a name like
  // "MYSKILL.md" doesn't match. An empty key stands for a skill in the asked folder itself.
  for (const auto& f : below.files) {
    const std::string& p = f.meta.path;
    if (p == "SKILL.md") skills[""];
    else if (p.size() > 9 && p.substr(p.size() - 9) == "/SKILL.md") skills[p.substr(0, p.size() - 9)];
  }
  for (auto& [dir, counts] : skills)
    for (const auto& f : below.files)
      if (dir.empty() || f.meta.path.rfind(dir + "/", 0) == 0) {
        // A nested skill's files count for the outer one too: with only "a/SKILL.md" and
        // "a/b/SKILL.md", "a" has 2 files and "a/b" has 1.
        ++counts.first;
        counts.second += f.meta.size;
      }
  json list = json::array();
  for (const auto& [dir, counts] : skills) {
    // The keys are relative to the asked folder, but the answer names folders from the
    // repository's root, so that one can be passed back to review_github. With folder "skills",
    // key "a" becomes "skills/a" and the empty key "skills".
    const std::string in_repo = folder->empty() ? dir : dir.empty() ? *folder : *folder + "/" + dir;
    const Bundle skill = subtree(below, dir);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is taken.
    const std::string last = in_repo.empty() ? snap->repo.name : in_repo.substr(in_repo.rfind('/') + 1);
    list.push_back({{"folder", in_repo},
                    {"name", bundle_display_name(skill, last)},
                    {"fileCount", counts.first},
                    {"totalBytes", counts.second}});
  }
  return json{{"repository", snap->repo.url()}, {"ref", snap->ref},   {"commit", snap->commit},
              {"folder", *folder},              {"authenticated", false}, {"skills", std::move(list)}};
}

Result<json, EngineError> Imports::review_github(const GitHubImport& request) {
  const Place place = place_of(request.repository, request.folder, request.ref);
  auto folder = parse_folder(place.folder);
  if (!folder) return err(std::move(folder).error());
  auto snap = checkout(settings_, request.repository, place.ref);
  if (!snap) return err(std::move(snap).error());
  // A blank commit counts as none given. Otherwise the full id must match, and it covers all files
  // of the ref, so a change outside the asked folder is refused as well.
  if (request.expected_commit && !is_blank(*request.expected_commit) && *request.expected_commit != snap->commit)
    return err(review_stale("The repository changed since it was listed."));
  const Bundle skill = subtree(snap->files, *folder);
  if (skill.files.empty())
    return err(refusal("not_found", "The folder " + *folder + " isn't in " + snap->repo.owner + "/" + snap->repo.name + "."));
  const std::string last = folder->empty() ? snap->repo.name : folder->substr(folder->rfind('/') + 1);
  const std::string slug = request.name && !is_blank(*request.name) ? slugify(*request.name) : bundle_slug(skill, last);
  json fields = {{"repository", snap->repo.url()}, {"folder", *folder}, {"ref", snap->ref}, {"commit", snap->commit}};
  // Holds the keys that apply_github reads back from the review's source. The repository is stored
  // as its plain address without the link's branch, so the ref beside it has to say which state
  // was shown.
  json source = {{"repository", snap->repo.url()}, {"folder", *folder}, {"ref", snap->ref}, {"commit", snap->commit}};
  return stage("importGitHub", skill, slug, request.agents, true, std::move(fields), std::move(source));
}

Result<json, EngineError> Imports::apply_github(const StagedReview& review, const Bundle& files,
                                                const ApplyRequest& request) {
  // The ref must still point where it did when the user looked.
  auto now = checkout(settings_, review.source.value("repository", ""), review.source.value("ref", ""));
  // A checkout that fails, for instance because the branch is gone, counts as a change too.
  if (!now || now->commit != review.source.value("commit", ""))
    return err(review_stale("The repository changed after you looked at it."));
  // Installs the files that were staged and shown; the fresh checkout served only for the
  // comparison.
  return install(review, files, request);
}

}  // namespace corvane::engine
