// A whole build in process over a small soundbase whose fics and snippets come from the input.
// The input is cut at every line "==" into pieces; piece i replaces the file kFiles[i] of a valid
// default soundbase (missing pieces keep their default, extra ones are ignored). The status of
// the build does not matter; a crash, a sanitizer report, a hang, a change to the soundbase, a
// file outside the output directory or a temporary file left in it is a bug.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "main/build_run.h"

namespace fs = std::filesystem;

namespace {

struct SoundbaseFile {
  const char* path;  // relative to the soundbase
  const char* bytes;
};

// Two series sharing an episode, a linked series, a custom page, snippets and one programme slot.
constexpr SoundbaseFile kFiles[] = {
    {"fic/_series-_index.fic", "PodcastsStatiques : s1 s2 s3\n"},
    {"fic/s1.fic", "Titre : S1 & co\nAuteur : A\nEpisodes : e1 e2\n"},
    {"fic/s2.fic", "Titre : S2\nEpisodes : e2 index\n"},
    {"fic/s3.fic", "Reel : s1\n"},
    {"fic/e1.fic",
     "TextePod : <E1>\nDate : 1 mai\nCreation : 100\nTexte : a\nPhotoPod : e1\nOgg : ok\n"},
    {"fic/e2.fic", "TextePod : E2\nCreation : 200\nTexte : b\nPhotoPod : Vide\nOgg : non\n"},
    {"fic/index.fic", "TextePod : I\nCreation : 150\n"},
    {"fic/_website-_config.fic",
     "PrettyName : Radio «F» & Co\nLogo : logo\nMainColor : #123456\nBackgroundColor : #fff\n"
     "TextColor : #000\nItemBackground : #eee\nTitreBefore : « \nTitreAfter :  »\n"
     "WebsiteUrl : https://r.example/\nTexteAccueil : a\nTextePresentation : b\n"
     "TexteContact : Vide\nLastSeriesInHome : 2\nLastEpisodesInHome : 3\nPages : p1\n"},
    {"fic/p1.fic", "Titre : P1\n"},
    {"fic/_Grille-Lundi_8h.fic", "Reel : s2\n"},
    {"fic/_Grille-Mardi_9h.fic", "Titre : Nuit\nAuteur : B\n"},
    {"txt/a.txt", "<p>A & a</p>\n"},
    {"txt/b.txt", "B"},
    {"txt/p1.txt", "<p>page</p>"},
};
constexpr std::string_view kCut = "\n==\n";

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "site_fuzz: %s\n", what.c_str());
  std::abort();
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One directory per process: root/sb is the soundbase, root/out the output directory.
struct Scratch {
  fs::path root;
  fs::path soundbase;
  fs::path output;
};

const Scratch& scratch() {
  static const Scratch s = [] {
    std::string dir = (fs::temp_directory_path() / "site_fuzz-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
      broken("mkdtemp failed");
    }
    static const std::string removed = dir;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removed, ec);
    });
    return Scratch{dir, fs::path(dir) / "sb", fs::path(dir) / "out"};
  }();
  return s;
}

std::vector<std::string_view> pieces(std::string_view input) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t cut = input.find(kCut);
    out.push_back(input.substr(0, cut));
    if (cut == std::string_view::npos || out.size() == std::size(kFiles)) {
      return out;
    }
    input.remove_prefix(cut + kCut.size());
  }
}

// Every regular file below `dir`, with its bytes, by relative path; anything else is a bug here.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const auto status = it->symlink_status();
    if (fs::is_directory(status)) {
      continue;
    }
    if (!fs::is_regular_file(status)) {
      broken("not a regular file: " + it->path().string());
    }
    files[fs::relative(it->path(), dir).string()] = read_all(it->path());
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& s = scratch();
  std::error_code ec;
  fs::remove_all(s.soundbase, ec);
  fs::remove_all(s.output, ec);
  fs::create_directories(s.soundbase / "fic");
  fs::create_directories(s.soundbase / "txt");

  const std::vector<std::string_view> given =
      pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  std::map<std::string, std::string> written;
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    const std::string bytes(i < given.size() ? given[i] : std::string_view(kFiles[i].bytes));
    std::ofstream(s.soundbase / kFiles[i].path, std::ios::binary) << bytes;
    written[kFiles[i].path] = bytes;
  }

  std::ostringstream out;
  std::ostringstream err;
  (void)site::run({"drovik2", "--soundbase-path", s.soundbase.string(), "--output",
                   s.output.string(), "--website-prefix", "/site", "--soundbase-prefix", "/sb"},
                  out, err);

  for (const auto& entry : fs::directory_iterator(s.root)) {
    if (entry.path() != s.soundbase && entry.path() != s.output) {
      broken("written outside the output directory: " + entry.path().string());
    }
  }
  if (tree(s.soundbase) != written) {
    broken("the soundbase changed");
  }
  if (fs::exists(s.output)) {
    // Every file of the site ends in one of these; a temporary file ends in its counter.
    for (const auto& [relative, bytes] : tree(s.output)) {
      const fs::path ext = fs::path(relative).extension();
      if (ext != ".html" && ext != ".css" && ext != ".svg" && ext != ".js") {
        broken("a temporary file left in the output: " + relative);
      }
    }
  }
  return 0;
}
