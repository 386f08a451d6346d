// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The structured description a page gives search engines, as the JSON of a script element.

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "tmpl/context.h"
#include "tmpl/value.h"

namespace site {

/// `value` as JSON text that an HTML script element holds whole: no "</" (written "<\/"), no
/// "<!" (its "<" written "\u003c"), U+2028 and U+2029 written as escapes, bytes that are no UTF-8
/// replaced by U+FFFD. Parsing it back gives `value` (with those replacements).
[[nodiscard]] std::string script_json(const tmpl::Value& value);

/// `seconds` as an ISO 8601 duration, "PT1H2M3S", leaving out the parts that are 0 ("PT0S" for 0).
[[nodiscard]] std::string iso_duration(std::int64_t seconds);

/// `json_ld(type=…, …)`: the schema.org object of `type` as script_json, with the keys `name`,
/// `url`, `description`, `image`, `logo` and `webFeed` (argument `web_feed`) for the arguments
/// given and not empty, each a text or a list of texts written one after the other;
/// `datePublished` from `published`, a `Creation` text (left out when it reads as no time);
/// `associatedMedia` when `audio_url` is given (`encodingFormat` from `audio_type`, `duration`
/// from `audio_duration` in whole seconds); `partOfSeries` when `serie_name` or `serie_url` is.
/// Errors: "type is required in json_ld", "X must be a text or a list of texts in json_ld".
[[nodiscard]] tl::expected<tmpl::Value, std::string> json_ld(const tmpl::CallArgs& call);

}  // namespace site
