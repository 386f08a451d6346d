// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/fold.h"

#include <algorithm>
#include <charconv>

#include "util/text.h"

namespace search {

namespace embedded {
// Generated from src/search/folding.tsv by the build (src/search/CMakeLists.txt).
std::string_view folding_table();
}  // namespace embedded

namespace {

// Carriage returns go too, so that a table with CRLF line ends parses to the same rows.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Takes one to six hex digits up to 10FFFF and leaves `out` alone on failure.
bool parse_hex(std::string_view s, char32_t& out) {
  if (s.empty() || s.size() > 6) {
    return false;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
  // from_chars stops at the first character that is no digit: for "00G1" it succeeds with `end` at
  // the G, so the whole string must be seen to be used.
  if (ec != std::errc() || end != s.data() + s.size() || value > 0x10FFFF) {
    return false;
  }
  out = static_cast<char32_t>(value);
  return true;
}

// A replacement is folded text itself: lower-case ASCII letters and digits only, so that folding
// twice changes nothing and the script can take it as it is.
bool plain_text(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

// Reads the rows in the order of the text, sorts them to find overlaps, then spreads them over
// direct_ and, from that, ascii_. The order matters: direct_ holds views of the rows' own strings,
// so rows_by_start_ must not be sorted or grown once it is filled. Moving the table keeps the
// views good, as the vector's buffer moves whole.
tl::expected<FoldTable, std::string> FoldTable::parse(std::string_view text) {
  FoldTable table;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) {
      continue;
    }
    const auto fail = [&] {
      return tl::make_unexpected("line " + std::to_string(line_number) + ": " + std::string(line));
    };
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      return fail();
    }
    const std::string_view range = line.substr(0, tab);
    const std::string_view what = trim(line.substr(tab + 1));
    Row row{};
    const std::size_t dots = range.find("..");
    // Without "..", `dots` is npos and both ends are read from the same digits: "0041" gives 0x41
    // to 0x41, "00C0..00C5" gives 0xC0 to 0xC5. The range is not trimmed on its right, so a space
    // before the tab fails the row.
    if (!parse_hex(range.substr(0, dots), row.first) ||
        !parse_hex(dots == std::string_view::npos ? range : range.substr(dots + 2), row.last) ||
        row.last < row.first) {
      return fail();
    }
    // The two keywords come before plain_text(), which would accept them as lower-case letters;
    // neither can therefore be a replacement.
    if (what == "split") {
      row.kind = FoldAction::Kind::Split;
    } else if (what == "drop") {
      row.kind = FoldAction::Kind::Drop;
    } else if (plain_text(what)) {
      row.kind = FoldAction::Kind::Replace;
      row.text = std::string(what);
    } else {
      return fail();
    }
    // Kept in the order of the text, before the sort below.
    table.rows_ += std::string(range) + '\t' + std::string(what) + '\n';
    table.rows_by_start_.push_back(std::move(row));
  }
  std::sort(table.rows_by_start_.begin(), table.rows_by_start_.end(),
            [](const Row& a, const Row& b) { return a.first < b.first; });
  // Once sorted, rows overlap only if some neighbours do. With 0030..0045 and 0041, 0x41 is not
  // past 0x45, and the error gives the start in decimal, 65.
  for (std::size_t i = 1; i < table.rows_by_start_.size(); ++i) {
    if (table.rows_by_start_[i].first <= table.rows_by_start_[i - 1].last) {
      return tl::make_unexpected("overlapping rows at " +
                                 std::to_string(table.rows_by_start_[i].first));
    }
  }
  table.direct_.assign(kDirect, FoldAction{});
  for (const Row& row : table.rows_by_start_) {
    // A row may run past kDirect; the rest of it is left to lookup().
    for (char32_t c = row.first; c <= row.last && c < kDirect; ++c) {
      table.direct_[c] = FoldAction{row.kind, row.text};
    }
  }
  for (std::size_t c = 0; c < table.ascii_.size(); ++c) {
    const FoldAction& a = table.direct_[c];
    switch (a.kind) {
      case FoldAction::Kind::Keep:
        table.ascii_[c] = static_cast<std::int8_t>(c);
        break;
      case FoldAction::Kind::Split:
        table.ascii_[c] = kAsciiSplit;
        break;
      case FoldAction::Kind::Drop:
        table.ascii_[c] = kAsciiDrop;
        break;
      case FoldAction::Kind::Replace:
        // A single replacement character fits the entry: 'A' (0x41) mapped to "a" stores 97.
        // Longer ones store kAsciiOther. The markers are negative, so they cannot be taken for a
        // character, 0 to 127.
        table.ascii_[c] = a.text.size() == 1 ? static_cast<std::int8_t>(a.text[0]) : kAsciiOther;
        break;
    }
  }
  return table;
}

const FoldTable& FoldTable::builtin() {
  // The compiled-in rows are checked by the suite; should they not parse, no character folds.
  static const FoldTable table = parse(embedded::folding_table()).value_or(FoldTable{});
  return table;
}

FoldAction FoldTable::lookup(char32_t c) const {
  // Finds the first row that starts after `c`. As rows do not overlap, only the one before it can
  // hold `c`; if that ends too early, `c` lies in a gap and is kept.
  const auto after = std::upper_bound(rows_by_start_.begin(), rows_by_start_.end(), c,
                                      [](char32_t v, const Row& row) { return v < row.first; });
  if (after == rows_by_start_.begin()) {
    return {};
  }
  const Row& row = *(after - 1);
  return c <= row.last ? FoldAction{row.kind, row.text} : FoldAction{};
}

bool Words::next(std::string_view& word) {
  const std::size_t n = text_.size();
  const char* const text = text_.data();
  // A word whose characters all stay as they are (most words of a French text) is returned as a
  // view of the text; the first character that changes copies it into word_.
  bool copied = false;
  std::size_t start = pos_;
  word_.clear();
  const auto finish = [&](std::size_t end) {
    word = copied ? std::string_view(word_) : std::string_view(text + start, end - start);
    return !word.empty();
  };
  while (pos_ < n) {
    const auto byte = static_cast<unsigned char>(text[pos_]);
    if (byte < 0x80) {
      const std::int8_t to = table_.ascii(byte);
      // The fast path: an unchanged ASCII character only moves pos_, unless the word is already
      // being copied.
      if (to == static_cast<std::int8_t>(byte)) {
        if (copied) {
          word_ += static_cast<char>(byte);
        }
        ++pos_;
        continue;
      }
      if (to == FoldTable::kAsciiSplit) {
        const std::size_t end = pos_++;
        // Runs of separators give no empty words. If all the characters so far were dropped,
        // finish() yields an empty word and the scan goes on, still copying into the empty word_.
        if (end > start || copied) {
          if (finish(end)) {
            return true;
          }
        }
        start = pos_;
        continue;
      }
    }
    // What precedes in the word is saved before the first change: in "crème", "cr" is copied, then
    // "e" added for the accented letter. Non-ASCII characters come here even when they are kept.
    if (!copied) {
      word_.assign(text + start, pos_ - start);
      copied = true;
    }
    FoldAction action;
    std::size_t length = 1;
    if (byte < 0x80) {
      action = table_.action(byte);
    } else {
      const util::CodePoint cp = util::code_point_at(text_, pos_);
      length = cp.length;
      // An ill-formed byte is passed over singly, as a separator, so that the scan always
      // advances.
      if (length == 0) {
        length = 1;
        action.kind = FoldAction::Kind::Split;
      } else {
        action = table_.action(cp.value);
      }
    }
    switch (action.kind) {
      case FoldAction::Kind::Keep:
        word_.append(text + pos_, length);
        break;
      case FoldAction::Kind::Replace:
        word_ += action.text;
        break;
      case FoldAction::Kind::Drop:
        break;
      case FoldAction::Kind::Split:
        // Moved past the separator before returning, so that the next call starts after it.
        pos_ += length;
        if (!word_.empty()) {
          word = word_;
          return true;
        }
        // Back to views of the text, word_ being empty. The `continue` is the loop's and skips the
        // advance below, already made here.
        copied = false;
        start = pos_;
        continue;
    }
    pos_ += length;
  }
  // The end of the text closes the last word. A further call starts at `n`, finds an empty word
  // and returns false again.
  return finish(n);
}

std::vector<std::string> folded_words(std::string_view text) {
  std::vector<std::string> words;
  Words split(FoldTable::builtin(), text);
  std::string_view word;
  while (split.next(word)) {
    // Copied at once, since the view lasts only until the next call.
    words.emplace_back(word);
  }
  return words;
}

}  // namespace search
