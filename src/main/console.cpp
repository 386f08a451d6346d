// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/console.h"

#include "util/text.h"

namespace site {

void Console::progress(std::string_view line) {
  keep(PrintedLine::Stream::Out, line);
  out_ << line << '\n';
}

void Console::print_err(const std::string& line) {
  out_.flush();
  err_ << line << '\n';
  err_.flush();
}

void Console::fail(const std::string& line) {
  keep(PrintedLine::Stream::Err, line);
  print_err(line);
}

std::string explained(const std::string& line, const std::string& explanation) {
  // Names from the soundbase may hold any byte.
  return explanation.empty() ? line : line + "\n  " + util::printable(explanation);
}

void Console::warn(const std::string& line) {
  // Kept even when quiet, so that a later run without --quiet prints it.
  keep(PrintedLine::Stream::Warning, line);
  if (!quiet_) {
    print_err(line);
  }
}

void Console::note_warning(const std::string& line) {
  if (!quiet_) {
    print_err(line);
  }
}

void Console::replay(const PrintedLine& line) {
  switch (line.stream) {
    case PrintedLine::Stream::Out:
      progress(line.text);
      break;
    case PrintedLine::Stream::Err:
      fail(line.text);
      break;
    case PrintedLine::Stream::Warning:
      warn(line.text);
      break;
  }
}

}  // namespace site
