// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/phases.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace site {
namespace {

TEST(RunPolicy, CheckLeavesOutAsKeepGoingDoesAndWritesNothing) {
  const struct {
    std::vector<std::string> flags;
    util::OnFailure on_failure;
    bool write, prunes;
  } cases[] = {
      {{}, util::OnFailure::Stop, true, false},
      {{"--keep-going"}, util::OnFailure::LeaveOut, true, false},
      {{"--check"}, util::OnFailure::LeaveOut, false, false},
      {{"--prune"}, util::OnFailure::Stop, true, true},
      {{"--keep-going", "--prune"}, util::OnFailure::LeaveOut, true, true},
      // --check writes nothing, so it removes nothing either.
      {{"--check", "--prune"}, util::OnFailure::LeaveOut, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"drovik2", "--soundbase-path", "sb", "--output", "out"};
    std::string trace;
    for (const std::string& flag : c.flags) {
      argv.push_back(flag);
      trace += flag + " ";
    }
    SCOPED_TRACE(trace);
    std::ostringstream out;
    std::ostringstream err;
    const auto options = parse_args(argv, out, err);
    ASSERT_TRUE(options) << err.str();
    const RunPolicy policy = run_policy(*options);
    EXPECT_EQ(policy.on_failure, c.on_failure);
    EXPECT_EQ(policy.write, c.write);
    EXPECT_EQ(policy.prune, c.prunes);
  }
}

// What report() makes of a run that met `site` and `search`, as "E text", "W text" (a warning)
// and "L text" (what was left out) lines
// followed by "status N" and "stopped" when it stops.
std::vector<std::string> reported(const PlanOutcome& site, const std::optional<PlanOutcome>& search,
                                  std::optional<std::string> refused = std::nullopt,
                                  std::vector<MissingTarget> missing = {},
                                  std::vector<tavu::LeftOut> left_out = {}) {
  RunOptions options;
  options.args.output = "/out";
  Prepared prepared;
  prepared.report.left_out = std::move(left_out);
  Executed executed;
  executed.site = site;
  executed.search = search;
  executed.search_refused = std::move(refused);
  executed.missing_links = std::move(missing);
  const Report r = report(options, prepared, executed);
  std::vector<std::string> lines;
  for (const ReportLine& line : r.lines) {
    const char* kind = line.kind == ReportLine::Kind::Warning   ? "W "
                       : line.kind == ReportLine::Kind::LeftOut ? "L "
                                                                : "E ";
    lines.push_back(kind + line.text);
  }
  lines.push_back("status " + std::to_string(r.status));
  if (r.stopped) {
    lines.push_back("stopped");
  }
  return lines;
}

util::OsError no_space() {
  return util::OsError::from_errno(ENOSPC);
}

TEST(Report, TheStatusFollowsWhatThePlansMet) {
  const PlanOutcome complete;
  EXPECT_EQ(reported(complete, complete), (std::vector<std::string>{"status 0"}));

  // A file not written fails the run, whichever plan it was in, and the run goes on to finish.
  PlanOutcome skipped;
  skipped.skipped.push_back(WriteFailure{"/out/serie/a.html", no_space()});
  const std::vector<std::string> site_skipped = reported(skipped, complete);
  ASSERT_EQ(site_skipped.size(), 2u);
  EXPECT_TRUE(site_skipped[0].starts_with("E Error: ")) << site_skipped[0];
  EXPECT_TRUE(site_skipped[0].ends_with(" (writing /out/serie/a.html)")) << site_skipped[0];
  EXPECT_EQ(site_skipped[1], "status 1");
  EXPECT_EQ(reported(complete, skipped).back(), "status 1");

  // Something left out, by the load or by a render, is an incomplete site.
  tavu::LeftOut item;
  item.place.role = tavu::FicRole::Episode;
  item.place.name = "e1";
  EXPECT_EQ(reported(complete, complete, std::nullopt, {}, {item}),
            (std::vector<std::string>{"status 3"}));

  // A page whose render failed is named on a line of its own kind, which --quiet keeps.
  PlanOutcome rendered_left_out;
  tmpl::Error error;
  error.template_name = "page.html";
  error.message = "bad";
  rendered_left_out.left_out.push_back(RenderFailure{"/out/page/p.html", error});
  EXPECT_EQ(reported(rendered_left_out, complete),
            (std::vector<std::string>{
                "L Warning: left out /out/page/p.html, which keeps its previous version (bad)",
                "status 3"}));

  // Dead links are warnings: the station's to mend, not a failed build.
  EXPECT_EQ(
      reported(complete, complete, std::nullopt, {MissingTarget{"x/y.html", 2, "index.html"}}),
      (std::vector<std::string>{"W Warning: 2 links to /out/x/y.html, which this build does "
                                "not write (first in /out/index.html)",
                                "status 0"}));
}

// Past the first twenty files not written, of both plans together, the rest are counted by
// directory before whatever the report tells next; the status is the same.
TEST(Report, FilesNotWrittenPastTheFirstOnesAreCounted) {
  PlanOutcome site_full;
  for (int i = 0; i < 30; ++i) {
    site_full.skipped.push_back(
        WriteFailure{"/out/episode/e" + std::to_string(i) + ".html", no_space()});
  }
  PlanOutcome search_full;
  search_full.skipped.push_back(WriteFailure{"/out/search/e0.json", no_space()});
  const std::string episode =
      "E Error: … and 10 more files in /out/episode/ not written: No space left on device";
  const std::string search =
      "E Error: … and 1 more file in /out/search/ not written: No space left on device";
  PlanOutcome site_stopped = site_full;
  site_stopped.stop = DirectoryFailure{"/out/serie", no_space()};
  PlanOutcome search_stopped = search_full;
  search_stopped.stop = OutputRefused{"Error: refused"};
  const struct {
    const char* name;
    PlanOutcome site;
    std::optional<PlanOutcome> search;
    std::optional<std::string> refused;
    std::vector<std::string> after;  // the lines after the twenty named
  } cases[] = {
      {"both plans written", site_full, search_full, std::nullopt, {episode, search, "status 1"}},
      {"the site's plan stopped",
       site_stopped,
       std::nullopt,
       std::nullopt,
       {episode, "E " + failure_line(PlanStop(DirectoryFailure{"/out/serie", no_space()})),
        "status 1", "stopped"}},
      {"the search refused",
       site_full,
       std::nullopt,
       "Error: search is a symbolic link",
       {episode, "E Error: search is a symbolic link", "status 1", "stopped"}},
      {"the search plan stopped",
       site_full,
       search_stopped,
       std::nullopt,
       {episode, search, "E Error: refused", "status 1", "stopped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = reported(c.site, c.search, c.refused);
    ASSERT_EQ(lines.size(), 20 + c.after.size());
    for (std::size_t i = 0; i < 20; ++i) {
      EXPECT_EQ(lines[i], "E " + failure_line(c.site.skipped[i]));
    }
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 20, lines.end()), c.after);
  }
}

TEST(Report, AStoppedPlanEndsTheReportThere) {
  PlanOutcome stopped;
  stopped.skipped.push_back(WriteFailure{"/out/a.html", no_space()});
  stopped.stop = DirectoryFailure{"/out/serie", no_space()};
  PlanOutcome search_skipped;
  search_skipped.skipped.push_back(WriteFailure{"/out/search/e0.json", no_space()});
  // The site's stop is told after its skipped files; nothing of the search index after it.
  const std::vector<std::string> site = reported(stopped, search_skipped);
  ASSERT_EQ(site.size(), 4u);
  EXPECT_TRUE(site[0].ends_with("(writing /out/a.html)")) << site[0];
  EXPECT_TRUE(site[1].ends_with("(creating directory /out/serie)")) << site[1];
  EXPECT_EQ(site[2], "status 1");
  EXPECT_EQ(site[3], "stopped");

  // A search directory the output refused, and a search plan that stopped, stop the run too,
  // after the site's lines.
  EXPECT_EQ(
      reported(PlanOutcome{}, std::nullopt, "Error: search is a symbolic link"),
      (std::vector<std::string>{"E Error: search is a symbolic link", "status 1", "stopped"}));
  PlanOutcome search_stopped;
  search_stopped.stop = OutputRefused{"Error: refused"};
  EXPECT_EQ(reported(PlanOutcome{}, search_stopped),
            (std::vector<std::string>{"E Error: refused", "status 1", "stopped"}));
}

}  // namespace
}  // namespace site
