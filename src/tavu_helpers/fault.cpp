// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/fault.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "tavu_helpers/soundbase_path.h"
#include "util/fs.h"
#include "util/text.h"

namespace tavu {
namespace {

// Turns a failed read or a missing key into one sentence that names the fic, the list that names
// it and what is wrong. read_fault sorts the error: a Stop's own message follows the fic's
// description, malformed lines and bad UTF-8 are located by reading the file again, and other I/O
// errors go to unreadable_fault. list_of settles which list names a place; an empty file in its
// answer means none does, and the sentences are built differently then. No state is kept between
// calls.
constexpr std::string_view kLinkPercent = "% fond in link ";
// Compared whole with the error's message in read_fault, so it has to match the reader's text byte
// for byte; otherwise the fault is told as a file that cannot be read, without line and column.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kLineForm =
    "is not of the form \"Key : value\", with a space on each side of the colon";
// An OS message can be long (a loop of 10,000 links lists them all); the error line before this
// one holds it whole.
constexpr std::size_t kMostShown = 200;

// The file and key of the list that names the fic at `place`; no file for a fic no list names.
struct Listing {
  std::string file;
  std::string_view key;
};

// An episode's list lies in the file its series was read from: with serie "s" and serie_file
// "real" the answer is fic/real.fic, where the webmaster has to look.
Listing list_of(const FicPlace& place) {
  switch (place.role) {
    case FicRole::Serie:
      return {shown_fic(kIndexFic), kSeriesKey};
    case FicRole::Episode:
      return {shown_fic(place.serie_file.empty() ? place.serie : place.serie_file), kEpisodesKey};
    case FicRole::Page:
      return {shown_fic(kConfigFic), kPagesKey};
    case FicRole::Index:
    case FicRole::Config:
    case FicRole::Slot:
      break;
  }
  return {};
}

// What a fic that no list names is, after its file.
std::string_view fixed_role(FicRole role) {
  // The text carries a comma at both ends so that it fits between a file and its verb:
  // "fic/_website-_config.fic, the site configuration, cannot be read".
  switch (role) {
    case FicRole::Index:
      return ", the series index,";
    case FicRole::Config:
      return ", the site configuration,";
    case FicRole::Slot:
      return ", a slot of the programme grid,";
    case FicRole::Serie:
    case FicRole::Episode:
    case FicRole::Page:
      break;
  }
  return "";
}

// `text` cut to at most `most` bytes, at a character's start, with "…" when cut.
std::string clipped(std::string_view text, std::size_t most) {
  if (text.size() <= most) {
    return std::string(text);
  }
  std::size_t end = most;
  // text[end] is the first byte left out. While it is a continuation byte (10xxxxxx), cutting
  // there would split a character, so the cut moves back: with most = 80 and an "é" at bytes 79
  // and 80, end becomes 79 and the whole "é" goes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return std::string(text.substr(0, end)) + "…";
}

// Where the byte at `offset` of `text` lies: its line, counted as an editor counts them, and its
// column, in characters.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

// Counts the characters that start before `offset`, skipping continuation bytes, so "é" is one
// column. Twelve characters before the byte on its line give column 13.
Position position_of(std::string_view text, std::size_t offset) {
  Position at;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++at.column;
    }
  }
  return at;
}

// The line of `text` that the reader's count `count` names (each non-empty line counts once),
// with its number as an editor shows it.
struct Line {
  std::size_t number = 0;
  std::string_view text;
};

std::optional<Line> counted_line(std::string_view text, std::uint64_t count) {
  std::uint64_t seen = 0;
  std::size_t number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    ++number;
    // A carriage return is dropped only before a line feed, so a bare "\r\n" is an empty line and
    // is not counted.
    if (lf != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (!line.empty() && ++seen == count) {
      return Line{number, line};
    }
  }
  return std::nullopt;
}

std::string bom_note(std::string_view file) {
  return "; " + std::string(file) +
         " begins with a byte order mark (line 1, column 1): save it as UTF-8 without one";
}

// The fic the fault is in, named with the place it was reached from: the place's own file, or a
// file its Reel links led to.
std::string subject_of(const FicPlace& place, const std::string& path, const Args& args) {
  // Equal paths mean that the fault lies in the fic as listed; any other path was reached by
  // following links from it.
  if (path == fic_path(args, place.name)) {
    return describe(place);
  }
  return from_soundbase(path, args) + " (reached through the Reel links of " + describe(place) +
         ")";
}

std::string malformed_fault(const FicPlace& place, const FicError::MalformedFic& bad,
                            const Args& args) {
  const std::string subject = subject_of(place, bad.path, args);
  const auto text = read_soundbase_file(args, bad.path).map(&util::FileContents::bytes);
  // The line found is a view into *text, so `text` has to stay alive until the sentence is built.
  const std::optional<Line> line = text ? counted_line(*text, bad.line) : std::nullopt;
  if (!line) {
    // Changed since it was read: the count is all there is to show.
    return subject + ", line " + std::to_string(bad.line) + " (not counting empty lines), " +
           std::string(kLineForm);
  }
  const bool bom = text->starts_with(kByteOrderMark);
  // The mark is invisible in an editor, and the note below says it is there.
  const std::string_view shown =
      bom && line->number == 1 ? line->text.substr(kByteOrderMark.size()) : line->text;
  // Clipped before it is quoted, so the cut can't take the closing quote or split an escape.
  std::string fault = subject + ", line " + std::to_string(line->number) + ": " +
                      util::debug_quoted(clipped(shown, 80)) + " " + std::string(kLineForm);
  if (bom) {
    fault += bom_note(from_soundbase(bad.path, args));
  }
  return fault;
}

std::string not_utf8_fault(const FicPlace& place, const FicError::Io& io, const Args& args) {
  const std::string subject = subject_of(place, io.path, args);
  const auto text = read_soundbase_file(args, io.path).map(&util::FileContents::bytes);
  // The file may have changed since the failed read; with no bad byte left to point at, the
  // sentence gives no position.
  if (!text || util::is_valid_utf8(*text)) {
    return subject + " holds bytes that are not UTF-8: save it as UTF-8";
  }
  // The text is not valid here, so the valid prefix is shorter than the text and the byte at
  // `offset` exists.
  const std::size_t offset = util::valid_utf8_prefix(*text);
  const Position at = position_of(*text, offset);
  std::string byte = "0x";
  constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, because a negative char would make a negative index into kHex. For 0xE9 the two
  // digits are kHex[14] and kHex[9].
  const auto value = static_cast<unsigned char>((*text)[offset]);
  byte += kHex[value >> 4];
  byte += kHex[value & 0xF];
  return subject + " holds a byte that is not UTF-8, " + byte + ", at line " +
         std::to_string(at.line) + ", column " + std::to_string(at.column) + ": save it as UTF-8";
}

std::string unreadable_fault(const FicPlace& place, const FicError::Io& io, const Args& args) {
  const std::string file = from_soundbase(io.path, args);
  const std::string why = clipped(io.source.message, kMostShown);
  const Listing listing = list_of(place);
  if (listing.file.empty()) {
    const std::string own = shown_fic(place.name);
    // With no list to name, a difference between the two files is what shows that links were
    // followed.
    if (own != file) {
      return own + std::string(fixed_role(place.role)) + " has Reel links that lead to " + file +
             ", which cannot be read: " + why;
    }
    return file + std::string(fixed_role(place.role)) + " cannot be read: " + why;
  }
  // Checked before the name is used, as "names  in Pages" would show nothing to look for; the
  // sentence tells how an empty name comes about instead.
  if (place.name.empty()) {
    return empty_name_fault(listing.file + "'s " + std::string(listing.key), true) + ", and " +
           file + " cannot be read: " + why;
  }
  std::string fault =
      listing.file + " names " + place.name + " in " + std::string(listing.key) + ", ";
  if (io.path != fic_path(args, place.name)) {
    return fault + "whose Reel links lead to " + file + ", which cannot be read: " + why;
  }
  return fault + "but " + file + " cannot be read: " + why;
}

}  // namespace

std::string_view bom_key(const Fic& fic) {
  for (const auto& [key, value] : fic) {
    if (std::string_view(key).starts_with(kByteOrderMark)) {
      return key;
    }
  }
  return {};
}

// A missing `_filename` and one equal to `listed` both give "", which is what FicPlace::file holds
// for a fic that is no link.
std::string linked_file(const Fic& fic, std::string_view listed) {
  const auto found = fic.find("_filename");
  return found != fic.end() && found->second != listed ? found->second : std::string();
}

// The slash is added before comparing so that only whole directory names match: with base
// "/srv/snd", "/srv/snd/fic/x.fic" becomes "fic/x.fic", while "/srv/snd2/fic/x.fic" stays as it
// is.
std::string from_soundbase(std::string_view path, const Args& args) {
  std::string base = args.soundbase_path;
  if (!base.empty() && base.back() != '/') {
    base += '/';
  }
  if (!base.empty() && path.starts_with(base)) {
    return std::string(path.substr(base.size()));
  }
  return std::string(path);
}

std::string shown_fic(std::string_view name) {
  return soundbase_file(Args{}, "fic", name, "fic");
}

std::string listing_of(const FicPlace& place) {
  const Listing listing = list_of(place);
  return listing.file.empty() ? std::string() : listing.file + "'s " + std::string(listing.key);
}

std::string describe(const FicPlace& place) {
  const std::string own = shown_fic(place.name);
  const std::string listing = listing_of(place);
  // Tested first, so for a fic without a list `place.file` is not looked at, even when it is a
  // link.
  if (listing.empty()) {
    return own;
  }
  if (!place.file.empty() && place.file != place.name) {
    return shown_fic(place.file) + " (the Reel link of " + own + ", listed in " + listing + ")";
  }
  return own + " (listed in " + listing + ")";
}

std::string read_fault(const FicPlace& place, const LoadError& error, const Args& args) {
  if (const auto* stop = std::get_if<Stop>(&error)) {
    if (stop->message.starts_with(kLinkPercent)) {
      // What follows the prefix is the name of the fic that holds the bad link, which can be a
      // later one in the chain than `place`.
      const std::string_view holder = std::string_view(stop->message).substr(kLinkPercent.size());
      return describe(place) + ": the Reel link in " + shown_fic(holder) +
             " holds a \"%\", which no link may hold";
    }
    return describe(place) + ": " + stop->message;
  }
  const FicError& fic = std::get<FicError>(error);
  if (const auto* bad = std::get_if<FicError::MalformedFic>(&fic.kind)) {
    return malformed_fault(place, *bad, args);
  }
  const auto& io = std::get<FicError::Io>(fic.kind);
  // All three have to hold: an operating system error of the same kind, or another custom message,
  // says nothing about encoding and keeps its own text.
  if (io.source.custom && io.source.kind == util::ErrorKind::InvalidData &&
      io.source.message == kNotUtf8) {
    return not_utf8_fault(place, io, args);
  }
  return unreadable_fault(place, io, args);
}

std::string missing_key_fault(const FicPlace& place, std::string_view key, std::string_view bom_key,
                              std::string_view owner) {
  std::string fault = std::string(owner) + describe(place) + " needs " + std::string(key);
  // An empty `bom_key` does not start with the mark, so a fic without one gets the short sentence.
  if (bom_key.starts_with(kByteOrderMark)) {
    std::string shown = util::debug_quoted(bom_key.substr(kByteOrderMark.size()));
    shown.insert(1, "\\u{feff}");
    // The mark is in the file the keys were read from, so a link's target is named here rather
    // than the listed fic.
    fault += "; " + shown_fic(place.file.empty() ? place.name : place.file) +
             " begins with a byte order mark (line 1, column 1), which makes its first key " +
             shown + ": save it as UTF-8 without one";
  }
  return fault;
}

std::string snippet_key_fault(const FicPlace& place, std::string_view key, std::string_view name,
                              std::string_view why) {
  if (key == "_filename") {
    return describe(place) + " has its text in the snippet " + std::string(name) + ", but " +
           std::string(why);
  }
  return describe(place) + " names the snippet " + std::string(name) + " in " + std::string(key) +
         ", but " + std::string(why);
}

std::string missing_creation_fault(const FicPlace& place) {
  return describe(place) +
         " has no Creation, and the file system gives no birth time for it: add a line "
         "\"Creation : \" followed by the time in seconds since 1970";
}

std::string empty_name_fault(std::string_view listing, bool read_as_fic) {
  if (read_as_fic) {
    // Here an empty value is one empty name too.
    return std::string(listing) +
           " holds an empty name (an empty value, a double space, or a space at its start or "
           "end), which is read as the fic fic.fic";
  }
  // An empty value is not given as a cause here, unlike in the sentence above.
  return std::string(listing) +
         " holds an empty name (a double space, or a space at its start or end)";
}

}  // namespace tavu
