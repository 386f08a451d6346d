// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace site {

/// The origin `--site-origin` gives: "http://" or "https://", a host (a name, or an IPv6 address
/// in brackets) and an optional port, with nothing after it but an optional "/", which is dropped.
/// The scheme comes back in lower case. Fails with the reason the text is no such origin.
[[nodiscard]] tl::expected<std::string, std::string> origin_from_option(std::string_view text);

/// The origin of a WebsiteUrl: its scheme, host and port when it has an http or https scheme
/// ("https://radio.example/direct" -> "https://radio.example"), "https://" and its host (and port)
/// when it has no scheme ("radio.example" -> "https://radio.example"). Surrounding blanks are
/// ignored, user information and everything after the host dropped. Fails with the reason when
/// it names no host, as "/" and "" do, or has another scheme.
[[nodiscard]] tl::expected<std::string, std::string> origin_from_website_url(std::string_view url);

/// The origin the feeds and sitemaps use: `option` when given (checked by the command line),
/// otherwise that of `data.config.WebsiteUrl`. Fails with the warning line the run prints when
/// there is none ("Warning: …").
[[nodiscard]] tl::expected<std::string, std::string> site_origin(
    const std::optional<std::string>& option, const nlohmann::json& data);

/// The absolute address under which the soundbase's media are reached: `soundbase_prefix` itself
/// when it is absolute (http:// or https://), the origin's scheme and ":" before it when it begins
/// with "//", otherwise `origin` followed by it.
std::string media_base(std::string_view origin, std::string_view soundbase_prefix);

}  // namespace site
