// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

// Checks the two steps a feed date goes through: `creation_seconds` turns the stored text into
// seconds, and `rfc2822_date` turns those seconds into a UTC date. The first test chains both over
// leap days, year ends and the limits of the range, while the second gives the parser text it must
// refuse.
TEST(FeedDate, CreationTimesInRfc2822FormInUtc) {
  struct Case {
    const char* creation;
    const char* date;
  };
  const Case cases[] = {
      {"0", "Thu, 01 Jan 1970 00:00:00 +0000"},
      {"1715202000", "Wed, 08 May 2024 21:00:00 +0000"},
      {"1709208000", "Thu, 29 Feb 2024 12:00:00 +0000"},  // a leap day
      {"1709251199", "Thu, 29 Feb 2024 23:59:59 +0000"},
      {"1709251200", "Fri, 01 Mar 2024 00:00:00 +0000"},
      {"951782400", "Tue, 29 Feb 2000 00:00:00 +0000"},  // divisible by 400: a leap year
      {"4107542399", "Sun, 28 Feb 2100 23:59:59 +0000"},
      {"4107542400", "Mon, 01 Mar 2100 00:00:00 +0000"},  // divisible by 100 only: none
      {"1230767999", "Wed, 31 Dec 2008 23:59:59 +0000"},
      {"946684800", "Sat, 01 Jan 2000 00:00:00 +0000"},
      {"1700000001", "Tue, 14 Nov 2023 22:13:21 +0000"},
      {"-1", "Wed, 31 Dec 1969 23:59:59 +0000"},
      {"-2208988800", "Mon, 01 Jan 1900 00:00:00 +0000"},
      {"0001715202000", "Wed, 08 May 2024 21:00:00 +0000"},
      {"253402300799", "Fri, 31 Dec 9999 23:59:59 +0000"},
      {"-62135596800", "Mon, 01 Jan 0001 00:00:00 +0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creation);
    const auto seconds = creation_seconds(c.creation);
    // An ASSERT, since the next line dereferences the optional and must not run when it is empty.
    ASSERT_TRUE(seconds.has_value());
    EXPECT_EQ(rfc2822_date(*seconds), c.date);
  }
}

TEST(FeedDate, OnlyWholeDecimalSecondsInTheFourDigitYearsAreTimes) {
  // The two limits are missed by one second: 253402300799 passes above and 253402300800 fails
  // here, as do -62135596800 and -62135596801. The long runs of nines do not fit in 64 bits and
  // must be refused, not wrapped.
  for (const char* text :
       {"", "-", "abc", "12a", " 5", "5 ", "+5", "1.5", "1e9", "2024-05-08", "253402300800",
        "-62135596801", "99999999999999999999999", "-99999999999999999999999", "--1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(creation_seconds(text), std::nullopt);
  }
  EXPECT_EQ(creation_seconds("-0"), 0);
  EXPECT_EQ(creation_seconds("1700000000"), 1700000000);
}

}  // namespace
}  // namespace util
