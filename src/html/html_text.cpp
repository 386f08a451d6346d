// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/html_text.h"

#include "html/plain_text.h"

namespace search {

// Passes the snippet to site::plain_text and returns its result unchanged.
std::string html_text(std::string_view html) {
  return site::plain_text(html);
}

}  // namespace search
