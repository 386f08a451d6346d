// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string_view>

namespace html {

/// A named character reference: its name after the "&" (with its ";", or without one for the
/// legacy names a browser also reads bare) and the UTF-8 text it stands for.
struct NamedReference {
  std::string_view name;
  std::string_view text;
};

/// Every named character reference of HTML, sorted by name byte by byte.
std::span<const NamedReference> named_references();

}  // namespace html
