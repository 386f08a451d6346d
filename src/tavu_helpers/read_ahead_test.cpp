#include "tavu_helpers/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/soundbase_fixture.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/site_data.h"

namespace tavu {
namespace {

// Four threads taking the indexes as they come, so that reads really overlap.
void on_four_threads(std::size_t n, const std::function<void(std::size_t)>& body) {
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < n;) {
        body(i);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
}

class ReadAheadLoad : public test_support::Soundbase {
 protected:
  // The outcome of a load: its error line or its data, and the notices it gave in order.
  struct Outcome {
    std::string result;
    std::vector<std::string> notices;
    std::size_t left_unread = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };
  Outcome load(bool read_ahead) {
    Outcome outcome;
    const NoticeSink notice = [&](std::string_view line) { outcome.notices.emplace_back(line); };
    DataManager catalogue(args_);
    std::optional<ReadAhead> ahead;
    if (read_ahead) {
      ahead.emplace(args_, on_four_threads);
    }
    auto done = catalogue.load(notice, ahead ? &*ahead : nullptr);
    outcome.result = done ? to_data(catalogue).dump() : error_line(done.error());
    return outcome;
  }
};

TEST_F(ReadAheadLoad, GivesTheSameCatalogueAndTheSameFirstErrorAsReadingInOrder) {
  const std::map<std::string, std::string> station = {
      {"_series-_index.fic", "PodcastsStatiques : a b c\n"},
      {"a.fic", "Titre : A\nEpisodes : a1 a2 shared\n"},
      {"b.fic", "Titre : B\nEpisodes : b1 shared\n"},
      {"c.fic", "Reel : a\n"},
      {"a1.fic", "TextePod : A1\nCreation : 3\n"},
      {"a2.fic", "TextePod : A2\nCreation : 2\n"},
      {"b1.fic", "Reel : a1\n"},
      {"shared.fic", "TextePod : S\nCreation : 1\n"},
      {"_website-_config.fic", "PrettyName : Radio\nPages : p q\n"},
      {"p.fic", "Titre : P\n"},
      {"q.fic", "Titre : Q\n"},
      {"_Grille-Lundi_8h.fic", "Titre : Matin\n"},
      {"_Grille-Mardi_9h.fic", "Reel : b\n"},
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;  // "" removes the fic
  };
  const Case cases[] = {
      {"a whole station", {}},
      {"a missing episode, with later errors too",
       {{"a2.fic", ""}, {"b1.fic", "broken line\n"}, {"p.fic", ""}}},
      {"a malformed series before a missing page",
       {{"b.fic", "Titre : B\nno separator\n"}, {"q.fic", ""}}},
      {"a percent in a link, after a missing episode of a later series",
       {{"a1.fic", "Reel : x%y\n"}, {"b1.fic", ""}}},
      {"a link loop", {{"a2.fic", "Reel : loop\n"}, {"loop.fic", "Reel : a2\n"}}},
      {"no series key", {{"_series-_index.fic", "Autre : x\n"}}},
      {"a missing configuration", {{"_website-_config.fic", ""}}},
      {"a broken slot is no programme", {{"_Grille-Lundi_8h.fic", "no separator\n"}}},
      {"a percent in a slot's link", {{"_Grille-Jeudi_1h.fic", "Reel : a%\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_ + "/fic");
    std::filesystem::create_directories(root_ + "/fic");
    auto files = station;
    for (const auto& [name, text] : c.changes) {
      files[name] = text;
    }
    for (const auto& [name, text] : files) {
      if (!text.empty()) {
        write_fic(name, text);
      }
    }
    const Outcome in_order = load(false);
    EXPECT_EQ(load(true), in_order);
    if (c.changes.empty()) {
      EXPECT_NE(in_order.result.find("\"shared\""), std::string::npos) << in_order.result;
    }
  }
}

TEST_F(ReadAheadLoad, EachResultIsGivenOnceAndANameListedTwiceIsReadAgain) {
  write_fic("_series-_index.fic", "PodcastsStatiques : a\n");
  write_fic("a.fic", "Titre : A\nEpisodes : e e\n");
  write_fic("e.fic", "TextePod : E\nCreation : 1\n");
  write_fic("_website-_config.fic", "PrettyName : Radio\n");
  ReadAhead ahead(args_, on_four_threads);
  // The index, the series, the configuration, the 168 slots (read, if missing) and the episode.
  EXPECT_EQ(ahead.waiting(), 1u + 1u + 1u + 168u + 1u);
  const NoticeSink ignore = [](std::string_view) {};
  ASSERT_TRUE(ahead.read("e", true, ignore));
  EXPECT_EQ(ahead.waiting(), 171u);
  // Not read ahead any more: read now, with the same result.
  write_fic("e.fic", "TextePod : E2\nCreation : 1\n");
  auto again = ahead.read("e", true, ignore);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at("TextePod"), "E2");
  // A name read ahead with links followed is not the one without.
  ASSERT_TRUE(ahead.read("a", false, ignore));
  EXPECT_EQ(ahead.waiting(), 171u);
}

}  // namespace
}  // namespace tavu
