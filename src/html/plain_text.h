// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace site {

/// The text a reader sees in the HTML snippet `html`, the one reading of cards, feeds and the
/// search index: character references decoded (html::decode_reference); the text of script,
/// style and title elements gone; inline elements (a, em, sup, span, …) left inside a word and
/// every other tag, a comment and white space between words; every run of white space made one
/// space, none at either end. Reading stops once the text holds `enough` bytes or more (its last
/// character may then be cut), for a caller that keeps only its start.
std::string plain_text(std::string_view html, std::size_t enough = std::string_view::npos);

/// `text` cut to at most `max_bytes` bytes, or `max_chars` characters (UTF-8 code points), on a
/// word: at the last space that keeps it within the bound, with "…" after it when anything was
/// cut (the bound counts it). A single word longer than the bound is cut inside it, on a
/// character. A bound of 0 is no bound.
std::string cut_on_word(std::string_view text, std::size_t max_bytes, std::size_t max_chars);

}  // namespace site
