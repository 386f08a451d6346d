// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "search/digest.h"
#include "search/manifest.h"

namespace search {
namespace {

using nlohmann::json;

// Runs the bodies in reverse order: the index must not depend on the order work is done in.
void backwards(std::size_t n, const std::function<void(std::size_t)>& body) {
  // `i` is one more than the index handed out, because an unsigned counter tested with `i >= 0`
  // would wrap and never end. With n = 3 the bodies run as 2, 1, 0; with n = 0 none runs.
  for (std::size_t i = n; i > 0; --i) {
    body(i - 1);
  }
}

// The serial ParallelFor, and the default of Station's helpers. Everything runs on the calling
// thread and is done on return, so the bodies need no locking.
void forwards(std::size_t n, const std::function<void(std::size_t)>& body) {
  for (std::size_t i = 0; i < n; ++i) {
    body(i);
  }
}

// The inputs of an index, held together: `descriptions[i]` belongs to `episodes[i]`, so both
// vectors must grow, shrink and be reordered in step. The episodes hold views only, into literals
// or into `texts`.
struct Station {
  std::vector<Episode> episodes;
  std::vector<std::string> descriptions;
  // The texts the episodes borrow.
  std::deque<std::string> texts;

  // Returns a view of the stored copy. A deque leaves its elements in place when it grows at the
  // end, so earlier views stay valid; a vector could move the strings, short ones with their
  // characters inside them.
  std::string_view own(std::string text) { return texts.emplace_back(std::move(text)); }

  // The function keeps a pointer to this Station and must not outlive it. It only reads, and
  // returns a copy, so the order of calls does not matter; the index is not checked against the
  // number of descriptions.
  Describe describer() const {
    return [this](std::size_t i) { return descriptions[i]; };
  }
  // Calls `body` with a copy of the episodes, each given its own `serie_title` as the single entry
  // of its `serie_titles`. The titles and the copy die when this returns, so the result of `body`
  // must hold no view of either; the index files own their bytes.
  template <typename Body>
  auto listed(const Body& body) const {
    // Filled completely before a span is taken from it, since `push_back` may reallocate and leave
    // earlier spans dangling.
    std::vector<std::string_view> titles;
    for (const Episode& e : episodes) {
      titles.push_back(e.serie_title);
    }
    // A copy, so that the station's own episodes never keep spans into the local `titles`.
    std::vector<Episode> list = episodes;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // One title per episode, at the same index: episode 2 gets the span that starts at
      // `titles[2]` and has length 1.
      list[i].serie_titles = std::span<const std::string_view>(titles).subspan(i, 1);
    }
    return body(list);
  }

  // Each episode matched by the title of the series it shows.
  std::vector<File> index(const ParallelFor& parallel = forwards, IndexLimits limits = {}) const {
    return listed([&](const std::vector<Episode>& list) {
      return build_index(list, describer(), parallel, limits);
    });
  }

  // reuse_index of the files in `disk`.
  std::optional<std::vector<File>> reuse(const std::map<std::string, std::string>& disk,
                                         const ParallelFor& parallel = forwards,
                                         IndexLimits limits = {}) const {
    // Stands in for the directory: a name that is absent gives no value, as a file that cannot be
    // read would. It only looks up and copies, so it may be called in any order.
    const ReadIndexFile read = [&disk](const std::string& name) -> std::optional<std::string> {
      const auto it = disk.find(name);
      return it == disk.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    return listed([&](const std::vector<Episode>& list) {
      // Passes a count and an accessor because reuse_index, unlike build_index, has no overload
      // taking a span. `list` lives until the call returns, which covers each use of the accessor.
      return reuse_index(
          list.size(), [&list](std::size_t i) { return list[i]; }, describer(), parallel, read,
          limits);
    });
  }
};

// The arguments are borrowed, so pass literals or texts kept by Station::own. The series file is
// "s" whatever the title, the picture and the audio keep their defaults, and `serie_titles` stays
// empty until Station::listed fills it.
Episode episode(std::string_view filename, std::string_view title, std::string_view serie,
                std::string_view date = "") {
  Episode e;
  e.filename = filename;
  e.title = title;
  e.date = date;
  e.serie_filename = "s";
  e.serie_title = serie;
  return e;
}

// The pointer leads into `files` and holds only while that vector lives unchanged; null when no
// file has the name. Callers that dereference at once count on the file being there.
const File* find(const std::vector<File>& files, std::string_view name) {
  const auto it =
      std::find_if(files.begin(), files.end(), [&](const File& f) { return f.name == name; });
  return it == files.end() ? nullptr : &*it;
}

// A file's name without the token of its bytes: "e1.json" for "e1.0123456789abcdef.json".
std::string unnamed(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::size_t ext = name.rfind('.');
  return dot == ext ? std::string(name)
                    : std::string(name.substr(0, dot)) + std::string(name.substr(ext));
}

// The file whose name is `name` once its token is taken out.
const File* find_unnamed(const std::vector<File>& files, std::string_view name) {
  const auto it = std::find_if(files.begin(), files.end(),
                               [&](const File& f) { return unnamed(f.name) == name; });
  return it == files.end() ? nullptr : &*it;
}

// Every word of every shard the manifest names, with its postings.
std::map<std::string, Postings> all_words(const std::vector<File>& files) {
  const json manifest = json::parse(find(files, "index.json")->bytes);
  std::map<std::string, Postings> words;
  for (const auto& [prefix, parts] : manifest["shards"].items()) {
    for (const auto& part : parts) {
      const File* file = find(files, part[1].get<std::string>());
      EXPECT_NE(file, nullptr) << part;
      if (file == nullptr) {
        continue;
      }
      auto decoded = decode_shard(file->bytes);
      EXPECT_TRUE(decoded) << decoded.error();
      if (!decoded) {
        continue;
      }
      EXPECT_EQ(decoded->begin()->first, part[0].get<std::string>()) << "a part's first word";
      for (auto& [word, postings] : *decoded) {
        EXPECT_TRUE(word.starts_with(prefix)) << word << " in " << prefix;
        words.emplace(word, std::move(postings));
      }
    }
  }
  return words;
}

TEST(Index, SmallStationDecodesBackToItsPostings) {
  Station s;
  s.episodes = {
      episode("e0", "Ça swingue à l'Estaque", "Le Club Jazz", "12/05/2024"),
      episode("e1", "Jazz du soir", "Le Club Jazz"),
      episode("e2", "Le marché", "Voix du quartier"),
  };
  s.descriptions = {"<p>Un soir de jazz &agrave; l&rsquo;Estaque.</p>", "",
                    "<p>Le jazz du march&eacute;</p>"};
  const auto words = all_words(s.index());
  const auto p = [](std::vector<std::uint32_t> title, std::vector<std::uint32_t> serie,
                    std::vector<std::uint32_t> other) {
    return Postings{title, serie, other};
  };
  const std::map<std::string, Postings> expected = {
      {"05", p({}, {}, {0})},
      {"12", p({}, {}, {0})},
      // The whole date, for a query that is one.
      {"12 05 2024", p({}, {}, {0})},
      {"2024", p({}, {}, {0})},
      {"ca", p({0}, {}, {})},
      {"club", p({}, {0, 1}, {})},
      {"de", p({}, {}, {0})},
      {"du", p({1}, {2}, {})},
      // Its best field for each episode: the title of e1, the series of e0 (and its text too).
      {"jazz", p({1}, {0}, {2})},
      {"le", p({2}, {0, 1}, {})},
      {"marche", p({2}, {}, {})},
      {"quartier", p({}, {2}, {})},
      {"soir", p({1}, {}, {0})},
      {"swingue", p({0}, {}, {})},
      {"un", p({}, {}, {0})},
      {"estaque", p({0}, {}, {})},
      {"voix", p({}, {2}, {})},
  };
  EXPECT_EQ(words, expected);
}

TEST(Index, PostingListsRoundTrip) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> episodes;
    std::string list;
  };
  // In the third case the numbers written are 0, 1-0-1 = 0, 3-1-1 = 1 and 34-3-1 = 30, hence A, A,
  // B, e. In the dense case, episodes 0 to 11 fill two digits of six bits (63, "_") and 12 sets
  // bit 0 of the third (B): four characters with the "~", against thirteen as gaps. In the last
  // case, the missing 0 leaves 62 ("-"), and 13 alone is bit 1, so 2 (C).
  const Case cases[] = {
      {"none", {}, ""},
      {"the first episode", {0}, "A"},
      {"gaps less one", {0, 1, 3, 34}, "AABe"},
      // 33 needs two digits: 1 with the continuation bit, then 1.
      {"a number of two digits", {33}, "hB"},
      {"dense: a bitmap", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "~__B"},
      {"a bitmap with holes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}, "~-_C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(posting_list(c.episodes), c.list);
    const auto back = decode_posting_list(c.list);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.episodes);
  }
  // Sparse numbers that need several digits each: 5 takes one, the gap 994 two, 68999 four and
  // 3929999 five. A bitmap up to 4000000 would take over 600,000 digits, so the gaps are kept.
  std::vector<std::uint32_t> large = {5, 1000, 70000, 4000000};
  EXPECT_EQ(decode_posting_list(posting_list(large)).value(), large);
  // Three ways to be malformed: a character that is no digit, a digit with its continuation bit
  // set (h is 33) and nothing after it, and a bitmap with a character that is no digit.
  for (const char* bad : {"!", "h", "~ab*"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_posting_list(bad));
  }
}

TEST(Index, FilesAndManifest) {
  Station s;
  for (int i = 0; i < 5; ++i) {
    s.episodes.push_back(episode("e", "Titre", "Série"));
    s.descriptions.emplace_back();
  }
  s.episodes[3].photo = "photo-3";
  s.episodes[3].audio = true;
  s.episodes[4].serie_filename = "autre";
  s.episodes[4].serie_title = "Autre";
  IndexLimits limits;
  limits.chunk_episodes = 2;
  const auto files = s.index(forwards, limits);
  std::vector<std::string> names;
  for (const File& f : files) {
    names.push_back(unnamed(f.name));
    const std::string extension = f.name.substr(f.name.rfind('.'));
    if (f.name != "index.json") {
      EXPECT_EQ(f.name, index_file_name(f.name.substr(0, f.name.find('.')), f.bytes, extension));
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"e0.json", "e1.json", "e2.json", "au.txt", "se.txt",
                                             "ti.txt", "index.json"}));
  EXPECT_EQ(find_unnamed(files, "e1.json")->bytes,
            "{\"series\":[[\"s\",\"Série\"]],\"episodes\":[[\"e\",\"Titre\",\"\",\"\",0,0],"
            "[\"e\",\"Titre\",\"\",\"photo-3\",0,1]]}\n");
  EXPECT_EQ(
      find_unnamed(files, "e2.json")->bytes,
      "{\"series\":[[\"autre\",\"Autre\"]],\"episodes\":[[\"e\",\"Titre\",\"\",\"\",0,0]]}\n");
  const json manifest = json::parse(find(files, "index.json")->bytes);
  EXPECT_EQ(manifest["version"], 3);
  EXPECT_EQ(manifest["episodes"], 5);
  EXPECT_EQ(manifest["chunk"], 2);
  ASSERT_EQ(manifest["chunks"].size(), 3u);
  EXPECT_EQ(manifest["shards"]["ti"][0][0], "titre");
  EXPECT_EQ(manifest["shards"]["ti"][0][1], find_unnamed(files, "ti.txt")->name);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(manifest["chunks"][k], find_unnamed(files, "e" + std::to_string(k) + ".json")->name);
  }
  // A name changes with its file's bytes.
  const std::string name = manifest["shards"]["ti"][0][1];
  s.episodes[0].title = "Titres";
  const json changed = json::parse(find(s.index(forwards, limits), "index.json")->bytes);
  EXPECT_NE(changed["shards"]["ti"][0][1], name);
  EXPECT_EQ(changed["chunks"][1], manifest["chunks"][1]) << "an unchanged chunk keeps its name";
  EXPECT_EQ(manifest["folding"].get<std::string>().substr(0, 12), "0000..002F\ts");
}

TEST(Index, LargeShardsAreCutIntoPartsAtWords) {
  Station s;
  std::string text;
  for (int w = 0; w < 300; ++w) {
    text += "mot" + std::to_string(w) + " ";
  }
  for (int i = 0; i < 20; ++i) {
    s.episodes.push_back(episode("e", "Titre", "Série"));
    s.descriptions.push_back(text + "rare" + std::to_string(i));
  }
  IndexLimits limits;
  limits.part_bytes = 1000;
  const auto files = s.index(forwards, limits);
  const json manifest = json::parse(find(files, "index.json")->bytes);
  const json& parts = manifest["shards"]["mo"];
  ASSERT_GT(parts.size(), 2u);
  std::string previous;
  for (std::size_t j = 0; j < parts.size(); ++j) {
    const std::string name = parts[j][1];
    EXPECT_EQ(unnamed(name), j == 0 ? "mo.txt" : "mo-" + parts[j][0].get<std::string>() + ".txt");
    const File* file = find(files, name);
    ASSERT_NE(file, nullptr);
    EXPECT_LE(file->bytes.size(), 1000u);
    EXPECT_GT(parts[j][0].get<std::string>(), previous);
    previous = parts[j][0];
  }
  const auto words = all_words(files);
  EXPECT_EQ(words.size(), 300u + 20u + 2u);  // mot0…, rare0…, titre, serie
  std::vector<std::uint32_t> every(20);
  for (std::uint32_t i = 0; i < 20; ++i) {
    every[i] = i;
  }
  EXPECT_EQ(words.at("mot299")[2], every);
  EXPECT_EQ(words.at("rare7")[2], std::vector<std::uint32_t>{7});
}

// The index files a query fetches for its last word `word`, typed so far, as the page's script
// picks them: the word's union if the manifest has one, else the parts that may hold its words.
std::vector<std::string> files_for_last_word(const json& manifest, const std::string& word) {
  if (const auto u = manifest["unions"].find(word); u != manifest["unions"].end()) {
    return {u->get<std::string>()};
  }
  // The shard of a word's first two characters, all ASCII here.
  const auto shard = manifest["shards"].find(word.substr(0, 2));
  if (shard == manifest["shards"].end()) {
    return {};
  }
  std::size_t first = 0;
  for (std::size_t j = 1; j < shard->size(); ++j) {
    if ((*shard)[j][0].get<std::string>() <= word) {
      first = j;
    }
  }
  std::vector<std::string> names = {(*shard)[first][1].get<std::string>()};
  for (std::size_t k = first + 1;
       k < shard->size() && (*shard)[k][0].get<std::string>().starts_with(word); ++k) {
    names.push_back((*shard)[k][1].get<std::string>());
  }
  return names;
}

// A station of many words sharing their first letters, cut into many small parts.
struct CrowdedShard {
  // The episodes borrow literals only, so this struct can be copied, returned and changed without
  // leaving a view dangling.
  Station station;
  IndexLimits limits;

  explicit CrowdedShard(int episodes = 20) {
    limits.part_bytes = 400;
    for (int i = 0; i < episodes; ++i) {
      std::string text;
      for (int w = 0; w < 300; ++w) {
        // Each word in a third of the episodes, mot7 and mot70 in every one's title.
        if (w % 3 == i % 3) {
          // Episode 4 gets mot1, mot4, mot7 and so on up to mot298, and so do episodes 1 and 7.
          text += "mot" + std::to_string(w) + " ";
        }
      }
      // The title outranks the description, so mot7 and mot70 are listed under the title for each
      // episode, even where the text has them too. `rare` plus the number makes each description
      // different.
      station.episodes.push_back(episode("e", "Mot7 mot70", "Série"));
      station.descriptions.push_back(text + "rare" + std::to_string(i));
    }
  }
};

TEST(Index, ALastWordFetchesAtMostTwoPartsOrItsUnionWhichHoldsItsWordsBestFields) {
  const CrowdedShard crowded;
  const auto files = crowded.station.index(forwards, crowded.limits);
  const json manifest = json::parse(find(files, "index.json")->bytes);
  ASSERT_GT(manifest["shards"]["mo"].size(), 10u);
  const auto words = all_words(files);
  // Every prefix of every word, as typed.
  std::set<std::string> typed;
  for (const auto& [word, postings] : words) {
    for (std::size_t n = 2; n <= word.size(); ++n) {
      typed.insert(word.substr(0, n));
    }
  }
  std::size_t unions = 0;
  for (const std::string& prefix : typed) {
    SCOPED_TRACE(prefix);
    const auto names = files_for_last_word(manifest, prefix);
    ASSERT_LE(names.size(), 2u);
    if (!manifest["unions"].contains(prefix)) {
      continue;
    }
    ++unions;
    // What the words of the prefix give, each episode under its best field among them.
    std::map<std::uint32_t, std::size_t> best;
    for (const auto& [word, postings] : words) {
      for (std::size_t f = 0; word.starts_with(prefix) && f < kFields; ++f) {
        for (const std::uint32_t e : postings[f]) {
          const auto [at, added] = best.emplace(e, f);
          at->second = std::min(at->second, f);
        }
      }
    }
    Postings expected;
    for (const auto& [e, f] : best) {
      expected[f].push_back(e);
    }
    const File* file = find(files, names[0]);
    ASSERT_NE(file, nullptr);
    const auto decoded = decode_shard(file->bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(decoded->begin()->first, prefix);
    EXPECT_EQ(decoded->begin()->second, expected);
  }
  // "mo", "mot", "mot1", "mot2": prefixes of parts' first words, spread over many parts.
  EXPECT_GE(unions, 4u);
  EXPECT_TRUE(manifest["unions"].contains("mo"));
  EXPECT_EQ(files_for_last_word(manifest, "mo"),
            std::vector<std::string>{find_unnamed(files, "u-mo.txt")->name});
  // mot7 and mot70 are in every title, mot7x in a third of the texts.
  const auto u = decode_shard(find(files, manifest["unions"]["mot"].get<std::string>())->bytes);
  EXPECT_EQ(u->at("mot")[0].size(), 20u);
}

// Shards whose first word is their prefix itself, as "ma" and "ch" are in French, beside one
// whose first word is longer: every typed prefix, the two-letter ones included, fetches at most
// two parts or its union.
// The parts a query fetches for its last word `word` in a station of `words` words after each
// stem (and the stem itself when `bare`) in 20 episodes, cut into parts of 400 bytes: its
// manifest, and for each prefix typed, how many files it fetches.
std::pair<json, std::map<std::string, std::size_t>> last_word_files(
    const std::vector<std::string>& stems, bool bare, int words) {
  Station station;
  IndexLimits limits;
  limits.part_bytes = 400;
  for (int i = 0; i < 20; ++i) {
    std::string text;
    for (const std::string& stem : stems) {
      text += bare ? stem + " " : "";
      for (int w = i % 3; w < words; w += 3) {
        text += stem + std::to_string(w) + " ";
      }
    }
    station.episodes.push_back(episode("e", "Titre", "Série"));
    station.descriptions.push_back(text);
  }
  const auto files = station.index(forwards, limits);
  json manifest = json::parse(find(files, "index.json")->bytes);
  std::map<std::string, std::size_t> fetched;
  for (const auto& [word, postings] : all_words(files)) {
    for (std::size_t n = 2; n <= word.size(); ++n) {
      const std::string typed = word.substr(0, n);
      fetched[typed] = files_for_last_word(manifest, typed).size();
    }
  }
  return {std::move(manifest), std::move(fetched)};
}

// Shards whose first word is their prefix itself, as "ma" and "ch" are in French, beside ones
// whose first word is longer, over sizes that cut them into three parts and more: every typed
// prefix, the two-letter ones included, fetches at most two parts or its union.
TEST(Index, EveryPrefixOfAGeneratedStationFetchesAtMostTwoParts) {
  struct Case {
    const char* name;
    std::vector<std::string> stems;
    bool bare;  // whether the stem itself is a word
  };
  const Case cases[] = {
      {"first words that are their shard's prefix", {"ma", "ch", "pr", "sa"}, true},
      {"first words longer than the prefix", {"ma", "ch"}, false},
      {"three-letter stems, each its shard's first word", {"mar", "cha"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool three_parts = false;
    for (int words = 10; words <= 150; words += 5) {
      SCOPED_TRACE(words);
      const auto [manifest, fetched] = last_word_files(c.stems, c.bare, words);
      for (const auto& [prefix, count] : fetched) {
        SCOPED_TRACE(prefix);
        EXPECT_LE(count, 2u);
      }
      for (const std::string& stem : c.stems) {
        three_parts = three_parts || manifest["shards"][stem.substr(0, 2)].size() == 3;
      }
    }
    EXPECT_TRUE(three_parts) << "no size cut a shard into three parts";
  }
}

TEST(Index, ANewEpisodeChangesTheLastChunkItsWordsFilesTheirUnionsAndTheManifest) {
  // Over many part sizes, so that in some the lengthened line no longer fits its part.
  for (std::size_t part_bytes = 1500; part_bytes < 2500; part_bytes += 50) {
    SCOPED_TRACE(part_bytes);
    CrowdedShard before(300);
    CrowdedShard after(300);
    after.station.episodes.push_back(episode("new", "Nouveau", "Série"));
    after.station.descriptions.push_back("mot12 mot150");
    before.limits.part_bytes = after.limits.part_bytes = part_bytes;
    before.limits.chunk_episodes = after.limits.chunk_episodes = 100;
    const auto old_files = before.station.index(forwards, before.limits);
    const auto new_files = after.station.index(forwards, after.limits);
    const json manifest = json::parse(find(new_files, "index.json")->bytes);
    std::set<std::string> may_change = {"index.json", manifest["chunks"][3].get<std::string>()};
    for (const std::string word : {"nouveau", "mot12", "mot150", "serie"}) {
      // The part that holds the word: the last one that may.
      std::set<std::string> parts;
      for (const std::string& name : files_for_last_word(manifest, word)) {
        if (!name.starts_with("u-")) {
          parts.insert(name);
        }
      }
      if (!parts.empty()) {
        may_change.insert(*parts.rbegin());
      }
      // Its unions, and the parts of a word a union took the place of.
      for (std::size_t n = 2; n <= word.size(); ++n) {
        const auto u = manifest["unions"].find(word.substr(0, n));
        if (u != manifest["unions"].end()) {
          may_change.insert(u->get<std::string>());
        }
      }
    }
    std::set<std::string> changed;
    for (const File& f : new_files) {
      const File* old = find(old_files, f.name);
      if (old == nullptr || old->bytes != f.bytes) {
        changed.insert(f.name);
      }
    }
    // A lengthened line may push a word or two into the next part, and no further: the later
    // parts keep their cuts.
    std::set<std::string> beyond;
    std::set_difference(changed.begin(), changed.end(), may_change.begin(), may_change.end(),
                        std::inserter(beyond, beyond.end()));
    EXPECT_LE(beyond.size(), 1u) << ::testing::PrintToString(beyond);
  }
}

// The map forgets the order in which the files were written, so an index read back from it has to
// recover that order from its manifest.
std::map<std::string, std::string> on_disk(const std::vector<File>& files) {
  std::map<std::string, std::string> disk;
  for (const File& f : files) {
    disk[f.name] = f.bytes;
  }
  return disk;
}

// A station whose index has parts and unions, as a large one has.
CrowdedShard reusable() {
  // Equal at each call, so a test can alter one copy and compare it with the index of another.
  // Thirty episodes by sevens make five chunks, the last with two; episode 4 gets a picture for a
  // case to replace.
  CrowdedShard crowded(30);
  crowded.limits.chunk_episodes = 7;
  crowded.limits.builder = "builder 1.0";
  crowded.station.episodes[4].photo = "photo-4";
  return crowded;
}

TEST(Index, AnUnchangedIndexIsReadBackExactlyAsItWouldBeBuilt) {
  const CrowdedShard crowded = reusable();
  const auto built = crowded.station.index(forwards, crowded.limits);
  const json manifest = json::parse(find(built, "index.json")->bytes);
  ASSERT_FALSE(manifest["unions"].empty());
  ASSERT_GT(manifest["shards"]["mo"].size(), 2u);
  EXPECT_EQ(manifest["seal"].get<std::string>().size(), 64u);
  EXPECT_TRUE(find(built, "index.json")->bytes.starts_with("{\"version\":3,\"seal\":\""));

  // Other files beside it change nothing.
  auto disk = on_disk(built);
  disk["stale.txt"] = "old";
  const auto kept = crowded.station.reuse(disk, backwards, crowded.limits);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), built.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    SCOPED_TRACE(built[i].name);
    EXPECT_EQ((*kept)[i].name, built[i].name);
    EXPECT_TRUE((*kept)[i].bytes == built[i].bytes);
  }
}

// Whatever the index was built from, the sizes and the program, and whatever became of its
// files: reusing it when anything differs would serve a stale or damaged index.
TEST(Index, AnIndexIsNotReusedWhenAnythingItIsMadeOfDiffers) {
  using Disk = std::map<std::string, std::string>;
  const auto flip = [](std::string& bytes, std::size_t at) {
    bytes[at] = bytes[at] == 'x' ? 'y' : 'x';
  };
  // The file on disk whose name is `name` once its token is taken out: edited, it keeps its name.
  const auto at = [](Disk& d, std::string_view name) {
    return std::find_if(d.begin(), d.end(),
                        [&](const auto& f) { return unnamed(f.first) == name; });
  };
  struct Case {
    const char* name;
    std::function<void(CrowdedShard&, Disk&)> change;
  };
  const Case cases[] = {
      {"nothing there", [](CrowdedShard&, Disk& d) { d.clear(); }},
      {"no manifest", [](CrowdedShard&, Disk& d) { d.erase("index.json"); }},
      {"a description", [](CrowdedShard& c, Disk&) { c.station.descriptions[5] += " neuf"; }},
      {"a title", [](CrowdedShard& c, Disk&) { c.station.episodes[29].title = "Mot7 mot71"; }},
      {"a date", [](CrowdedShard& c, Disk&) { c.station.episodes[0].date = "2026"; }},
      {"a picture", [](CrowdedShard& c, Disk&) { c.station.episodes[4].photo = "photo-5"; }},
      {"the audio", [](CrowdedShard& c, Disk&) { c.station.episodes[2].audio = true; }},
      {"a series title", [](CrowdedShard& c, Disk&) { c.station.episodes[1].serie_title = "S"; }},
      {"a series file", [](CrowdedShard& c, Disk&) { c.station.episodes[1].serie_filename = "t"; }},
      {"an episode more",
       [](CrowdedShard& c, Disk&) {
         c.station.episodes.push_back(episode("new", "Nouveau", "Série"));
         c.station.descriptions.emplace_back();
       }},
      {"an episode fewer",
       [](CrowdedShard& c, Disk&) {
         c.station.episodes.pop_back();
         c.station.descriptions.pop_back();
       }},
      {"two episodes swapped",
       [](CrowdedShard& c, Disk&) {
         std::swap(c.station.episodes[0], c.station.episodes[1]);
         std::swap(c.station.descriptions[0], c.station.descriptions[1]);
       }},
      {"the chunk size", [](CrowdedShard& c, Disk&) { c.limits.chunk_episodes = 8; }},
      {"the part size", [](CrowdedShard& c, Disk&) { c.limits.part_bytes = 401; }},
      {"the builder", [](CrowdedShard& c, Disk&) { c.limits.builder = "builder 1.1"; }},
      {"a chunk, same length", [&](CrowdedShard&, Disk& d) { flip(at(d, "e1.json")->second, 20); }},
      {"a part, same length", [&](CrowdedShard&, Disk& d) { flip(at(d, "mo.txt")->second, 1); }},
      {"a part gone", [&](CrowdedShard&, Disk& d) { d.erase(at(d, "mo.txt")); }},
      {"a union, same length", [&](CrowdedShard&, Disk& d) { flip(at(d, "u-mo.txt")->second, 1); }},
      {"a name in the manifest",
       [&](CrowdedShard&, Disk& d) { flip(d["index.json"], d["index.json"].find("chunks") + 12); }},
      {"the manifest's seal",
       [&](CrowdedShard&, Disk& d) { flip(d["index.json"], d["index.json"].find("seal") + 8); }},
      {"the manifest's folding rows",
       [&](CrowdedShard&, Disk& d) { flip(d["index.json"], d["index.json"].size() - 10); }},
      {"a manifest without a seal",
       [](CrowdedShard&, Disk& d) {
         std::string& m = d["index.json"];
         m.erase(m.find("\"seal\""), 8 + 64 + 2);
       }},
      {"not a manifest", [](CrowdedShard&, Disk& d) { d["index.json"] = "{}"; }},
  };
  const CrowdedShard original = reusable();
  const Disk built = on_disk(original.station.index(forwards, original.limits));
  ASSERT_TRUE(original.station.reuse(built, forwards, original.limits));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrowdedShard changed = reusable();
    Disk disk = built;
    c.change(changed, disk);
    EXPECT_FALSE(changed.station.reuse(disk, forwards, changed.limits));
  }
}

TEST(Index, EveryNameTheIndexGivesIsOneTakenFromAnEarlierOne) {
  // Whatever the words: every name the index gives.
  Station s;
  s.episodes = {episode("e", "日本語 Ωμέγα ça l'Été", "Série 🎵"), episode("f", "x", "y")};
  s.descriptions = {"<p>кириллица ﬁn Straße</p>", ""};
  bool escaped = false;
  for (const File& f : s.index()) {
    EXPECT_TRUE(is_index_file_name(f.name) || f.name == "index.json") << f.name;
    escaped = escaped || f.name.starts_with("_");
  }
  EXPECT_TRUE(escaped) << "no shard of characters beyond a-z 0-9";
}

TEST(Index, TheSameBytesWhateverTheOrderOfWork) {
  Station s;
  for (int i = 0; i < 5000; ++i) {
    // The file name is built at run time, so the station has to keep it; the titles are literals
    // and need no owner.
    s.episodes.push_back(episode(s.own("e" + std::to_string(i)),
                                 i % 7 ? "Émission jazz" : "Émission rock",
                                 i % 2 ? "Matinale" : "Soirée"));
    // Gives 97 words shared by many episodes and, from 10 on, a number found in one episode alone,
    // so that both long and short lists are compared.
    s.descriptions.push_back("<p>mot" + std::to_string(i % 97) + " et " + std::to_string(i) +
                             "</p>");
  }
  const auto a = s.index(forwards);
  const auto b = s.index(backwards);
  // Must stop the test on a difference, since the loop indexes `b` by the size of `a`.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].name);
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_TRUE(a[i].bytes == b[i].bytes);
  }
}

TEST(Index, HostileTextsAreSafeInEveryFile) {
  const std::string hostile =
      "</script><script>alert(\"x\")</script> l'\u2028\u2029 \\ & \x01 \xFF";
  Station s;
  s.episodes = {episode(hostile, hostile, hostile, hostile)};
  s.episodes[0].photo = hostile;
  s.episodes[0].serie_filename = hostile;
  s.descriptions = {hostile};
  const auto files = s.index();
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    for (const std::string_view raw : {"<", ">", "&", "\u2028", "\u2029", "\x01", "\xFF"}) {
      EXPECT_EQ(f.bytes.find(raw), std::string::npos) << "raw " << raw;
    }
    if (f.name.ends_with(".json")) {
      EXPECT_TRUE(json::accept(f.bytes));
    }
  }
  const json chunk = json::parse(find_unnamed(files, "e0.json")->bytes);
  const std::string repaired = hostile.substr(0, hostile.size() - 1) + "\uFFFD";
  EXPECT_EQ(chunk["episodes"][0][1], repaired);
  EXPECT_EQ(chunk["series"][0][0], repaired);
}

}  // namespace
}  // namespace search
