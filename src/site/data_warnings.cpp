// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/data_warnings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "layout/page_kinds.h"
#include "site/template_functions.h"
#include "tavu_helpers/fault.h"
#include "tavu_helpers/json_value.h"
#include "tavu_helpers/snippets.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/text.h"

namespace site {
using tavu::member;
using tavu::text_at;
namespace {

using nlohmann::json;

// In the order they are printed: the kinds added last print last, so that the lines of the
// others stay where they were.
enum Kind : std::size_t {
  kEmptyName,
  kNamedIndex,
  kCreation,
  kAudio,
  kPicture,
  kSerieText,
  kOggCase,
  kCutValue,
  kAudioNotAFile,
  kPictureNotAFile,
  kKinds
};

// What the line counting the rest of a kind calls them.
constexpr std::array<std::string_view, kKinds> kCounted = {
    "lists that hold an empty name",
    "series or episodes named index",
    "episodes whose Creation is not a whole number",
    "episodes whose audio is missing",
    "pictures that webpL/ lacks",
    "series texts that cannot be read",
    "episodes whose Ogg is \"ok\" in another case",
    "values cut at a second \" : \"",
    "episodes whose audio is not a file",
    "pictures of webpL/ that are not files"};

std::string linked_file(const json& fic, const std::string& listed) {
  const std::string_view name = text_at(fic, "_filename");
  return name != listed ? std::string(name) : std::string();
}

// Seconds since 1970 as the feeds read them: digits, with an optional sign.
bool whole_number(std::string_view text) {
  if (text.starts_with('-')) {
    text.remove_prefix(1);
  }
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string below(const tavu::Args& args, std::string_view relative) {
  std::string path = args.soundbase_path;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  return path + std::string(relative);
}

// What a linked file's name leads to. A page links it whatever it is, and a volunteer mending a
// pipe or a directory where the recording goes would look in vain for a missing file.
enum class Found : std::uint8_t { File, Missing, Directory, Pipe, Device, Socket, Special };

Found found_of_mode(mode_t mode) {
  return S_ISREG(mode)                    ? Found::File
         : S_ISDIR(mode)                  ? Found::Directory
         : S_ISFIFO(mode)                 ? Found::Pipe
         : S_ISCHR(mode) || S_ISBLK(mode) ? Found::Device
         : S_ISSOCK(mode)                 ? Found::Socket
                                          : Found::Special;
}

// What `path` leads to, its links followed: a dangling link leads to a missing file.
Found look_up(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? found_of_mode(st.st_mode) : Found::Missing;
}

// The words that follow the file's name in its warning.
std::string_view found_text(Found found) {
  switch (found) {
    case Found::Directory:
      return "is a directory, not a file";
    case Found::Pipe:
      return "is a named pipe, not a file";
    case Found::Device:
      return "is a device, not a file";
    case Found::Socket:
      return "is a socket, not a file";
    case Found::Special:
      return "is a special file, not a file";
    case Found::File:
    case Found::Missing:
      break;
  }
  return "is missing";
}

// The names of a directory's entries: its regular files, those of another type that the listing
// tells, and those whose type it does not tell (a link, a file system that does not say), which
// are looked up one by one.
struct Listing {
  std::unordered_set<std::string> regular;
  std::unordered_map<std::string, Found> other;
  std::unordered_set<std::string> unsure;
};

std::optional<Found> found_of_entry(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return Found::Directory;
    case DT_FIFO:
      return Found::Pipe;
    case DT_CHR:
    case DT_BLK:
      return Found::Device;
    case DT_SOCK:
      return Found::Socket;
    default:
      return std::nullopt;
  }
}

// The listing of `dir`, none when it cannot be read: a station's ogg/ holds tens of thousands of
// files, which a lookup each would cost as many system calls.
std::optional<Listing> list_regular(const std::string& dir) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) {
    return std::nullopt;
  }
  Listing listing;
  while (const dirent* entry = ::readdir(stream)) {
    if (entry->d_type == DT_REG) {
      listing.regular.emplace(entry->d_name);
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      listing.unsure.emplace(entry->d_name);
    } else if (const auto found = found_of_entry(entry->d_type)) {
      listing.other.emplace(entry->d_name, *found);
    }
  }
  ::closedir(stream);
  return listing;
}

// An episode of `data`, by the names and values its warnings are made of when one is due: most
// episodes get none, and their texts are never made.
struct EpisodeRef {
  const std::string* serie_key = nullptr;
  const json* serie_fic = nullptr;
  const std::string* key = nullptr;
  const json* episode = nullptr;

  tavu::FicPlace place() const {
    return tavu::FicPlace{tavu::FicRole::Episode, *key, linked_file(*episode, *key), *serie_key,
                          serie_fic != nullptr ? linked_file(*serie_fic, *serie_key) : ""};
  }
};

// A file some page links, to be looked for: an episode's audio, an episode's picture (with its
// episode) or the logo (without).
struct Linked {
  Kind kind;
  std::string_view name;  // the audio's `_filename`, or the picture named
  EpisodeRef episode;
  Found found = Found::File;
};

// Whether `name` may be looked up below the soundbase's `dir`; the full check only for a name
// that may be refused, since nearly none is.
bool may_look_up(std::string_view name, std::string_view what, std::string_view dir) {
  const bool suspect = name.starts_with('/') || name.find("..") != std::string_view::npos ||
                       name.find('\0') != std::string_view::npos;
  return !suspect || !tavu::name_refusal(what, dir, name);
}

// The warning lines of each kind, in the order they are found.
class WarningLines {
 public:
  void add(Kind kind, std::string line) { lines_[kind].push_back(std::move(line)); }

  // Kind by kind, at most kWarningsShownPerKind lines of each, then one line counting the rest.
  std::vector<std::string> shown() const {
    std::vector<std::string> warnings;
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
      const std::vector<std::string>& of_kind = lines_[kind];
      for (std::size_t i = 0; i < of_kind.size() && i < kWarningsShownPerKind; ++i) {
        // Names from the soundbase may hold any byte: each warning stays one line.
        warnings.push_back("Warning: " + util::printable(of_kind[i]));
      }
      if (of_kind.size() > kWarningsShownPerKind) {
        warnings.push_back("Warning: … and " +
                           util::grouped(of_kind.size() - kWarningsShownPerKind) + " more " +
                           std::string(kCounted[kind]));
      }
    }
    return warnings;
  }

 private:
  std::array<std::vector<std::string>, kKinds> lines_;
};

void warn_empty_names(const tavu::LoadReport& report, WarningLines& lines) {
  for (const tavu::EmptyName& empty : report.empty_names) {
    lines.add(kEmptyName, tavu::empty_name_fault(empty.listing, empty.read_as_fic));
  }
}

// A value cut at a second separator is the specified reading, and a volunteer who wrote it
// would not see it: the page shows only the part before.
void warn_cut_values(const tavu::LoadReport& report, WarningLines& lines) {
  for (const tavu::CutLine& line : report.cut_values) {
    lines.add(kCutValue, tavu::describe(line.place) + ": its " + line.cut.key +
                             " line holds \" : \" a second time: the value is " +
                             util::debug_quoted(line.cut.value) + ", and " +
                             util::debug_quoted(line.cut.dropped) + " after it is dropped");
  }
}

// "OK", "Ok" or "oK": meant as "ok", but only "ok" itself gives the tile its player.
bool ok_in_another_case(std::string_view ogg) {
  return ogg.size() == 2 && ogg != "ok" && (ogg[0] == 'o' || ogg[0] == 'O') &&
         (ogg[1] == 'k' || ogg[1] == 'K');
}

void link_picture(std::string_view name, const EpisodeRef& episode, std::vector<Linked>& linked) {
  if (!name.empty() && may_look_up(name, "picture", "webpL")) {
    linked.push_back(Linked{kPicture, name, episode});
  }
}

// What an episode's own fields call for: a warning now, or a file to look for later.
void check_episode(const EpisodeRef& ref, WarningLines& lines, std::vector<Linked>& linked) {
  const json& episode = *ref.episode;
  if (*ref.key == "index") {
    const tavu::FicPlace place = ref.place();
    lines.add(kNamedIndex,
              tavu::shown_fic(place.serie_file.empty() ? place.serie : place.serie_file) +
                  " names an episode index in Episodes: its page " +
                  page_path(PageKind::Episode, "index") +
                  " takes the place of the index of all episodes");
  }
  if (const std::string_view creation = text_at(episode, "Creation"); !whole_number(creation)) {
    lines.add(kCreation, tavu::describe(ref.place()) + " has Creation " +
                             util::debug_quoted(creation) +
                             ", which is not a whole number of seconds since 1970: it is ordered "
                             "as text among the others, and its feed item has no date");
  }
  if (const std::string_view ogg = text_at(episode, "Ogg"); ogg == "ok") {
    const std::string_view name = text_at(episode, "_filename");
    if (may_look_up(name, "audio", "ogg")) {
      linked.push_back(Linked{kAudio, name, ref});
    }
  } else if (ok_in_another_case(ogg)) {
    lines.add(kOggCase, tavu::describe(ref.place()) + " has Ogg " + util::debug_quoted(ogg) +
                            ": only \"ok\" gives a player");
  }
  link_picture(text_at(episode, "PhotoPod"), ref, linked);
}

void check_serie(const std::string& serie_key, const json& serie, WarningLines& lines,
                 std::vector<Linked>& linked) {
  const json* fic = member(serie, "fic");
  if (serie_key == "index") {
    lines.add(kNamedIndex, tavu::shown_fic(tavu::kIndexFic) +
                               " names a series index in PodcastsStatiques: its page " +
                               page_path(PageKind::Serie, "index") +
                               " takes the place of the index of all series");
  }
  const json* episodes = member(serie, "episodes");
  if (episodes == nullptr || !episodes->is_object()) {
    return;
  }
  for (const auto& [key, episode] : episodes->get_ref<const json::object_t&>()) {
    check_episode(EpisodeRef{&serie_key, fic, &key, &episode}, lines, linked);
  }
}

// Walks `data` in its order: the logo first, then series by series, episode by episode. Returns
// the files its pages link, which are looked for afterwards all at once.
std::vector<Linked> check_data(const json& data, WarningLines& lines) {
  std::vector<Linked> linked;
  if (const json* config = member(data, "config"); config != nullptr) {
    link_picture(text_at(*config, "Logo"), EpisodeRef{}, linked);
  }
  if (const json* series = member(data, "series"); series != nullptr && series->is_object()) {
    for (const auto& [serie_key, serie] : series->get_ref<const json::object_t&>()) {
      check_serie(serie_key, serie, lines, linked);
    }
  }
  return linked;
}

// What `file` is: told by `listing` when it can, else looked up on disk.
Found find(const Linked& file, const std::optional<Listing>& listing, const tavu::Args& args) {
  const std::string name(file.name);
  const bool audio = file.kind == kAudio;
  // The audio as the pages link it, its name kept whole (audio_path): "a.b" is ogg/a.b.ogg.
  if (listing && name.find('/') == std::string::npos) {
    const std::string entry = name + (audio ? ".ogg" : ".webpL");
    if (listing->regular.contains(entry)) {
      return Found::File;
    }
    if (const auto other = listing->other.find(entry); other != listing->other.end()) {
      return other->second;
    }
    if (!listing->unsure.contains(entry)) {
      return Found::Missing;
    }
  }
  return look_up(media_path(args, audio ? "ogg" : "webpL", name));
}

void look_for(std::vector<Linked>& linked, const tavu::Args& args,
              const tavu::ParallelFor& parallel_for) {
  // ogg/ and webpL/ are read once each; what their listings cannot tell is looked up, one system
  // call each, spread over the threads.
  const std::optional<Listing> oggs = list_regular(below(args, "ogg"));
  const std::optional<Listing> pictures = list_regular(below(args, "webpL"));
  parallel_for(linked.size(), [&](std::size_t i) {
    Linked& file = linked[i];
    file.found = find(file, file.kind == kAudio ? oggs : pictures, args);
  });
}

// What a missing recording costs: with an MP3 or M4A copy the feeds offer that, else they leave
// the episode out. Looked up only for the few that are missing.
std::string feeds_without(const tavu::Args& args, const std::string& name) {
  for (const std::string_view dir : {"mp3", "m4a"}) {
    if (look_up(media_path(args, dir, name)) == Found::File) {
      return ": the feeds offer " + std::string(dir) + "/" + name + "." + std::string(dir);
    }
  }
  return ": the feeds leave it out";
}

void warn_missing(const std::vector<Linked>& linked, const tavu::Args& args, WarningLines& lines) {
  for (const Linked& file : linked) {
    if (file.found == Found::File) {
      continue;
    }
    const std::string name(file.name);
    const bool missing = file.found == Found::Missing;
    const std::string what(found_text(file.found));
    if (file.kind == kAudio) {
      lines.add(missing ? kAudio : kAudioNotAFile,
                tavu::describe(file.episode.place()) + " has Ogg \"ok\", but its audio, " +
                    tavu::from_soundbase(audio_path(args, name), args) + ", " + what +
                    feeds_without(args, name));
    } else {
      const bool logo = file.episode.episode == nullptr;
      lines.add(missing ? kPicture : kPictureNotAFile,
                (logo ? tavu::shown_fic(tavu::kConfigFic) : tavu::describe(file.episode.place())) +
                    " names the picture " + name + " in " + (logo ? "Logo" : "PhotoPod") +
                    ", but webpL/" + name + ".webpL " + what);
    }
  }
}

// A series' Texte is read only by its card and its feed, which go without a description rather
// than stop the build: said here once, as the pages that read it cannot say it in a fixed order.
void warn_serie_texts(const json& data, const tavu::Args& args,
                      const tavu::ParallelFor& parallel_for, WarningLines& lines) {
  struct Text {
    const std::string* serie;
    std::string_view name;
    std::optional<std::string> fault;
  };
  std::vector<Text> texts;
  if (const json* series = member(data, "series"); series != nullptr && series->is_object()) {
    for (const auto& [key, serie] : series->get_ref<const json::object_t&>()) {
      if (const json* fic = member(serie, "fic"); fic != nullptr) {
        if (const std::string_view name = text_at(*fic, "Texte"); !name.empty()) {
          texts.push_back(Text{&key, name, std::nullopt});
        }
      }
    }
  }
  parallel_for(texts.size(),
               [&](std::size_t i) { texts[i].fault = tavu::snippet_fault(args, texts[i].name); });
  for (const Text& text : texts) {
    if (text.fault) {
      lines.add(kSerieText, *text.fault + ": the series " + *text.serie +
                                "'s card and feed have no description");
    }
  }
}

}  // namespace

std::vector<std::string> data_warnings(const json& data, const tavu::LoadReport& report,
                                       const tavu::Args& args,
                                       const tavu::ParallelFor& parallel_for) {
  WarningLines lines;
  warn_empty_names(report, lines);
  warn_cut_values(report, lines);
  std::vector<Linked> linked = check_data(data, lines);
  look_for(linked, args, parallel_for);
  warn_missing(linked, args, lines);
  warn_serie_texts(data, args, parallel_for, lines);
  return lines.shown();
}

}  // namespace site
