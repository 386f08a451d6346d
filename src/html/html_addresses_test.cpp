// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/html_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace site {
namespace {

// Runs for_each_address over small pieces of HTML and compares the addresses it reports with those
// expected. The helper here gathers them, copying each one, because the view passed to the
// callback is valid only during the call. The table covers quoting, character references, places
// where a tag does not count, and input cut off in the middle of a tag.
std::vector<std::string> addresses(const std::string& html) {
  std::vector<std::string> found;
  for_each_address(html, [&](std::string_view a) { found.emplace_back(a); });
  return found;
}

TEST(HtmlAddresses, ReadsHrefAndSrcAsABrowserDoes) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> found;
  };
  // An attribute keeps `&ampx` and `&copy=1` as written, since a reference without its semicolon
  // is not decoded before a letter or `=`, while a bare `&amp` at the end of the value is. The
  // references to 0, to a number past 0x10FFFF and to a surrogate each give U+FFFD.
  const Case cases[] = {
      {"quoted both ways and bare",
       "<a href=\"/a.html\">a</a><img src='/b.svg'><a href=/c.html>c</a>",
       {"/a.html", "/b.svg", "/c.html"}},
      {"names in any case, spaces around =",
       "<A HREF = \"/a\"><IMG\nSrc\t=\t'/b' alt=x>",
       {"/a", "/b"}},
      {"references decoded",
       "<a href=\"&#x2F;r&#47;a&amp;b&quot;c&apos;d&#X41;&lt;&gt;\">",
       {"/r/a&b\"c'dA<>"}},
      {"an unknown reference, one without digits, or a bare name before a letter or = stays",
       "<a href=\"a&nope;b&#;c&ampx&copy=1\">",
       {"a&nope;b&#;c&ampx&copy=1"}},
      {"every named reference, and a legacy one bare at the end",
       "<a href=\"&nbsp;&hearts;&NotEqualTilde;&amp\">",
       {"\u00a0\u2665\u2242\u0338&"}},
      {"a reference to no character",
       "<a href=\"&#0;&#x110000;&#xD800;\">",
       {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"other attributes and values with > inside quotes",
       "<a data-href=\"/no\" xsrc=\"/no\" title=\"a>b\" href=\"/yes\">",
       {"/yes"}},
      {"an attribute without a value, then one with",
       "<a download href=\"/a.ogg\"><option selected src=/s>",
       {"/a.ogg", "/s"}},
      {"a name may begin with =, and its value is no address",
       "<a =href=/no ==/no = href=/yes>",
       {"/yes"}},
      {"self-closing and slashes between attributes",
       "<img/src=\"/a\"/><br/><img src=/b/>",
       {"/a", "/b/"}},
      {"comments, doctype, processing instructions and end tags hold none",
       "<!DOCTYPE html><!-- <a href=\"/c\"> --><?x href=\"/p\"?></a href=\"/e\"><a href=\"/y\">",
       {"/y"}},
      {"the text of script, style, title and textarea holds none",
       "<script>x='<a href=\"/s\">'</script ><style>a{}<img src=/st></style>"
       "<title><a href=/t></title><textarea><a href=/ta></textarea><a href=/after>",
       {"/after"}},
      {"script ends only at its own end tag, in any case",
       "<SCRIPT src=\"/app.js\">'</scripts>'<a href=/in></Script><a href=/out>",
       {"/app.js", "/out"}},
      {"a < that opens no tag is text", "a < b <3 <a href=/x>", {"/x"}},
      {"a tag cut by the end, in its value", "<a href=/y><a href=\"/never", {"/y"}},
      {"a tag cut by the end, before its value", "<a href=", {}},
      {"a tag cut by the end, after its value", "<a href=/never ", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors also catches an address reported twice, out of order or from a tag
    // that never closes.
    EXPECT_EQ(addresses(c.html), c.found);
  }
}

}  // namespace
}  // namespace site
