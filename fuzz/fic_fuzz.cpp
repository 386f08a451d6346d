// Parses the input as the text of a fic, with and without following links, and checks what every
// parse must hold; then reads it from disk with read_fic, whose links (named by the input) lead to
// a small set of fixed fics. Any crash, sanitizer report, hang or broken invariant is a bug;
// errors are expected and fine.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tavu_helpers/fic.h"
#include "util/file_replacer.h"
#include "util/text.h"

namespace {

constexpr std::string_view kName = "fuzz";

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
  // Following links changes nothing for a text without a non-empty "Reel" line.
  if (linked.outcome != tavu::FicParse::Outcome::Link) {
    check(linked.outcome == plain.outcome && linked.fic == plain.fic && linked.line == plain.line,
          "following links changed a text without a link");
  }
  // Names come from fic values (lists, links), so any text is a name.
  (void)tavu::fic_path(soundbase(), text);

  const tavu::Args& args = soundbase();
  const std::string path = args.soundbase_path + "/fic/fuzz.fic";
  static util::FileReplacer replacer;
  if (!replacer.write(path, text)) {
    broken("cannot write the fic");
  }
  for (const bool follow : {false, true}) {
    auto read = tavu::read_fic(args, kName, follow, nullptr);
    if (read) {
      check(read->count("_filename") == 1, "read_fic returned no _filename");
    }
  }
  return 0;
}
