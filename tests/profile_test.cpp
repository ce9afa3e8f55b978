/*
 * Checks how options are derived from environment variables, how the fallback state folder is
 * prepared and how the home folder is found. Each test puts its variables in a map and hands the
 * code a lookup over it, so no test has to change the variables of the running process. The option
 * cases compare strings, while the folder test works on disk inside a temporary directory.
 */
#include "wire/profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "support.hpp"

namespace corvane {
namespace {

using Env = std::map<std::string, std::string>;

// The map is moved into the closure, so the lookup owns its variables and stays valid after the
// argument is gone. A name missing from the map gives nullopt and one set to "" gives an empty
// string, two cases the tests below keep apart.
EnvLookup lookup(Env env) {
  return [env = std::move(env)](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
}

TEST(Profile, DerivesOptionsFromTheEnvironment) {
  const std::string home = "/home/ann/.local/share/app.corvane.desktop/";
  const std::string fallback = "/tmp/u/corvane-default";
  const std::optional<std::string> lib = "/lib", iss = "https://id", none;
  struct Case {
    Env env;  // on top of HOME, TMPDIR, CORVANE_LIBRARY_HOME and CORVANE_ISSUER
    std::string profile, state_dir;
    bool explicit_dir;
    std::optional<std::string> library_home, issuer;
  } cases[] = {
      {{}, "default", home + "default", false, lib, iss},
      {{{"CORVANE_PROFILE", ""}}, "default", home + "default", false, lib, iss},
      {{{"CORVANE_PROFILE", " \t\u3000"}}, "default", home + "default", false, lib, iss},
      {{{"CORVANE_PROFILE", "work-2"}}, "work-2", home + "work-2", false, lib, iss},
      {{{"CORVANE_PROFILE", std::string(32, 'a')}}, std::string(32, 'a'), home + std::string(32, 'a'), false, lib, iss},
      {{{"XDG_DATA_HOME", "/data"}}, "default", "/data/app.corvane.desktop/default", false, lib, iss},
      {{{"XDG_DATA_HOME", "data"}}, "default", home + "default", false, lib, iss},
      // An invalid name or no home folder: "default" in the fallback folder, extras dropped.
      {{{"CORVANE_PROFILE", "Work"}}, "default", fallback, false, none, none},
      {{{"CORVANE_PROFILE", "work_2"}}, "default", fallback, false, none, none},
      {{{"CORVANE_PROFILE", " work"}}, "default", fallback, false, none, none},
      {{{"CORVANE_PROFILE", std::string(33, 'a')}}, "default", fallback, false, none, none},
      {{{"HOME", ""}}, "default", fallback, false, none, none},
      // An explicit state directory is taken as it is, whatever the name.
      {{{"CORVANE_PROFILE_DIR", "/p"}, {"CORVANE_PROFILE", "Work"}}, "Work", "/p", true, lib, iss},
      {{{"CORVANE_PROFILE_DIR", ""}}, "default", home + "default", false, lib, iss},
      {{{"CORVANE_ISSUER", " https://id "}}, "default", home + "default", false, lib, " https://id "},
      {{{"CORVANE_ISSUER", "  "}, {"CORVANE_LIBRARY_HOME", ""}}, "default", home + "default", false, none, none},
  };
  for (auto& c : cases) {
    // Rebuilt for every case, so nothing a case overrides carries over to the next.
    Env env = {{"HOME", "/home/ann"}, {"TMPDIR", "/tmp/u"}, {"CORVANE_LIBRARY_HOME", "/lib"}, {"CORVANE_ISSUER", "https://id"}};
    // Assignment replaces a default where insert would keep it: {"HOME", ""} must win over
    // "/home/ann".
    for (auto& [k, v] : c.env) env[k] = v;
    RpcOptions o = derive_options(lookup(env));
    const std::string label = testing::PrintToString(c.env);
    EXPECT_EQ(o.profile, c.profile) << label;
    EXPECT_EQ(o.state_dir, c.state_dir) << label;
    EXPECT_EQ(o.state_dir_explicit, c.explicit_dir) << label;
    EXPECT_EQ(o.library_home, c.library_home) << label;
    EXPECT_EQ(o.issuer, c.issuer) << label;
    // Expected in all cases, since it follows the effective user id alone: user 1000 gets
    // /tmp/corvane-1000 although TMPDIR is /tmp/u.
    EXPECT_EQ(o.runtime_dir, "/tmp/corvane-" + std::to_string(::geteuid())) << label;
  }
}

TEST(Profile, TheFallbackFolderIsCreatedPrivateAndChecked) {
  test::TempDir t;
  auto env = lookup({{"TMPDIR", t.path()}});
  const std::string dir = fallback_state_dir(env);
  ASSERT_EQ(dir, t / "corvane-default");
  ASSERT_TRUE(prepare_state_dir(dir, env));
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(dir.c_str(), 0755);  // someone else could read it: refused, not silently used
  auto r = prepare_state_dir(dir, env);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not private to this user"), std::string::npos);

  // Any other state directory is left as it is.
  EXPECT_TRUE(prepare_state_dir(t / "elsewhere", env));
  // Success above therefore does not mean that the folder exists.
  EXPECT_FALSE(std::filesystem::exists(t / "elsewhere"));
}

TEST(Profile, HomeDirIsHomeAlone) {
  EXPECT_EQ(home_dir(lookup({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}})).value(), "/home/ann");
  // HOME missing, HOME empty and XDG_DATA_HOME alone all fail, although derive_options does accept
  // XDG_DATA_HOME as the base of the state directory.
  for (const Env& env : {Env{}, Env{{"HOME", ""}}, Env{{"XDG_DATA_HOME", "/data"}}}) {
    auto r = home_dir(lookup(env));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no home directory found");
  }
}

}  // namespace
}  // namespace corvane
