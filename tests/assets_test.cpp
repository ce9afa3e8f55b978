#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/asset_verify.hpp"
#include "config/assets.hpp"

namespace corvane::test {
const config::AssetTable& fixture_assets();
const config::AssetTable& lookup_assets();
}  // namespace corvane::test

namespace {

namespace fs = std::filesystem;
using namespace corvane;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct GeneratorRun {
  int status;
  std::string output;
};

GeneratorRun run_generator(const fs::path& dist, const fs::path& out) {
  const std::string command =
      std::string("'") + CORVANE_ASSETGEN + "' '" + dist.string() + "' '" + out.string() + "' test::generated 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  return {status, output};
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvane-assets-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(AssetTable, HoldsEveryBuildFileAndDecompressesItToTheSameBytes) {
  for (const auto& [name, table] : {std::pair{"dist", &test::fixture_assets()}, {"lookup", &test::lookup_assets()}}) {
    const fs::path root = fs::path(FIXTURE_DIR) / name;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
      const config::EmbeddedAsset* asset = table->find(path);
      ASSERT_NE(asset, nullptr) << path;
      std::string bytes;
      ASSERT_TRUE(config::decompress(*asset, bytes)) << path;
      EXPECT_EQ(bytes, read(entry.path())) << path;
    }
    EXPECT_EQ(table->entries.size(), files) << name;
  }
}

TEST(AssetTable, FindsNothingElse) {
  const config::AssetTable& table = test::lookup_assets();
  for (const std::string_view path : {"", "/", "index.html", "/index.htm", "/index.html/", "/assets/app.JS",
                                      "/assets/app.jsx", "/space%20name.txt", "/docs/"})
    EXPECT_EQ(table.find(path), nullptr) << path;
}

TEST(AssetTable, CarriesTheBundleHashAndEachPagesInlineScripts) {
  const fs::path dist = fs::path(FIXTURE_DIR) / "dist";
  const config::AssetTable& fixture = test::fixture_assets();
  ASSERT_EQ(fixture.script_hashes.size(), 1u);
  EXPECT_EQ(fixture.script_hashes.front(), config::script_hash_source(read(dist / "assets/index-Fx7Tq2Ab.js")));
  EXPECT_EQ(fixture.script_hashes.front().size(), 53u);
  EXPECT_TRUE(fixture.page_hashes("/index.html").empty());

  const auto about = test::lookup_assets().page_hashes("/about.html");
  ASSERT_EQ(about.size(), 1u);
  EXPECT_EQ(about.front(), config::script_hash_source("window.inline = 1;"));
}

TEST(VerifyAssetTable, AcceptsGeneratedTablesAndCatchesAStaleHashOrBrokenEntry) {
  EXPECT_EQ(config::verify_asset_table(test::fixture_assets()), "");
  EXPECT_EQ(config::verify_asset_table(test::lookup_assets()), "");

  config::AssetTable stale = test::fixture_assets();
  const std::string_view other_hash[] = {test::lookup_assets().script_hashes.front()};
  stale.script_hashes = other_hash;
  EXPECT_NE(config::verify_asset_table(stale).find("does not match /assets/index-Fx7Tq2Ab.js"), std::string::npos);

  std::vector<config::EmbeddedAsset> entries(test::fixture_assets().entries.begin(),
                                             test::fixture_assets().entries.end());
  for (auto& entry : entries) entry.original_size += 1;
  config::AssetTable broken = test::fixture_assets();
  broken.entries = entries;
  EXPECT_NE(config::verify_asset_table(broken).find("cannot decompress"), std::string::npos);
}

TEST(ModuleScriptPath, ReadsTheBundleThePageLoads) {
  const struct {
    std::string_view html;
    std::string_view path;
  } cases[] = {
      {R"(<script type="module" crossorigin src="/assets/index-BzsAwTQJ.js"></script>)", "/assets/index-BzsAwTQJ.js"},
      {R"(<SCRIPT src='./assets/a.js' type=module></SCRIPT>)", "/assets/a.js"},
      {R"(<script src="assets/a.js" type="module"></script>)", "/assets/a.js"},
      {R"(<script src="/assets/classic.js"></script>)", ""},
      {R"(<script type="module">inline()</script>)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(config::module_script_path(c.html), c.path) << c.html;
}

TEST(AssetGenerator, RefusesBuildOutputsThatBreakTheContract) {
  TempDir temp;
  const fs::path out = temp.path() / "table.cpp";

  const GeneratorRun missing = run_generator(temp.path() / "no-such-dist", out);
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("not found"), std::string::npos) << missing.output;

  const fs::path split = temp.path() / "split";
  write(split / "index.html", R"(<script type="module" src="/assets/a.js"></script>)");
  write(split / "assets/a.js", "import('./b.js');");
  write(split / "assets/b.js", "export {};");
  const GeneratorRun two_scripts = run_generator(split, out);
  EXPECT_NE(two_scripts.status, 0);
  EXPECT_NE(two_scripts.output.find("exactly one script bundle"), std::string::npos) << two_scripts.output;

  const fs::path no_page = temp.path() / "no-page";
  write(no_page / "assets/a.js", "");
  const GeneratorRun pageless = run_generator(no_page, out);
  EXPECT_NE(pageless.status, 0);
  EXPECT_NE(pageless.output.find("no index.html"), std::string::npos) << pageless.output;
  EXPECT_FALSE(fs::exists(out));
}

TEST(AssetGenerator, LeavesHiddenToolFilesOut) {
  TempDir temp;
  const fs::path dist = temp.path() / "dist";
  write(dist / "index.html", R"(<script type="module" src="/assets/a.js"></script>)");
  write(dist / "assets/a.js", "");
  write(dist / ".vite/manifest.json", "{}");
  write(dist / ".vite/stray.js", "");
  const fs::path out = temp.path() / "table.cpp";
  const GeneratorRun run = run_generator(dist, out);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string source = read(out);
  EXPECT_NE(source.find("\"/assets/a.js\""), std::string::npos);
  EXPECT_EQ(source.find(".vite"), std::string::npos);
}

}  // namespace
