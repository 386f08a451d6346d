// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/plan_executor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "output/ordered_slots.h"
#include "site/link_check.h"
#include "site/output_plan.h"
#include "site/templates.h"
#include "support/files.h"
#include "support/process.h"
#include "support/write_log.h"

namespace site {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::WriteLog;

// Stand-ins under the plan's template names that show which variables each render saw.
std::vector<std::pair<std::string, std::string>> probe_templates() {
  std::vector<std::pair<std::string, std::string>> set;
  for (const char* name : {"index.html", "programme.html", "serie_index.html", "episode_index.html",
                           "search.html", "style.css"}) {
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
    options.group_started = [this](Group g) { groups_.push_back(g); };
    detail::Bounds bounds = detail::bounds_for(plan_.entries.size(), jobs_);
    if (bounds_.slots != 0) {
      bounds = bounds_;
    }
    auto dirs = OutputDir::open(output, plan_);
    if (!dirs) {
      PlanOutcome refused;
      refused.stop = OutputRefused{dirs.error()};
      return refused;
    }
    return detail::execute_plan(plan_, env_, data, *dirs, options, bounds);
  }

  TempDir dir_;
  tmpl::Environment env_;
  SitePlan plan_;
  std::vector<Group> groups_;
  unsigned jobs_ = 1;
  detail::Bounds bounds_;  // the executor's own when empty
};

TEST_F(Executor, WritesEveryFileInPlanOrderWithItsVariables) {
  for (const char* d :
       {"out", "out/serie", "out/episode", "out/img", "out/script", "out/page", "out/search"}) {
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

TEST_F(Executor, AGroupWithoutEntriesIsStillAnnouncedInItsPlace) {
  // No series and no feeds: the last group has no entry of its own.
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    jobs_ = jobs;
    groups_.clear();
    ASSERT_TRUE(run(nlohmann::json::object(), dir_ / ("empty-" + std::to_string(jobs))).complete());
    EXPECT_EQ(groups_, (std::vector<Group>{Group::KnownPages, Group::ImagesAndScript,
                                           Group::CustomPages, Group::SeriesAndEpisodes}));
  }
}

TEST_F(Executor, AFileThatCannotBeWrittenIsReportedAndTheRestWritten) {
  // A directory where a page should go: the rename onto it fails, the old content stays.
  std::filesystem::create_directories(out("programme.html"));
  std::filesystem::create_directories(out("episode/e1.html"));
  test_support::write_file(out("episode/e1.html/keep"), "old");
  const PlanOutcome outcome = run(kData, dir_ / "out");
  EXPECT_FALSE(outcome.stop);
  ASSERT_EQ(outcome.skipped.size(), 2u);
  EXPECT_EQ(failure_line(outcome.skipped[0]),
            "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" } (writing " +
                out("programme.html") + ")");
  EXPECT_EQ(outcome.skipped[1].path, out("episode/e1.html"));
  EXPECT_EQ(read_file(out("serie/index.html")), "serie_index.html");
  EXPECT_EQ(read_file(out("episode/e2.html")), "episode e2 E2 of s1");
  EXPECT_EQ(read_file(out("episode/e1.html/keep")), "old");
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
  EXPECT_EQ(groups_, std::vector<Group>{Group::KnownPages});
}

TEST_F(Executor, ARenderErrorStopsThePlanWithTheEnginesError) {
  const nlohmann::json data = nlohmann::json::parse(
      R"({"pages": {"a": {"Titre": "A"}, "b": {}, "c": {"Titre": "C"}}, "series": {"s": {}}})");
  const PlanOutcome outcome = run(data, dir_ / "out");
  ASSERT_TRUE(outcome.stop);
  const auto* failed = std::get_if<RenderFailure>(&*outcome.stop);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->path, out("page/b.html"));
  // The same error the engine gives for that render.
  tmpl::Context context;
  context.set_ref("data", data);
  context.set_ref("page", data["pages"]["b"]);
  EXPECT_EQ(failure_line(*outcome.stop), env_.render("page.html", context).error().to_string());
  EXPECT_EQ(read_file(out("page/a.html")), "page A");
  EXPECT_FALSE(std::filesystem::exists(out("page/b.html")));
  EXPECT_FALSE(std::filesystem::exists(out("page/c.html")));
  EXPECT_FALSE(std::filesystem::exists(out("serie/s.html")));
  EXPECT_EQ(groups_.back(), Group::CustomPages);
}

TEST_F(Executor, KeepingGoingLeavesOutWhatFailsAndADryRunWritesNothing) {
  const nlohmann::json data = nlohmann::json::parse(
      R"({"pages": {"a": {"Titre": "A"}, "b": {}, "c": {"Titre": "C"}, "d": {}},
          "series": {"s": {"fic": {"Titre": "S"}, "episodes": {}}}})");
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    const std::string root = dir_ / ("keep-" + std::to_string(jobs));
    test_support::write_file(root + "/page/b.html", "the previous b");
    plan_ = plan_site(data);
    ExecuteOptions options;
    options.jobs = jobs;
    options.on_render_failure = util::OnFailure::LeaveOut;
    const PlanOutcome kept = execute_plan(plan_, env_, data, root, options);
    EXPECT_FALSE(kept.stop);
    EXPECT_FALSE(kept.complete());
    ASSERT_EQ(kept.left_out.size(), 2u);
    EXPECT_EQ(kept.left_out[0].path, root + "/page/b.html");
    EXPECT_EQ(kept.left_out[1].path, root + "/page/d.html");
    EXPECT_EQ(read_file(root + "/page/b.html"), "the previous b");
    EXPECT_FALSE(std::filesystem::exists(root + "/page/d.html"));
    EXPECT_EQ(read_file(root + "/page/c.html"), "page C");
    EXPECT_EQ(read_file(root + "/serie/s.html"), "serie s S after -");

    // A dry run meets the same failures and leaves the disk as it is.
    const std::string dry = dir_ / ("dry-" + std::to_string(jobs));
    options.dry_run = true;
    const PlanOutcome checked = execute_plan(plan_, env_, data, dry, options);
    ASSERT_EQ(checked.left_out.size(), 2u);
    EXPECT_EQ(checked.left_out[1].error.to_string(), kept.left_out[1].error.to_string());
    EXPECT_EQ(checked.files_written, 0u);
    EXPECT_FALSE(std::filesystem::exists(dry));
    options.on_render_failure = util::OnFailure::Stop;
    const PlanOutcome stopped = execute_plan(plan_, env_, data, dry, options);
    ASSERT_TRUE(stopped.stop);
    EXPECT_EQ(std::get<RenderFailure>(*stopped.stop).path, dry + "/page/b.html");
    EXPECT_FALSE(std::filesystem::exists(dry));
  }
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
  // With few slots, each is used again and again, and with little room for staged files the
  // renderers wait for the writer before they stage.
  const struct {
    unsigned jobs;
    std::size_t slots, staged;
  } cases[] = {{1, 0, 0}, {2, 0, 0}, {8, 0, 0}, {33, 0, 0}, {2, 1, 1},
               {2, 4, 1}, {3, 3, 3}, {8, 3, 1}, {8, 12, 5}, {33, 5, 2}};
  for (const auto [jobs, slots, staged] : cases) {
    const std::string name =
        std::to_string(jobs) + "-" + std::to_string(slots) + "-" + std::to_string(staged);
    SCOPED_TRACE("jobs-slots-staged " + name);
    const std::string root = dir_ / ("out-" + name);
    for (const char* d : {"", "/serie", "/episode", "/img", "/script", "/page"}) {
      std::filesystem::create_directories(root + d);
    }
    std::filesystem::create_directories(root + "/page/b.html");  // a page that cannot be written
    WriteLog log(root, {"serie", "episode", "img", "script", "page"});
    ASSERT_TRUE(log.ok());
    jobs_ = jobs;
    bounds_ = detail::Bounds{slots, staged};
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
  const auto report = [](const LinkCheck& check) {
    std::string text;
    for (const MissingTarget& m : check.missing()) {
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
  // One thread alone; renderers beside the writer, each reading its own pages, with room for
  // every page and for a few.
  const struct {
    unsigned jobs;
    std::size_t slots;
  } cases[] = {{1, 0}, {2, 0}, {8, 0}, {8, 2}};
  std::map<std::string, std::string> first_files;
  for (const auto [jobs, slots] : cases) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs, " + std::to_string(slots) + " slots");
    ExecuteOptions options;
    options.jobs = jobs;
    LinkCheck check(scope, plan);
    options.page_reader = &check;
    detail::Bounds bounds = detail::bounds_for(plan.entries.size(), jobs);
    if (slots != 0) {
      bounds = detail::Bounds{slots, 1};
    }
    const std::string root = dir_ / ("links-" + std::to_string(jobs) + "-" + std::to_string(slots));
    auto dirs = OutputDir::open(root, plan);
    ASSERT_TRUE(dirs);
    const PlanOutcome outcome = detail::execute_plan(plan, env, kData, *dirs, options, bounds);

    ASSERT_FALSE(outcome.stop);
    EXPECT_EQ(report(check), expected);
    const auto files = test_support::read_tree(root);
    if (first_files.empty()) {
      first_files = files;
      EXPECT_EQ(files.at("index.html").size(), 2000u + 50u);  // the page as its template is
    }
    EXPECT_EQ(files, first_files);
  }
}

TEST_F(Executor, NewFilesGetTheUsualModeAndTheOutputPathIsPlainText) {
  const mode_t old_mask = ::umask(027);
  // A trailing slash doubles every separator, which the file system takes as one.
  const PlanOutcome outcome = run(kData, dir_ / "out/");
  ::umask(old_mask);
  EXPECT_TRUE(outcome.complete());
  struct stat st {};
  ASSERT_EQ(::stat(out("index.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(out("serie").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// Past the first failures, one line for each directory, error and note counts the rest, in the
// order each was first met; the first ones keep their lines.
TEST(WriteFailureLinesTest, TheFirstFailuresAreNamedAndTheRestCountedByDirectoryAndError) {
  const util::OsError full = util::OsError::from_errno(ENOSPC);
  const util::OsError large = util::OsError::from_errno(EFBIG);
  const util::OsError denied = util::OsError::from_errno(EACCES);
  const std::string note = " (/out/feed is owned by root; this run is radio)";
  // `count` failures of `error` in `dir`, numbered from `first`.
  const auto in = [](const std::string& dir, std::size_t count, const util::OsError& error,
                     std::size_t first = 0, const std::string& with_note = "") {
    std::vector<WriteFailure> failures;
    for (std::size_t i = first; i < first + count; ++i) {
      failures.push_back(WriteFailure{dir + "/" + std::to_string(i) + ".html", error, with_note});
    }
    return failures;
  };
  const auto joined = [](std::vector<std::vector<WriteFailure>> parts) {
    std::vector<WriteFailure> all;
    for (auto& part : parts) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  const struct {
    const char* name;
    std::vector<WriteFailure> failures;
    std::vector<std::string> counted;
  } cases[] = {
      {"as many as are named", in("/out/episode", 20, full), {}},
      {"one more",
       in("/out/episode", 21, full),
       {"Error: … and 1 more file in /out/episode/ not written: No space left on device"}},
      {"a full disk",
       in("/out/episode", 1254, full),
       {"Error: … and 1,234 more files in /out/episode/ not written: No space left on device"}},
      {"directories and errors, each first met in turn",
       joined({in("/out/episode", 20, full), in("/out/serie", 3, full),
               in("/out/episode", 2, full, 20), in("/out/episode", 1, large, 22),
               in("/out", 2, full), in("/out/serie", 1, full, 3),
               in("/out/feed", 2, denied, 0, note)}),
       {"Error: … and 4 more files in /out/serie/ not written: No space left on device",
        "Error: … and 2 more files in /out/episode/ not written: No space left on device",
        "Error: … and 1 more file in /out/episode/ not written: File too large",
        "Error: … and 2 more files in /out/ not written: No space left on device",
        "Error: … and 2 more files in /out/feed/ not written: Permission denied" + note}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFailureLines lines;
    std::vector<std::string> named;
    for (const WriteFailure& failure : c.failures) {
      if (auto line = lines.add(failure)) {
        named.push_back(*line);
      }
    }
    ASSERT_EQ(named.size(), std::min(c.failures.size(), kWriteFailuresShown));
    for (std::size_t i = 0; i < named.size(); ++i) {
      EXPECT_EQ(named[i], failure_line(c.failures[i]));
    }
    EXPECT_EQ(lines.counted(), c.counted);
    EXPECT_EQ(lines.counted(), std::vector<std::string>{}) << "counted twice";
  }
}

TEST(OutputListingTest, AFileIsKnownMissingOnlyWhereItsDirectoryWasListedWithoutIt) {
  OutputListing listing;
  listing.add("", {"index.html", "episode"});
  listing.add("episode", {"a.html"});
  listing.add("serie", {});  // not there yet
  const struct {
    const char* path;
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

struct Inode {
  ino_t ino = 0;
  struct timespec mtime {};
};
Inode inode_of(const std::string& path) {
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
    listing.add("episode", {"index.html", "e0.html", "e1.html", "e9.html"});
    const PlanOutcome outcome = run(kData, output, &listing);
    EXPECT_TRUE(outcome.complete());
    const Inode e1 = inode_of(output + "/episode/e1.html");
    EXPECT_EQ(e1.ino, kept.ino);
    EXPECT_EQ(e1.mtime.tv_nsec, kept.mtime.tv_nsec);
    EXPECT_NE(inode_of(output + "/episode/e2.html").ino, foreign.ino);
    EXPECT_EQ(read_file(output + "/episode/e2.html"), "episode e2 E2 of s1");
    EXPECT_EQ(outcome.files_written, 1u);
    for (const auto& entry : std::filesystem::directory_iterator(output + "/episode")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
}

// What an entry's slot holds after the render, by the slot's alternatives in their order.
enum class StepKind {
  Empty,
  Directory,
  Rendered,
  RenderFailed,
  Unchanged,
  Staged,
  StageFailed,
  WrittenBefore
};
// What the writer records of an entry.
enum class StepResult { None, Written, Unchanged, Skipped, Stopped };

struct StepCase {
  const char* name;
  const char* before;  // what page/a.html is before: "-" nothing, "/" a directory, else bytes
  const char* page;    // the entry's page key
  bool directory;      // whether page/ is there
  bool may_stage;
  StepKind kind;
  StepResult result;
  const char* after;  // page/a.html after the commit ("-": nothing)
};

constexpr StepCase kStepCases[] = {
    {"nothing there", "-", "a", true, true, StepKind::Staged, StepResult::Written, "page A"},
    {"the same bytes", "page A", "a", true, true, StepKind::Unchanged, StepResult::Unchanged,
     "page A"},
    {"other bytes", "page B", "a", true, true, StepKind::Staged, StepResult::Written, "page A"},
    {"other bytes of the same length", "page Z", "a", true, true, StepKind::Staged,
     StepResult::Written, "page A"},
    {"a directory in its place", "/", "a", true, true, StepKind::Staged, StepResult::Skipped, "/"},
    {"no directory to stage in", "-", "a", false, true, StepKind::StageFailed, StepResult::Skipped,
     "-"},
    {"the plan stopped before staging", "page B", "a", true, false, StepKind::Empty,
     StepResult::None, "page B"},
    {"unchanged, whatever the plan", "page A", "a", true, false, StepKind::Unchanged,
     StepResult::Unchanged, "page A"},
    {"a failed render", "page B", "b", true, true, StepKind::RenderFailed, StepResult::Stopped,
     "page B"},
};

// Makes `root` as the case has it before the render; returns the path of its page/a.html.
std::string lay_out_step(const std::string& root, const StepCase& c) {
  std::filesystem::create_directories(root);
  if (c.directory) {
    std::filesystem::create_directories(root + "/page");
  }
  const std::string target = root + "/page/a.html";
  if (std::string_view(c.before) == "/") {
    std::filesystem::create_directories(target + "/inside");
  } else if (std::string_view(c.before) != "-") {
    test_support::write_file(target, c.before);
  }
  return target;
}

StepResult step_result(bool going, const PlanOutcome& outcome) {
  return !going                         ? StepResult::Stopped
         : !outcome.skipped.empty()     ? StepResult::Skipped
         : outcome.files_written == 1   ? StepResult::Written
         : outcome.files_unchanged == 1 ? StepResult::Unchanged
                                        : StepResult::None;
}

void expect_step_after(const std::string& target, std::string_view after) {
  if (after == "-") {
    EXPECT_FALSE(std::filesystem::exists(target));
  } else if (after == "/") {
    EXPECT_TRUE(std::filesystem::is_directory(target));
  } else {
    EXPECT_EQ(read_file(target), after);
  }
}

// The renderer's and the writer's steps, one entry at a time without threads: what is on disk,
// the slot the renderer makes of it, and what the writer records.
TEST_F(Executor, EachEntryGoesFromTheDiskStateThroughItsSlotToItsOutcome) {
  ASSERT_TRUE(env_.add_templates({{"page.html", "page {{ page.Titre }}"}}));
  const nlohmann::json data = nlohmann::json::parse(R"({"pages": {"a": {"Titre": "A"}, "b": {}}})");
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir_ / ("steps/" + std::string(c.name));
    const std::string target = lay_out_step(root, c);
    OutputEntry entry;
    entry.kind = OutputEntry::Kind::Render;
    entry.template_name = "page.html";
    entry.path = "page/a.html";  // the render reads the page `c.page`
    const PageVariable page{"page", &data["pages"][c.page]};
    entry.variables = {page};
    auto dirs = OutputDir::open(root, std::vector<std::string>{"page"});
    ASSERT_TRUE(dirs);
    const RenderInputs inputs{env_, data, *dirs};
    util::FileReplacer replacer;
    std::string buffer;
    Slot slot = render_entry(entry, inputs, replacer, buffer, [&] { return c.may_stage; });
    EXPECT_EQ(static_cast<StepKind>(slot.index()), c.kind);

    PlanOutcome outcome;
    const bool going = commit_entry(entry, std::move(slot), inputs, outcome);
    EXPECT_EQ(step_result(going, outcome), c.result);
    expect_step_after(target, c.after);
    EXPECT_TRUE(test_support::hidden_entries(root).empty());
  }
}

// A file the run made before the plan is counted as it was made, and a check counts nothing.
TEST_F(Executor, AKeptFileIsCountedAsTheRunMadeIt) {
  struct Case {
    const char* name;
    bool written_before, dry_run;
    StepKind kind;
    StepResult result;
  };
  const Case cases[] = {
      {"written by this run", true, false, StepKind::WrittenBefore, StepResult::Written},
      {"found as it should be", false, false, StepKind::Unchanged, StepResult::Unchanged},
      {"a check", true, true, StepKind::Rendered, StepResult::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputEntry entry;
    entry.kind = OutputEntry::Kind::Kept;
    entry.path = "img/a.jpg";
    entry.written_before = c.written_before;
    auto dirs = OutputDir::open(dir_.path(), std::vector<std::string>{"img"});
    ASSERT_TRUE(dirs);
    RenderInputs inputs{env_, kData, *dirs};
    inputs.dry_run = c.dry_run;
    util::FileReplacer replacer;
    std::string buffer;
    Slot slot = render_entry(entry, inputs, replacer, buffer, [] { return true; });
    EXPECT_EQ(static_cast<StepKind>(slot.index()), c.kind);
    PlanOutcome outcome;
    EXPECT_TRUE(commit_entry(entry, std::move(slot), inputs, outcome));
    EXPECT_EQ(step_result(true, outcome), c.result);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "img/a.jpg"));
  }
}

TEST_F(Executor, ADirectorysEntryMakesItOrStopsThePlan) {
  OutputEntry entry;
  entry.kind = OutputEntry::Kind::MakeDirectory;
  entry.path = "serie/deep";
  auto dirs = OutputDir::open(dir_.path(), std::vector<std::string>{"serie/deep", "file/sub"});
  ASSERT_TRUE(dirs);
  const RenderInputs inputs{env_, kData, *dirs};
  util::FileReplacer replacer;
  std::string buffer;
  Slot slot = render_entry(entry, inputs, replacer, buffer, [] { return true; });
  EXPECT_TRUE(std::holds_alternative<slot::Directory>(slot));
  PlanOutcome outcome;
  EXPECT_TRUE(commit_entry(entry, std::move(slot), inputs, outcome));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "serie/deep"));

  test_support::write_file(dir_ / "file", "x");
  entry.path = "file/sub";
  EXPECT_FALSE(commit_entry(entry, slot::Directory{}, inputs, outcome));
  ASSERT_TRUE(outcome.stop);
  EXPECT_EQ(std::get<DirectoryFailure>(*outcome.stop).path, dir_ / "file/sub");
}

TEST(OrderedSlotsTest, EntriesShareASlotOnlyOnceTheEarlierOneIsReleased) {
  OrderedSlots slots(10, 3);
  EXPECT_EQ(slots.size(), 3u);
  EXPECT_EQ(OrderedSlots(2, 3).size(), 2u);
  EXPECT_EQ(OrderedSlots(0).size(), 1u);
  // Entries 0 to 2 take their slots at once; entry 3 shares entry 0's and waits for its release.
  for (std::size_t i = 0; i < 3; ++i) {
    slots.claim(i) = slot::Unchanged{};
    slots.finish(i);
  }
  std::atomic<bool> claimed = false;
  std::thread fourth([&] {
    slots.claim(3) = slot::Empty{};
    claimed = true;
    slots.finish(3);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(claimed);
  EXPECT_TRUE(std::holds_alternative<slot::Unchanged>(slots.take(0)));
  slots.release(0);
  fourth.join();
  EXPECT_TRUE(claimed);
  slots.wait_released(0);  // released already: returns at once
  for (std::size_t i = 1; i < 4; ++i) {
    const Slot& taken = slots.take(i);
    EXPECT_TRUE(i < 3 ? std::holds_alternative<slot::Unchanged>(taken)
                      : std::holds_alternative<slot::Empty>(taken))
        << i;
    slots.release(i);
  }
}

// The bound on staged files stands whatever the descriptor limit: with room for a few, every
// file of a plan far larger is still written, in order.
TEST_F(Executor, APlanLargerThanTheDescriptorLimitStillWritesEveryFile) {
  nlohmann::json data = kData;
  for (int i = 0; i < 2000; ++i) {
    data["series"]["s1"]["episodes"]["n" + std::to_string(10000 + i)] = {{"TextePod", "N"}};
  }
  const struct {
    const char* name;
    rlim_t soft, hard;
    std::size_t staged;  // what the executor takes for 8 jobs
  } cases[] = {
      // Raised toward the hard limit, as far as the bound needs.
      {"a low soft limit under a high hard one", 300, 4096, 1024},
      // Nothing to raise: what is left beside the spare descriptors and the renderers.
      {"a low hard limit", 300, 300, 300 - 256 - 8},
      {"barely anything left", 266, 266, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir_ / ("limit-" + std::to_string(c.hard));
    const int status = test_support::in_child([&] {
      const rlimit limit{c.soft, c.hard};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 10;
      }
      const SitePlan plan = plan_site(data);
      const detail::Bounds bounds = detail::bounds_for(plan.entries.size(), 8);
      if (bounds.staged != c.staged) {
        return 11;
      }
      rlimit now{};
      ::getrlimit(RLIMIT_NOFILE, &now);
      if (now.rlim_cur < std::min<rlim_t>(c.hard, 1024 + 256 + 8)) {
        return 12;
      }
      ExecuteOptions options;
      options.jobs = 8;
      const PlanOutcome outcome = execute_plan(plan, env_, data, root, options);
      return outcome.complete() && outcome.files_written > 2000 ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(root + "/episode/n11999.html"), "episode n11999 N of s1");
  }
}

}  // namespace
}  // namespace site
