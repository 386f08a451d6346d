// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/fic.h"

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavu_helpers/soundbase_path.h"
#include "util/text.h"

namespace tavu {
namespace {

// Reads a fic, a text of "Key : value" lines, into a map and follows its Reel links to the fic
// that holds the content. read_fic loops: it builds the path, checks the name, reads the file and
// hands the text to parse_fic, whose outcome ends the read, fails it or names the next fic. File
// times are added only to the fic at the end of the chain, and lines in that fic take precedence
// over them. Failures come back as a LoadError, either a FicError with the path reached or a Stop
// with a ready message.
constexpr std::string_view kSeparator = " : ";
// Written as a value, this word stands for an empty one; parse_fic compares the whole value, after
// cutting it.
constexpr std::string_view kEmptyValue = "Vide";
constexpr std::string_view kLinkKey = "Reel";
constexpr std::string_view kFilenameKey = "_filename";
constexpr std::string_view kModifiedKey = "LastModified";
constexpr std::string_view kCreationKey = "Creation";

FicError io_error(util::OsError source, std::string path) {
  return FicError{FicError::Io{std::move(source), std::move(path)}};
}

tl::unexpected<LoadError> fail(FicError error) {
  return tl::make_unexpected(LoadError(std::move(error)));
}

// Adds a file time under `key` unless the file defined it; a missing time is only a notice.
tl::expected<void, FicError> add_time(Fic& fic, std::string_view key,
                                      std::optional<std::int64_t> time,
                                      std::string_view missing_notice, const std::string& path,
                                      const NoticeSink& notice) {
  // Tested before the time itself, so a fic that states the key is accepted even when its file
  // time is missing or negative.
  if (fic.find(std::string(key)) != fic.end()) {
    return {};
  }
  if (!time) {
    // The sink may be empty, and calling an empty one would fail.
    if (notice) {
      notice(missing_notice);
    }
    return {};
  }
  if (*time < 0) {
    return tl::make_unexpected(io_error(
        util::OsError::make_custom(
            util::ErrorKind::InvalidData,
            "file time " + std::to_string(*time) + " s lies before 1970-01-01 00:00:00 UTC"),
        path));
  }
  fic.emplace(key, std::to_string(*time));
  return {};
}

// Keeps `cut` to the lines that give their key its value: a later line of the same key replaces
// an earlier one, its cut with it. Almost no fic has a cut, so the list is nearly always empty.
void note_cut(std::vector<CutValue>& cut, std::string_view key, std::string_view value,
              bool was_cut, std::string_view dropped) {
  if (!cut.empty()) {
    std::erase_if(cut, [&](const CutValue& earlier) { return earlier.key == key; });
  }
  if (was_cut) {
    cut.push_back(CutValue{std::string(key), std::string(value), std::string(dropped)});
  }
}

// For a fic a linking to b and b back to a, `chain` is a, b and `again` is a: "Reel links loop: a
// -> b -> a".
std::string link_loop_message(const std::vector<std::string>& chain, std::string_view again) {
  std::string message = "Reel links loop: ";
  for (const auto& name : chain) {
    message += name;
    message += " -> ";
  }
  message += again;
  return message;
}

}  // namespace

std::string FicError::to_string() const {
  // If it is not Io it must be MalformedFic, since the std::get below throws for anything else; a
  // new kind of error needs its own branch here and in diagnostic.
  if (const auto* io = std::get_if<Io>(&kind)) {
    return util::lossy_utf8(io->path) + ": " + io->source.to_string();
  }
  const auto& bad = std::get<MalformedFic>(kind);
  return "Malformed fic at line " + std::to_string(bad.line) + ": " + util::lossy_utf8(bad.path);
}

std::string FicError::diagnostic() const {
  if (const auto* io = std::get_if<Io>(&kind)) {
    return "Io { source: " + io->source.diagnostic() + ", path: " + util::debug_quoted(io->path) +
           " }";
  }
  const auto& bad = std::get<MalformedFic>(kind);
  return "MalformedFic { path: " + util::debug_quoted(bad.path) +
         ", line: " + std::to_string(bad.line) + " }";
}

std::string error_line(const LoadError& error) {
  if (const auto* fic = std::get_if<FicError>(&error)) {
    return "Error: " + fic->diagnostic();
  }
  // A Stop message is printed as it stands, without the "Error: " prefix.
  return std::get<Stop>(error).message;
}

// read_fic builds its paths here, and fault.cpp compares them with the path in an error to tell
// whether a link was followed, so both must keep using this function.
std::string fic_path(const Args& args, std::string_view name) {
  return soundbase_file(args, "fic", name, "fic");
}

FicParse parse_fic(std::string_view text, std::string_view name, bool follow_links) {
  FicParse result;
  // Inserted before any line, so a `_filename` line replaces it.
  result.fic.emplace(kFilenameKey, name);
  std::uint64_t count = 1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = text.substr(pos);  // the last line may lack its line feed, and keeps a final CR
      pos = text.size();
    } else {
      line = text.substr(pos, lf - pos);
      pos = lf + 1;
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
    }
    // Checked line by line as the lines are taken, so an error further down is never seen when
    // an earlier line ends the parse.
    if (!util::is_valid_utf8(line)) {
      result.outcome = FicParse::Outcome::InvalidUtf8;
      return result;
    }
    if (line.empty()) {
      continue;
    }
    const std::size_t sep = line.find(kSeparator);
    if (sep == std::string_view::npos) {
      result.outcome = FicParse::Outcome::Malformed;
      result.line = count;
      return result;
    }
    const std::string_view key = line.substr(0, sep);
    std::string_view value = line.substr(sep + kSeparator.size());
    // Cut at every separator: only the piece before the second one is kept.
    const std::size_t second = value.find(kSeparator);
    const std::string_view dropped = second == std::string_view::npos
                                         ? std::string_view()
                                         : value.substr(second + kSeparator.size());
    value = value.substr(0, second);
    if (value == kEmptyValue) {
      value = {};
    }
    note_cut(result.fic.cut, key, value, second != std::string_view::npos, dropped);
    if (key == kLinkKey) {
      if (value.find('%') != std::string_view::npos) {
        result.outcome = FicParse::Outcome::PercentInLink;
        return result;
      }
      if (follow_links && !value.empty()) {
        result.outcome = FicParse::Outcome::Link;
        result.fic.clear();
        result.fic.cut.clear();
        result.link = value;
        return result;
      }
    }
    result.fic.insert_or_assign(std::string(key), std::string(value));
    ++count;
  }
  return result;
}

// and_then runs the second step only if the first succeeded. If both times lie before 1970, the
// error is about the modification time.
tl::expected<void, FicError> add_file_times(Fic& fic, const util::FileTimes& times,
                                            const std::string& path, const NoticeSink& notice) {
  // Modification time first: its clock error, if any, is the one reported.
  return add_time(fic, kModifiedKey, times.modified, kNoModifiedTime, path, notice).and_then([&] {
    return add_time(fic, kCreationKey, times.birth, kNoBirthTime, path, notice);
  });
}

tl::expected<Fic, LoadError> read_fic(const Args& args, std::string_view name, bool follow_links,
                                      const NoticeSink& notice) {
  // Links are followed in a loop, not by recursion, so a long chain costs no stack; the names
  // met so far detect a chain that comes back on itself.
  std::string current(name);
  std::vector<std::string> chain;
  std::unordered_set<std::string> seen;
  for (;;) {
    std::string path = fic_path(args, current);
    if (auto why = name_refusal("fic", "fic", current)) {
      return fail(
          io_error(util::OsError::make_custom(util::ErrorKind::InvalidInput, std::move(*why)),
                   std::move(path)));
    }
    auto contents = read_soundbase_file(args, path);
    if (!contents) {
      return fail(io_error(std::move(contents.error()), std::move(path)));
    }
    FicParse parsed = parse_fic(contents->bytes, current, follow_links);
    switch (parsed.outcome) {
      case FicParse::Outcome::Complete:
        break;
      case FicParse::Outcome::Malformed:
        return fail(FicError{FicError::MalformedFic{std::move(path), parsed.line}});
      case FicParse::Outcome::InvalidUtf8:
        return fail(io_error(util::OsError::make_custom(util::ErrorKind::InvalidData,
                                                        "stream did not contain valid UTF-8"),
                             std::move(path)));
      case FicParse::Outcome::PercentInLink:
        return tl::make_unexpected(LoadError(Stop{"% fond in link " + current}));
      case FicParse::Outcome::Link:
        seen.insert(current);
        chain.push_back(std::move(current));
        if (seen.count(parsed.link) != 0) {
          return fail(io_error(util::OsError::make_custom(util::ErrorKind::InvalidData,
                                                          link_loop_message(chain, parsed.link)),
                               std::move(path)));
        }
        current = std::move(parsed.link);
        follow_links = true;  // from a followed link on, links are always followed
        continue;
    }
    if (auto added = add_file_times(parsed.fic, contents->times, path, notice); !added) {
      return fail(std::move(added.error()));
    }
    return std::move(parsed.fic);
  }
}

}  // namespace tavu
