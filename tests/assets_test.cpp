/*
 * Checks the tables of embedded front-end files against the directories they were made from, then
 * the code that guards those tables. The walks compare in both directions: each file on disk must
 * be found and decompress to the same bytes, and equal counts rule out entries with no file. The
 * verifier is given altered copies of good tables and must name the fault. The scanners that find
 * what a page, script or style sheet loads are tested on short texts, and the generator is run as
 * a separate process on small builds written to a temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/asset_hash.hpp"
#include "config/asset_verify.hpp"
#include "config/assets.hpp"

namespace corvane::test {
const config::AssetTable& fixture_assets();
const config::AssetTable& lookup_assets();
}  // namespace corvane::test
namespace corvane::config {
const AssetTable& frontend_assets();
}  // namespace corvane::config

namespace {

namespace fs = std::filesystem;
using namespace corvane;

// Binary mode leaves the bytes untouched, which the comparisons with decompressed assets need. A
// file that cannot be opened reads as an empty string, with no error raised.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parent directories and replaces what the file held. The stream is a temporary,
// closed at the end of its statement, so the text is on disk before a generator run that follows.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct GeneratorRun {
  // The status as pclose gives it, not the plain exit code, or -1 when the pipe could not be
  // opened. Zero means success; compare other values with zero alone.
  int status;
  std::string output;
};

GeneratorRun run_generator(const fs::path& dist, const fs::path& out) {
  // The quotes keep a path with spaces as one argument. Sending standard error into the pipe lets
  // the tests match the generator's messages in the same text as its normal output.
  const std::string command =
      std::string("'") + CORVANE_ASSETGEN + "' '" + dist.string() + "' '" + out.string() + "' test::generated 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  // A longer line arrives in pieces of at most 511 characters, and appending them restores it,
  // since fgets keeps the line break.
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // Reading to the end comes first, so the child cannot stall on a full pipe; pclose then waits
  // for it to exit. By the time this returns, the output file is in its final state.
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  return {status, output};
}

// A directory of its own for one test, removed with its contents when the object goes out of
// scope, also when an ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    // Kept in a string that can be written to, because mkdtemp replaces the six X characters in
    // place with the unique part of the name.
    std::string pattern = (fs::temp_directory_path() / "corvane-assets-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(AssetTable, HoldsEveryBuildFileAndDecompressesItToTheSameBytes) {
  // The name is both the directory below the fixtures and the label shown on failure; it has to
  // match the table beside it.
  for (const auto& [name, table] : {std::pair{"dist", &test::fixture_assets()}, {"lookup", &test::lookup_assets()}}) {
    const fs::path root = fs::path(FIXTURE_DIR) / name;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      // Table keys are paths from the root with a leading slash: dist/assets/a.js is looked up as
      // /assets/a.js.
      const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
      const config::EmbeddedAsset* asset = table->find(path);
      ASSERT_NE(asset, nullptr) << path;
      std::string bytes;
      ASSERT_TRUE(config::decompress(*asset, bytes)) << path;
      EXPECT_EQ(bytes, read(entry.path())) << path;
    }
    // Each file was found above, so an equal count means the table holds nothing beyond them.
    EXPECT_EQ(table->entries.size(), files) << name;
  }
}

TEST(AssetTable, FindsNothingElse) {
  const config::AssetTable& table = test::lookup_assets();
  // Lookup is by exact path: a directory does not stand for its index page, letter case counts,
  // and %20 is not turned into a space. A caller that wants any of this must do it before the
  // lookup.
  for (const std::string_view path : {"", "/", "index.html", "/index.htm", "/index.html/", "/assets/app.JS",
                                      "/assets/app.jsx", "/space%20name.txt", "/docs/"})
    EXPECT_EQ(table.find(path), nullptr) << path;
}

TEST(AssetTable, CarriesTheHashOfEveryScriptAndEachPagesInlineScripts) {
  const fs::path dist = fs::path(FIXTURE_DIR) / "dist";
  const config::AssetTable& fixture = test::fixture_assets();
  ASSERT_EQ(fixture.script_hashes.size(), 2u);
  // The expected hash is worked out from the file on disk with the same function, so this checks
  // which scripts the table lists and in what order, not the hashing itself. The chunk comes
  // first, then the index script.
  EXPECT_EQ(fixture.script_hashes[0], config::script_hash_source(read(dist / "assets/chunk-Rt5Yu8Io.js")));
  EXPECT_EQ(fixture.script_hashes[1], config::script_hash_source(read(dist / "assets/index-Fx7Tq2Ab.js")));
  EXPECT_EQ(fixture.script_hashes.front().size(), 53u);
  EXPECT_TRUE(fixture.page_hashes("/index.html").empty());

  const auto about = test::lookup_assets().page_hashes("/about.html");
  ASSERT_EQ(about.size(), 1u);
  // The hash covers just the text between the tags of the inline script; one added space would
  // give another hash.
  EXPECT_EQ(about.front(), config::script_hash_source("window.inline = 1;"));
}

TEST(VerifyAssetTable, AcceptsGeneratedTablesAndCatchesAStaleHashOrBrokenEntry) {
  // An empty string is the verifier's way of reporting no fault.
  EXPECT_EQ(config::verify_asset_table(test::fixture_assets()), "");
  EXPECT_EQ(config::verify_asset_table(test::lookup_assets()), "");

  config::AssetTable stale = test::fixture_assets();
  // The first hash is right and the second comes from the other table. The count stays at two, so
  // the fault to be found is the index script that no longer has a match.
  const std::string_view other_hashes[] = {test::fixture_assets().script_hashes[0],
                                           test::lookup_assets().script_hashes.front()};
  stale.script_hashes = other_hashes;
  EXPECT_NE(config::verify_asset_table(stale).find("no embedded script hash matches /assets/index-Fx7Tq2Ab.js"),
            std::string::npos);

  config::AssetTable extra = test::fixture_assets();
  // Both scripts still find their hash here, and the third is surplus, so the count alone is
  // wrong.
  const std::string_view three_hashes[] = {test::fixture_assets().script_hashes[0],
                                           test::fixture_assets().script_hashes[1], other_hashes[1]};
  extra.script_hashes = three_hashes;
  EXPECT_NE(config::verify_asset_table(extra).find("3 script hashes for 2 scripts"), std::string::npos);

  std::vector<config::EmbeddedAsset> entries(test::fixture_assets().entries.begin(),
                                             test::fixture_assets().entries.end());
  // One byte too many in each recorded size is enough to make decompression fail. The entries are
  // copies, so the shared fixture table stays intact for other tests.
  for (auto& entry : entries) entry.original_size += 1;
  config::AssetTable broken = test::fixture_assets();
  broken.entries = entries;
  EXPECT_NE(config::verify_asset_table(broken).find("cannot decompress"), std::string::npos);
}

TEST(VerifyAssetTable, CatchesAChunkThatAScriptLoadsAndTheTableLacks) {
  // The fixture's table without its chunk, with lookup slots of its own.
  const config::AssetTable& fixture = test::fixture_assets();
  std::vector<config::EmbeddedAsset> kept;
  for (const config::EmbeddedAsset& entry : fixture.entries)
    if (entry.path != "/assets/chunk-Rt5Yu8Io.js") kept.push_back(entry);
  ASSERT_EQ(kept.size() + 1, fixture.entries.size());
  // -1 marks an empty slot. New slots are needed because they hold positions in the entry list:
  // with the chunk gone, each entry after it moves down by one and the old numbers would point at
  // the wrong file.
  std::vector<std::int16_t> slots(fixture.slots.size(), -1);
  // The mask picks a slot only if the slot count is a power of two; with 8 slots a hash of 13 goes
  // to 13 & 7 = 5. Nothing here handles two paths in one slot, so the fixture's seed is kept,
  // under which its paths were already placed.
  for (std::size_t i = 0; i < kept.size(); ++i)
    slots[config::asset_path_hash(kept[i].path, fixture.seed) & (slots.size() - 1)] = static_cast<std::int16_t>(i);
  config::AssetTable without_chunk = fixture;
  without_chunk.entries = kept;
  without_chunk.slots = slots;
  // The removed chunk's hash is still in the table, so the script count is off as well. Comparing
  // the whole text requires the missing file to be the fault that is reported.
  EXPECT_EQ(config::verify_asset_table(without_chunk),
            "/assets/index-Fx7Tq2Ab.js loads /assets/chunk-Rt5Yu8Io.js, which the table does not hold");
}

TEST(FrontEndTable, HoldsEveryFileOfTheBuildAndEveryFileEachPageLoads) {
  const fs::path dist = FRONTEND_DIST;
  const config::AssetTable& table = config::frontend_assets();
  EXPECT_EQ(config::verify_asset_table(table), "");
  std::size_t files = 0;
  std::size_t scripts = 0;
  // Written with an explicit iterator because skipping a directory needs a call on the iterator
  // itself, which a range-based loop does not give.
  for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().front() == '.') {  // the bundler's own notes (.vite/) are not served
      // Without this the walk would go down into the hidden directory, whose files have ordinary
      // names, and then look for them in the table.
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    ++files;
    scripts += it->path().extension() == ".js" ? 1 : 0;
    const std::string path = "/" + fs::relative(it->path(), dist).generic_string();
    const config::EmbeddedAsset* asset = table.find(path);
    ASSERT_NE(asset, nullptr) << path;
    std::string bytes;
    ASSERT_TRUE(config::decompress(*asset, bytes)) << path;
    EXPECT_EQ(bytes, read(it->path())) << path;
    // Follows the references found in the unpacked bytes, so a file that was loaded but left out
    // of the build shows up together with the file that needs it.
    for (const std::string& loaded : config::referenced_files(path, bytes))
      EXPECT_NE(table.find(loaded), nullptr) << path << " loads " << loaded;
  }
  EXPECT_EQ(table.entries.size(), files);
  EXPECT_EQ(table.script_hashes.size(), scripts);
  // Both windows load the one page, whose entry loads each window's root and the workspace's
  // later views as chunks of their own.
  EXPECT_GT(scripts, 2u);
}

TEST(ReferencedFiles, ReadsWhatEachKindOfFileLoads) {
  const struct {
    std::string_view path;
    std::string_view text;
    // Order counts in the comparison, and it is not the order in the text: the dependency list
    // opens the first script, yet its style sheet comes last. That list's paths start at the root,
    // so "assets/Wizard-c.css" becomes /assets/Wizard-c.css, while "./shared-d.js" is resolved
    // against the script's own directory. Addresses on other hosts and data URLs are left out.
    std::vector<std::string> loads;
  } cases[] = {
      {"/index.html",
       R"(<script type="module" crossorigin src="/assets/index-a.js"></script><link rel="stylesheet" href="/assets/index-b.css">)",
       {"/assets/index-a.js", "/assets/index-b.css"}},
      {"/docs/index.html", R"(<script src="./app.js"></script><link href="https://example.com/x.css">)", {"/docs/app.js"}},
      {"/assets/index-a.js",
       R"(const __vite__mapDeps=(i,m=__vite__mapDeps,d=(m.f||(m.f=["assets/Wizard-c.css"])))=>i.map(i=>d[i]);)"
       R"(import{a as e}from"./shared-d.js";import"./side-e.js";const w=()=>import(`./Wizard-f.js`);)"
       R"(const mark="/assets/claude-mark-g.png";)",
       {"/assets/shared-d.js", "/assets/side-e.js", "/assets/Wizard-f.js", "/assets/claude-mark-g.png",
        "/assets/Wizard-c.css"}},
      // Texts that only look like files: a sample path in a string, a word that ends in "import".
      {"/assets/index-a.js", R"(const sample="./scripts/check.js";reimport("./x.js");a.import("./y.js");)", {}},
      {"/assets/index-b.css", R"(@font-face{src:url(/assets/inter-h.woff2)}a{background:url("data:image/png;base64,AA")})",
       {"/assets/inter-h.woff2"}},
      {"/assets/m.png", R"(import"./x.js")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(config::referenced_files(c.path, c.text), c.loads) << c.text;
}

TEST(ModuleScriptPath, ReadsTheBundleThePageLoads) {
  const struct {
    std::string_view html;
    // Empty when no script tag has both the module type and a src. Otherwise the path is made
    // absolute, so "./assets/a.js" and "assets/a.js" both give /assets/a.js.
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
  // All the refused runs share this output path, so the last check can show that none of them left
  // a table behind.
  const fs::path out = temp.path() / "table.cpp";

  const GeneratorRun missing = run_generator(temp.path() / "no-such-dist", out);
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("not found"), std::string::npos) << missing.output;

  // A split build whose scripts, pages or style sheets load a file that is not there.
  const struct {
    std::string_view what;
    std::string_view file;
    std::string_view text;
    std::string_view fault;
  } missing_files[] = {
      {"a static import", "assets/a.js", R"(import{b}from"./gone.js";)", "/assets/a.js loads /assets/gone.js"},
      {"a later chunk", "assets/a.js", "const v=()=>import(`./gone.js`);", "/assets/a.js loads /assets/gone.js"},
      {"a page's style sheet", "index.html",
       R"(<script type="module" src="/assets/a.js"></script><link rel="stylesheet" href="/assets/gone.css">)",
       "/index.html loads /assets/gone.css"},
      {"a font", "assets/a.css", "@font-face{src:url(/assets/gone.woff2)}", "/assets/a.css loads /assets/gone.woff2"},
  };
  for (const auto& c : missing_files) {
    const fs::path split = temp.path() / "split";
    // Starts over for each case, so a broken file from the one before cannot cause the failure now
    // expected.
    fs::remove_all(split);
    write(split / "index.html", R"(<script type="module" src="/assets/a.js"></script>)");
    write(split / "assets/a.js", R"(import"./b.js";const v=()=>import(`./c.js`);)");
    write(split / "assets/b.js", "export {};");
    write(split / "assets/c.js", "export {};");
    // Puts one fault into a build that is otherwise complete, by replacing a file or adding one.
    // The style sheet with the missing font is loaded by no page, so the generator has to check
    // files that nothing refers to as well.
    write(split / c.file, c.text);
    const GeneratorRun run = run_generator(split, out);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE(run.output.find(c.fault), std::string::npos) << c.what << ": " << run.output;
  }

  const fs::path no_page = temp.path() / "no-page";
  write(no_page / "assets/a.js", "");
  const GeneratorRun pageless = run_generator(no_page, out);
  EXPECT_NE(pageless.status, 0);
  EXPECT_NE(pageless.output.find("no index.html"), std::string::npos) << pageless.output;
  EXPECT_FALSE(fs::exists(out));
}

TEST(AssetGenerator, EmbedsASplitBuildWithAHashForEachChunk) {
  TempDir temp;
  const fs::path dist = temp.path() / "dist";
  write(dist / "index.html", R"(<script type="module" src="/assets/a.js"></script>)");
  // A second page whose script shares a chunk with the first. The four scripts are reached in
  // different ways: from either page, by a static import and by a later one.
  write(dist / "popover.html", R"(<script type="module" src="/assets/p.js"></script>)");
  write(dist / "assets/a.js", R"(import"./shared.js";const v=()=>import(`./later.js`);)");
  write(dist / "assets/p.js", R"(import"./shared.js";)");
  write(dist / "assets/shared.js", "export {};");
  write(dist / "assets/later.js", "export {};");
  const fs::path out = temp.path() / "table.cpp";
  const GeneratorRun run = run_generator(dist, out);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string source = read(out);
  // Looks for each hash as plain text in the generated source, since the table is not compiled
  // here.
  for (const std::string_view script : {"a.js", "p.js", "shared.js", "later.js"})
    EXPECT_NE(source.find(config::script_hash_source(read(dist / "assets" / script))), std::string::npos) << script;
}

TEST(AssetGenerator, LeavesHiddenToolFilesOut) {
  TempDir temp;
  const fs::path dist = temp.path() / "dist";
  write(dist / "index.html", R"(<script type="module" src="/assets/a.js"></script>)");
  write(dist / "assets/a.js", "");
  write(dist / ".vite/manifest.json", "{}");
  // A script, so that a walk which wrongly entered the directory would pick up a file of a kind it
  // embeds.
  write(dist / ".vite/stray.js", "");
  const fs::path out = temp.path() / "table.cpp";
  const GeneratorRun run = run_generator(dist, out);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string source = read(out);
  // The quotes are part of the search, so the path must stand as a whole string literal and not as
  // a piece of a longer one.
  EXPECT_NE(source.find("\"/assets/a.js\""), std::string::npos);
  EXPECT_EQ(source.find(".vite"), std::string::npos);
}

}  // namespace
