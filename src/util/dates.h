// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

/// A `Creation` text read as a number: whole seconds since 1970-01-01T00:00:00 UTC, written as
/// decimal digits with an optional leading "-" and nothing else. No value for any other text, nor
/// for a time outside the years 1 to 9999, which no date can show in four digits.
std::optional<std::int64_t> creation_seconds(std::string_view text);

/// `seconds` since 1970 as an RFC 2822 date in UTC, "Wed, 08 May 2024 21:00:00 +0000"; `seconds`
/// lies in the years 1 to 9999 (as `creation_seconds` gives).
std::string rfc2822_date(std::int64_t seconds);

/// `seconds` since 1970 as a W3C date and time in UTC, "2024-05-08T21:00:00+00:00", as sitemaps
/// write `lastmod`; `seconds` lies in the years 1 to 9999.
std::string w3c_date(std::int64_t seconds);

}  // namespace util
