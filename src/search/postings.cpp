// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/postings.h"

#include <utility>

namespace search {

// Turns the episodes of each word into lines of text and back. append_posting_line writes a word
// and its lists, for which posting_list picks the shorter of two encodings. decode_shard reads
// line by line through split_posting_line and decode_posting_list, and stops at the first error.
// Episodes must ascend strictly, since the gaps between them are written.
std::string posting_list(std::span<const std::uint32_t> episodes) {
  std::string list;
  std::int64_t previous = -1;
  for (const std::uint32_t e : episodes) {
    // Gaps are written less one, five bits a digit, lowest first, with 32 added when more follow.
    // Episodes 0 and 40 give 0, then 39 as the digits 39 and 1.
    auto v = static_cast<std::uint64_t>(e - previous - 1);
    previous = e;
    do {
      std::uint64_t digit = v & 31;
      v >>= 5;
      if (v != 0) {
        digit |= 32;
      }
      list += kPostingDigits[digit];
    } while (v != 0);
  }
  if (episodes.empty()) {
    return list;
  }
  // Six episodes a digit: episodes 0 to 11 take 2 digits and the mark, against 12 as gaps. A tie
  // keeps the gaps.
  const std::size_t bitmap_digits = episodes.back() / 6 + 1;
  if (bitmap_digits + 1 >= list.size()) {
    return list;
  }
  std::string bitmap(bitmap_digits, '\0');
  for (const std::uint32_t e : episodes) {
    bitmap[e / 6] = static_cast<char>(bitmap[e / 6] | (1 << (e % 6)));
  }
  for (char& d : bitmap) {
    d = kPostingDigits[static_cast<unsigned char>(d)];
  }
  return kBitmapMark + bitmap;
}

tl::expected<std::vector<std::uint32_t>, std::string> decode_posting_list(std::string_view list) {
  std::vector<std::uint32_t> episodes;
  auto read = for_each_posting(list, [&episodes](std::uint32_t e) { episodes.push_back(e); });
  if (!read) {
    return tl::make_unexpected(std::move(read.error()));
  }
  return episodes;
}

void append_posting_line(std::string& out, std::string_view word, const Postings& postings) {
  out += word;
  // Only empty lists at the end are left out; one before a filled list keeps its tab, so that
  // positions still tell the fields apart.
  std::size_t fields = kFields;
  while (fields > 0 && postings[fields - 1].empty()) {
    --fields;
  }
  for (std::size_t f = 0; f < fields; ++f) {
    out += '\t';
    out += posting_list(postings[f]);
  }
  out += '\n';
}

PostingLine split_posting_line(std::string_view line) {
  PostingLine split;
  std::size_t tab = line.find('\t');
  split.word = line.substr(0, tab);
  while (tab != std::string_view::npos) {
    line.remove_prefix(tab + 1);
    tab = line.find('\t');
    if (split.count == kFields) {
      split.more = true;
      break;
    }
    split.lists[split.count++] = line.substr(0, tab);
  }
  return split;
}

tl::expected<std::map<std::string, Postings>, std::string> decode_shard(std::string_view bytes) {
  std::map<std::string, Postings> words;
  std::size_t line_number = 0;
  while (!bytes.empty()) {
    ++line_number;
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      return tl::make_unexpected("line " + std::to_string(line_number) + " has no end");
    }
    const PostingLine line = split_posting_line(bytes.substr(0, end));
    // Moves only the view, so the pieces in `line` stay valid.
    bytes.remove_prefix(end + 1);
    Postings postings;
    for (std::size_t field = 0; field < line.count; ++field) {
      auto list = decode_posting_list(line.lists[field]);
      if (!list) {
        return tl::make_unexpected("line " + std::to_string(line_number) + ": " + list.error());
      }
      postings[field] = std::move(*list);
    }
    if (line.more) {
      return tl::make_unexpected("line " + std::to_string(line_number) + " has too many lists");
    }
    // emplace leaves an existing word alone and reports false, which reveals a repeat.
    if (line.word.empty() || !words.emplace(std::string(line.word), std::move(postings)).second) {
      return tl::make_unexpected("line " + std::to_string(line_number) + ": no word, or one again");
    }
  }
  return words;
}

}  // namespace search
