/*
 * Follows an address through the steps that answer it: it is cut down to a lookup key, the key
 * picks an embedded asset, and the asset goes out with a content type and, for pages, a content
 * security policy. Some tests take one step alone, while the Respond tests run the chain from
 * address to answer. They share the asset table from lookup_assets(), so the expected paths,
 * bodies and hashes depend on what that table holds. Policies are compared as whole strings, which
 * makes the order of directives and sources part of what is checked.
 */
#include "platform/responder.hpp"

#include <gtest/gtest.h>

#include "config/asset_verify.hpp"

namespace corvane::test {
const config::AssetTable& lookup_assets();
}

namespace {

using namespace corvane;
using platform::respond;

// The configured directives in the order they are expected in the answer. The script-src part is
// missing here because it is added per page, after these.
constexpr std::string_view base_policy =
    "default-src 'self'; connect-src 'self' wss:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:";

// Builds a new config at every call, so a test may change its own copy, as the one that swaps the
// table does.
config::AppConfig lookup_config() { return config::build_app_config(test::lookup_assets()); }

// The pages asked for through respond() are expected without this word in their policy: a nonce
// enters a policy only where the HTML has a placeholder for it.
std::string fixed_nonce() { return "NONCE"; }

// The order is cut, decode, trim. "/a%3Fb" has no question mark when the cut is made, so the
// decoded one stays in the key; "/%2F" decodes to two slashes, trims to nothing and becomes the
// page. Malformed escapes are kept as written, and another scheme, host or port also gives the
// page.
TEST(LookupKey, CutsQueryAndFragmentDecodesAndTrimsSlashes) {
  const struct {
    std::string_view address;
    std::string_view key;
  } cases[] = {
      {"corvane-app://localhost/", "/index.html"},
      {"corvane-app://localhost", "/index.html"},
      {"corvane-app://localhost/index.html?view=workspace", "/index.html"},
      {"corvane-app://localhost/?view=popover", "/index.html"},
      {"corvane-app://localhost/assets/app.js#top", "/assets/app.js"},
      {"corvane-app://localhost/a?b#c", "/a"},
      {"corvane-app://localhost/space%20name.txt", "/space name.txt"},
      {"corvane-app://localhost/a%3Fb", "/a?b"},  // decoded after the cut
      {"corvane-app://localhost/%zz%4", "/%zz%4"},
      {"corvane-app://localhost/docs/", "/docs"},
      {"corvane-app://localhost//docs", "/docs"},
      {"corvane-app://localhost/%2F", "/index.html"},
      {"https://example.com/assets/app.js", "/index.html"},
      {"corvane-app://localhost.example/assets/app.js", "/index.html"},
      {"corvane-app://localhost:8080/assets/app.js", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::lookup_key(c.address), c.key) << c.address;
}

// The first match wins: "/guide" has no "/guide.html" in the table and so reaches
// "/guide/index.html", while "/assets" fails both and ends at the page.
TEST(ResolveAsset, TriesKeyThenHtmlThenIndexThenThePage) {
  const struct {
    std::string_view key;
    std::string_view path;
  } cases[] = {
      {"/assets/app.js", "/assets/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs.html"},  // ".html" comes before "/index.html"
      {"/docs/index", "/docs/index.html"},
      {"/guide", "/guide/index.html"},
      {"/assets", "/index.html"},
      {"/missing/file.js", "/index.html"},
      {"/Assets/app.js", "/index.html"},  // exact, case-sensitive
  };
  for (const auto& c : cases) {
    const config::EmbeddedAsset* asset = platform::resolve_asset(test::lookup_assets(), c.key);
    // Stops the test here on null, since the next line reads through the pointer.
    ASSERT_NE(asset, nullptr) << c.key;
    EXPECT_EQ(asset->path, c.path) << c.key;
  }
}

// Letter case in the extension doesn't matter. An extension without a known type, and a name
// without a dot such as "/html", get the generic binary type.
TEST(ContentType, FollowsTheExtension) {
  const struct {
    std::string_view path;
    std::string_view type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-BzsAwTQJ.js", "text/javascript"},
      {"/assets/INDEX.JS", "text/javascript"},
      {"/assets/index-CySyopu7.css", "text/css"},
      {"/assets/inter-latin-wght-normal-Dx4kXJAl.woff2", "font/woff2"},
      {"/assets/claude-mark-Ekx6wd5U.png", "image/png"},
      {"/assets/cursor-mark-DGKJuirn.svg", "image/svg+xml"},
      {"/space name.txt", "application/octet-stream"},
      {"/html", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::content_type_for(c.path), c.type) << c.path;
}

TEST(Respond, AnswersFilesWithTheirBytesAndType) {
  const config::AppConfig config = lookup_config();
  const auto script = respond("corvane-app://localhost/assets/app.js?v=1", config, fixed_nonce);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.path, "/assets/app.js");
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_EQ(script.body, "export const app = 1;\n");
  // A script is served without a policy; that belongs to pages.
  EXPECT_EQ(script.csp, "");

  const auto spaced = respond("corvane-app://localhost/space%20name.txt", config, fixed_nonce);
  EXPECT_EQ(spaced.path, "/space name.txt");
  EXPECT_EQ(spaced.body, "a file with a space\n");
}

// An unknown path is answered with status 200 and the page itself, not with an error or a
// redirect.
TEST(Respond, AnyUnknownAddressGetsThePageWithItsPolicy) {
  const config::AppConfig config = lookup_config();
  // The hash is taken over the exact bytes of the script, final newline included, so a change to
  // that asset must be repeated here.
  const std::string expected_policy =
      std::string(base_policy) + "; script-src 'self' " + config::script_hash_source("export const app = 1;\n");
  for (const std::string_view address : {"corvane-app://localhost/", "corvane-app://localhost/index.html",
                                         "corvane-app://localhost/no/such/page", "https://example.com/"}) {
    const auto page = respond(address, config, fixed_nonce);
    EXPECT_EQ(page.status, 200) << address;
    EXPECT_EQ(page.path, "/index.html") << address;
    EXPECT_EQ(page.content_type, "text/html") << address;
    EXPECT_NE(page.body.find("home"), std::string::npos) << address;
    EXPECT_EQ(page.csp, expected_policy) << address;
  }
}

// "/about" resolves to a page with an inline script of its own. Its hash comes after the one that
// every page gets from the table.
TEST(Respond, PageWithInlineScriptAddsItsHashAfterTheBundle) {
  const auto about = respond("corvane-app://localhost/about", lookup_config(), fixed_nonce);
  EXPECT_EQ(about.csp, std::string(base_policy) + "; script-src 'self' " +
                           config::script_hash_source("export const app = 1;\n") + " " +
                           config::script_hash_source("window.inline = 1;"));
}

TEST(Respond, TableWithoutThePageAnswersNotFound) {
  config::AppConfig config = lookup_config();
  const config::AssetTable empty{};
  // The config holds a plain pointer, so the empty table has to outlive the call. With no
  // "/index.html" in it even the last fallback fails, which is what leads to 404.
  config.assets = &empty;
  EXPECT_EQ(respond("corvane-app://localhost/", config, fixed_nonce).status, 404);
}

TEST(PageCsp, FillsEachPlaceholderWithItsOwnNonce) {
  const config::AssetTable& table = test::lookup_assets();
  int next = 0;
  // Counts up at each call, so the numbers show how many nonces were drawn and where each one
  // went.
  const platform::NonceSource counting = [&next] { return "n" + std::to_string(++next); };
  std::string html =
      "<script nonce=\"__CORVANE_SCRIPT_NONCE__\"></script><script nonce=\"__CORVANE_SCRIPT_NONCE__\"></script>"
      "<style nonce=\"__CORVANE_STYLE_NONCE__\"></style>";
  // The HTML is rewritten in place while the policy is returned, so both have to be checked.
  const std::string policy = platform::page_csp(config::build_app_config(table).csp, table, "/x.html", html, counting);
  EXPECT_EQ(html, "<script nonce=\"n1\"></script><script nonce=\"n2\"></script><style nonce=\"n3\"></style>");
  EXPECT_EQ(policy,
            "default-src 'self'; connect-src 'self' wss:; img-src 'self' data:; "
            "style-src 'self' 'unsafe-inline' 'nonce-n3'; font-src 'self' data:; script-src 'self' 'nonce-n1' "
            "'nonce-n2' " +
                std::string(table.script_hashes.front()));
}

// 'self' goes after the sources already configured and before the hash, and is not repeated if
// present. The script-src directive keeps its place ahead of img-src.
TEST(PageCsp, AddsSelfOnlyWhenMissingAndLeavesPoliciesWithoutHashesAlone) {
  const config::AssetTable& table = test::lookup_assets();
  std::string html = "<p></p>";
  const config::Csp with_script_src = {{"script-src", {"'unsafe-eval'"}}, {"img-src", {"data:"}}};
  EXPECT_EQ(platform::page_csp(with_script_src, table, "/index.html", html, fixed_nonce),
            "script-src 'unsafe-eval' 'self' " + std::string(table.script_hashes.front()) + "; img-src data:");
  const config::Csp with_self = {{"script-src", {"'self'"}}};
  EXPECT_EQ(platform::page_csp(with_self, table, "/index.html", html, fixed_nonce),
            "script-src 'self' " + std::string(table.script_hashes.front()));

  // Without hashes or nonces there is nothing to allow, so no script-src is added.
  const config::AssetTable no_hashes{};
  const config::Csp plain = {{"default-src", {"'self'"}}};
  EXPECT_EQ(platform::page_csp(plain, no_hashes, "/index.html", html, fixed_nonce), "default-src 'self'");
}

// The host must end where the address ends or where a path or query begins; comparing the
// beginning alone would also accept "localhost.example" and "localhost:1". Of the about:
// addresses, the two used for empty frames pass and about:config doesn't.
TEST(AppAddress, OnlyTheApplicationOriginAndEmptyFramesCount) {
  const struct {
    std::string_view address;
    bool inside;
  } cases[] = {
      {"corvane-app://localhost/index.html?view=workspace", true},
      {"corvane-app://localhost", true},
      {"corvane-app://localhost?x", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"corvane-app://localhost.example/", false},
      {"corvane-app://localhost:1/", false},
      {"corvane-app://other/", false},
      {"corvane://skill/x", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,hi", false},
      {"about:config", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::is_app_address(c.address), c.inside) << c.address;
}

TEST(RandomNonce, IsFreshBase64) {
  const std::string a = platform::random_nonce();
  const std::string b = platform::random_nonce();
  EXPECT_NE(a, b);
  // Base64 writes three bytes as four characters, so 24 characters stand for 16 to 18 bytes; 16
  // bytes give 22 characters and two of padding.
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

}  // namespace
