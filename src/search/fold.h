// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace search {

/// What folding does with one character.
struct FoldAction {
  enum class Kind : std::uint8_t { Keep, Split, Drop, Replace };
  Kind kind = Kind::Keep;
  /// For Replace: the folded text.
  std::string_view text;
};

/// The folding table: which characters separate words, which vanish, and what the others become
/// (case, accents and ligatures folded). Rows in the format of src/search/folding.tsv.
class FoldTable {
 public:
  /// Parses the rows of `text`; the error names the first line that is not a row, a comment or
  /// blank, and ranges that overlap.
  [[nodiscard]] static tl::expected<FoldTable, std::string> parse(std::string_view text);

  /// The table compiled in from src/search/folding.tsv, parsed once.
  static const FoldTable& builtin();

  /// What becomes of `c`; characters no row names are kept.
  FoldAction action(char32_t c) const { return c < direct_.size() ? direct_[c] : lookup(c); }

  /// The rows without comments and blank lines, one per line ("0041\ta"), as the site's script
  /// reads them from the index.
  const std::string& rows() const { return rows_; }

  /// For an ASCII character: the one character it becomes, or kAsciiSplit, kAsciiDrop, or
  /// kAsciiOther when action() tells (a replacement of several characters).
  std::int8_t ascii(unsigned char c) const { return ascii_[c]; }
  static constexpr std::int8_t kAsciiSplit = -1;
  static constexpr std::int8_t kAsciiDrop = -2;
  static constexpr std::int8_t kAsciiOther = -3;

 private:
  struct Row {
    char32_t first;
    char32_t last;
    FoldAction::Kind kind;
    std::string text;
  };
  // Below kDirect a character's action is one load; past it a binary search over `rows_by_start_`.
  static constexpr char32_t kDirect = 0x800;
  FoldAction lookup(char32_t c) const;

  std::vector<Row> rows_by_start_;
  std::vector<FoldAction> direct_;
  std::array<std::int8_t, 128> ascii_{};
  std::string rows_;
};

/// The folded words of UTF-8 `text`, in order, as `table` makes them: a word is a run of
/// characters between separators, each replaced by its folded text. An ill-formed byte separates
/// words. The word it gives (a view of the text or of its own copy) stays valid until the next
/// call, and while the text does.
class Words {
 public:
  Words(const FoldTable& table, std::string_view text) : table_(table), text_(text) {}

  /// The next word, or false when there is none left.
  bool next(std::string_view& word);

 private:
  const FoldTable& table_;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string word_;
};

/// Every folded word of `text`, with the builtin table.
std::vector<std::string> folded_words(std::string_view text);

}  // namespace search
