// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

// Checks the UTF-8, XML and formatting helpers against tables of byte strings and expected
// results, tracing each row so that a failure tells which input broke. The helpers also check one
// another: repaired XML text and appended characters must pass is_valid_utf8, and on valid input
// has_xml_forbidden must agree with whether xml_text changes it. Two sweeps slide a sequence
// through a long ASCII run, because scans that take a word at a time can fail at one alignment and
// work at the next. Inputs that hold a NUL are built with an explicit length, since a std::string
// made from a bare literal ends at the first NUL.
TEST(Utf8, ValidatesWellFormedSequencesOnly) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // The invalid rows sit next to valid ones. F4 8F BF BF is U+10FFFF and passes, while F4 90 80 80
  // would be U+110000. C0 AF and E0 80 AF both spell U+002F in more bytes than it needs, and ED A0
  // 80 would be the surrogate U+D800.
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

TEST(Utf8, TheValidPrefixEndsAtTheFirstByteThatBeginsNoSequence) {
  struct Case {
    std::string bytes;
    std::size_t prefix;
  };
  // The prefix counts whole sequences: "ab" followed by E2 82 gives 2, because a sequence cut by
  // the end contributes none of its bytes. A Latin-1 E9 reads as the lead of a three-byte
  // sequence, so the t after it ends the prefix at 30, just before the E9.
  const Case cases[] = {
      {"", 0},
      {"caf\xC3\xA9", 5},
      {"caf\xE9", 3},
      {"Titre : Journal de la semaine \xE9t\xE9", 30},
      {"ab\xE2\x82", 2},
      {"\x80", 0},
      {"\xC3\xA9\xC3", 2},
  };
  for (const auto& c : cases) {
    // These rows have no name, and the bytes may not be UTF-8, so the escaped form serves as a
    // readable label.
    SCOPED_TRACE(debug_quoted(c.bytes));
    EXPECT_EQ(valid_utf8_prefix(c.bytes), c.prefix);
  }
}

TEST(Utf8, CodePointAtDecodesOneSequenceOrNone) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t at;
    char32_t value;
    std::size_t length;
  };
  // A failure is told by length 0, as value 0 is also what a real NUL decodes to. At offset 1 of
  // C3 A9 the decoder stands on a continuation byte and must report nothing rather than step back
  // to the lead.
  const Case cases[] = {
      {"ascii", "ab", 1, U'b', 1},
      {"two-byte", "l\xC3\xA9", 1, U'\u00E9', 2},
      {"three-byte", "\xE2\x80\x99", 0, U'\u2019', 3},
      {"four-byte", "\xF0\x9F\x8E\xB5", 0, U'\U0001F3B5', 4},
      {"continuation byte", "\xC3\xA9", 1, 0, 0},
      {"cut by the end", "a\xE2\x80", 1, 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CodePoint got = code_point_at(c.bytes, c.at);
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.length, c.length);
  }
}

// ASCII is skipped a word at a time: a sequence at any offset of a long run, valid or not, and a
// sequence cut by the end of the text must still be judged.
TEST(Utf8, CodePointsAreTheBytesThatBeginOne) {
  EXPECT_EQ(code_points(""), 0u);
  EXPECT_EQ(code_points("ab"), 2u);
  EXPECT_EQ(code_points("\xCF\x89\xCE\xB1"), 2u);
  // Eight bytes, three characters: one of four bytes, a space, and one of three.
  EXPECT_EQ(code_points("\xF0\x9F\x8E\xB5 \xE2\x80\xA6"), 3u);
}

TEST(Utf8, SequencesAtEveryOffsetOfALongAsciiRun) {
  // Offsets 0 to 23 put the sequence at each position of an eight-byte word three times over, and
  // the 17-byte tail leaves at least one whole ASCII word after it.
  for (std::size_t at = 0; at < 24; ++at) {
    SCOPED_TRACE(at);
    const std::string ascii(at, 'a');
    const std::string tail(17, 'z');
    EXPECT_TRUE(is_valid_utf8(ascii + "\xC3\xA9" + tail));
    EXPECT_TRUE(is_valid_utf8(ascii + "\xF0\x9F\x8E\xB5"));
    EXPECT_FALSE(is_valid_utf8(ascii + "\xE9" + tail));
    EXPECT_FALSE(is_valid_utf8(ascii + "\xE2\x82"));
    EXPECT_FALSE(is_valid_utf8(ascii + tail + "\x80"));
    // Two-byte sequences take a path of their own: a lead without its continuation, cut by the
    // end, or overlong.
    EXPECT_FALSE(is_valid_utf8(ascii + "\xC3" + tail));
    EXPECT_FALSE(is_valid_utf8(ascii + "\xC3"));
    // The second C3 cannot serve as the continuation of the first, and the valid pair it begins
    // must not make up for the stray lead.
    EXPECT_FALSE(is_valid_utf8(ascii + "\xC3\xC3\xA9" + tail));
    // C1 BF would decode to U+007F, which fits in one byte, so it is overlong.
    EXPECT_FALSE(is_valid_utf8(ascii + "\xC1\xBF" + tail));
    // The two ends of the two-byte range, U+0080 and U+07FF, side by side.
    EXPECT_TRUE(is_valid_utf8(ascii + "\xC2\x80\xDF\xBF" + tail));
  }
}

TEST(XmlText, DropsWhatXmlForbidsAndRepairsBadUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // Repair works byte by byte in these rows: E2 82 cut by the end gives two U+FFFD, and the three
  // bytes of a surrogate give three. The literal before "b" is split because a hex escape takes in
  // as many hex digits as follow, and b is one.
  const Case cases[] = {
      {"plain text stays", "Jazz & <blues> \"l'été\" ]]>", "Jazz & <blues> \"l'été\" ]]>"},
      {"tab, line feed and carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"NUL is dropped", std::string("a\0b\0", 4), "ab"},
      {"other C0 controls are dropped", "\x01x\x08\x0B\x0C\x1Fy\x1B", "xy"},
      {"DEL and C1 controls are allowed", "\x7F\xC2\x85", "\x7F\xC2\x85"},
      {"U+FFFE and U+FFFF are dropped",
       "a\xEF\xBF\xBE\xEF\xBF\xBF"
       "b",
       "ab"},
      {"U+FFFD stays", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"astral characters stay", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {"a bad byte becomes U+FFFD", "caf\xE9", "caf\xEF\xBF\xBD"},
      {"a truncated sequence at the end", "ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xml_text(c.bytes), c.expected);
    EXPECT_TRUE(is_valid_utf8(xml_text(c.bytes)));
    // has_xml_forbidden is defined for well-formed text only. There nothing needs repair, so a
    // difference between input and expected output can only come from dropped characters.
    if (is_valid_utf8(c.bytes)) {
      EXPECT_EQ(has_xml_forbidden(c.bytes), c.bytes != c.expected);
    }
  }
}

// has_xml_forbidden skips printable ASCII a word at a time: what must go is found at any offset.
TEST(XmlText, DropsAtEveryOffsetOfALongAsciiRun) {
  for (std::size_t at = 0; at < 24; ++at) {
    SCOPED_TRACE(at);
    const std::string ascii(at, 'a');
    const std::string tail(17, 'z');
    EXPECT_EQ(xml_text(ascii + '\x01' + tail), ascii + tail);
    // The one-character string is built by count, because the literal "\0" would convert to an
    // empty string.
    EXPECT_EQ(xml_text(ascii + std::string(1, '\0') + tail), ascii + tail);
    EXPECT_EQ(xml_text(ascii + "\x1F\x7F" + tail), ascii + "\x7F" + tail);
    EXPECT_EQ(xml_text(ascii + "\xC3\xA9" + tail), ascii + "\xC3\xA9" + tail);
    EXPECT_EQ(xml_text(ascii + "\xE9" + tail), ascii + "\xEF\xBF\xBD" + tail);
    EXPECT_EQ(xml_text(ascii + "\t\n\r " + tail), ascii + "\t\n\r " + tail);
    EXPECT_TRUE(has_xml_forbidden(ascii + "\n\x01" + tail));
    // An allowed control early in the text must not end the search: the forbidden byte comes last,
    // after the tail.
    EXPECT_TRUE(has_xml_forbidden(ascii + "\n" + tail + "\x1F"));
    EXPECT_TRUE(has_xml_forbidden(ascii + "\xEF\xBF\xBF" + tail));
    // U+FFFD differs from the forbidden U+FFFF only in its third byte, BD against BF, so looking
    // at the first two is not enough.
    EXPECT_FALSE(has_xml_forbidden(ascii + "\xEF\xBF\xBD\xC2\x85\n" + tail));
  }
}

TEST(Utf8, LossyReplacesEachBadByte) {
  // Only the bad byte is replaced. The ".fic" after it survives, although E9 announces two more
  // bytes.
  EXPECT_EQ(lossy_utf8("sb/fic/caf\xE9.fic"), "sb/fic/caf\xEF\xBF\xBD.fic");
  EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(lossy_utf8("\xC3"), "\xEF\xBF\xBD");
}

TEST(DebugQuoted, EscapesLikeADiagnostic) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string quoted;
    std::string printable;  // the same without quotes, its quote and backslash as they are
  };
  const Case cases[] = {
      {"plain", "sb/fic/x.fic", R"("sb/fic/x.fic")", "sb/fic/x.fic"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")", R"(a"b\c)"},
      {"line breaks and tab", "a\nb\rc\td", R"("a\nb\rc\td")", R"(a\nb\rc\td)"},
      {"nul", std::string("a\0b", 3), R"("a\0b")", R"(a\0b)"},
      {"other control", "\x01\x7F", R"("\u{1}\u{7f}")", R"(\u{1}\u{7f})"},
      {"accented letter kept", "\xC3\xA9", "\"\xC3\xA9\"", "\xC3\xA9"},
      {"invalid byte", "caf\xE9", R"("caf\xe9")", R"(caf\xe9)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debug_quoted(c.bytes), c.quoted);
    EXPECT_EQ(printable(c.bytes), c.printable);
  }
}

TEST(Text, AppendUtf8EncodesEachLengthAndReplacesWhatIsNoCharacter) {
  // The rows include the last code point of the one-, two- and four-byte forms: 7F, 7FF and
  // 10FFFF. The value just past the end, 110000, turns into U+FFFD like the surrogate.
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
    // Starting from a non-empty string shows that the character is appended and what was there is
    // kept.
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, std::string("x") + c.bytes);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

TEST(TrimBlanks, TakesAsciiBlanksOffBothEnds) {
  EXPECT_EQ(trim_blanks(" \t1716188400 \r\n"), "1716188400");
  EXPECT_EQ(trim_blanks("\v\f"), "");
  EXPECT_EQ(trim_blanks("a b"), "a b");
  // U+00A0 is a blank to Unicode but not an ASCII one, so it stays.
  EXPECT_EQ(trim_blanks("\u00a0x"), "\u00a0x");
}

TEST(Grouped, PutsACommaBetweenGroupsOfThreeDigits) {
  EXPECT_EQ(grouped(0), "0");
  // 999 and 1000 are the two sides of the first comma; a full leading group must not get one in
  // front.
  EXPECT_EQ(grouped(999), "999");
  EXPECT_EQ(grouped(1000), "1,000");
  EXPECT_EQ(grouped(4980), "4,980");
  EXPECT_EQ(grouped(1234567), "1,234,567");
}

}  // namespace
}  // namespace util
