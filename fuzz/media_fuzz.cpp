// SPDX-License-Identifier: GPL-3.0-or-later
// What the feeds read from files and texts no one checked: the input as an Ogg file (its length,
// if it tells one, is a positive finite number of seconds), as an HTML snippet (its plain text
// is UTF-8 when the snippet is, and cut within its bounds), and as a name and an address (the
// URI filters write only what a URI may hold, and a second pass changes nothing). A crash, a
// sanitizer report, a hang or a broken invariant is a bug.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/plain_text.h"
#include "media/audio_duration.h"
#include "podcast/podcast.h"
#include "tmpl/escape.h"
#include "util/text.h"

namespace {

void require(bool ok) {
  if (!ok) {
    std::abort();
  }
}

bool uri_chars_only(std::string_view text, bool path) {
  static constexpr std::string_view kUnreserved =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
  static constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        return false;
      }
      continue;
    }
    const bool ok = kUnreserved.find(c) != std::string_view::npos || c == '/' ||
                    (!path && kReserved.find(c) != std::string_view::npos);
    if (!ok) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const site::ReadAt read = [&input](std::uint64_t offset,
                                     std::size_t n) -> std::optional<std::string> {
    if (offset >= input.size()) {
      return std::string();
    }
    return input.substr(static_cast<std::size_t>(offset), n);
  };
  if (const auto seconds = site::ogg_duration(read, input.size())) {
    require(std::isfinite(*seconds) && *seconds > 0);
  }

  const std::string text = site::plain_text(input);
  if (util::is_valid_utf8(input)) {
    require(util::is_valid_utf8(text));
    for (const std::size_t bound : {std::size_t{1}, std::size_t{7}, std::size_t{200}}) {
      const std::string bytes = site::cut_on_word(text, bound + 3, 0);
      require(bytes.size() <= bound + 3 && util::is_valid_utf8(bytes));
      require(util::is_valid_utf8(site::cut_on_word(text, 0, bound)));
    }
  }

  std::string name;
  tmpl::escape_uri_path(input, name);
  require(uri_chars_only(name, true));
  std::string address;
  tmpl::escape_uri(input, address);
  require(uri_chars_only(address, false));
  std::string again;
  tmpl::escape_uri(address, again);
  require(again == address);

  (void)site::podcast_category(input);
  (void)site::uuid_v5(input, input);
  return 0;
}
