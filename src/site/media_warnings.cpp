// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/media_warnings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "layout/page_kinds.h"
#include "site/data_warnings.h"
#include "tavu_helpers/json_value.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/beneath.h"
#include "util/file_range.h"
#include "util/fs.h"
#include "util/text.h"

namespace site {
using tavu::member;
using tavu::text_at;
namespace {

using nlohmann::json;

// In the order they are printed: the kinds added last print last, so that the lines of the
// others stay where they were.
enum Kind : std::size_t { kCopy, kAudio, kPicture, kOggOnly, kKinds };

// What the line counting the rest of a kind calls them.
constexpr std::array<std::string_view, kKinds> kCounted = {
    "MP3 and M4A copies that cannot be offered", "recordings that tell no duration",
    "pictures that tell no size", "recordings offered only as Ogg"};

// Why a file tells no fact, kept small: a station may have tens of thousands, of which the
// warnings name twenty of a kind.
enum class Fault : std::uint8_t { None, NotAFile, NoTarget, Outside, Unreadable, Unknown };

// A file the feeds or cards ask about: an episode's audio (the name its copies and Ogg file
// share) or an episode's picture, with what its reading found: for audio, the fault of each
// choice tried, the choice offered and whether any file stands for it at all.
struct Asked {
  bool picture = false;
  std::string_view name;
  std::array<Fault, 3> faults = {Fault::None, Fault::None, Fault::None};
  std::uint8_t chosen = 0;
  bool offered = true;
  // The choice offered's size (0 when there is none) and what it or the picture told.
  std::uint64_t length = 0;
  MediaFact fact = {};
};

// The audio podcast_audio chooses from, the copies first.
struct Choice {
  std::string_view dir;
  MediaKind kind;
};
constexpr std::array<Choice, 3> kChoices = {
    {{"mp3", MediaKind::Mp3}, {"m4a", MediaKind::M4a}, {"ogg", MediaKind::Ogg}}};
constexpr std::size_t kOgg = 2;

const std::unordered_set<std::string>& of_dir(const tavu::AudioCopies& copies, std::size_t i) {
  return i == 0 ? copies.mp3 : copies.m4a;
}

// Why a file that is there tells no fact; what it tells goes to `told`.
Fault fact_fault(MediaFacts& facts, const tavu::Args& args, MediaKind kind, const std::string& path,
                 const util::FileIdentity& id, MediaFact& told) {
  const auto fact = facts.fact_for_keeper(kind, path, id);
  if (!fact) {
    // Asked only of a file that could not be read: the facts do not say why.
    return util::path_beneath(args.soundbase_path, path, "the soundbase") ? Fault::Unreadable
                                                                          : Fault::Outside;
  }
  told = *fact;
  return fact->known ? Fault::None : Fault::Unknown;
}

void learn_audio(Asked& asked, const tavu::Args& args, const AudioCopyListing& copies,
                 MediaFacts& facts) {
  const std::string name(asked.name);
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    const Choice& choice = kChoices[i];
    const bool copy = i != kOgg;
    asked.chosen = static_cast<std::uint8_t>(i);
    if (copy) {
      const std::string file = name + "." + std::string(choice.dir);
      if (of_dir(copies.not_files, i).contains(file)) {
        asked.faults[i] = Fault::NotAFile;
        continue;
      }
      if (!of_dir(copies.offered, i).contains(file)) {
        continue;
      }
    }
    const std::string path = media_path(args, choice.dir, name);
    // A missing Ogg file is the data warnings' to name.
    const auto id = util::regular_file_identity(path);
    if (!id && !copy) {
      asked.offered = false;
      return;
    }
    asked.fact = MediaFact{};
    asked.faults[i] =
        id ? fact_fault(facts, args, choice.kind, path, *id, asked.fact) : Fault::NoTarget;
    if (asked.faults[i] == Fault::None || !copy) {
      asked.length = id->size;
      // A file that cannot be read, or that only a link out of the soundbase leads to, serves
      // no client: an unknown format may still play, and is offered without its duration.
      const Fault fault = asked.faults[i];
      asked.offered = fault == Fault::None || fault == Fault::Unknown;
      return;
    }
  }
}

void learn_picture(Asked& asked, const tavu::Args& args, MediaFacts& facts) {
  const std::string path = media_path(args, "webpL", asked.name);
  // A missing picture is the data warnings' to name.
  if (const auto id = util::regular_file_identity(path)) {
    asked.faults[0] = fact_fault(facts, args, MediaKind::Webp, path, *id, asked.fact);
  }
}

std::string_view fault_text(Fault fault, bool picture) {
  switch (fault) {
    case Fault::NotAFile:
      return "is not a file";
    case Fault::NoTarget:
      return "does not lead to a file";
    case Fault::Outside:
      return "leads outside the soundbase through a symbolic link";
    case Fault::Unreadable:
      return "cannot be read";
    case Fault::Unknown:
      return picture ? "is not a WebP picture that can be read" : "is not audio that can be read";
    case Fault::None:
      break;
  }
  return {};
}

std::string choice_file(std::size_t i, std::string_view name) {
  return std::string(kChoices[i].dir) + "/" + std::string(name) + "." +
         std::string(kChoices[i].dir);
}

// The warnings of `file`, each with its kind, handed to `add`.
template <typename Add>
void lines_of(const Asked& file, Add&& add) {
  if (file.picture) {
    if (file.faults[0] != Fault::None) {
      add(kPicture, [&file] {
        return "webpL/" + std::string(file.name) + ".webpL " +
               std::string(fault_text(file.faults[0], true)) +
               ": its card shows the podcast artwork instead";
      });
    }
    return;
  }
  for (std::size_t i = 0; i < kOgg; ++i) {
    if (file.faults[i] != Fault::None) {
      add(kCopy, [&file, i] {
        return choice_file(i, file.name) + " " + std::string(fault_text(file.faults[i], false)) +
               (file.offered
                    ? ": its feed item and card offer " + choice_file(file.chosen, file.name) +
                          " instead"
                    : ": no other file stands for the episode, and the feeds leave it out");
      });
    }
  }
  if (file.faults[kOgg] != Fault::None) {
    add(kAudio, [&file] {
      return choice_file(kOgg, file.name) + " " +
             std::string(fault_text(file.faults[kOgg], false)) +
             (file.offered ? ": its feed item has no duration" : ": the feeds leave it out");
    });
  }
  // Only of a recording that is fine otherwise and has no copy at all: a recording that tells
  // nothing, and a copy that cannot be offered, have their lines above.
  if (file.offered && file.chosen == kOgg && file.faults[0] == Fault::None &&
      file.faults[1] == Fault::None && file.faults[kOgg] == Fault::None) {
    add(kOggOnly, [&file] {
      return choice_file(kOgg, file.name) + " has no MP3 copy, " + choice_file(0, file.name) +
             ": its feed item offers only audio/ogg, which the largest podcast directory does not "
             "take, and the episode is missing from it (the README tells how to make the copies)";
    });
  }
}

// Every file the feeds and cards ask about, each once, in the order of `data`.
std::vector<Asked> files_asked(const json& data) {
  std::vector<Asked> asked;
  std::unordered_set<std::string_view> audio;
  std::unordered_set<std::string_view> pictures;
  const json* series = member(data, "series");
  if (series == nullptr || !series->is_object()) {
    return asked;
  }
  for (const auto& [serie_key, serie] : series->get_ref<const json::object_t&>()) {
    const json* episodes = member(serie, "episodes");
    if (episodes == nullptr || !episodes->is_object()) {
      continue;
    }
    for (const auto& [key, episode] : episodes->get_ref<const json::object_t&>()) {
      if (!writable_key(key)) {
        continue;
      }
      const std::string_view name = text_at(episode, "_filename");
      if (text_at(episode, "Ogg") == "ok" && audio.insert(name).second) {
        asked.push_back(Asked{false, name});
        // A name that leads out of ogg/ is never looked up: no file stands for it.
        if (tavu::name_refusal("audio", "ogg", name)) {
          asked.back().chosen = kOgg;
          asked.back().offered = false;
        }
      }
      const std::string_view picture = text_at(episode, "PhotoPod");
      if (!picture.empty() && !tavu::name_refusal("picture", "webpL", picture) &&
          pictures.insert(picture).second) {
        asked.push_back(Asked{true, picture});
      }
    }
  }
  return asked;
}

// Kind by kind, at most kWarningsShownPerKind lines, then one line counting the rest: only the
// lines shown are made.
std::vector<std::string> shown(const std::vector<Asked>& asked) {
  std::vector<std::string> warnings;
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    std::size_t count = 0;
    for (const Asked& file : asked) {
      lines_of(file, [&](Kind of, const auto& make) {
        if (of == kind && count++ < kWarningsShownPerKind) {
          // Names from the soundbase may hold any byte: each warning stays one line.
          warnings.push_back("Warning: " + util::printable(make()));
        }
      });
    }
    if (count > kWarningsShownPerKind) {
      warnings.push_back("Warning: … and " + util::grouped(count - kWarningsShownPerKind) +
                         " more " + std::string(kCounted[kind]));
    }
  }
  return warnings;
}

void keep(const std::vector<Asked>& asked, LearnedMedia& learned) {
  const auto pictures = static_cast<std::size_t>(
      std::count_if(asked.begin(), asked.end(), [](const Asked& file) { return file.picture; }));
  learned.reserve(asked.size() - pictures);
  for (const Asked& file : asked) {
    // A picture's size is what the warnings need; its card and item show its artwork.
    if (!file.picture) {
      learned.add_audio(file.name, LearnedMedia::Audio{file.length, file.fact.seconds(),
                                                       file.fact.known, file.chosen});
    }
  }
  learned.sorted();
}

// The names of the audio no file stands for, which the feeds leave out.
void record_unoffered(const std::vector<Asked>& asked, std::unordered_set<std::string>& names) {
  for (const Asked& file : asked) {
    if (!file.picture && !file.offered) {
      names.emplace(file.name);
    }
  }
}

// The value named `name` in a table sorted by name, or null.
template <typename Value>
const Value* find_in(const std::vector<std::pair<std::string_view, Value>>& table,
                     std::string_view name) {
  const auto found = std::lower_bound(table.begin(), table.end(), name,
                                      [](const std::pair<std::string_view, Value>& entry,
                                         std::string_view key) { return entry.first < key; });
  return found != table.end() && found->first == name ? &found->second : nullptr;
}

template <typename Value>
void sort_by_name(std::vector<std::pair<std::string_view, Value>>& table) {
  std::sort(table.begin(), table.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

const LearnedMedia::Audio* LearnedMedia::audio(std::string_view name) const {
  return find_in(audio_, name);
}

void LearnedMedia::reserve(std::size_t audio) {
  audio_.reserve(audio);
}

void LearnedMedia::sorted() {
  sort_by_name(audio_);
}

AudioCopyListing list_copies(const tavu::Args& args) {
  AudioCopyListing listing;
  std::string base = args.soundbase_path;
  if (!base.empty() && base.back() != '/') {
    base += '/';
  }
  for (std::size_t i = 0; i < 2; ++i) {
    auto entries = util::list_directory(base + std::string(kChoices[i].dir));
    if (!entries) {
      continue;  // no copies of that kind
    }
    auto& offered = i == 0 ? listing.offered.mp3 : listing.offered.m4a;
    auto& not_files = i == 0 ? listing.not_files.mp3 : listing.not_files.m4a;
    for (util::DirEntry& entry : *entries) {
      // A link may lead to the file, as links do elsewhere in the soundbase.
      const bool file =
          entry.type == util::EntryType::Regular || entry.type == util::EntryType::Symlink;
      (file ? offered : not_files).insert(std::move(entry.name));
    }
  }
  return listing;
}

std::vector<std::string> media_warnings(const json& data, const tavu::Args& args,
                                        AudioCopyListing& copies, MediaFacts& facts,
                                        const tavu::ParallelFor& parallel_for,
                                        LearnedMedia* learned,
                                        std::unordered_set<std::string>* unoffered) {
  std::vector<Asked> asked = files_asked(data);
  parallel_for(asked.size(), [&](std::size_t i) {
    if (asked[i].picture) {
      learn_picture(asked[i], args, facts);
    } else if (asked[i].offered) {
      learn_audio(asked[i], args, copies, facts);
    }
  });
  for (const Asked& file : asked) {
    for (std::size_t i = 0; i < kOgg && !file.picture; ++i) {
      if (file.faults[i] != Fault::None) {
        auto& offered = i == 0 ? copies.offered.mp3 : copies.offered.m4a;
        offered.erase(std::string(file.name) + "." + std::string(kChoices[i].dir));
      }
    }
  }
  if (learned != nullptr) {
    keep(asked, *learned);
  }
  if (unoffered != nullptr) {
    record_unoffered(asked, *unoffered);
  }
  return shown(asked);
}

}  // namespace site
