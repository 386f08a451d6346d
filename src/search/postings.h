// SPDX-License-Identifier: GPL-3.0-or-later
// The lists of the index's shard files, written and read here only: a list of ascending episode
// numbers, and a line of a word with its lists by field. The page's script reads the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace search {

/// Where a word of a query matched an episode, best first: results are ranked by it.
enum class Field : std::uint8_t { Title = 0, Serie = 1, Other = 2 };
inline constexpr std::size_t kFields = 3;

/// One word's episodes, by the field where it matched them best.
using Postings = std::array<std::vector<std::uint32_t>, kFields>;

/// The digits of a list, A-Z a-z 0-9 - _ for 0 to 63.
inline constexpr std::string_view kPostingDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
/// What begins a list written as a bitmap.
inline constexpr char kBitmapMark = '~';

/// Writes ascending episode numbers as the index's lists: each number less the previous one
/// less one (the first as it is), in base-64 digits of five bits, least significant first, the
/// sixth bit set on all but a number's last digit; or, when shorter, "~" and a bitmap: bit b of
/// digit d set for episode 6d + b.
std::string posting_list(std::span<const std::uint32_t> episodes);

/// The value of a digit of a list, -1 for a byte that is none.
inline int posting_digit(char c) {
  static constexpr auto kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (std::size_t d = 0; d < kPostingDigits.size(); ++d) {
      values[static_cast<unsigned char>(kPostingDigits[d])] = static_cast<std::int8_t>(d);
    }
    return values;
  }();
  return kValues[static_cast<unsigned char>(c)];
}

/// Calls each(episode) for the episodes of a list posting_list wrote, in order; an error for any
/// other text, once `each` has had the episodes before the fault.
template <typename Each>
[[nodiscard]] tl::expected<void, std::string> for_each_posting(std::string_view list, Each&& each) {
  if (!list.empty() && list.front() == kBitmapMark) {
    for (std::size_t d = 1; d < list.size(); ++d) {
      const int bits = posting_digit(list[d]);
      if (bits < 0) {
        return tl::make_unexpected("not a digit: " + std::string(1, list[d]));
      }
      for (int b = 0; b < 6; ++b) {
        if (bits & (1 << b)) {
          each(static_cast<std::uint32_t>(6 * (d - 1) + static_cast<std::size_t>(b)));
        }
      }
    }
    return {};
  }
  std::int64_t at = -1;
  std::uint64_t v = 0;
  int shift = 0;
  for (const char c : list) {
    const int digit = posting_digit(c);
    // Seven digits hold any 32-bit number: an eighth is no list this writes.
    if (digit < 0 || shift > 30) {
      return tl::make_unexpected("not a list: " + std::string(list));
    }
    v |= static_cast<std::uint64_t>(digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
      continue;
    }
    at += static_cast<std::int64_t>(v) + 1;
    each(static_cast<std::uint32_t>(at));
    v = 0;
    shift = 0;
  }
  if (shift != 0) {
    return tl::make_unexpected("a list cut in a number: " + std::string(list));
  }
  return {};
}

/// The episodes of a list that posting_list wrote; an error for any other text.
[[nodiscard]] tl::expected<std::vector<std::uint32_t>, std::string> decode_posting_list(
    std::string_view list);

/// Appends the line of a word or a union: the word, then for the title, the series title and the
/// rest, its episodes there as posting_list writes them, each list after a tab, empty lists at
/// the end left out, and a line feed.
void append_posting_line(std::string& out, std::string_view word, const Postings& postings);

/// A line of a shard file without its line feed, split at its tabs: the word and its lists by
/// field, "" for the lists left out.
struct PostingLine {
  std::string_view word;
  std::array<std::string_view, kFields> lists;
  /// The lists the line has, at most kFields.
  std::size_t count = 0;
  /// Whether it has more lists than kFields: then it is no line of the index.
  bool more = false;
};

/// `line` split at its tabs; reads no list.
PostingLine split_posting_line(std::string_view line);

/// The words of a shard file and their postings; an error names the line that is not one.
[[nodiscard]] tl::expected<std::map<std::string, Postings>, std::string> decode_shard(
    std::string_view bytes);

}  // namespace search
