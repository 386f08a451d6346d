// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/link_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace site {
namespace {

// Tests how a page's links are checked against the files a build plans to write. A LinkScope, made
// from the site's arguments and a plan, turns an address into the file it names or an empty string
// when the site does not write it, and tells whether a path is planned. find_missing_links applies
// this to a page's HTML, and LinkReport adds up the results over pages. The plans built here also
// hold an "img" directory entry, so that a directory can be shown not to count as a planned file.
SitePlan plan_of(const std::vector<std::string>& paths) {
  SitePlan plan;
  for (const auto& path : paths) {
    OutputEntry& e = plan.entries.emplace_back();
    e.path = path;
  }
  OutputEntry& dir = plan.entries.emplace_back();
  dir.kind = OutputEntry::Kind::MakeDirectory;
  dir.path = "img";
  return plan;
}

// All three parameters are strings, so swapping two still compiles: the order is website prefix,
// soundbase prefix, player address.
tavu::Args args_with(std::string website, std::string soundbase, std::string player) {
  tavu::Args args;
  args.website_prefix = std::move(website);
  args.soundbase_prefix = std::move(soundbase);
  args.player_url = std::move(player);
  return args;
}

TEST(LinkScope, TellsTheSitesOwnAddressesAndTheFilesTheyName) {
  struct Case {
    const char* name;
    tavu::Args args;
    std::string address;
    std::string target;  // "" : not the site's own
  };
  // Prefixes match whole path segments: under "/radio", "/radiox/episode/e.html" is not the
  // site's. The query and fragment go before percent-decoding, so the "%23" and "%3F" of
  // "a%23b%20c%3F%25.html" stay in the name as "#" and "?".
  const Case cases[] = {
      {"a page", args_with("", "", "/player/"), "/serie/a.html", "serie/a.html"},
      {"with a prefix", args_with("/radio", "/sb", "/p/"), "/radio/episode/e.html",
       "episode/e.html"},
      {"another prefix", args_with("/radio", "/sb", "/p/"), "/radiox/episode/e.html", ""},
      {"outside the prefix", args_with("/radio", "/sb", "/p/"), "/episode/e.html", ""},
      {"an absolute prefix", args_with("https://r.example", "", "/p/"),
       "https://r.example/page/a.html", "page/a.html"},
      {"another site", args_with("", "", "/player/"), "https://other.example/a.html", ""},
      {"a relative address", args_with("", "", "/player/"), "a.html", ""},
      {"a recording", args_with("", "", "/player/"), "/ogg/e.ogg", ""},
      {"a picture", args_with("/radio", "/radio/media", "/p/"), "/radio/media/webpL/l.webpL", ""},
      {"other media under the prefix is the site's", args_with("", "/m", "/player/"),
       "/m/other/x.html", "m/other/x.html"},
      {"the player's files", args_with("", "", "/player/"), "/player//app.js", ""},
      {"the live stream", args_with("", "", "/player/"), "/direct.ogg", ""},
      {"the management", args_with("/r", "", "/player/"), "/r/manager", ""},
      {"below the management", args_with("/r", "", "/player/"), "/r/manager/login", ""},
      {"a name that starts like it", args_with("/r", "", "/player/"), "/r/managers.html",
       "managers.html"},
      {"fragment and query", args_with("", "", "/player/"), "/serie/a.html?x=1#top",
       "serie/a.html"},
      {"percent-encoded", args_with("", "", "/player/"), "/episode/a%23b%20c%3F%25.html",
       "episode/a#b c?%.html"},
      {"a lone percent", args_with("", "", "/player/"), "/episode/100%.html", "episode/100%.html"},
      {"a directory", args_with("", "", "/player/"), "/serie/", "serie/index.html"},
      {"the top", args_with("", "", "/player/"), "/", "index.html"},
  };
  // Only index.html is planned, yet targets such as serie/a.html are expected: target_of names the
  // file whether or not the plan holds it.
  const SitePlan plan = plan_of({"index.html"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LinkScope scope(c.args, plan);
    EXPECT_EQ(scope.target_of(c.address), c.target);
  }
}

TEST(LinkScope, KnowsEveryPlannedFileOfALargePlanAndNoOther) {
  // Enough paths that the table grows past its first size and probes collide; one planned twice.
  std::vector<std::string> paths;
  // The names run from e0 to e2999, which makes e3000 below the first one past the end.
  for (int i = 0; i < 3000; ++i) {
    paths.push_back("episode/e" + std::to_string(i) + ".html");
  }
  paths.push_back("episode/e7.html");
  const SitePlan plan = plan_of(paths);
  const LinkScope scope(args_with("", "", "/player/"), plan);
  for (const std::string& path : paths) {
    ASSERT_TRUE(scope.planned(path)) << path;
  }
  // Near misses: a number past the end, a cut extension, a bare directory, the empty path, the
  // planned directory entry, another letter case and a trailing space.
  for (const std::string path : {"episode/e3000.html", "episode/e1.htm", "episode/", "", "img",
                                 "Episode/e1.html", "episode/e1.html "}) {
    EXPECT_FALSE(scope.planned(path)) << "'" << path << "'";
  }
  // A plan without files knows none.
  EXPECT_FALSE(LinkScope(args_with("", "", "/player/"), SitePlan()).planned("index.html"));
}

TEST(FindMissingLinks, ReadsEveryHrefAndSrcAsTheParserSeesThem) {
  const SitePlan plan = plan_of({"index.html", "serie/a.html", "img/plus.svg"});
  const LinkScope scope(args_with("", "", "/player/"), plan);
  // Entities decoded, attributes in any case and quoting, elements the parser must recover
  // from; a comment and a script's text hold no links.
  const std::string html =
      "<!DOCTYPE html><html><head><link rel=stylesheet href=\"/style.css\"></head><body>"
      "<a href=\"&#x2F;serie/a.html\">a</a>"
      "<a HREF='/serie/b.html'><img src=/img/plus.svg alt=\"\"></a>"
      "<!-- <a href=\"/never.html\"> -->"
      "<script>var s = '<a href=\"/in-script.html\">';</script>"
      "<p><a href=\"/serie/b.html#x\">b again</a><audio src=\"/ogg/e.ogg\"></audio>"
      "<a href=\"/episode/%C3%A9t%C3%A9.html\">été</a></body></html>";
  // Missing targets come in document order and keep repeats: serie/b.html is linked twice, once
  // with a fragment, and is listed twice. serie/a.html and img/plus.svg are planned, and
  // /ogg/e.ogg is a recording outside the check.
  std::vector<std::string> missing;
  find_missing_links(html, scope, missing);
  EXPECT_EQ(missing, (std::vector<std::string>{"style.css", "serie/b.html", "serie/b.html",
                                               "episode/été.html"}));
}

TEST(LinkReport, CountsEveryLinkAndNamesTheFirstPageInWritingOrder) {
  LinkReport report;
  // The same target twice on one page counts as two links, which gives serie/z.html its count of 2
  // from index.html alone.
  report.add("index.html", {"serie/z.html", "episode/a.html", "serie/z.html"});
  report.add("serie/s.html", {"episode/a.html"});
  report.add("episode/e.html", {});
  report.add("episode/f.html", {"page/b.html"});
  const auto missing = report.missing();
  // Entries are expected in order of target, not of discovery: serie/z.html was added first but
  // comes last. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(missing.size(), 3u);
  EXPECT_EQ(warning_line(missing[0], "site"),
            "Warning: 2 links to site/episode/a.html, which this build does not write (first in "
            "site/index.html)");
  EXPECT_EQ(warning_line(missing[1], "site"),
            "Warning: 1 links to site/page/b.html, which this build does not write (first in "
            "site/episode/f.html)");
  EXPECT_EQ(missing[2].target, "serie/z.html");
  EXPECT_EQ(missing[2].links, 2u);
  EXPECT_TRUE(LinkReport().missing().empty());
}

}  // namespace
}  // namespace site
