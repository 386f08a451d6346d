// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/html_addresses.h"

#include <string>

#include "html/references.h"
#include "html/tokenizer.h"

namespace site {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_lower(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower_word[i]) {
      return false;
    }
  }
  return true;
}

bool is_address_name(std::string_view name) {
  return equals_lower(name, "href") || equals_lower(name, "src");
}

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
  html::Tokenizer tokens(html);
  std::string decoding;
  for (html::Token token = tokens.next(); token.kind != html::Token::Kind::End;
       token = tokens.next()) {
    if (token.kind != html::Token::Kind::StartTag) {
      continue;
    }
    for (const html::Attribute& attribute : tokens.attributes()) {
      if (is_address_name(attribute.name)) {
        found(decoded(attribute.value, decoding));
      }
    }
  }
}

}  // namespace site
