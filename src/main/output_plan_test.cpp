#include "main/output_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "main/templates.h"
#include "tests/site_test_support.h"

namespace site {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::WriteLog;

// Stand-ins under the plan's template names that show which variables each render saw.
std::vector<std::pair<std::string, std::string>> probe_templates() {
  std::vector<std::pair<std::string, std::string>> set;
  for (const char* name : {"index.html", "programme.html", "serie_index.html", "episode_index.html",
                           "style.css", "img/download.svg", "img/earth.svg", "img/play.svg",
                           "img/plus.svg", "img/rss.svg", "img/share.svg"}) {
    set.emplace_back(name, name);
  }
  set.emplace_back("page.html", "page {{ page.Titre }}");
  set.emplace_back("serie.html",
                   "serie {{ serie_name }} {{ serie.fic.Titre }} after "
                   "{{ episode_name | default(value=\"-\") }}");
  set.emplace_back("episode.html",
                   "episode {{ episode_name }} {{ episode.TextePod }} of {{ serie_name }}");
  return set;
}

const nlohmann::json kData = nlohmann::json::parse(R"({
  "pages": {"b": {"Titre": "B"}, "a": {"Titre": "A"}, "x/y": {"Titre": "XY"}},
  "series": {
    "s2": {"fic": {"Titre": "S2"}, "episodes": {"e9": {"TextePod": "E9"}}},
    "s1": {"fic": {"Titre": "S1"},
           "episodes": {"e2": {"TextePod": "E2"}, "e1": {"TextePod": "E1"},
                        "sub/e": {"TextePod": "no"}}},
    "s/0": {"fic": {"Titre": "S0"}, "episodes": {"e0": {"TextePod": "E0"}}},
    "empty": {"fic": {"Titre": "Vide"}, "episodes": {}}
  }
})");

class Plan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(env_.add_templates(probe_templates()));
    context_.set_ref("data", kData);
  }
  std::string out(std::string_view relative) const {
    return dir_ / ("out/" + std::string(relative));
  }
  // Runs the four groups in order, stopping at the first error.
  tl::expected<void, std::string> run_all(SitePlan& plan) const {
    using Group = tl::expected<void, std::string> (SitePlan::*)();
    for (Group group : {&SitePlan::known_pages, &SitePlan::images_and_script,
                        &SitePlan::custom_pages, &SitePlan::series_and_episodes}) {
      if (auto done = (plan.*group)(); !done) {
        return done;
      }
    }
    return {};
  }

  TempDir dir_;
  tmpl::Environment env_;
  tmpl::Context context_;
  std::ostringstream err_;
};

TEST_F(Plan, WritesEveryRowInOrderWithItsPageVariables) {
  for (const char* d : {"out", "out/serie", "out/episode", "out/img", "out/script", "out/page"}) {
    std::filesystem::create_directories(dir_ / d);
  }
  WriteLog log(dir_ / "out", {"serie", "episode", "img", "script", "page"});
  ASSERT_TRUE(log.ok());
  SitePlan plan(env_, context_, kData, dir_ / "out", err_);
  ASSERT_TRUE(run_all(plan));
  EXPECT_FALSE(plan.any_file_failed());
  EXPECT_EQ(err_.str(), "");

  // Keys in byte order ("empty" < "s/0" < "s1"). A key with a slash is not written, but its series
  // still sets the variables that its episodes see.
  const std::vector<std::string> order = {
      "index.html",      "programme.html",   "serie/index.html", "episode/index.html",
      "style.css",       "img/download.svg", "img/earth.svg",    "img/play.svg",
      "img/plus.svg",    "img/rss.svg",      "img/share.svg",    "script/main.js",
      "page/a.html",     "page/b.html",      "serie/empty.html", "episode/e0.html",
      "serie/s1.html",   "episode/e1.html",  "episode/e2.html",  "serie/s2.html",
      "episode/e9.html",
  };
  EXPECT_EQ(log.take(), order);

  EXPECT_EQ(read_file(out("index.html")), "index.html");
  EXPECT_EQ(read_file(out("img/share.svg")), "img/share.svg");
  EXPECT_EQ(read_file(out("script/main.js")), std::string(main_script()));
  EXPECT_EQ(read_file(out("page/a.html")), "page A");
  EXPECT_EQ(read_file(out("serie/empty.html")), "serie empty Vide after -");
  EXPECT_EQ(read_file(out("episode/e0.html")), "episode e0 E0 of s&#x2F;0");
  // A series page still sees the episode left from the series before it.
  EXPECT_EQ(read_file(out("serie/s1.html")), "serie s1 S1 after e0");
  EXPECT_EQ(read_file(out("episode/e2.html")), "episode e2 E2 of s1");
  EXPECT_EQ(read_file(out("serie/s2.html")), "serie s2 S2 after e2");
  EXPECT_FALSE(std::filesystem::exists(out("page/x")));
  EXPECT_FALSE(std::filesystem::exists(out("serie/s")));
  EXPECT_FALSE(std::filesystem::exists(out("episode/sub")));
}

TEST_F(Plan, PageVariablesBorrowFromData) {
  SitePlan plan(env_, context_, kData, dir_ / "out", err_);
  ASSERT_TRUE(run_all(plan));
  // The last of each kind stays set, and points into `data` itself: no page copies the catalogue.
  EXPECT_EQ(context_.find("page"), &kData["pages"]["b"]);
  EXPECT_EQ(context_.find("serie"), &kData["series"]["s2"]);
  EXPECT_EQ(context_.find("episode"), &kData["series"]["s2"]["episodes"]["e9"]);
  ASSERT_NE(context_.find("serie_name"), nullptr);
  EXPECT_EQ(*context_.find("serie_name"), "s2");
  EXPECT_EQ(*context_.find("episode_name"), "e9");
}

TEST_F(Plan, AFileThatCannotBeWrittenIsReportedAndTheRestWritten) {
  // A directory where a page should go: the rename onto it fails, the old content stays.
  std::filesystem::create_directories(out("programme.html"));
  std::filesystem::create_directories(out("episode/e1.html"));
  testing::write_file(out("episode/e1.html/keep"), "old");
  SitePlan plan(env_, context_, kData, dir_ / "out", err_);
  ASSERT_TRUE(run_all(plan));
  EXPECT_TRUE(plan.any_file_failed());
  EXPECT_EQ(
      err_.str(),
      "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" } (writing " +
          out("programme.html") +
          ")\n"
          "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" } (writing " +
          out("episode/e1.html") + ")\n");
  EXPECT_EQ(read_file(out("serie/index.html")), "serie_index.html");
  EXPECT_EQ(read_file(out("episode/e2.html")), "episode e2 E2 of s1");
  EXPECT_EQ(read_file(out("episode/e1.html/keep")), "old");
  // No temporary file is left beside the target.
  for (const auto& entry : std::filesystem::directory_iterator(out(""))) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(Plan, ADirectoryThatCannotBeMadeEndsTheGroup) {
  testing::write_file(dir_ / "out", "a file, not a directory");
  SitePlan plan(env_, context_, kData, dir_ / "out", err_);
  auto done = plan.known_pages();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "Error: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" } (creating "
            "directory " +
                out("serie") + ")");
  EXPECT_FALSE(plan.any_file_failed());
}

TEST_F(Plan, ARenderErrorStopsThePlanWithTheEnginesError) {
  const nlohmann::json data = nlohmann::json::parse(
      R"({"pages": {"a": {"Titre": "A"}, "b": {}, "c": {"Titre": "C"}}, "series": {}})");
  tmpl::Context context;
  context.set_ref("data", data);
  SitePlan plan(env_, context, data, dir_ / "out", err_);
  ASSERT_TRUE(plan.known_pages());
  ASSERT_TRUE(plan.images_and_script());
  auto done = plan.custom_pages();
  ASSERT_FALSE(done);
  // The same error the engine gives for that render.
  context.set_ref("page", data["pages"]["b"]);
  EXPECT_EQ(done.error(), env_.render("page.html", context).error().to_string());
  EXPECT_EQ(read_file(out("page/a.html")), "page A");
  EXPECT_FALSE(std::filesystem::exists(out("page/b.html")));
  EXPECT_FALSE(std::filesystem::exists(out("page/c.html")));
}

TEST_F(Plan, NewFilesGetTheUsualModeAndTheOutputPathIsPlainText) {
  const mode_t old_mask = ::umask(027);
  {
    // A trailing slash doubles every separator, which the file system takes as one.
    SitePlan plan(env_, context_, kData, dir_ / "out/", err_);
    ASSERT_TRUE(plan.known_pages());
  }
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(out("index.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(out("serie").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(CompiledTemplates, TheTwentyTemplatesInRegistrationOrderAsStored) {
  const std::vector<std::string> names = {
      "macros.html",        "base.html",           "index.html",        "programme.html",
      "serie_index.html",   "episode_index.html",  "page.html",         "serie.html",
      "episode.html",       "single_episode.html", "single_serie.html", "last_series.html",
      "last_episodes.html", "style.css",           "img/download.svg",  "img/earth.svg",
      "img/play.svg",       "img/plus.svg",        "img/rss.svg",       "img/share.svg",
  };
  const auto& set = compiled_templates();
  ASSERT_EQ(set.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(set[i].first, names[i]);
    EXPECT_EQ(set[i].second, read_file(std::string(DROVIK_SOURCE_DIR "/templates/") + names[i]));
  }
  EXPECT_EQ(main_script(), read_file(DROVIK_SOURCE_DIR "/templates/script/main"));
  tmpl::Environment env;
  EXPECT_TRUE(env.add_templates(set));
}

}  // namespace
}  // namespace site
