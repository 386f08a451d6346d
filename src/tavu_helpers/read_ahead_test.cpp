// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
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
  using Read = std::pair<std::string, bool>;  // a fic name, and whether its links are followed

  // The outcome of a load: its error line or its data, and the notices it gave in order.
  struct Outcome {
    bool loaded = false;
    std::string result;
    std::vector<std::string> notices;
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };
  Outcome outcome_of(
      const std::function<tl::expected<LoadReport, LoadFailure>(DataManager&, const NoticeSink&)>&
          load) {
    Outcome outcome;
    const NoticeSink notice = [&](std::string_view line) { outcome.notices.emplace_back(line); };
    DataManager catalogue(args_);
    auto done = load(catalogue, notice);
    outcome.loaded = done.has_value();
    outcome.result = done ? to_data(catalogue).dump() : error_line(done.error());
    for (const LeftOut& item : done ? done->left_out : std::vector<LeftOut>{}) {
      outcome.result += "\nleft out: " + item.why;
    }
    return outcome;
  }

  // A load reading each fic itself; `reads` gets every read it makes, in order.
  Outcome load_in_order(std::vector<Read>& reads, LoadOptions options) {
    return outcome_of([&](DataManager& catalogue, const NoticeSink& notice) {
      return catalogue.load(
          [&](std::string_view name, bool follow_links) {
            reads.emplace_back(name, follow_links);
            return read_fic(args_, name, follow_links, notice);
          },
          options);
    });
  }

  // A load taking its fics from a ReadAhead on four threads. `direct` gets the reads the load
  // had to make itself, in order; `left` counts the results read ahead that it never took.
  Outcome load_read_ahead(std::vector<Read>& direct, std::size_t& left, LoadOptions options) {
    std::mutex mutex;
    std::vector<Read> reads;
    const FicSource source = [&](std::string_view name, bool follow_links,
                                 const NoticeSink& notice) {
      {
        const std::lock_guard lock(mutex);
        reads.emplace_back(name, follow_links);
      }
      return read_fic(args_, name, follow_links, notice);
    };
    ReadAhead ahead(source, on_four_threads);
    const std::size_t read_ahead = reads.size();
    Outcome outcome = outcome_of([&](DataManager& catalogue, const NoticeSink& notice) {
      return catalogue.load(notice, &ahead, options);
    });
    direct.assign(reads.begin() + static_cast<std::ptrdiff_t>(read_ahead), reads.end());
    left = ahead.waiting();
    return outcome;
  }

  // The reads of `reads` that repeat an earlier one: each result read ahead is given once, so
  // these are the ones a load makes itself.
  static std::vector<Read> repeats(const std::vector<Read>& reads) {
    std::vector<Read> again;
    std::set<Read> seen;
    for (const Read& read : reads) {
      if (!seen.insert(read).second) {
        again.push_back(read);
      }
    }
    return again;
  }
};

TEST_F(ReadAheadLoad, ReadsAheadEveryReadOfTheLoadAndGivesTheSameOutcomeAsReadingInOrder) {
  // The empty entry that the trailing space leaves in the page list reads {soundbase}/fic.fic.
  const std::string empty_page = "../fic.fic";
  const std::map<std::string, std::string> station = {
      {"_series-_index.fic", "PodcastsStatiques :  a b  c d a \n"},
      {"a.fic", "Titre : A\nEpisodes : a1 a2 shared\n"},
      {"b.fic", "Titre : B\nEpisodes :  b1 shared \n"},
      {"c.fic", "Reel : a\n"},
      {"d.fic", "Titre : D\n"},
      {"a1.fic", "TextePod : A1\nCreation : 3\n"},
      {"a2.fic", "TextePod : A2\nCreation : 2\n"},
      {"b1.fic", "Reel : a1\n"},
      {"shared.fic", "TextePod : S\nCreation : 1\n"},
      {"_website-_config.fic", "PrettyName : Radio\nPages : p q a \n"},
      {"p.fic", "Titre : P\n"},
      {"q.fic", "Reel : p\n"},
      {empty_page, "Titre : Root\n"},
      {"_Grille-Lundi_8h.fic", "Titre : Matin\n"},
      {"_Grille-Mardi_9h.fic", "Reel : b\n"},
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;  // "" removes the fic
  };
  const Case cases[] = {
      {"a whole station", {}},
      {"a missing index", {{"_series-_index.fic", ""}}},
      {"no series key", {{"_series-_index.fic", "Autre : x\n"}}},
      {"a missing series without episodes", {{"d.fic", ""}}},
      {"a missing episode, with later errors too",
       {{"a2.fic", ""}, {"b1.fic", "broken line\n"}, {"p.fic", ""}}},
      {"a malformed series before a missing page",
       {{"b.fic", "Titre : B\nno separator\n"}, {"q.fic", ""}}},
      {"a percent in a link, after a missing episode of a later series",
       {{"a1.fic", "Reel : x%y\n"}, {"b1.fic", ""}}},
      {"a link loop", {{"a2.fic", "Reel : loop\n"}, {"loop.fic", "Reel : a2\n"}}},
      {"a missing configuration", {{"_website-_config.fic", ""}}},
      {"no fic for the empty page entry", {{empty_page, ""}}},
      {"a broken slot is no programme", {{"_Grille-Lundi_8h.fic", "no separator\n"}}},
      {"a percent in a slot's link", {{"_Grille-Jeudi_1h.fic", "Reel : a%\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_ + "/fic");
    std::filesystem::remove(root_ + "/fic.fic");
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
    // A keep-going load walks on past what it cannot read, as the read-ahead does.
    for (const util::OnFailure on_unreadable : {util::OnFailure::Stop, util::OnFailure::LeaveOut}) {
      SCOPED_TRACE(on_unreadable == util::OnFailure::LeaveOut ? "leaving out"
                                                              : "stopping at the first fault");
      std::vector<Read> reads;
      const Outcome in_order = load_in_order(reads, LoadOptions{on_unreadable});
      std::vector<Read> direct;
      std::size_t left = 0;
      EXPECT_EQ(load_read_ahead(direct, left, LoadOptions{on_unreadable}), in_order);
      // Anything the walk of the read-ahead missed would be read here by the load itself.
      EXPECT_EQ(direct, repeats(reads));
      if (in_order.loaded) {
        // And anything it read that the load does not would be left.
        EXPECT_EQ(left, 0u);
      }
      if (c.changes.empty()) {
        ASSERT_TRUE(in_order.loaded) << in_order.result;
        EXPECT_NE(in_order.result.find("\"Root\""), std::string::npos) << in_order.result;
        EXPECT_FALSE(repeats(reads).empty());
      }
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
