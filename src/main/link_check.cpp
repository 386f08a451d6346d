/*
 * Finds links in rendered pages that lead to files of this site which the plan does not write.
 * find_missing_links feeds a page to libxml2's HTML parser, which calls on_element at the start of
 * elements; that asks the LinkScope which file an href or src names and collects the ones not
 * planned. LinkReport merges these lists by target, and warning_line words the line for one
 * target.
 */
#include "main/link_check.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace site {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// %XX sequences decoded, as a web server maps an address to a file; a "%" not followed by two
// hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": in "a%4" the test is 3 < 3, so the "%" is copied. "%20"
    // gives 2 * 16 + 0 = 32, a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Reaches on_element through libxml2's untyped user pointer; both members borrow from the caller
// of find_missing_links for one parse.
struct ParseState {
  const LinkScope* scope;
  std::vector<std::string>* missing;
};

void on_element(void* user, const xmlChar* /*name*/, const xmlChar** attributes) {
  if (attributes == nullptr) {
    return;
  }
  auto* state = static_cast<ParseState*>(user);
  // Names and values alternate up to a null name; an attribute written without a value has a null
  // one.
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    const auto* name = reinterpret_cast<const char*>(attributes[i]);
    const auto* value = reinterpret_cast<const char*>(attributes[i + 1]);
    if (value == nullptr || (std::strcmp(name, "href") != 0 && std::strcmp(name, "src") != 0)) {
      continue;
    }
    std::string target = state->scope->target_of(value);
    if (!target.empty() && !state->scope->planned(target)) {
      state->missing->push_back(std::move(target));
    }
  }
}

}  // namespace

LinkScope::LinkScope(const tavu::Args& args, const SitePlan& plan)
    : website_(args.website_prefix + "/"),
      player_(args.player_url),
      ogg_(args.soundbase_prefix + "/ogg/"),
      webp_(args.soundbase_prefix + "/webpL/"),
      manager_(args.website_prefix + "/manager") {
  // libxml2 sets up its globals here, once, before pages are parsed on several threads.
  xmlInitParser();
  planned_.reserve(plan.entries.size());
  for (const OutputEntry& entry : plan.entries) {
    // Directories stay out: a link to "serie" counts as missing, while "serie/" is looked up as
    // serie/index.html.
    if (entry.kind != OutputEntry::Kind::MakeDirectory) {
      planned_.insert(entry.path);
    }
  }
}

std::string LinkScope::target_of(std::string_view address) const {
  // An empty result means the link is not checked. An empty player_ must be ruled out first, since
  // every address starts with the empty string.
  if (!address.starts_with(website_) || address.starts_with(ogg_) || address.starts_with(webp_) ||
      (!player_.empty() && address.starts_with(player_)) || address == "/direct.ogg") {
    return {};
  }
  // The query and fragment go before decoding, so that an encoded "%3F" stays part of the file
  // name. With the prefix "/w", "/w/episode/a%20b.html?x" becomes "episode/a b.html".
  std::string_view path = address.substr(0, address.find_first_of("?#"));
  if (path == manager_ || path.starts_with(manager_ + "/")) {
    return {};
  }
  path.remove_prefix(website_.size());
  std::string target = percent_decoded(path);
  // A directory's address is served as its index page.
  if (target.empty() || target.back() == '/') {
    target += "index.html";
  }
  return target;
}

bool LinkScope::planned(std::string_view path) const {
  return planned_.count(path) != 0;
}

void find_missing_links(std::string_view html, const LinkScope& scope,
                        std::vector<std::string>& missing) {
  // The pages are UTF-8 whatever their meta element says; only the start of elements matters.
  htmlSAXHandler sax{};
  sax.startElement = on_element;
  ParseState state{&scope, &missing};
  htmlParserCtxtPtr parser =
      htmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
  if (parser == nullptr) {
    return;
  }
  htmlCtxtUseOptions(parser, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  // A push parser takes at most INT_MAX bytes per call.
  constexpr std::size_t kChunk = INT_MAX / 2;
  // The last call must tell the parser that the input ends, so an empty page still gets one call,
  // of size 0.
  for (std::size_t at = 0;; at += kChunk) {
    const std::size_t size = std::min(kChunk, html.size() - at);
    const bool last = at + size == html.size();
    htmlParseChunk(parser, html.data() + at, static_cast<int>(size), last ? 1 : 0);
    if (last) {
      break;
    }
  }
  htmlFreeParserCtxt(parser);
}

void LinkReport::add(const std::string& page, const std::vector<std::string>& missing) {
  for (const std::string& target : missing) {
    MissingTarget& t = targets_[target];
    // Counts links, not pages: two links on one page add 2. first_page is the page added first, so
    // it depends on the order of calls.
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
  // Targets are unique here, so sorting by them gives one fixed order.
  std::sort(all.begin(), all.end(),
            [](const MissingTarget& a, const MissingTarget& b) { return a.target < b.target; });
  return all;
}

std::string warning_line(const MissingTarget& missing, const std::string& output) {
  return "Warning: " + std::to_string(missing.links) + " links to " + output + "/" +
         missing.target + ", which this build does not write (first in " + output + "/" +
         missing.first_page + ")";
}

}  // namespace site
