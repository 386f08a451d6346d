// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace html {

/// A piece of HTML as a browser's tokenizer cuts it.
struct Token {
  enum class Kind : unsigned char { Text, StartTag, EndTag, Comment, Other, RawText, End };
  Kind kind = Kind::End;
  /// A tag's name as written ("" for an end tag without one); for RawText, the name of its
  /// element in lower case ("script", "style", "textarea", "title").
  std::string_view name;
  /// For Text and RawText, the bytes as written: character references are not decoded.
  std::string_view text;
};

/// An attribute of a start tag that has a value, the value as written (references not decoded).
struct Attribute {
  std::string_view name;
  std::string_view value;
};

/// Cuts HTML into text, start tags, end tags, comments, other markup (doctypes, processing
/// instructions) and the text of the raw text elements (script, style, textarea, title), in
/// which no "<" opens a tag, as a browser's tokenizer reads them: names in any case, values
/// double- or single-quoted or bare. A "<" that opens no tag is text; a start tag that the end
/// of the text cuts is no tag, and ends the text. Views into the text stay valid while it does.
class Tokenizer {
 public:
  /// Keeps the attributes named in `keep` (in lower case; matched in any case), none without
  /// it: keeping only those a reader wants keeps the link check's reading of every page at its
  /// speed. `keep` must outlive the tokenizer.
  explicit Tokenizer(std::string_view html, std::span<const std::string_view> keep = {})
      : html_(html), keep_(keep) {}

  /// The next token; End once the text is read.
  Token next();

  /// The next start tag, what comes before it skipped: the tokens `next` would give, but for
  /// a reader of tags alone, which need not cost a token each.
  Token next_start_tag();

  /// The kept attributes with a value of the start tag `next` returned last, in order.
  const std::vector<Attribute>& attributes() const { return attributes_; }

 private:
  std::size_t text_end() const;
  Token markup(bool end_tag_names);
  Token start_tag();

  std::string_view html_;
  std::span<const std::string_view> keep_;
  std::size_t pos_ = 0;
  // The raw text element a start tag just opened, whose text comes next.
  std::string_view raw_;
  std::vector<Attribute> attributes_;
};

}  // namespace html
