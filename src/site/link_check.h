// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/plan.h"
#include "output/plan_executor.h"
#include "tavu_helpers/args.h"

namespace site {

/// Which addresses of a page lead to files of the site, and which of those files the plan writes.
/// An address is the site's own when it begins with the website prefix and a slash, and is
/// neither under the player's address, nor a picture or recording under the soundbase prefix,
/// nor one of the addresses other software serves (the live stream "/direct.ogg" and the radio
/// management "{website prefix}/manager").
class LinkScope {
 public:
  /// Keeps what it needs of `args` and the files `plan` writes.
  LinkScope(const tavu::Args& args, const SitePlan& plan);

  /// The file below the output that `address` names ("serie/a b.html" for
  /// "/serie/a%20b.html#top"), or "" when the address is not the site's own.
  std::string target_of(std::string_view address) const;
  /// As target_of, into `target` (its capacity reused); false when not the site's own.
  bool target_into(std::string_view address, std::string& target) const;
  /// Whether the plan writes the file `path` (relative to the output).
  bool planned(std::string_view path) const;

 private:
  std::string website_;  // website prefix + "/"
  std::string player_;   // player address, or "" when it names nothing
  std::string ogg_;      // soundbase prefix + "/ogg/"
  std::string webp_;     // soundbase prefix + "/webpL/"
  std::string manager_;  // website prefix + "/manager"
  // The planned paths in one open-addressed table of (hash, path): a page holds a hundred
  // addresses or so, and a lookup here costs one probe and, on a match, one compare.
  struct Slot {
    std::size_t hash = 0;
    std::string_view path;  // empty: a free slot (the plan writes no file without a name)
  };
  // The slot holding `path`, or the free slot where it would go.
  std::size_t probe(std::string_view path, std::size_t hash) const;

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

/// Appends to `missing` the target of every `href` and `src` of the HTML page `html` that is the
/// site's own and names a file the plan does not write, in the order the page holds them.
void find_missing_links(std::string_view html, const LinkScope& scope,
                        std::vector<std::string>& missing);

/// A file that pages link to and the build does not write.
struct MissingTarget {
  std::string target;      ///< relative to the output
  std::size_t links = 0;   ///< how many links lead there, over all pages
  std::string first_page;  ///< relative to the output: the first page, in writing order
};

/// The missing targets over the pages of a build, given in writing order.
class LinkReport {
 public:
  /// Counts the links of `page` to the `missing` targets.
  void add(const std::string& page, const std::vector<std::string>& missing);
  /// One entry per target, sorted by target.
  std::vector<MissingTarget> missing() const;

 private:
  std::unordered_map<std::string, MissingTarget> targets_;
};

/// The link check as the executor reads the pages: each page's missing targets kept by entry, so
/// that the report counts them in writing order whatever the threads.
class LinkCheck final : public PageReader {
 public:
  /// `scope` and `plan` must outlive the check.
  LinkCheck(const LinkScope& scope, const SitePlan& plan);
  void read(std::size_t index, std::string_view page) override;
  /// The targets over every page read, sorted by target.
  std::vector<MissingTarget> missing() const;

 private:
  const LinkScope& scope_;
  const SitePlan& plan_;
  // Per entry: the files its page links to that the plan does not write, found after the page is
  // handed to the writer (the episode index takes a tenth of a second to read, and every file
  // after it waits for its name).
  std::vector<std::vector<std::string>> page_links_;
};

/// "Warning: N links to {output}/{target}, which this build does not write (first in
/// {output}/{page})".
std::string warning_line(const MissingTarget& missing, const std::string& output);

}  // namespace site
