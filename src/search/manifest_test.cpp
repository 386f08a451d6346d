// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace search {
namespace {

Manifest example() {
  Manifest m;
  m.files = std::string(63, 'f') + "0";
  m.episodes = 250;
  m.chunk = 100;
  m.chunks = {"0000000a", "0000000b", "0000000c"};
  m.shards = {{"ma", {{"ma", "ma", "11111111"}, {"matin", "ma-matin", "22222222"}}},
              {"é<", {{"é<x", "_e9__3c_", "33333333"}}}};
  m.unions = {{"mat", "u-mat", "44444444"}};
  m.folding = "0000..002F\ts\n0041\ta\n";
  return m;
}

const std::function<std::string()> inputs = [] { return std::string("inputs"); };

// The page's script reads these bytes: every key, in this order, escaped as the pages need.
TEST(Manifest, WritesItsKnownBytesWithTheSealFirst) {
  const std::string bytes = write_manifest(example(), inputs());
  const std::string start = "{\"version\":2,\"seal\":\"";
  ASSERT_TRUE(bytes.starts_with(start));
  const std::string seal = bytes.substr(start.size(), 64);
  EXPECT_EQ(seal.find_first_not_of("0123456789abcdef"), std::string::npos) << seal;
  EXPECT_EQ(
      bytes.substr(start.size() + 64),
      "\",\"files\":\"" + std::string(63, 'f') +
          "0\",\"episodes\":250,\"chunk\":100,\"chunks\":[\"0000000a\",\"0000000b\",\"0000000c\"],"
          "\"shards\":{\"ma\":[[\"ma\",\"ma\",\"11111111\"],[\"matin\",\"ma-matin\",\"22222222\"]],"
          "\"é\\u003c\":[[\"é\\u003cx\",\"_e9__3c_\",\"33333333\"]]},"
          "\"unions\":{\"mat\":[\"u-mat\",\"44444444\"]},"
          "\"folding\":\"0000..002F\\u0009s\\n0041\\u0009a\\n\"}\n");
}

TEST(Manifest, ReadsBackWhatItWrote) {
  Manifest empty;
  empty.chunk = 1;
  for (const Manifest& m : {example(), empty}) {
    const auto back = read_manifest(write_manifest(m, inputs()), inputs);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, m);
  }
}

TEST(Manifest, ReadsNothingItDidNotWriteForTheseInputs) {
  const std::string written = write_manifest(example(), inputs());
  const auto changed = [&](std::size_t at, char c) {
    std::string bytes = written;
    bytes[at] = c;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"no seal", "{\"version\":2,\"episodes\":0}"},
      {"another version", changed(11, '3')},
      {"a seal cut short", written.substr(0, 30)},
      {"a digit of the seal", changed(21, written[21] == '0' ? '1' : '0')},
      {"a token", changed(written.find("0000000a"), '1')},
      {"the files' digest", changed(written.find("ff0\""), '0')},
      {"a byte of the folding rows", changed(written.size() - 5, 'x')},
      {"more after it", written + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_manifest(c.bytes, inputs));
  }
  EXPECT_FALSE(read_manifest(written, [] { return std::string("other inputs"); }));
}

TEST(Manifest, AsksForTheInputsOnlyOfBytesWithASeal) {
  int asked = 0;
  const std::function<std::string()> counted = [&] {
    ++asked;
    return inputs();
  };
  EXPECT_FALSE(read_manifest("{}", counted));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(read_manifest(write_manifest(example(), inputs()), counted));
  EXPECT_EQ(asked, 1);
}

TEST(Manifest, ListsItsFilesInWritingOrder) {
  std::vector<std::string> listed;
  for (const ListedFile& f : listed_files(example())) {
    listed.push_back(f.name + " " + f.token);
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"e0.json 0000000a", "e1.json 0000000b", "e2.json 0000000c",
                                      "ma.txt 11111111", "ma-matin.txt 22222222",
                                      "_e9__3c_.txt 33333333", "u-mat.txt 44444444"}));
  EXPECT_EQ(chunk_name(12), "e12.json");
}

}  // namespace
}  // namespace search
