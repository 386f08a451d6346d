// SPDX-License-Identifier: GPL-3.0-or-later
// A whole build in process over a small soundbase whose fics and snippets come from the input.
// The input is cut at every line "==" into pieces; piece i replaces the file kFiles[i] of a valid
// default soundbase (missing pieces keep their default, extra ones are ignored), or makes it a
// directory, a named pipe or a link to another of the files (see make()). A false status (see
// check_outcome()), a crash, a sanitizer report, a hang, a change to the soundbase, a file
// outside the output directory, a temporary file left in it, a feed or sitemap that is not
// well-formed XML, or a rebuild with another --jobs that touches a file or writes other bytes is
// a bug.

#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "main/build_run.h"
#include "podcast/site_origin.h"
#include "site/output_plan.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/site_data.h"
#include "util/file_replacer.h"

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

// Every entry below `dir` but directories, by relative path: a file's bytes, "@link " and a
// link's target, or "@fifo".
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const auto status = it->symlink_status();
    const std::string relative = it->path().lexically_relative(dir).string();
    if (fs::is_symlink(status)) {
      std::error_code link_ec;
      entries[relative] = "@link " + fs::read_symlink(it->path(), link_ec).string();
    } else if (fs::is_fifo(status)) {
      entries[relative] = "@fifo";
    } else if (fs::is_regular_file(status)) {
      entries[relative] = read_all(it->path());
    } else if (!fs::is_directory(status)) {
      broken("an unexpected file: " + it->path().string());
    }
  }
  return entries;
}

// Every entry below `dir`, directories too, as lstat() sees it: its mode (kind and permissions),
// its modification and change times and, for a file, its bytes. No run may alter any of these in
// the soundbase, not even by a touch.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) {
      broken("cannot lstat " + it->path().string());
    }
    std::string& entry = entries[it->path().lexically_relative(dir).string()];
    entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
            std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      entry += " " + read_all(it->path());
    }
  }
  return entries;
}

// Makes kFiles[i] from `piece`: the text of a file, or, for the pieces "@dir", "@fifo" and
// "@link N", a directory, a named pipe or a link to kFiles[N]. Returns what tree() will show of
// it (nothing for a directory).
std::optional<std::string> make(const fs::path& soundbase, std::size_t i, std::string_view piece) {
  const fs::path path = soundbase / kFiles[i].path;
  if (piece == "@dir") {
    fs::create_directories(path);
    return std::nullopt;
  }
  if (piece == "@fifo") {
    if (::mkfifo(path.c_str(), 0644) != 0) {
      broken("mkfifo failed");
    }
    return "@fifo";
  }
  if (piece.starts_with("@link ")) {
    std::size_t n = 0;
    for (const char c : piece.substr(6)) {
      n = (n * 10 + static_cast<std::size_t>(c >= '0' && c <= '9' ? c - '0' : 0)) % 1000;
    }
    const fs::path target = fs::path(kFiles[n % std::size(kFiles)].path)
                                .lexically_relative(fs::path(kFiles[i].path).parent_path());
    fs::create_symlink(target, path);
    return "@link " + target.string();
  }
  std::ofstream(path, std::ios::binary) << piece;
  return std::string(piece);
}

// A file as a rebuild that changes nothing must leave it: the same inode, the same times.
struct FileIdentity {
  ino_t inode;
  std::int64_t mtime_ns;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::map<std::string, FileIdentity> identities(const fs::path& root) {
  std::map<std::string, FileIdentity> all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      all[fs::relative(it->path(), root).string()] = {
          st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
  }
  return all;
}

// What the status promises. 0: standard error holds nothing but the link check's warnings, and
// every file and directory of the plan for this soundbase is there. Anything else: standard error
// says why, in a line that is not a warning.
void check_outcome(int status, const std::string& err, const Scratch& s) {
  bool only_warnings = true;
  for (std::string_view rest = err; !rest.empty();) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      broken("standard error ends in a line without its line feed: " + err);
    }
    only_warnings = only_warnings && rest.starts_with("Warning: ");
    rest.remove_prefix(lf + 1);
  }
  if (status != 0) {
    if (only_warnings) {
      broken("status " + std::to_string(status) + " without a message: \"" + err + "\"");
    }
    return;
  }
  if (!only_warnings) {
    broken("status 0 with a message: " + err);
  }
  tavu::Args args;
  args.soundbase_path = s.soundbase.string();
  args.output = s.output.string();
  args.website_prefix = "/site";
  args.soundbase_prefix = "/sb";
  tavu::DataManager manager(args);
  if (!manager.load([](std::string_view) {})) {
    broken("a soundbase that built does not load again");
  }
  const nlohmann::json data = tavu::to_data(std::move(manager));
  // The plan the build made: with feeds and a sitemap when the configuration gives an origin.
  site::PlanOptions options;
  if (auto origin = site::site_origin(std::nullopt, data)) {
    options.origin = std::move(*origin);
  }
  const site::SitePlan plan = site::plan_site(data, options);
  const std::map<std::string, std::string> site = tree(s.output);
  for (const site::OutputEntry& entry : plan.entries) {
    if (entry.kind == site::OutputEntry::Kind::MakeDirectory) {
      if (!fs::is_directory(s.output / entry.path)) {
        broken("status 0, but a directory of the plan is missing: " + entry.path);
      }
    } else if (site.count(entry.path) == 0) {
      broken("status 0, but a file of the plan is missing: " + entry.path);
    }
  }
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
    auto shown =
        make(s.soundbase, i, i < given.size() ? given[i] : std::string_view(kFiles[i].bytes));
    if (shown) {
      written[kFiles[i].path] = std::move(*shown);
    }
  }

  const std::map<std::string, std::string> untouched = snapshot(s.soundbase);
  std::ostringstream out;
  std::ostringstream err;
  const auto build = [&s](const char* jobs, std::ostream& out, std::ostream& err) {
    return site::run(
        {"drovik2", "--soundbase-path", s.soundbase.string(), "--output", s.output.string(),
         "--website-prefix", "/site", "--soundbase-prefix", "/sb", "--jobs", jobs},
        out, err);
  };
  const int status = build("3", out, err);
  check_outcome(status, err.str(), s);
  if (status == 0) {
    // A rebuild of what built, with another number of jobs, touches nothing and writes the same.
    const std::map<std::string, std::string> first = tree(s.output);
    const std::map<std::string, FileIdentity> before = identities(s.output);
    std::ostringstream again_out;
    std::ostringstream again_err;
    if (build("1", again_out, again_err) != 0) {
      broken("a rebuild with --jobs 1 failed: " + again_err.str());
    }
    if (tree(s.output) != first) {
      broken("a rebuild with --jobs 1 wrote other bytes than --jobs 3");
    }
    if (identities(s.output) != before) {
      broken("a rebuild with nothing changed touched a file");
    }
  }

  for (const auto& entry : fs::directory_iterator(s.root)) {
    if (entry.path() != s.soundbase && entry.path() != s.output) {
      broken("written outside the output directory: " + entry.path().string());
    }
  }
  if (tree(s.soundbase) != written || snapshot(s.soundbase) != untouched) {
    broken("the soundbase changed");
  }
  if (fs::exists(s.output)) {
    for (const auto& [relative, bytes] : tree(s.output)) {
      const fs::path ext = fs::path(relative).extension();
      if (util::is_replacer_temporary(fs::path(relative).filename().string())) {
        broken("a temporary file left in the output: " + relative);
      }
      if (ext == ".xml") {
        xmlDocPtr doc = xmlReadMemory(
            bytes.data(), static_cast<int>(bytes.size()), "feed.xml", nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
        if (doc == nullptr) {
          broken("not well-formed XML: " + relative);
        }
        xmlFreeDoc(doc);
      }
    }
  }
  return 0;
}
