#include "main/plan_executor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "main/link_check.h"
#include "main/templates.h"
#include "support/files.h"
#include "support/write_log.h"

namespace site {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::WriteLog;

// Stand-ins under the plan's template names that show which variables each render saw.
std::vector<std::pair<std::string, std::string>> probe_templates() {
  std::vector<std::pair<std::string, std::string>> set;
  for (const char* name :
       {"index.html", "programme.html", "serie_index.html", "episode_index.html", "style.css"}) {
    set.emplace_back(name, name);
  }
  for (const std::string_view icon : icon_templates()) {
    set.emplace_back(icon, icon);
  }
  set.emplace_back("page.html", "page {{ page.Titre }}");
  set.emplace_back("serie.html",
                   "serie {{ serie_name }} {{ serie.fic.Titre }} after "
                   "{{ episode_name | default(value=\"-\") }}");
  set.emplace_back("episode.html",
                   "episode {{ episode_name }} {{ episode.TextePod }} of {{ serie_name }}");
  return set;
}

// The parser keeps object keys sorted, so the plan meets a before b, e1 before e2, and the series
// as s/0, s1, s2, since '/' sorts before '1'. The expected orders and the "after" values below
// follow from that, not from the order of this text.
const nlohmann::json kData = nlohmann::json::parse(R"({
  "pages": {"b": {"Titre": "B"}, "a": {"Titre": "A"}},
  "series": {
    "s2": {"fic": {"Titre": "S2"}, "episodes": {"e9": {"TextePod": "E9"}}},
    "s1": {"fic": {"Titre": "S1"}, "episodes": {"e2": {"TextePod": "E2"}, "e1": {"TextePod": "E1"}}},
    "s/0": {"fic": {"Titre": "S0"}, "episodes": {"e0": {"TextePod": "E0"}}}
  }
})");

class Executor : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_.add_templates(probe_templates())); }
  std::string out(std::string_view relative) const {
    return dir_ / ("out/" + std::string(relative));
  }
  PlanOutcome run(const nlohmann::json& data, const std::string& output,
                  const OutputListing* listing = nullptr) {
    plan_ = plan_site(data);
    ExecuteOptions options;
    options.jobs = jobs_;
    options.listing = listing;
    options.in_flight = in_flight_;
    options.window = window_;
    options.group_started = [this](Group g) { groups_.push_back(g); };
    return execute_plan(plan_, env_, data, output, options);
  }

  TempDir dir_;
  tmpl::Environment env_;
  SitePlan plan_;
  std::vector<Group> groups_;
  unsigned jobs_ = 1;
  unsigned in_flight_ = 0;
  std::size_t window_ = 0;
};

TEST_F(Executor, WritesEveryFileInPlanOrderWithItsVariables) {
  for (const char* d : {"out", "out/serie", "out/episode", "out/img", "out/script", "out/page"}) {
    std::filesystem::create_directories(dir_ / d);
  }
  WriteLog log(dir_ / "out", {"serie", "episode", "img", "script", "page"});
  ASSERT_TRUE(log.ok());
  const PlanOutcome outcome = run(kData, dir_ / "out");
  EXPECT_TRUE(outcome.complete());

  std::vector<std::string> planned;
  for (const OutputEntry& e : plan_.entries) {
    if (e.kind != OutputEntry::Kind::MakeDirectory) {
      planned.push_back(e.path);
    }
  }
  EXPECT_EQ(log.take(), planned);
  EXPECT_EQ(outcome.files_written, planned.size());
  EXPECT_EQ(groups_, (std::vector<Group>{Group::KnownPages, Group::ImagesAndScript,
                                         Group::CustomPages, Group::SeriesAndEpisodes}));

  EXPECT_EQ(read_file(out("index.html")), "index.html");
  EXPECT_EQ(read_file(out("img/share.svg")), "img/share.svg");
  EXPECT_EQ(read_file(out("script/main.js")), std::string(main_script()));
  EXPECT_EQ(read_file(out("page/a.html")), "page A");
  // Names are escaped like any value of an .html page.
  EXPECT_EQ(read_file(out("episode/e0.html")), "episode e0 E0 of s&#x2F;0");
  EXPECT_EQ(read_file(out("serie/s1.html")), "serie s1 S1 after e0");
  EXPECT_EQ(read_file(out("episode/e2.html")), "episode e2 E2 of s1");
  EXPECT_EQ(read_file(out("serie/s2.html")), "serie s2 S2 after e2");
  EXPECT_FALSE(std::filesystem::exists(out("serie/s")));
}

TEST_F(Executor, AFileThatCannotBeWrittenIsReportedAndTheRestWritten) {
  // A directory where a page should go: the rename onto it fails, the old content stays.
  std::filesystem::create_directories(out("programme.html"));
  // This directory holds a file and programme.html is an empty one. A rename of a file onto a
  // directory fails in both cases, so neither may be replaced.
  std::filesystem::create_directories(out("episode/e1.html"));
  test_support::write_file(out("episode/e1.html/keep"), "old");
  const PlanOutcome outcome = run(kData, dir_ / "out");
  // A failed write is recorded and the writer goes on. Only a directory that cannot be made, a
  // refused output or a failed render sets `stop`.
  EXPECT_FALSE(outcome.stop);
  ASSERT_EQ(outcome.skipped.size(), 2u);
  EXPECT_EQ(failure_line(outcome.skipped[0]),
            "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" } (writing " +
                out("programme.html") + ")");
  EXPECT_EQ(outcome.skipped[1].path, out("episode/e1.html"));
  EXPECT_EQ(read_file(out("serie/index.html")), "serie_index.html");
  EXPECT_EQ(read_file(out("episode/e2.html")), "episode e2 E2 of s1");
  EXPECT_EQ(read_file(out("episode/e1.html/keep")), "old");
  // Each of the two failed pages had been staged before its rename failed, so this looks through
  // the whole tree for a temporary file left behind.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out(""))) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(Executor, ADirectoryThatCannotBeMadeStopsThePlan) {
  test_support::write_file(dir_ / "out", "a file, not a directory");
  const PlanOutcome outcome = run(kData, dir_ / "out");
  ASSERT_TRUE(outcome.stop);
  EXPECT_EQ(failure_line(*outcome.stop),
            "Error: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" } (creating "
            "directory " +
                out("serie") + ")");
  EXPECT_EQ(outcome.files_written, 0u);
  // commit() announces an entry's group before it tries the entry, so the group of the failed
  // directory is in the list. It also shows that the output was opened and that the stop came from
  // the writer: a refusal in run() would have left the list empty.
  EXPECT_EQ(groups_, std::vector<Group>{Group::KnownPages});
}

TEST_F(Executor, ARenderErrorStopsThePlanWithTheEnginesError) {
  // Page b lacks its Titre and is the one that stops the plan. The series lacks its fic too, but
  // comes later, so its error must not be the one reported.
  const nlohmann::json data = nlohmann::json::parse(
      R"({"pages": {"a": {"Titre": "A"}, "b": {}, "c": {"Titre": "C"}}, "series": {"s": {}}})");
  const PlanOutcome outcome = run(data, dir_ / "out");
  ASSERT_TRUE(outcome.stop);
  const auto* failed = std::get_if<RenderFailure>(&*outcome.stop);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->path, out("page/b.html"));
  // The same error the engine gives for that render.
  tmpl::Context context;
  // The context holds references to `data`, which has to live until the render below is done.
  context.set_ref("data", data);
  context.set_ref("page", data["pages"]["b"]);
  EXPECT_EQ(failure_line(*outcome.stop), env_.render("page.html", context).error().to_string());
  EXPECT_EQ(read_file(out("page/a.html")), "page A");
  EXPECT_FALSE(std::filesystem::exists(out("page/b.html")));
  // Page c may well be rendered, since renderers run ahead of the writer, but only the writer
  // names files and it stops at b. The same holds for the series page.
  EXPECT_FALSE(std::filesystem::exists(out("page/c.html")));
  EXPECT_FALSE(std::filesystem::exists(out("serie/s.html")));
  EXPECT_EQ(groups_.back(), Group::CustomPages);
}

TEST_F(Executor, AnyNumberOfJobsWritesTheSameFilesInTheSameOrderAndMeetsTheSameFailures) {
  // Enough pages that many are in flight at once, with a failed write and a failed render late
  // in the plan.
  nlohmann::json data = kData;
  for (int i = 0; i < 300; ++i) {
    data["series"]["s1"]["episodes"]["n" + std::to_string(1000 + i)] = {
        {"TextePod", "N" + std::to_string(i)}};
  }
  data["pages"]["z"] = nlohmann::json::object();  // no Titre: that render fails
  std::vector<std::string> first_order;
  std::map<std::string, std::string> first_files;
  std::string first_stop;
  // With few slots, each is used again and again: the renderers wait for the writing, and the
  // writer, which lets a few entries finish before it wakes, never waits for more than fit.
  const struct {
    unsigned jobs, in_flight;
    std::size_t window;
  } cases[] = {{1, 0, 0}, {2, 0, 0}, {8, 0, 0}, {33, 0, 0}, {1, 1, 1},
               {1, 3, 0}, {2, 1, 4}, {8, 3, 3}, {33, 5, 12}};
  for (const auto [jobs, in_flight, window] : cases) {
    const std::string name =
        std::to_string(jobs) + "-" + std::to_string(in_flight) + "-" + std::to_string(window);
    SCOPED_TRACE("jobs-staged-window " + name);
    const std::string root = dir_ / ("out-" + name);
    for (const char* d : {"", "/serie", "/episode", "/img", "/script", "/page"}) {
      std::filesystem::create_directories(root + d);
    }
    std::filesystem::create_directories(root + "/page/b.html");  // a page that cannot be written
    WriteLog log(root, {"serie", "episode", "img", "script", "page"});
    ASSERT_TRUE(log.ok());
    jobs_ = jobs;
    in_flight_ = in_flight;
    window_ = window;
    // Without the failing page the whole plan runs; with it, the plan stops there.
    for (const bool failing : {false, true}) {
      nlohmann::json run_data = data;
      if (!failing) {
        run_data["pages"].erase("z");
      }
      groups_.clear();
      const PlanOutcome outcome = run(run_data, root);
      ASSERT_EQ(outcome.skipped.size(), 1u);
      EXPECT_EQ(outcome.skipped[0].path, root + "/page/b.html");
      const std::string stop = outcome.stop ? failure_line(*outcome.stop) : "";
      EXPECT_EQ(!stop.empty(), failing);
      if (failing) {
        if (first_stop.empty()) {
          first_stop = stop;
        }
        EXPECT_EQ(stop, first_stop);
      }
    }
    const auto order = log.take();
    const auto files = test_support::read_tree(root);
    if (first_order.empty()) {
      first_order = order;
      first_files = files;
      EXPECT_GT(order.size(), 300u);
    }
    EXPECT_EQ(order, first_order);
    EXPECT_EQ(files, first_files);
  }
}

TEST_F(Executor, FilesAndLinksAreAlikeWhicheverThreadWritesAndReadsThePages) {
  // Each episode's page links to itself and to a file of its own that no entry writes;
  // the index links to one of those and to a missing image, and is the largest page.
  auto set = probe_templates();
  for (auto& [name, text] : set) {
    if (name == "episode.html") {
      text =
          "<a href=\"/episode/{{ episode_name }}.html\"></a><a href=\"/x/{{ episode_name "
          "}}.html\">";
    } else if (name == "index.html") {
      text = std::string(2000, ' ') + "<img src=\"/img/none.png\"><a href=\"/x/e1.html\"></a>";
    }
  }
  tmpl::Environment env;
  ASSERT_TRUE(env.add_templates(set));
  const SitePlan plan = plan_site(kData);
  const LinkScope scope(tavu::Args(), plan);
  const auto report = [](const PlanOutcome& outcome) {
    std::string text;
    for (const MissingTarget& m : outcome.missing_links) {
      text += m.target + " " + std::to_string(m.links) + " " + m.first_page + "\n";
    }
    return text;
  };
  const std::string expected =
      "img/none.png 1 index.html\n"
      "x/e0.html 1 episode/e0.html\n"
      "x/e1.html 2 index.html\n"
      "x/e2.html 1 episode/e2.html\n"
      "x/e9.html 1 episode/e9.html\n";
  // One job with room for every page, for the small ones only, and for none: the writer writes
  // and reads what it is handed and the renderer the rest. Eight jobs: each renderer its own.
  const struct {
    unsigned jobs;
    std::size_t handed;
  } cases[] = {{1, std::size_t{8} << 20}, {1, 1000}, {1, 0}, {8, std::size_t{8} << 20}};
  std::map<std::string, std::string> first_files;
  for (const auto [jobs, handed] : cases) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs, " + std::to_string(handed) + " bytes handed");
    ExecuteOptions options;
    options.jobs = jobs;
    options.link_scope = &scope;
    options.handed_in_flight = handed;
    const std::string root =
        dir_ / ("links-" + std::to_string(jobs) + "-" + std::to_string(handed));
    const PlanOutcome outcome = execute_plan(plan, env, kData, root, options);
    ASSERT_FALSE(outcome.stop);
    EXPECT_EQ(report(outcome), expected);
    const auto files = test_support::read_tree(root);
    if (first_files.empty()) {
      first_files = files;
      EXPECT_EQ(files.at("index.html").size(), 2000u + 50u);  // the page as its template is
    }
    EXPECT_EQ(files, first_files);
  }
}

TEST_F(Executor, NewFilesGetTheUsualModeAndTheOutputPathIsPlainText) {
  // The mask belongs to the whole process, so it also holds for the renderer threads. It is put
  // back right after the run, before an assertion can leave the test early.
  const mode_t old_mask = ::umask(027);
  // A trailing slash doubles every separator, which the file system takes as one.
  const PlanOutcome outcome = run(kData, dir_ / "out/");
  ::umask(old_mask);
  EXPECT_TRUE(outcome.complete());
  struct stat st {};
  ASSERT_EQ(::stat(out("index.html").c_str(), &st), 0);
  // A new file asks for 0666, and 0666 without the bits of 027 is 0640. The 07777 drops the file
  // type from st_mode. A temporary file created as 0600 and renamed as it is would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(out("serie").c_str(), &st), 0);
  // A directory asks for 0777, which the same mask turns into 0750.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(OutputListingTest, AFileIsKnownMissingOnlyWhereItsDirectoryWasListedWithoutIt) {
  OutputListing listing;
  listing.add("", {"index.html", "episode"});
  listing.add("episode", {"a.html"});
  // A directory listed with no names still counts as listed, so every file in it is known to be
  // missing.
  listing.add("serie", {});  // not there yet
  const struct {
    const char* path;
    // False does not mean that the file exists, only that the listing cannot rule it out.
    bool missing;
  } cases[] = {
      {"index.html", false},       {"programme.html", true}, {"episode", false},
      {"episode/a.html", false},   {"episode/b.html", true}, {"serie/s.html", true},
      {"page/p.html", false},  // its directory was not listed: it has to be looked up
      {"episode/a.html/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing.known_missing(c.path), c.missing) << c.path;
  }
}

// Tells a file that was left alone from one that was replaced by the same bytes: replacing by
// rename brings a new inode, which reading the content would not show.
struct Inode {
  ino_t ino = 0;
  struct timespec mtime {};
};
Inode inode_of(const std::string& path) {
  // A failed stat is reported without ending the test, since a function that returns a value
  // cannot use ASSERT; the caller then gets zeros.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

TEST_F(Executor, AListingSparesTheLookUpOfNewFilesAndIsNeverTrustedOverTheDisk) {
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    jobs_ = jobs;
    const std::string output = dir_ / ("out-" + std::to_string(jobs));
    ASSERT_TRUE(run(kData, output).complete());
    const Inode kept = inode_of(output + "/episode/e1.html");
    const Inode foreign = inode_of(output + "/episode/e2.html");

    // A listing that names e1 but, wrongly, not e2 (as if another process had made it since):
    // e1 is compared and left as it is, e2 is written over atomically with the right bytes.
    OutputListing listing;
    // Only this directory is listed, so files elsewhere are still looked up on disk and compared.
    listing.add("episode", {"index.html", "e0.html", "e1.html", "e9.html"});
    const PlanOutcome outcome = run(kData, output, &listing);
    EXPECT_TRUE(outcome.complete());
    const Inode e1 = inode_of(output + "/episode/e1.html");
    EXPECT_EQ(e1.ino, kept.ino);
    EXPECT_EQ(e1.mtime.tv_nsec, kept.mtime.tv_nsec);
    // The old e2 still exists while its replacement is staged, so the two cannot share an inode
    // number.
    EXPECT_NE(inode_of(output + "/episode/e2.html").ino, foreign.ino);
    EXPECT_EQ(read_file(output + "/episode/e2.html"), "episode e2 E2 of s1");
    // The one file is e2: its bytes were right already, but the listing said it was missing, so it
    // was not compared. All other files were found unchanged.
    EXPECT_EQ(outcome.files_written, 1u);
    for (const auto& entry : std::filesystem::directory_iterator(output + "/episode")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
}

}  // namespace
}  // namespace site
