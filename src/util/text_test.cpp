#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "Titre : A", true},
      {"two-byte", "\xC3\xA9t\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x8E\xB5", true},
      {"byte-order mark", "\xEF\xBB\xBFkey", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"nul byte is valid", std::string("a\0b", 3), true},
      {"lone continuation", "\x80", false},
      {"truncated two-byte", "\xC3", false},
      {"truncated at end", "ab\xE2\x82", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"latin-1 text", "caf\xE9", false},
      {"bad continuation", "\xE2\x28\xA1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

// ASCII is skipped a word at a time: a sequence at any offset of a long run, valid or not, and a
// sequence cut by the end of the text must still be judged.
TEST(Utf8, SequencesAtEveryOffsetOfALongAsciiRun) {
  for (std::size_t at = 0; at < 24; ++at) {
    SCOPED_TRACE(at);
    const std::string ascii(at, 'a');
    const std::string tail(17, 'z');
    EXPECT_TRUE(is_valid_utf8(ascii + "\xC3\xA9" + tail));
    EXPECT_TRUE(is_valid_utf8(ascii + "\xF0\x9F\x8E\xB5"));
    EXPECT_FALSE(is_valid_utf8(ascii + "\xE9" + tail));
    EXPECT_FALSE(is_valid_utf8(ascii + "\xE2\x82"));
    EXPECT_FALSE(is_valid_utf8(ascii + tail + "\x80"));
  }
}

TEST(Utf8, LossyReplacesEachBadByte) {
  EXPECT_EQ(lossy_utf8("sb/fic/caf\xE9.fic"), "sb/fic/caf\xEF\xBF\xBD.fic");
  EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(lossy_utf8("\xC3"), "\xEF\xBF\xBD");
}

TEST(DebugQuoted, EscapesLikeADiagnostic) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "sb/fic/x.fic", R"("sb/fic/x.fic")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"line breaks and tab", "a\nb\rc\td", R"("a\nb\rc\td")"},
      {"nul", std::string("a\0b", 3), R"("a\0b")"},
      {"other control", "\x01\x7F", R"("\u{1}\u{7f}")"},
      {"accented letter kept", "\xC3\xA9", "\"\xC3\xA9\""},
      {"invalid byte", "caf\xE9", R"("caf\xe9")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debug_quoted(c.bytes), c.quoted);
  }
}

TEST(Text, AppendUtf8EncodesEachLengthAndReplacesWhatIsNoCharacter) {
  const struct {
    char32_t cp;
    const char* bytes;
  } cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x1F399, "\xF0\x9F\x8E\x99"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},  // a surrogate
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, std::string("x") + c.bytes);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace util
