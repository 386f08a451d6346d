// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "tmpl/ast.h"
#include "tmpl/error.h"

namespace tmpl {

/// Statements nested deeper than this are a syntax error, which bounds the stack a parse, a link
/// walk or a render can use.
inline constexpr int kMaxStatementNesting = 100;
/// The same bound for expressions (parentheses, `not`, array literals, arguments).
inline constexpr int kMaxExpressionNesting = 100;

/// Lexes and parses a template. Fails on the first syntax error (with line and column) and on a
/// block or macro defined twice. The result is unlinked: parents, imports, includes and macro calls
/// are resolved by the environment.
/// Every variable name of the tree is interned in `names`, which must outlive the template.
[[nodiscard]] tl::expected<std::unique_ptr<Template>, Error> parse_template(std::string name,
                                                                            std::string source,
                                                                            Names& names);

}  // namespace tmpl
