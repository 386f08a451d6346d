// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/html_addresses.h"

#include <string>

#include "html/references.h"
#include "html/tokenizer.h"

namespace site {
namespace {

// The attributes that hold an address.
constexpr std::string_view kAddressNames[] = {"href", "src"};

// `value` with its character references decoded into `out`; `value` itself when it has none.
std::string_view decoded(std::string_view value, std::string& out) {
  if (value.find('&') == std::string_view::npos) {
    return value;
  }
  out.clear();
  html::append_decoded(value, html::Where::Attribute, out);
  return out;
}

}  // namespace

void for_each_address(std::string_view html, const std::function<void(std::string_view)>& found) {
  html::Tokenizer tokens(html, kAddressNames);
  std::string decoding;
  while (tokens.next_start_tag().kind != html::Token::Kind::End) {
    for (const html::Attribute& attribute : tokens.attributes()) {
      found(decoded(attribute.value, decoding));
    }
  }
}

}  // namespace site
