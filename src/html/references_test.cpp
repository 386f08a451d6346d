// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/references.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "html/named_references.h"

namespace html {
namespace {

// The decoder finds names by binary search: an unsorted or doubled row would hide names.
TEST(NamedReferences, EveryNameOnceInByteOrder) {
  const auto table = named_references();
  EXPECT_EQ(table.size(), 2231u);
  // With ">=" an equal neighbour fails too, so one pass proves both the order and that no name is
  // doubled.
  EXPECT_TRUE(std::adjacent_find(table.begin(), table.end(), [](const auto& a, const auto& b) {
                return a.name >= b.name;
              }) == table.end());
  std::size_t bare = 0;
  for (const NamedReference& r : table) {
    SCOPED_TRACE(std::string(r.name));
    EXPECT_FALSE(r.text.empty());
    // longest_named scans at most 32 letters and digits, so a longer name would need that limit
    // raised as well.
    EXPECT_LE(r.name.size(), 32u);
    if (r.name.back() != ';') {
      ++bare;
      // A legacy name is also there with its ";", standing for the same text.
      const std::string with = std::string(r.name) + ';';
      // A linear search, so this check still works when the order that find_named needs is broken.
      const auto found = std::find_if(table.begin(), table.end(),
                                      [&](const NamedReference& o) { return o.name == with; });
      ASSERT_NE(found, table.end());
      EXPECT_EQ(found->text, r.text);
    }
  }
  EXPECT_EQ(bare, 106u);
}

TEST(References, DecodesAsABrowserDoes) {
  struct Case {
    const char* name;
    const char* text;  // after the "&"
    Where where;
    // Counts the "#" and the ";" but not the "&"; 0 means that nothing was decoded.
    std::size_t taken;
    const char* decoded;
  };
  // "notin;" is found whole with its ";", whereas "notit;" is unknown and is shortened letter by
  // letter to "not", taking 3 bytes. In an attribute, "copy;" skips the check of the next
  // character because its name ends in ";". For the 20 nines, decode_numeric stops adding digits
  // once the value is past the last character, so it cannot overflow, yet it still counts every
  // byte: 22 with "#" and ";".
  const Case cases[] = {
      {"a name", "amp;x", Where::Text, 4, "&"},
      {"a name beyond HTML 4", "hearts; et", Where::Text, 7, "\u2665"},
      {"names are case-sensitive", "Alpha;", Where::Text, 6, "\u0391"},
      {"a name of two characters", "NotEqualTilde;", Where::Text, 14, "\u2242\u0338"},
      {"the longest name wins", "notin;", Where::Text, 6, "\u2209"},
      {"a legacy name without ;", "eacute ", Where::Text, 6, "\u00e9"},
      {"a legacy name that starts a longer word", "notit;", Where::Text, 3, "\u00ac"},
      {"in an attribute, not before a letter", "copyx", Where::Attribute, 0, ""},
      {"in an attribute, not before =", "copy=1", Where::Attribute, 0, ""},
      {"in an attribute, before anything else", "copy/", Where::Attribute, 4, "\u00a9"},
      {"in an attribute, with its ;", "copy;=1", Where::Attribute, 5, "\u00a9"},
      {"in an attribute, at the end", "amp", Where::Attribute, 3, "&"},
      {"only legacy names go without ;", "hearts et", Where::Text, 0, ""},
      {"an unknown name", "nope;", Where::Text, 0, ""},
      {"no name", " et", Where::Text, 0, ""},
      {"nothing", "", Where::Text, 0, ""},
      {"decimal", "#233;", Where::Text, 5, "\u00e9"},
      {"hex without ;", "#xE9t", Where::Text, 4, "\u00e9"},
      {"hex in capitals", "#X41;", Where::Text, 5, "A"},
      {"leading zeros", "#0000000065;", Where::Text, 12, "A"},
      {"the digits end it", "#12a;", Where::Text, 3, "\f"},
      {"no digits", "#;", Where::Text, 0, ""},
      {"no hex digits", "#xZZ;", Where::Text, 0, ""},
      {"zero", "#0;", Where::Text, 3, "\ufffd"},
      {"a surrogate", "#xD800;", Where::Text, 7, "\ufffd"},
      {"past the last character", "#x110000;", Where::Text, 9, "\ufffd"},
      {"far past it", "#99999999999999999999;", Where::Text, 22, "\ufffd"},
      {"the last character", "#1114111;", Where::Text, 9, "\U0010ffff"},
      {"a C1 control as windows-1252", "#128;", Where::Text, 5, "\u20ac"},
      {"the last of them", "#x9F;", Where::Text, 5, "\u0178"},
      {"one windows-1252 leaves as it is", "#x81;", Where::Text, 5, "\u0081"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "<" already there shows that decoding appends to `out`, and leaves it as it was when it
    // takes 0 bytes.
    std::string out = "<";
    EXPECT_EQ(decode_reference(c.text, c.where, out), c.taken);
    EXPECT_EQ(out, std::string("<") + c.decoded);
  }
}

// When nothing is decoded, append_decoded keeps the "&" in the pending run and searches on from
// the next byte, so the "&&" at the end stays. After "&lt;" it resumes right at the "&" of "&gt;".
// Only "&copy=1" differs between the two calls, since the "=" after it matters in an attribute
// alone.
TEST(References, AppendDecodedKeepsWhatStartsNone) {
  const std::string text = "AT&T &amp &nope; &#xZZ; &copy=1 &lt;&gt;&&";
  std::string in_text = "[";
  append_decoded(text, Where::Text, in_text);
  EXPECT_EQ(in_text, "[AT&T & &nope; &#xZZ; \u00a9=1 <>&&");
  std::string in_attribute;
  append_decoded(text, Where::Attribute, in_attribute);
  EXPECT_EQ(in_attribute, "AT&T & &nope; &#xZZ; &copy=1 <>&&");
}

}  // namespace
}  // namespace html
