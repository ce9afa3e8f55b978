// A review about to expire in the real host against the stand-in engine: the engine's staged
// changes live twenty seconds here, so a single GitHub skill's review enters the page's refresh
// window (fifteen seconds before expiry) a few seconds after it is shown. Confirmed then, the page
// takes the review again at the same commit and commits the fresh one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "workspace_gui.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr int kReviewLifetimeS = 20;
// How long before its expiry the page takes a review again rather than commit it.
constexpr int kRefreshWindowS = 15;

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class ReviewExpiryGui : public test::WorkspaceGui<ReviewExpiryGui> {
 public:
  static fs::path outside() { return fs::path(home_).parent_path(); }

  static void lay_out(const std::string& home) {
    fs::create_directories(home + "/.claude");
    // A repository with one skill: discovery goes straight to its review.
    const fs::path skill = fs::path(home).parent_path() / "github" / "acme" / "lint" / "skills" / "lint-rules";
    fs::create_directories(skill);
    test::write_file((skill / "SKILL.md").string(), test::skill_md("lint-rules", "Keep the linter quiet", "\nFix, don't silence.\n"));
    // The engine's test switch, used only to count the GitHub reviews it is asked for: a rule
    // without an effect counts down "times" in the file at every such request.
    test::write_file(faults_file(),
                     R"({"rules": [{"method": "review.importGitHub", "times": 1000}]})");
  }

  static test::EnvList extra_env() {
    return {{"CORVANE_GITHUB_FIXTURES", (outside() / "github").string()},
            {"CORVANE_ENGINE_REVIEW_TTL_S", std::to_string(kReviewLifetimeS)}};
  }

  static std::string page_helpers() {
    return R"js(
const heading = () => document.querySelector(".ws-add-header h1")?.textContent ?? null;
const pageTab = () => document.querySelector(".ws-topbar-tab")?.textContent ?? null;
const labelledInput = (text) =>
  [...document.querySelectorAll("label")].find((l) => l.querySelector("span")?.textContent === text)?.querySelector("input");
const reviewConfirm = () => [...document.querySelectorAll(".il-footer-buttons > button.ws-button--primary")].pop() ?? null;
)js";
  }

  // How many GitHub reviews the engine has been asked for.
  static int github_reviews() {
    json doc = json::parse(test::read_file(faults_file()), nullptr, false);
    return 1000 - doc["rules"][0]["times"].get<int>();
  }
};

TEST_F(ReviewExpiryGui, AReviewConfirmedCloseToItsExpiryIsTakenAgainThenCommitted) {
  ASSERT_TRUE(page_until("document.querySelector('.ws-new-skill')")) << shown();
  ASSERT_EQ(page("document.querySelector('.ws-new-skill').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("heading() === 'Add a skill'")) << shown();
  ASSERT_EQ(page("document.querySelector('#ws-add-tab-github').click(); return true;"), json(true));
  ASSERT_TRUE(page_until("labelledInput('GitHub repository or link')")) << shown();
  ASSERT_EQ(page("typeInto(labelledInput('GitHub repository or link'), 'acme/lint'); return true;"), json(true));
  click_button("Preview skill");

  ASSERT_TRUE(page_until("reviewConfirm()?.textContent === 'Add to library'")) << shown();
  // The engine staged this review no later than now: it expires at most its lifetime from now.
  const std::int64_t expires_by = unix_seconds() + kReviewLifetimeS;
  ASSERT_TRUE(page_until("pageTab() === 'lint-rules' && editorText()?.includes(\"Fix, don't silence.\")")) << shown();
  EXPECT_EQ(github_reviews(), 1);

  // Within the refresh window (a few seconds of real time), confirmed.
  ASSERT_TRUE(wait_for([&] { return unix_seconds() >= expires_by - kRefreshWindowS; }));
  EXPECT_EQ(github_reviews(), 1) << "reviewed again before the confirm";
  ASSERT_EQ(page("reviewConfirm().click(); return true;"), json(true));

  // The skill is added from a second review; the first, close to its end, was never committed.
  ASSERT_TRUE(page_until("topBarTitle() === 'lint-rules' && activeSkill() === 'lint-rules'")) << shown();
  EXPECT_EQ(github_reviews(), 2);
  const fs::path md = fs::path(home_) / ".agents" / "skills" / "lint-rules" / "SKILL.md";
  EXPECT_EQ(test::read_file(md.string()), test::skill_md("lint-rules", "Keep the linter quiet", "\nFix, don't silence.\n"));
}

}  // namespace
}  // namespace corvane
