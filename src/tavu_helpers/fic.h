// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tavu_helpers/args.h"
#include "util/fs.h"

namespace tavu {

/// A line whose value held the separator a second time: the value is the text up to it, and
/// the rest of the line is dropped.
struct CutValue {
  std::string key;
  std::string value;    ///< as kept, "Vide" read as ""
  std::string dropped;  ///< the text after the second separator
  friend bool operator==(const CutValue&, const CutValue&) = default;
};

/// One read fic: key text to value text, in no defined order.
struct Fic : std::unordered_map<std::string, std::string> {
  using std::unordered_map<std::string, std::string>::unordered_map;
  /// The lines whose value was cut, for the key's last line only, in line order: beside the
  /// fic, never one of its keys, so that the pages never see them.
  std::vector<CutValue> cut;
};

/// The fic reader's error: the file could not be read (`Io`) or a line has no separator.
struct FicError {
  struct Io {
    util::OsError source;
    std::string path;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct MalformedFic {
    std::string path;
    std::uint64_t line = 0;
    friend bool operator==(const MalformedFic&, const MalformedFic&) = default;
  };
  std::variant<Io, MalformedFic> kind;

  /// "Malformed fic at line 3: sb/fic/x.fic", or "sb/fic/x.fic: " + the OS error's text.
  std::string to_string() const;
  /// MalformedFic { path: "sb/fic/x.fic", line: 3 }, or Io { source: Os { ... }, path: "..." }.
  std::string diagnostic() const;

  friend bool operator==(const FicError&, const FicError&) = default;
};

/// A condition that ends the run at once: the driver writes `message` alone to stderr, status 1.
struct Stop {
  std::string message;
  friend bool operator==(const Stop&, const Stop&) = default;
};

/// Anything that ends loading the soundbase.
using LoadError = std::variant<FicError, Stop>;

/// The line the driver writes to stderr: "Error: " + the diagnostic of a FicError, or a Stop's
/// message.
std::string error_line(const LoadError& error);

/// Receives the reader's notices (missing file times); the driver writes them to stdout.
using NoticeSink = std::function<void(std::string_view line)>;

inline constexpr std::string_view kNoModifiedTime =
    "metadata.modified() not supported on this platforme";
inline constexpr std::string_view kNoBirthTime =
    "metadata.created() not supported on this platforme";

/// The file of the fic `name`: {soundbase}/fic/{name}, its last element's extension set to "fic"
/// ("a.b" -> a.fic, ".notes" -> .notes.fic, "" -> {soundbase}/fic.fic). Plain text, no lookup.
std::string fic_path(const Args& args, std::string_view name);

/// How parsing the text of one fic ended.
struct FicParse {
  enum class Outcome {
    Complete,       ///< `fic` holds every line's key and value
    Link,           ///< a "Reel" line to follow: `link` names the fic this one stands for
    Malformed,      ///< `line` is the count of the line without separator
    InvalidUtf8,    ///< a line is not UTF-8
    PercentInLink,  ///< a "Reel" value holds "%"
  };
  Outcome outcome = Outcome::Complete;
  Fic fic;
  std::string link;
  std::uint64_t line = 0;
};

/// Parses the text of the fic read under `name`: `_filename` = name, then each line in order.
/// With `follow_links`, a non-empty "Reel" value ends the parse as a Link. Pure: no I/O.
FicParse parse_fic(std::string_view text, std::string_view name, bool follow_links);

/// Adds `LastModified` and `Creation` from `times`, each only when `fic` does not define it. A
/// time the file system lacks becomes a notice; a time before 1970 is an Io error for `path`.
[[nodiscard]] tl::expected<void, FicError> add_file_times(Fic& fic, const util::FileTimes& times,
                                                          const std::string& path,
                                                          const NoticeSink& notice);

/// Reads the fic `name` below `args.soundbase_path`, adding `_filename`, `LastModified` and
/// `Creation`; "Reel" links are followed when `follow_links` is set. Errors: FicError for the
/// file (missing, unreadable, malformed, not UTF-8, time before 1970, refused name, link loop),
/// Stop for "%" in a link.
[[nodiscard]] tl::expected<Fic, LoadError> read_fic(const Args& args, std::string_view name,
                                                    bool follow_links, const NoticeSink& notice);

/// Reads one fic by name, as read_fic does for a given soundbase and notice sink.
using FicReader =
    std::function<tl::expected<Fic, LoadError>(std::string_view name, bool follow_links)>;

}  // namespace tavu
