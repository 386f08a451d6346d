// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace search {
namespace {

// Pins the manifest's bytes, its round trip, and what is refused once a byte, the layout or the
// inputs change. Several tests seal example() with inputs() and then compare it with what comes
// back, or alter single bytes found by position or by a search for part of its contents. Changing
// example() therefore means checking the expected bytes and those positions too. Cases in tables
// run under SCOPED_TRACE, so a failure names its case.
Manifest example() {
  Manifest m;
  // 64 digits, as a real digest has. The last one differs so that a search for ff0 and a quote
  // finds the end of this field.
  m.files = std::string(63, 'f') + "0";
  m.episodes = 250;
  m.chunk = 100;
  m.chunks = {"e0.000000000000000a.json", "e1.000000000000000b.json", "e2.000000000000000c.json"};
  m.shards = {
      {"ma", {{"ma", "ma.1111111111111111.txt"}, {"matin", "ma-matin.2222222222222222.txt"}}},
      {"é<", {{"é<x", "_e9__3c_.3333333333333333.txt"}}}};
  m.unions = {{"mat", "u-mat.4444444444444444.txt"}};
  m.folding = "0000..002F\ts\n0041\ta\n";
  return m;
}

// Passed to read_manifest as the function it asks for, and called directly where write_manifest
// wants the text.
const std::function<std::string()> inputs = [] { return std::string("inputs"); };

// The page's script reads these bytes: every key, in this order, escaped as the pages need.
TEST(Manifest, WritesItsKnownBytesWithTheSealFirst) {
  const std::string bytes = write_manifest(example(), inputs());
  const std::string start = "{\"version\":3,\"seal\":\"";
  ASSERT_TRUE(bytes.starts_with(start));
  const std::string seal = bytes.substr(start.size(), 64);
  // The seal's value is not pinned, only its length and its alphabet; the round trip tests that it
  // is the right one.
  EXPECT_EQ(seal.find_first_not_of("0123456789abcdef"), std::string::npos) << seal;
  EXPECT_EQ(bytes.substr(start.size() + 64),
            "\",\"files\":\"" + std::string(63, 'f') +
                "0\",\"episodes\":250,\"chunk\":100,\"chunks\":[\"e0.000000000000000a.json\","
                "\"e1.000000000000000b.json\",\"e2.000000000000000c.json\"],"
                "\"shards\":{\"ma\":[[\"ma\",\"ma.1111111111111111.txt\"],"
                "[\"matin\",\"ma-matin.2222222222222222.txt\"]],"
                "\"é\\u003c\":[[\"é\\u003cx\",\"_e9__3c_.3333333333333333.txt\"]]},"
                "\"unions\":{\"mat\":\"u-mat.4444444444444444.txt\"},"
                "\"folding\":\"0000..002F\\u0009s\\n0041\\u0009a\\n\"}\n");
}

TEST(Manifest, ReadsBackWhatItWrote) {
  Manifest empty;
  // All else keeps its default, so empty strings, arrays and objects must survive the round trip
  // as well.
  empty.chunk = 1;
  for (const Manifest& m : {example(), empty}) {
    const auto back = read_manifest(write_manifest(m, inputs()), inputs);
    // Stops the test here on failure, as the next line dereferences the result.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, m);
  }
}

TEST(Manifest, ReadsNothingItDidNotWriteForTheseInputs) {
  const std::string written = write_manifest(example(), inputs());
  // A copy of the written bytes with the one at `at` replaced, so each case differs from a valid
  // manifest in one place.
  const auto changed = [&](std::size_t at, char c) {
    std::string bytes = written;
    bytes[at] = c;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Byte 11 is the version's digit and byte 21 the seal's first. The fifth byte from the end is
  // the backslash of the last \n in the folding rows. Replacing it leaves valid JSON, as does a
  // space at the end, so only the seal can refuse those two.
  const Case cases[] = {
      {"empty", ""},
      {"no seal", "{\"version\":3,\"episodes\":0}"},
      {"another version", changed(11, '2')},
      {"a seal cut short", written.substr(0, 30)},
      {"a digit of the seal", changed(21, written[21] == '0' ? '1' : '0')},
      {"a file's name", changed(written.find("000a"), '1')},
      {"the files' digest", changed(written.find("ff0\""), '0')},
      {"a byte of the folding rows", changed(written.size() - 5, 'x')},
      {"more after it", written + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_manifest(c.bytes, inputs));
  }
  // The bytes are untouched here; other inputs alone must be enough to refuse them.
  EXPECT_FALSE(read_manifest(written, [] { return std::string("other inputs"); }));
}

TEST(Manifest, AsksForTheInputsOnlyOfBytesWithASeal) {
  int asked = 0;
  const std::function<std::string()> counted = [&] {
    ++asked;
    return inputs();
  };
  EXPECT_FALSE(read_manifest("{}", counted));
  // The count must still be 0 after bytes without a seal, and reach 1, not 2, after a full read.
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(read_manifest(write_manifest(example(), inputs()), counted));
  EXPECT_EQ(asked, 1);
}

TEST(Manifest, ListsItsFilesInWritingOrder) {
  // Three chunks, then the two parts of the first shard and the one of the second, then the union.
  EXPECT_EQ(listed_files(example()),
            (std::vector<std::string>{
                "e0.000000000000000a.json", "e1.000000000000000b.json", "e2.000000000000000c.json",
                "ma.1111111111111111.txt", "ma-matin.2222222222222222.txt",
                "_e9__3c_.3333333333333333.txt", "u-mat.4444444444444444.txt"}));
}

// What a page loaded with a manifest may fetch, whatever inputs it was sealed for: a later build
// keeps those files, and removes no others but of its own names.
TEST(Manifest, NamesItsFilesWithoutItsInputs) {
  const std::string written = write_manifest(example(), inputs());
  EXPECT_EQ(named_files(written), listed_files(example()));
  Manifest strange = example();
  // One name leads out of the directory, the other lacks a token; both are sealed properly, so
  // only the filter on names can drop them.
  strange.chunks[1] = "../e1.000000000000000b.json";
  strange.unions[0].name = "index.json";
  std::vector<std::string> kept = listed_files(example());
  // Drops the second chunk and the last name, the union, which leaves five of the seven.
  kept.erase(kept.begin() + 1);
  kept.pop_back();
  EXPECT_EQ(named_files(write_manifest(strange, "other inputs")), kept)
      << "a name the index does not give is never taken";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Half of the bytes still hold the whole seal, so that case gets as far as the JSON parser. In
  // the last one, substr(12) starts at the comma after the version, so only its digit differs.
  const Case cases[] = {
      {"empty", ""},
      {"not a manifest", "{\"chunks\":[\"e0.000000000000000a.json\"]}"},
      {"cut short", written.substr(0, written.size() / 2)},
      {"an older version", "{\"version\":2," + written.substr(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(named_files(c.bytes).empty());
  }
}

TEST(Manifest, NamesAFileByItsBytes) {
  EXPECT_EQ(index_file_name("ma-matin", "", ".txt"), "ma-matin.e3b0c44298fc1c14.txt");
  // The token is the first 16 hexadecimal digits of the SHA-256 of the bytes, which for "abc"
  // begins ba7816bf 8f01cfea.
  EXPECT_EQ(index_file_name("e3", "abc", ".json"), "e3.ba7816bf8f01cfea.json");
  struct Case {
    const char* name;
    bool taken;
  };
  // Among the refused tokens, one has capitals, one 15 digits and one 17.
  const Case cases[] = {
      {"e0.0123456789abcdef.json", true},
      {"ma-matin.0123456789abcdef.txt", true},
      {"u-_3a9_x.0123456789abcdef.txt", true},
      {"e0.json", false},
      {"ma.txt", false},
      {"index.json", false},
      {"notes.txt", false},
      {"ma.0123456789ABCDEF.txt", false},
      {"ma.0123456789abcde.txt", false},
      {"ma.0123456789abcdef0.txt", false},
      {".0123456789abcdef.txt", false},
      {"Ma.0123456789abcdef.txt", false},
      {"../x.0123456789abcdef.txt", false},
      {"a/b.0123456789abcdef.txt", false},
      {"ma.0123456789abcdef.txt.gz", false},
      {"ma.0123456789abcdef.html", false},
      {"ma.x.0123456789abcdef.txt", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_index_file_name(c.name), c.taken);
  }
}

// The files an index of the format before names by bytes left: what a build of today's format
// removes once, since no later manifest names them.
TEST(Manifest, NamesTheFilesOfAnIndexOfTheEarlierFormat) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> files;
  };
  // In this format a part is first word, stem, token and a union is stem, token. The second case
  // has a bad stem in each entry, one of them a number, and expects each to be skipped.
  const Case cases[] = {
      {"chunks, parts and unions",
       R"({"version":2,"seal":"00","chunks":["aa","bb"],)"
       R"("shards":{"ma":[["ma","ma","cc"],["matin","ma-matin","dd"]]},"unions":{"ma":["u-ma","ee"]}})",
       {"e0.json", "e1.json", "ma.txt", "ma-matin.txt", "u-ma.txt"}},
      {"a stem that is no name of the index's",
       R"({"version":2,"chunks":[],"shards":{"x":[["x","../x","cc"],["x",7,"cc"]]},)"
       R"("unions":{"y":["/etc/y","ee"]}})",
       {}},
      {"today's format", R"({"version":3,"chunks":["e0.0123456789abcdef.json"]})", {}},
      {"no JSON", "not json", {}},
      {"no object", "[2]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(earlier_format_files(c.bytes), c.files);
  }
}

}  // namespace
}  // namespace search
