// The engine's folders are layers and includes run one way, downwards: a folder may include itself
// and the folders below it, never one above. The order is written once, here, bottom first; every
// folder of engine/ with C++ sources must have its place in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kLayers = {"text", "fs",     "core",  "library", "review",  "account",
                                          "sync", "live",   "groups", "state",  "methods", "server"};

std::optional<std::size_t> layer_of(const std::string& folder) {
  auto it = std::find(kLayers.begin(), kLayers.end(), folder);
  if (it == kLayers.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kLayers.begin());
}

// The folders a source's quoted includes name ("library/library.hpp" names library); includes of
// the shared code (wire/) and the system are no folder of the engine and are left to the caller.
std::vector<std::string> included_folders(const std::string& text) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"/]+)/[^"]*")re");
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, include)) out.push_back(m[1]);
  }
  return out;
}

// Why an include from a file of `from` (a folder of the engine) of a header of `to` runs against the
// layers, or none where it may. Folders outside the engine (`engine_folders` does not hold them) are
// the shared code below every layer.
std::optional<std::string> violation(const std::string& from, const std::string& to,
                                     const std::set<std::string>& engine_folders) {
  auto source = layer_of(from);
  if (!source) return "the folder \"" + from + "\" has no place in the layers";
  if (!engine_folders.count(to)) return std::nullopt;
  auto target = layer_of(to);
  if (!target) return "the folder \"" + to + "\" has no place in the layers";
  if (*target > *source) return from + " may not include " + to;
  return std::nullopt;
}

struct Case {
  const char* from;
  const char* to;
  bool allowed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.from << " includes " << c.to; }

class LayerRule : public testing::TestWithParam<Case> {};

TEST_P(LayerRule, DownwardAndOwnFolderOnly) {
  const std::set<std::string> engine_folders = {"text", "fs", "core", "library", "sync", "groups", "server", "host"};
  const Case& c = GetParam();
  EXPECT_EQ(!violation(c.from, c.to, engine_folders).has_value(), c.allowed) << c.from << " -> " << c.to;
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerRule,
                         testing::Values(Case{"library", "library", true}, Case{"library", "core", true},
                                         Case{"server", "groups", true}, Case{"fs", "text", true},
                                         Case{"sync", "wire", true},  // the shared code, below every layer
                                         Case{"library", "server", false}, Case{"sync", "groups", false},
                                         Case{"text", "fs", false},
                                         // A folder nobody placed: neither its includes nor includes of it pass.
                                         Case{"host", "text", false}, Case{"core", "host", false}));

TEST(LayerRule, ReadsQuotedFolderIncludesOnly) {
  EXPECT_EQ(included_folders("#include <vector>\n#include \"library/library.hpp\"\n  # include \"core/methods.hpp\"\n"
                             "#include \"own.hpp\"\n// #include \"groups/groups.hpp\" in prose\n"),
            (std::vector<std::string>{"library", "core"}));
}

TEST(EngineLayers, IncludesRunOnlyDownward) {
  const fs::path engine = CORVANE_ENGINE_SOURCE_DIR;
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(engine))
    if (entry.is_directory()) folders.insert(entry.path().filename().string());

  std::vector<std::string> faults;
  std::size_t sources = 0;
  for (const auto& entry : fs::recursive_directory_iterator(engine)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    const fs::path rel = fs::relative(entry.path(), engine);
    if (rel.begin()->string() == "live-room") continue;  // the Node worker's packages
    ++sources;
    const std::string from = rel.begin()->string();
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    for (const auto& to : included_folders(text.str())) {
      auto why = violation(from, to, folders);
      if (why) faults.push_back(rel.generic_string() + " -> " + to + ": " + *why);
    }
  }
  ASSERT_GT(sources, 0u) << "no engine sources under " << engine;
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
}

}  // namespace
