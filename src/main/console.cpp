// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/console.h"

#include "util/text.h"

namespace site {

void Console::fail(const std::string& line) {
  out_.flush();
  err_ << line << '\n';
  err_.flush();
}

std::string explained(const std::string& line, const std::string& explanation) {
  // Names from the soundbase may hold any byte.
  return explanation.empty() ? line : line + "\n  " + util::printable(explanation);
}

void Console::warn(const std::string& line) {
  if (!quiet_) {
    fail(line);
  }
}

}  // namespace site
