// SPDX-License-Identifier: GPL-3.0-or-later
// Parses the input as the text of a fic, with and without following links, and checks what every
// parse must hold: each key and value rebuilds the start of its line, no line is lost, a
// malformed line reported is the first one; then reads the same bytes from disk with read_fic,
// which must agree with the parse, and whose links (named by the input) lead to a small set of
// fixed fics. The input as a name, when not refused, names a file inside the fic directory. Any
// crash, sanitizer report, hang or broken invariant is a bug; errors are expected and fine.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavu_helpers/fic.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/file_replacer.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kName = "fuzz";
constexpr std::string_view kSeparator = " : ";

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "fic_fuzz: invariant broken: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) {
    broken(what);
  }
}

// What every parse of valid text guarantees, whatever the input.
void check_parse(const tavu::FicParse& p, bool follow_links) {
  using Outcome = tavu::FicParse::Outcome;
  if (p.outcome == Outcome::Link) {
    check(follow_links, "a link outcome without following links");
    check(!p.link.empty(), "an empty link");
    check(p.fic.empty(), "a link keeps keys of the file it leaves");
    check(p.link.find(" : ") == std::string::npos, "a link value holds the separator");
    return;
  }
  if (p.outcome != Outcome::Complete) {
    return;
  }
  check(p.fic.count("_filename") == 1, "no _filename");
  for (const auto& [key, value] : p.fic) {
    check(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos,
          "a line feed inside a key or a value");
    check(key.find(" : ") == std::string::npos, "a key holds the separator");
    check(value.find(" : ") == std::string::npos, "a value holds the separator");
    check(value != "Vide", "the value Vide kept");
    check(util::is_valid_utf8(key) && util::is_valid_utf8(value), "invalid UTF-8 kept");
  }
}

// The lines of `text` as a fic has them: cut at each line feed, which takes one carriage return
// before it along; the last line may lack its line feed, and then keeps a final carriage return.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// Whether `rest`, a line after its key and separator, begins with what the parse kept as the
// value: the value up to the next separator or the end, or "Vide" for the empty value.
bool rebuilds(std::string_view rest, std::string_view value) {
  for (const std::string_view raw : {value, value.empty() ? std::string_view("Vide") : value}) {
    if (rest.starts_with(raw) &&
        (rest.size() == raw.size() || rest.substr(raw.size()).starts_with(kSeparator))) {
      return true;
    }
  }
  return false;
}

// The parse without links against the lines of its text: it stops where the first line it cannot
// take stands (not UTF-8, no separator, "%" in a Reel value) and reports that line's count;
// otherwise each line's key holds the value of the last line that gives it, and nothing else is
// there but `_filename`.
void check_lines(const tavu::FicParse& p, std::string_view text) {
  using Outcome = tavu::FicParse::Outcome;
  std::uint64_t taken = 0;
  std::map<std::string_view, std::string_view> last_line;  // key -> the rest of its last line
  for (const std::string_view line : lines_of(text)) {
    if (!util::is_valid_utf8(line)) {
      check(p.outcome == Outcome::InvalidUtf8, "a line that is not UTF-8 was passed over");
      return;
    }
    if (line.empty()) {
      continue;
    }
    const std::size_t sep = line.find(kSeparator);
    if (sep == std::string_view::npos) {
      check(p.outcome == Outcome::Malformed, "a line without separator was passed over");
      check(p.line == taken + 1, "the reported malformed line is not the first malformed one");
      return;
    }
    const std::string_view key = line.substr(0, sep);
    const std::string_view rest = line.substr(sep + kSeparator.size());
    if (key == "Reel" && rest.substr(0, rest.find(kSeparator)).find('%') != std::string::npos) {
      check(p.outcome == Outcome::PercentInLink, "a \"%\" in a link was passed over");
      return;
    }
    last_line[key] = rest;
    ++taken;
  }
  check(p.outcome == Outcome::Complete, "a text whose every line is well-formed did not parse");
  for (const auto& [key, rest] : last_line) {
    const auto found = p.fic.find(std::string(key));
    check(found != p.fic.end(), "a line's key is missing");
    check(rebuilds(rest, found->second),
          "a key and its value do not rebuild the start of the last line giving the key");
  }
  const bool named = last_line.count("_filename") != 0;
  check(p.fic.size() == last_line.size() + (named ? 0 : 1), "a key that no line gives");
  check(named || p.fic.at("_filename") == kName, "_filename is not the name read");
}

// A link names the value of a Reel line.
void check_link(const tavu::FicParse& p, std::string_view text) {
  for (const std::string_view line : lines_of(text)) {
    if (line.starts_with("Reel : ") && rebuilds(line.substr(7), p.link)) {
      return;
    }
  }
  broken("a link that no Reel line gives");
}

// read_fic on a file holding the parsed bytes ends as the parse does: the same keys and values,
// with the file's times added where the text gives none; the same malformed line; a text that is
// not UTF-8 as invalid data; a "%" in a link as a stop.
void check_read(const tavu::FicParse& p, const tl::expected<tavu::Fic, tavu::LoadError>& read,
                const std::string& path) {
  using Outcome = tavu::FicParse::Outcome;
  const tavu::FicError* error = read ? nullptr : std::get_if<tavu::FicError>(&read.error());
  switch (p.outcome) {
    case Outcome::Complete: {
      check(read.has_value(), "read_fic failed on a text that parses");
      tavu::Fic expected = p.fic;
      for (const char* time : {"LastModified", "Creation"}) {
        if (expected.count(time) == 0 && read->count(time) != 0) {
          const std::string& added = read->at(time);
          check(!added.empty() && std::all_of(added.begin(), added.end(),
                                              [](char c) { return c >= '0' && c <= '9'; }),
                "a file time that is no count of seconds");
          expected.emplace(time, added);
        }
      }
      check(*read == expected, "read_fic and parse_fic disagree on the keys and values");
      return;
    }
    case Outcome::Malformed: {
      const auto* malformed =
          error == nullptr ? nullptr : std::get_if<tavu::FicError::MalformedFic>(&error->kind);
      check(malformed != nullptr && malformed->path == path && malformed->line == p.line,
            "read_fic does not report the malformed line that parse_fic found");
      return;
    }
    case Outcome::InvalidUtf8: {
      const auto* io = error == nullptr ? nullptr : std::get_if<tavu::FicError::Io>(&error->kind);
      check(io != nullptr && io->path == path && io->source.kind == util::ErrorKind::InvalidData,
            "read_fic does not report text that is not UTF-8 as invalid data");
      return;
    }
    case Outcome::PercentInLink:
      check(!read && std::holds_alternative<tavu::Stop>(read.error()),
            "read_fic does not stop at a \"%\" in a link");
      return;
    case Outcome::Link:
      broken("a link outcome compared with a read");
  }
}

// A name that is not refused names a file below the fic directory. The names made only of "."
// elements and slashes are the empty name, which reads {soundbase}/fic.fic by the format's rule;
// that file is still inside the soundbase.
void check_name(const tavu::Args& args, std::string_view name) {
  if (tavu::name_refusal("fic", "fic", name)) {
    return;
  }
  const fs::path path = fs::path(tavu::fic_path(args, name)).lexically_normal();
  bool only_dots = true;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view element = name.substr(start, slash - start);
    only_dots = only_dots && (element.empty() || element == ".");
    start = slash + 1;
  }
  if (only_dots) {
    check(path == fs::path(args.soundbase_path + "/fic.fic").lexically_normal(),
          "the empty name does not read fic.fic");
    return;
  }
  const fs::path dir = (fs::path(args.soundbase_path) / "fic").lexically_normal();
  const auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  check(d == dir.end() && p != path.end() && !p->empty(),
        "a name that is not refused leads outside the fic directory");
}

// A soundbase with one fic directory, made once per process; `fuzz.fic` is rewritten per input.
// Links from it may name `a` (a plain fic), `b` (a link to `a`) or `fuzz` itself (a loop).
const tavu::Args& soundbase() {
  static const tavu::Args args = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "fic_fuzz-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
      broken("mkdtemp failed");
    }
    std::filesystem::create_directories(dir + "/fic");
    std::ofstream(dir + "/fic/a.fic") << "Titre : A\nCreation : 1\n";
    std::ofstream(dir + "/fic/b.fic") << "Reel : a\n";
    static const std::string removed = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed, ec);
    });
    tavu::Args a;
    a.soundbase_path = dir;
    return a;
  }();
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tavu::FicParse plain = tavu::parse_fic(text, kName, false);
  const tavu::FicParse linked = tavu::parse_fic(text, kName, true);
  check_parse(plain, false);
  check_parse(linked, true);
  check_lines(plain, text);
  // Following links changes nothing for a text without a non-empty "Reel" line.
  if (linked.outcome == tavu::FicParse::Outcome::Link) {
    check_link(linked, text);
  } else {
    check(linked.outcome == plain.outcome && linked.fic == plain.fic && linked.line == plain.line,
          "following links changed a text without a link");
  }
  // Names come from fic values (lists, links), so any text is a name.
  const tavu::Args& args = soundbase();
  check_name(args, text);

  const std::string path = args.soundbase_path + "/fic/fuzz.fic";
  static util::FileReplacer replacer;
  if (!replacer.replace(path, text)) {
    broken("cannot write the fic");
  }
  check_read(plain, tavu::read_fic(args, kName, false, nullptr), path);
  auto read = tavu::read_fic(args, kName, true, nullptr);
  if (linked.outcome != tavu::FicParse::Outcome::Link) {
    check_read(linked, read, path);
  } else if (read) {
    check(read->count("_filename") == 1, "read_fic returned no _filename");
  }
  return 0;
}
