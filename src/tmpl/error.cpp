// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/error.h"

namespace tmpl {

// Builds the display text; a zero line drops the whole place, even when a column is set.
std::string Error::to_string() const {
  if (line == 0) {
    return message;
  }
  std::string s = message + " (line " + std::to_string(line);
  if (column != 0) {
    s += ", column " + std::to_string(column);
  }
  s += ')';
  return s;
}

}  // namespace tmpl
