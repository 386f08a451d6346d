// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/link_check.h"

#include <algorithm>
#include <functional>

#include "html/html_addresses.h"
#include "util/text.h"

namespace site {
namespace {

// `text` with its %XX sequences decoded into `out`, as a web server maps an address to a file; a
// "%" not followed by two hex digits stays as it is.
void percent_decode_into(std::string_view text, std::string& out) {
  // `text` must not view `out`, which is emptied before `text` is read.
  out.clear();
  if (text.find('%') == std::string_view::npos) {
    out.assign(text);
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a "%2" at the end is copied as it is. For "a%20b",
    // 2 × 16 + 0 = 32 gives a space, and `i` skips the two digits.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = util::hex_digit(text[i + 1]);
      const int low = util::hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
}

}  // namespace

// The slots view the paths of `plan` instead of copying them, so its entries must stay in place
// and unchanged for as long as the scope is used.
LinkScope::LinkScope(const tavu::Args& args, const SitePlan& plan)
    : website_(args.website_prefix + "/"),
      player_(args.player_url),
      ogg_(args.soundbase_prefix + "/ogg/"),
      webp_(args.soundbase_prefix + "/webpL/"),
      manager_(args.website_prefix + "/manager") {
  // Entries that name a file; a directory is made, not linked to.
  const auto is_file = [](const OutputEntry& entry) {
    return entry.kind != OutputEntry::Kind::MakeDirectory && !entry.path.empty();
  };
  const auto files =
      static_cast<std::size_t>(std::count_if(plan.entries.begin(), plan.entries.end(), is_file));
  // At most half full, so that probes stay short.
  std::size_t size = 16;
  // Doubling from 16 keeps the size a power of two, which the mask relies on: 20 files need 40
  // slots and get 64. There is thus always a free slot, without which `probe` would not end for an
  // unknown path.
  while (size < 2 * files) {
    size *= 2;
  }
  slots_.resize(size);
  mask_ = size - 1;
  for (const OutputEntry& entry : plan.entries) {
    if (is_file(entry)) {
      const std::size_t hash = std::hash<std::string_view>{}(entry.path);
      Slot& slot = slots_[probe(entry.path, hash)];
      if (slot.path.empty()) {  // else planned twice
        slot = {hash, entry.path};
      }
    }
  }
}

// Walks on from the hash's own slot, wrapping at the end. Nothing is ever removed, so the first
// free slot proves that the path is absent. Comparing the hashes first spares most text compares.
std::size_t LinkScope::probe(std::string_view path, std::size_t hash) const {
  std::size_t i = hash & mask_;
  while (!slots_[i].path.empty() && (slots_[i].hash != hash || slots_[i].path != path)) {
    i = (i + 1) & mask_;
  }
  return i;
}

std::string LinkScope::target_of(std::string_view address) const {
  std::string target;
  if (!target_into(address, target)) {
    target.clear();
  }
  return target;
}

// Writes to `target` only when it returns true.
bool LinkScope::target_into(std::string_view address, std::string& target) const {
  // Every address starts with an empty text, so an empty player address has to be skipped or no
  // address would be the site's own.
  if (!address.starts_with(website_) || address.starts_with(ogg_) || address.starts_with(webp_) ||
      (!player_.empty() && address.starts_with(player_)) || address == "/direct.ogg") {
    return false;
  }
  // Not find_first_of: it looks each byte up in the set by a call of its own.
  std::size_t cut = 0;
  while (cut < address.size() && address[cut] != '?' && address[cut] != '#') {
    ++cut;
  }
  std::string_view path = address.substr(0, cut);
  // The next character must be a slash or nothing, so "/manager" and "/manager/x" are left out
  // while "/managers.html" is still checked.
  if (path.starts_with(manager_) &&
      (path.size() == manager_.size() || path[manager_.size()] == '/')) {
    return false;
  }
  path.remove_prefix(website_.size());
  // Decoded only after the cut, so that a "%3F" becomes a question mark in the file's name and
  // does not start a query.
  percent_decode_into(path, target);
  // A directory's address is served as its index page.
  if (target.empty() || target.back() == '/') {
    target += "index.html";
  }
  return true;
}

bool LinkScope::planned(std::string_view path) const {
  return !path.empty() && !slots_[probe(path, std::hash<std::string_view>{}(path))].path.empty();
}

void find_missing_links(std::string_view html, const LinkScope& scope,
                        std::vector<std::string>& missing) {
  std::string target;
  for_each_address(html, [&](std::string_view address) {
    // One `target` serves all addresses of the page. A file linked twice is added twice, as the
    // report counts links, not pages.
    if (scope.target_into(address, target) && !scope.planned(target)) {
      missing.push_back(target);
    }
  });
}

void LinkReport::add(const std::string& page, const std::vector<std::string>& missing) {
  for (const std::string& target : missing) {
    MissingTarget& t = targets_[target];
    // True only for the first link to this target, so `first_page` depends on pages being added in
    // writing order.
    if (t.links++ == 0) {
      t.target = target;
      t.first_page = page;
    }
  }
}

std::vector<MissingTarget> LinkReport::missing() const {
  std::vector<MissingTarget> all;
  all.reserve(targets_.size());
  for (const auto& [target, missing] : targets_) {
    all.push_back(missing);
  }
  // The map has no order of its own; targets are unique, so sorting gives the same list for the
  // same links.
  std::sort(all.begin(), all.end(),
            [](const MissingTarget& a, const MissingTarget& b) { return a.target < b.target; });
  return all;
}

std::string warning_line(const MissingTarget& missing, const std::string& output) {
  return "Warning: " + std::to_string(missing.links) + " links to " + output + "/" +
         missing.target + ", which this build does not write (first in " + output + "/" +
         missing.first_page + ")";
}

// One list per entry, made up front: `read` never resizes the outer vector, so threads reading
// different pages touch different lists and need no lock.
LinkCheck::LinkCheck(const LinkScope& scope, const SitePlan& plan)
    : scope_(scope), plan_(plan), page_links_(plan.entries.size()) {}

// `index` is the page's place in the plan's entries. Reading the same one twice would count its
// links twice.
void LinkCheck::read(std::size_t index, std::string_view page) {
  find_missing_links(page, scope_, page_links_[index]);
}

// To be called once the reads are over, as it takes no lock. Entries that had no page read have an
// empty list and add nothing.
std::vector<MissingTarget> LinkCheck::missing() const {
  LinkReport links;
  for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
    links.add(plan_.entries[i].path, page_links_[i]);
  }
  return links.missing();
}

}  // namespace site
