// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/site_origin.h"

#include <cstddef>

#include "util/text.h"

namespace site {
namespace {

using Refusal = tl::unexpected<std::string>;

// Works out the origin, scheme plus host and optional port, that absolute addresses are built on,
// and joins the media prefix to it. The command line's text is read strictly and WebsiteUrl
// leniently, but both go through scheme_of, authority_part and authority_refusal, so they share
// one idea of a valid host. site_origin picks between the two sources and turns a failure into a
// full warning line. Failures travel as short clauses beginning with "it" or "its", which the
// caller completes.
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names pass through
// untouched.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = lower(c);
  }
  return out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  // `prefix` must already be in lower case, as only `text` is lowered.
  return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == prefix;
}

// A host name as addresses write it: letters, digits, "-", ".", "_", "~", and the bytes of
// non-ASCII letters (a name in its Unicode form).
bool is_host_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The scheme before "://", when `text` has one: a letter, then letters, digits, "+", "-", ".".
std::optional<std::string_view> scheme_of(std::string_view text) {
  const std::size_t end = text.find("://");
  if (end == std::string_view::npos || end == 0 || !is_alpha(text[0])) {
    return std::nullopt;
  }
  for (const char c : text.substr(0, end)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return text.substr(0, end);
}

// Why `authority` is not a host with an optional port, if it is not.
std::optional<std::string> authority_refusal(std::string_view authority) {
  if (authority.empty()) {
    return "it names no host";
  }
  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  // The brackets must be handled before looking for a port, because an IPv6 address has colons of
  // its own: "[2001:db8::1]:8443" gives the host "[2001:db8::1]" and the port "8443".
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return "its IPv6 address has no closing \"]\"";
    }
    host = authority.substr(0, close + 1);
    const std::string_view inside = host.substr(1, host.size() - 2);
    // Checks the characters only, not the grouping of the address.
    if (inside.empty() || inside.find_first_not_of("0123456789abcdefABCDEF:.") != inside.npos) {
      return "its IPv6 address " + util::debug_quoted(host) + " is not one";
    }
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return "it holds " + util::debug_quoted(rest) + " after its host";
      }
      has_port = true;
      port = rest.substr(1);
    }
  } else {
    // The first colon ends the host, so an IPv6 address without brackets, "2001:db8::1", is
    // refused for its port "db8::1".
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      has_port = true;
    }
    if (host.empty()) {
      return "it names no host";
    }
    for (const char c : host) {
      if (!is_host_char(c)) {
        return "its host " + util::debug_quoted(host) + " holds a character no host name has";
      }
    }
  }
  if (has_port) {
    unsigned long value = 0;
    // The limit of five characters keeps a port of digits at 99999 or less, so `value` cannot
    // overflow into the valid range. An empty port, as in "radio.example:", fails here too.
    bool digits = !port.empty() && port.size() <= 5;
    for (const char c : port) {
      digits = digits && is_digit(c);
      // A character that is no digit spoils `value`, but `digits` is then already false and the
      // port is refused.
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!digits || value == 0 || value > 65535) {
      return "its port " + util::debug_quoted(port) + " is not a number from 1 to 65535";
    }
  }
  return std::nullopt;
}

// The authority of an address after its "//": up to the path, query or fragment.
std::string_view authority_part(std::string_view rest) {
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

tl::expected<std::string, std::string> origin_from_option(std::string_view text) {
  const auto scheme = scheme_of(text);
  if (!scheme) {
    return Refusal("it does not begin with http:// or https://");
  }
  const std::string name = lowered(*scheme);
  if (name != "http" && name != "https") {
    return Refusal("its scheme " + util::debug_quoted(*scheme) + " is not http or https");
  }
  std::string_view rest = text.substr(scheme->size() + 3);
  if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }
  const std::string_view authority = authority_part(rest);
  if (authority.size() != rest.size()) {
    return Refusal("it holds " + util::debug_quoted(rest.substr(authority.size())) +
                   " after its host; the path of the site is given by --website-prefix");
  }
  if (authority.find('@') != std::string_view::npos) {
    return Refusal("it holds user information, which every feed would publish");
  }
  if (auto refused = authority_refusal(authority)) {
    return Refusal(std::move(*refused));
  }
  return name + "://" + std::string(authority);
}

tl::expected<std::string, std::string> origin_from_website_url(std::string_view url) {
  const std::size_t first = url.find_first_not_of(" \t");
  url = first == std::string_view::npos ? std::string_view() : url.substr(first);
  // For a blank text find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves the view
  // empty.
  url = url.substr(0, url.find_last_not_of(" \t") + 1);
  std::string scheme = "https";
  std::string_view rest = url;
  if (const auto given = scheme_of(url)) {
    scheme = lowered(*given);
    if (scheme != "http" && scheme != "https") {
      return Refusal("its scheme " + util::debug_quoted(*given) + " is not http or https");
    }
    rest = url.substr(given->size() + 3);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  }
  std::string_view authority = authority_part(rest);
  // The last "@" ends the user information, so an "@" inside a password does not become part of
  // the host.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (auto refused = authority_refusal(authority)) {
    return Refusal(std::move(*refused));
  }
  return scheme + "://" + std::string(authority);
}

tl::expected<std::string, std::string> site_origin(const std::optional<std::string>& option,
                                                   const nlohmann::json& data) {
  // Returned unchecked and before `data` is looked at, so the option works even without a
  // configuration.
  if (option) {
    return *option;
  }
  constexpr std::string_view kAdvice = "; give the site's address with --site-origin";
  const std::string lead = "Warning: no feed or sitemap written: ";
  const nlohmann::json* url_value = nullptr;
  // is_object is asked again in the condition so that, for null or other data, the iterator is
  // never compared or dereferenced.
  if (const auto config = data.is_object() ? data.find("config") : data.end();
      data.is_object() && config != data.end() && config->is_object()) {
    if (const auto found = config->find("WebsiteUrl"); found != config->end()) {
      url_value = &*found;
    }
  }
  if (url_value == nullptr || !url_value->is_string()) {
    // The option would not help: every page needs WebsiteUrl too, and the build stops at the
    // first one.
    return Refusal(lead + "the site configuration has no WebsiteUrl, which every page needs too");
  }
  const auto& url = url_value->get_ref<const std::string&>();
  auto origin = origin_from_website_url(url);
  if (!origin) {
    return Refusal(lead + "WebsiteUrl " + util::debug_quoted(url) +
                   " gives no origin: " + origin.error() + std::string(kAdvice));
  }
  return origin;
}

std::string media_base(std::string_view origin, std::string_view soundbase_prefix) {
  if (starts_with_nocase(soundbase_prefix, "http://") ||
      starts_with_nocase(soundbase_prefix, "https://")) {
    return std::string(soundbase_prefix);
  }
  if (soundbase_prefix.starts_with("//")) {
    // Takes the origin up to and including its first colon: "https:" before "//cdn.example/sb".
    return std::string(origin.substr(0, origin.find(':') + 1)) + std::string(soundbase_prefix);
  }
  // Nothing is put between the two, so a prefix such as "/media" brings its own slash.
  return std::string(origin) + std::string(soundbase_prefix);
}

}  // namespace site
