// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace site {

/// An error line followed, when there is one, by the line that says in plain words what to fix,
/// kept one line a terminal shows whatever bytes it holds.
std::string explained(const std::string& line, const std::string& explanation);

/// The run's two streams: progress lines on standard output, warnings and errors on standard
/// error. Standard output is buffered and standard error is not: it is flushed before each line
/// of the other, so that a log holding both shows an error after the phase it belongs to.
class Console {
 public:
  Console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  /// With quiet set, warn() prints nothing; errors and what was left out are still printed.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  /// A progress line on standard output.
  void progress(std::string_view line) { out_ << line << '\n'; }
  std::ostream& out() { return out_; }
  /// A line on standard error.
  void fail(const std::string& line);
  /// explained(line, explanation) on standard error.
  void fail(const std::string& line, const std::string& explanation) {
    fail(explained(line, explanation));
  }
  /// A "Warning: " line on standard error, unless quiet.
  void warn(const std::string& line);
  /// A "Warning: left out …" line on standard error, even when quiet: what a build left out is
  /// all a cron mail of an incomplete run says.
  void left_out(const std::string& line) { fail(line); }

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool quiet_ = false;
};

}  // namespace site
