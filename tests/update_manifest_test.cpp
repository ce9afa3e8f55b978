// Version order, the manifest's forms and the minisign file formats.
#include <gtest/gtest.h>

#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"
#include "update_fixtures.hpp"

namespace corvane::update {
namespace {

// A pair of version texts in which `lower` must sort strictly before `higher`.
struct OrderCase {
  const char* lower;
  const char* higher;
};

TEST(SemVer, OrdersReleasesAndPreReleases) {
  // Numbers compare as numbers, in the core and in the pre-release part: 0.9.0 comes before 0.10.0
  // and 1.0.0-9 before 1.0.0-10, both of which a text comparison would reverse. A pre-release
  // sorts before its release, and a leading v is accepted and does not affect the order.
  const OrderCase cases[] = {
      {"0.17.10", "0.17.11"},         {"0.17.10", "0.18.0"},         {"0.17.10", "1.0.0"},
      {"0.9.0", "0.10.0"},            {"1.0.0-rc.1", "1.0.0"},       {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-alpha.beta", "1.0.0-beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"}, {"0.17.10", "v0.17.11"},      {"1.0.0-9", "1.0.0-10"},
  };
  for (const auto& c : cases) {
    auto lo = parse_semver(c.lower), hi = parse_semver(c.higher);
    // Both results are dereferenced below, so a text that fails to parse has to end the test here.
    ASSERT_TRUE(lo && hi) << c.lower << " " << c.higher;
    // Both directions are checked, so a comparison that gave the same sign whatever the order of
    // its arguments would fail.
    EXPECT_LT(compare_semver(*lo, *hi), 0) << c.lower << " < " << c.higher;
    EXPECT_GT(compare_semver(*hi, *lo), 0) << c.higher << " > " << c.lower;
  }
}

TEST(SemVer, BuildMetadataDoesNotOrder) {
  EXPECT_EQ(compare_semver(*parse_semver("1.2.3+abc"), *parse_semver("1.2.3")), 0);
  EXPECT_EQ(compare_semver(*parse_semver("1.2.3-rc.1+x"), *parse_semver("1.2.3-rc.1+y")), 0);
}

TEST(SemVer, RefusesMalformedVersions) {
  // Each text breaks the form in its own way: too few or too many numbers, leading zeros, empty
  // identifiers, a stray character or trailing space. The twenty nines do not fit in 64 unsigned
  // bits, so overflow must be refused and not wrapped.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "1.2.3-beta!", "a.b.c", "1.2.3 ", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(Manifest, PlatformKeyNamesTheMachine) {
  const std::string key = platform_key();
  // The prefix is checked on every build, the exact key only where the compiler targets x86-64.
  EXPECT_TRUE(key.starts_with("linux-")) << key;
#if defined(__x86_64__)
  EXPECT_EQ(key, "linux-x86_64");
#endif
}

// One manifest text and what parsing it for linux-x86_64 must give. With `ok` false the last three
// fields are not looked at.
struct ManifestCase {
  const char* what;
  const char* text;
  bool ok;
  const char* version;
  const char* notes;  // null: none
  const char* url;
};

TEST(Manifest, ReadsItsForms) {
  // Once "platforms" is present it decides alone: an empty one is refused even beside a complete
  // top-level url and signature. "name" stands in for a missing "version" and keeps its v, so
  // "v1.3.0" comes back unchanged.
  const ManifestCase cases[] = {
      {"platform entry", R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-01-01T00:00:00Z","platforms":{
          "linux-x86_64":{"url":"https://x/l.tar.gz","signature":"c2ln"},"darwin-x86_64":{"url":"https://x/m","signature":"bQ=="}}})",
       true, "1.2.0", "Fixes", "https://x/l.tar.gz"},
      {"top-level package", R"({"version":"1.2.0","url":"https://x/t.tar.gz","signature":"c2ln"})", true, "1.2.0",
       nullptr, "https://x/t.tar.gz"},
      {"name for version", R"({"name":"v1.3.0","notes":null,"url":"https://x/t","signature":"c2ln"})", true, "v1.3.0",
       nullptr, "https://x/t"},
      {"no entry for this platform", R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"https://x","signature":"s"}}})",
       false, "", nullptr, ""},
      {"platforms set but top-level package", R"({"version":"1.2.0","platforms":{},"url":"https://x","signature":"s"})",
       false, "", nullptr, ""},
      {"no signature", R"({"version":"1.2.0","url":"https://x/t"})", false, "", nullptr, ""},
      {"empty signature", R"({"version":"1.2.0","url":"https://x/t","signature":""})", false, "", nullptr, ""},
      {"no version", R"({"url":"https://x/t","signature":"s"})", false, "", nullptr, ""},
      {"notes not text", R"({"version":"1.2.0","notes":3,"url":"https://x/t","signature":"s"})", false, "", nullptr, ""},
      {"not an object", R"(["1.2.0"])", false, "", nullptr, ""},
      {"not JSON", "<html>", false, "", nullptr, ""},
  };
  for (const auto& c : cases) {
    // The platform is fixed here instead of taken from platform_key(), so the results are the same
    // on any machine.
    auto m = parse_manifest(c.text, "linux-x86_64");
    ASSERT_EQ(m.ok(), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(m->version, c.version) << c.what;
    // Absent and null notes must both come back as no value, not as an empty string.
    EXPECT_EQ(m->notes.has_value(), c.notes != nullptr) << c.what;
    if (c.notes) {
      EXPECT_EQ(*m->notes, c.notes) << c.what;
    }
    EXPECT_EQ(m->url, c.url) << c.what;
  }
}

TEST(Minisign, ReadsTheToolsFilesAndRefusesOthers) {
  test::TempDir dir;
  test::SigningKey key(dir.path());
  auto pub = parse_public_key(key.config_text());
  ASSERT_TRUE(pub) << pub.error();
  test::write_file(dir / "f", "payload");
  // Without -l the tool's signature must read as prehashed, with -l as not prehashed; the key id
  // and trusted comment must come through both ways.
  for (bool legacy : {false, true}) {
    auto sig = parse_signature(key.sign(dir / "f", "my comment", legacy));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->key_id, pub->key_id);
    EXPECT_EQ(sig->trusted_comment, "my comment");
  }
  // In turn: text that is not Base64, a comment with no key line, a key line that decodes to only
  // two bytes, and valid Base64 around a file that is no key.
  for (const std::string& bad : {std::string("not base64!"), test::base64("untrusted comment: x\n"),
                                test::base64("untrusted comment: x\nRWQ=\n"), test::base64(test::read_file(dir / "f"))})
    EXPECT_FALSE(parse_public_key(bad)) << bad;
  // A public key file has the same Base64 wrapping, so the signature parser has to refuse it by
  // its content.
  EXPECT_FALSE(parse_signature(key.config_text()));
}

}  // namespace
}  // namespace corvane::update
