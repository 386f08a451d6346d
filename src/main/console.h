// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace site {

/// An error line followed, when there is one, by the line that says in plain words what to fix,
/// kept one line a terminal shows whatever bytes it holds.
std::string explained(const std::string& line, const std::string& explanation);

/// One line a run printed.
struct PrintedLine {
  /// Warning: a line on standard error that --quiet drops.
  enum class Stream : std::uint8_t { Out, Err, Warning };
  Stream stream = Stream::Out;
  std::string text;

  friend bool operator==(const PrintedLine&, const PrintedLine&) = default;
};

/// The run's two streams: progress lines on standard output, warnings and errors on standard
/// error. Standard output is buffered and standard error is not: it is flushed before each line
/// of the other, so that a log holding both shows an error after the phase it belongs to.
class Console {
 public:
  Console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  /// With quiet set, warn() prints nothing; errors and what was left out are still printed.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  /// Keeps in `printed` every line printed from now on but the notes, warnings dropped by quiet
  /// included; null stops.
  void record(std::vector<PrintedLine>* printed) { printed_ = printed; }
  /// A progress line on standard output.
  void progress(std::string_view line);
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
  /// A line on standard error that is not kept in the record: about this run alone (another
  /// run holding the output), not about what it built.
  void note(const std::string& line) { print_err(line); }
  /// As note(), a warning that quiet drops.
  void note_warning(const std::string& line);
  /// Prints `line` as the run that recorded it did, through progress(), fail() or warn().
  void replay(const PrintedLine& line);

 private:
  void keep(PrintedLine::Stream stream, std::string_view line) {
    if (printed_ != nullptr) {
      printed_->push_back(PrintedLine{stream, std::string(line)});
    }
  }
  void print_err(const std::string& line);

  std::ostream& out_;
  std::ostream& err_;
  bool quiet_ = false;
  std::vector<PrintedLine>* printed_ = nullptr;
};

}  // namespace site
