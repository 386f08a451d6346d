// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

// Compares the exact output of append_json_string, first for a table of single texts that each
// start from an empty string, then for two calls that write into one string.
TEST(JsonString, EscapesWhatJsonRequiresAndWhatAPageMustNotSeeRaw) {
  struct Case {
    const char* name;
    // A std::string carries its own length, so the NUL case keeps all three bytes instead of
    // ending after the first.
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain text as it is", "Le Club Jazz", R"("Le Club Jazz")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"a line feed in short", "a\nb", R"("a\nb")"},
      {"other controls in full", std::string("\x01\t\r\x1F\x7F", 5),
       R"("\u0001\u0009\u000d\u001f\u007f")"},
      {"a NUL byte", std::string("a\0b", 3), R"("a\u0000b")"},
      {"markup", "</script>&", R"("\u003c/script\u003e\u0026")"},
      {"the line separators JavaScript ends a line at", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"well-formed UTF-8 as it is", "Ça 日本 🎵", "\"Ça 日本 🎵\""},
      {"a stray byte repaired",
       "a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"each byte of a cut sequence repaired", "\xE2\x82", R"("\ufffd\ufffd")"},
      {"a surrogate's bytes repaired", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; EXPECT_EQ lets the loop go on, so one run can report
    // several rows.
    SCOPED_TRACE(c.name);
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

// The bracket and the comma must survive both calls, which would fail if the function cleared
// `out` first.
TEST(JsonString, AppendsToWhatIsThere) {
  std::string out = "[";
  append_json_string(out, "a");
  out += ',';
  append_json_string(out, "b");
  EXPECT_EQ(out, R"(["a","b")");
}

}  // namespace
}  // namespace util
