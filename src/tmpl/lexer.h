// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "tmpl/token.h"

namespace tmpl {

/// Why and where a template's text could not be split into tokens.
struct LexError {
  SourcePos pos;
  std::string message;
};

/// Splits a template's text into tokens, ending with one End token. Comments are dropped and the
/// white space after each `-%}` is removed from the next text run. The tokens view `source`.
[[nodiscard]] tl::expected<std::vector<Token>, LexError> lex(std::string_view source);

}  // namespace tmpl
