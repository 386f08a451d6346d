// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/render_fault.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "site/template_functions.h"
#include "support/files.h"
#include "tmpl/environment.h"

namespace site {
namespace {

using nlohmann::json;

// A `data` of one series with a plain episode and one reached through a Reel link, a slot, and a
// configuration whose first key follows a byte order mark.
json station_data(const std::string& soundbase) {
  // One `args` serves the top level and the series record, so the two cannot disagree.
  json args = {{"soundbase_path", soundbase}, {"output", "out"}, {"website_prefix", ""}};
  // "e1" names the snippet "absent", for which no file exists, and "e2" has another _filename than
  // its key, which is what marks it as a link.
  return json{
      {"config", {{"\xEF\xBB\xBFPrettyName", "Radio"}, {"_filename", "_website-_config"}}},
      {"series",
       {{"s",
         {{"fic", {{"_filename", "s"}}},
          {"episodes",
           {{"e1", {{"_filename", "e1"}, {"Texte", "absent"}}}, {"e2", {{"_filename", "real"}}}}},
          {"filename", "s"},
          {"tavu", {{"args", args}}}}}}},
      {"pages", json::object()},
      {"program_table", {{"Lundi", {{"8", {{"_filename", "_Grille-Lundi_8h"}}}}}}},
      {"episodes_by_date", json::array()},
      {"series_by_last_episode", json::array()},
      {"tavu", {{"args", args}}}};
}

// A template that fails on a value of `data`, and what the failure says of where the value is from.
struct FaultCase {
  const char* name;
  // The later ones are there to be included by the first, so that the failing template can differ
  // from the rendered one.
  std::vector<std::pair<std::string, std::string>> templates;  // the first is rendered
  std::string path;                                            // of the plan's entry
  // The full text of explain, compared word for word.
  std::string explanation;
};

// Renders the plan's entry at `c.path` with `c.templates` and checks the failure's explanation.
void expect_explained(const FaultCase& c, const json& data, const SitePlan& plan,
                      const tavu::Args& args) {
  // Each case has its own environment, since several of them give different text to the same
  // template name, such as episode.html.
  tmpl::Environment env;
  register_template_functions(env, args);
  ASSERT_TRUE(env.add_templates(c.templates));
  // The entry supplies the page's variables, whose pointers lead into `data`.
  const OutputEntry* entry = nullptr;
  for (const OutputEntry& e : plan.entries) {
    if (e.path == c.path) {
      entry = &e;
    }
  }
  // A failed assertion leaves this helper only; the caller's loop goes on to the next case.
  ASSERT_NE(entry, nullptr);
  tmpl::Context context;
  // The values go in by reference because RenderFaults knows a fic by its address: a copy of
  // `data` would render alike but could not be traced.
  context.set_ref("data", data);
  for (const PageVariable& variable : entry->variables) {
    context.set_ref(std::string(variable.name), *variable.value);
  }
  auto rendered = env.render(c.templates.front().first, context);
  // A template that renders after all has nothing to explain and fails the case.
  ASSERT_FALSE(rendered);
  // A new object for each case, so every explanation starts from an index not yet made.
  RenderFaults faults(data, plan, args);
  // The path must be the output directory joined to the entry's path, or the search for the page's
  // own fic finds no entry.
  EXPECT_EQ(faults.explain(RenderFailure{"out/" + c.path, std::move(rendered.error())}),
            c.explanation);
}

TEST(RenderFaults, NameTheFicOfTheValueARenderFailedOn) {
  // The directory stays empty, which is why txt/absent.txt cannot be read.
  test_support::TempDir soundbase;
  const json data = station_data(soundbase.path());
  const SitePlan plan = plan_site(data);
  tavu::Args args;
  args.soundbase_path = soundbase.path();
  // The same "out" that expect_explained puts before the path.
  args.output = "out";
  // In the first case e1 lacks TextePod and the lookup fails inside single_episode.html, so the
  // message speaks of the tile although episode.html was rendered. Comparing 1 with "a" fails with
  // neither a function nor a missing key: the episode page still names its fic, while index.html
  // has none to name. PrettyName is missing from the configuration because its stored key begins
  // with the three bytes of the mark.
  const FaultCase cases[] = {
      {"a key an episode's tile needs",
       {{"episode.html", "{% set item = episode %}{% include \"single_episode.html\" %}"},
        {"single_episode.html", "{{ item.TextePod }}"}},
       "episode/e1.html",
       "while writing out/episode/e1.html: the tile of fic/e1.fic (listed in fic/s.fic's "
       "Episodes) needs TextePod"},
      {"the same for an episode that is a link",
       {{"episode.html", "{% set item = episode %}{% include \"single_episode.html\" %}"},
        {"single_episode.html", "{{ item.TextePod }}"}},
       "episode/e2.html",
       "while writing out/episode/e2.html: the tile of fic/real.fic (the Reel link of "
       "fic/e2.fic, listed in fic/s.fic's Episodes) needs TextePod"},
      {"a snippet a fic names",
       {{"episode.html", "{{ txt_content(name=episode.Texte) }}"}},
       "episode/e1.html",
       "while writing out/episode/e1.html: fic/e1.fic (listed in fic/s.fic's Episodes) names "
       "the snippet absent in Texte, but txt/absent.txt cannot be read: No such file or "
       "directory"},
      {"a failure on no value: the page's own fic",
       {{"episode.html", "{{ 1 > \"a\" }}"}},
       "episode/e1.html",
       "while writing out/episode/e1.html: the page of fic/e1.fic (listed in fic/s.fic's "
       "Episodes)"},
      {"a series page",
       {{"serie.html", "{{ serie.fic.Titre }}"}},
       "serie/s.html",
       "while writing out/serie/s.html: the page of fic/s.fic (listed in "
       "fic/_series-_index.fic's PodcastsStatiques) needs Titre"},
      {"a slot",
       {{"index.html", "{{ data.program_table.Lundi[\"8\"].Auteur }}"}},
       "index.html",
       "while writing out/index.html: fic/_Grille-Lundi_8h.fic needs Auteur"},
      {"a configuration key hidden by a byte order mark",
       {{"index.html", "{{ data.config.PrettyName }}"}},
       "index.html",
       "while writing out/index.html: fic/_website-_config.fic needs PrettyName; "
       "fic/_website-_config.fic begins with a byte order mark (line 1, column 1), which makes "
       "its first key \"\\u{feff}PrettyName\": save it as UTF-8 without one"},
      {"a page without a fic of its own, failing on no value",
       {{"index.html", "{{ 1 > \"a\" }}"}},
       "index.html",
       "while writing out/index.html"},
  };
  for (const FaultCase& c : cases) {
    // Names the case in the output, as all of them share one test.
    SCOPED_TRACE(c.name);
    expect_explained(c, data, plan, args);
  }
}

}  // namespace
}  // namespace site
