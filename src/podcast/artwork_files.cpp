// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/artwork_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/json_value.h"
#include "tavu_helpers/load_walk.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/dir.h"
#include "util/file_range.h"
#include "util/file_replacer.h"
#include "util/fs.h"
#include "util/text.h"
#include "util/threads.h"

namespace site {
using tavu::object_at;
using tavu::text_at;
namespace {

constexpr std::string_view kArtworkDir = "img/podcast";

std::string config_text(const nlohmann::json& data, const char* key) {
  return std::string(text_at(object_at(data, "config"), key));
}

// Where a picture is named: as the Logo, a series' PhotoPod or an episode's.
struct PictureUses {
  bool logo = false;
  bool serie = false;
  bool episode = false;
};

// The pictures of `data` in artwork_pictures' order, each with where it is named (views into
// `data`). The episodes are walked once: at 50,000 their fics lie all over memory.
struct Pictures {
  std::vector<std::string> names;
  std::unordered_map<std::string_view, PictureUses> uses;

  // The data's warnings check the Logo and the episodes' PhotoPod are files.
  bool named_by_data(const std::string& picture) const {
    const auto found = uses.find(picture);
    return found != uses.end() && (found->second.logo || found->second.episode);
  }
  // The channels' own artwork is what the directories check: its pictures get every line.
  bool of_a_channel(const std::string& picture) const {
    const auto found = uses.find(picture);
    return found != uses.end() && (found->second.logo || found->second.serie);
  }
};

Pictures pictures_of(const nlohmann::json& data) {
  Pictures pictures;
  const auto add = [&pictures](std::string_view picture, bool PictureUses::*use) {
    picture = util::trim_blanks(picture);
    if (picture.empty()) {
      return;
    }
    const auto [at, first] = pictures.uses.try_emplace(picture);
    at->second.*use = true;
    if (first) {
      pictures.names.emplace_back(picture);
    }
  };
  add(text_at(object_at(data, "config"), "Logo"), &PictureUses::logo);
  const nlohmann::json& series = object_at(data, "series");
  for (const auto& [key, serie] : series.items()) {
    add(text_at(object_at(serie, "fic"), "PhotoPod"), &PictureUses::serie);
  }
  for (const auto& [key, serie] : series.items()) {
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      add(text_at(episode, "PhotoPod"), &PictureUses::episode);
    }
  }
  return pictures;
}

}  // namespace

std::vector<std::string> artwork_pictures(const nlohmann::json& data) {
  return pictures_of(data).names;
}

namespace {

// The output's img/podcast: opened as the plan opens it (never through a link), made at the
// first artwork written, written by one staged file each.
class ArtworkOutput {
 public:
  explicit ArtworkOutput(const std::string& output)
      : dir_(OutputDir::open(output, std::vector<std::string>{std::string(kArtworkDir)})) {}

  int fd() const { return dir_ ? dir_->fd_of(kArtworkDir) : -1; }

  static std::string name_of(const std::string& path) {
    return path.substr(kArtworkDir.size() + 1);
  }

  // An empty reason when the directory itself cannot be had: the plan, which makes it too,
  // says why, and the artwork is left named and unwritten.
  tl::expected<util::FileIdentity, std::string> write(const std::string& path,
                                                      std::string_view bytes) {
    if (!dir_) {
      return tl::make_unexpected(std::string());
    }
    int dir_fd = fd();
    if (dir_fd < 0) {
      std::lock_guard lock(making_);
      if (!dir_->make(kArtworkDir)) {
        return tl::make_unexpected(std::string());
      }
      dir_fd = fd();
    }
    const std::string shown = dir_->path() + "/" + path;
    const std::string name = name_of(path);
    // Each write its own hidden name: the artwork is written on several threads at once.
    util::FileReplacer replacer(util::ReplacerOptions{util::WriteMode::Auto, writers_++, {}});
    auto staged = replacer.stage(dir_fd, name, bytes, util::OnDisk::Differs);
    auto done = staged ? util::commit(std::move(*staged)) : tl::make_unexpected(staged.error());
    if (!done) {
      return tl::make_unexpected("cannot write " + shown + ": " + done.error().diagnostic());
    }
    if (auto id = util::regular_file_identity_at(dir_fd, name)) {
      return *id;
    }
    return tl::make_unexpected("cannot write " + shown + ": it is gone once written");
  }

 private:
  tl::expected<OutputDir, std::string> dir_;
  std::mutex making_;
  std::atomic<unsigned> writers_{0};
};

// How the artwork finds its sources in the soundbase: never through a link out of it, a huge file
// refused unread. A picture the data's warnings name when it is no file gets no reason here.
struct SourceFinder {
  const tavu::Args& args;
  std::string base;  // the soundbase, ending in "/"
  const Pictures& pictures;

  std::string path_of(const std::string& picture) const {
    return base + "webpL/" + picture + ".webpL";
  }

  tl::expected<util::FileIdentity, std::string> identity(const std::string& picture) const {
    if (auto refused = tavu::name_refusal("picture", "webpL", picture)) {
      return tl::make_unexpected(std::move(*refused));
    }
    if (auto id = util::regular_file_identity(path_of(picture))) {
      return *id;
    }
    auto contents = read(picture);
    return tl::make_unexpected(contents ? std::string("it is not a regular file")
                                        : std::move(contents.error()));
  }

  tl::expected<std::string, std::string> read(const std::string& picture) const {
    if (auto refused = tavu::name_refusal("picture", "webpL", picture)) {
      return tl::make_unexpected(std::move(*refused));
    }
    const std::string path = path_of(picture);
    if (const auto size = util::regular_file_size(path)) {
      if (auto refused = source_bytes_refusal(*size)) {
        return tl::make_unexpected(std::move(*refused));
      }
    }
    auto contents = tavu::read_soundbase_file(args, path);
    if (!contents) {
      return tl::make_unexpected(pictures.named_by_data(picture) && !util::regular_file_size(path)
                                     ? std::string()
                                     : contents.error().to_string());
    }
    return std::move(contents->bytes);
  }
};

// Whether the output's artwork `name` is a whole JPEG of `size` × `size`; a link is never
// followed, and a file beyond any artwork's size is taken for damaged unread.
bool looks_whole(int dir_fd, const std::string& name, int size) {
  auto bytes = util::read_regular_file_at(dir_fd, name, kMaxArtworkBytes);
  return bytes && whole_jpeg(*bytes, size, size);
}

}  // namespace

ArtworkSet podcast_artwork(const tavu::Args& args, const nlohmann::json& data, MediaFacts* facts,
                           unsigned jobs, bool write) {
  std::vector<std::string> warnings;
  const std::string colour = config_text(data, "BackgroundColor");
  Rgb background;
  if (const auto parsed = parse_colour(colour)) {
    background = *parsed;
  } else {
    warnings.push_back("Warning: the configuration's BackgroundColor " +
                       util::debug_quoted(colour) +
                       " is no \"#rrggbb\" colour: the podcast artwork is put on white");
  }
  const Pictures pictures = pictures_of(data);
  SourceFinder sources{args, args.soundbase_path, pictures};
  if (!sources.base.empty() && sources.base.back() != '/') {
    sources.base += '/';
  }
  ArtworkOutput output(args.output);
  ArtworkInputs inputs;
  inputs.source_dir = sources.base + "webpL";
  inputs.source_identity = [&sources](const std::string& picture) {
    return sources.identity(picture);
  };
  inputs.read_source = [&sources](const std::string& picture) { return sources.read(picture); };
  inputs.existing_identity =
      [&output](const std::string& path) -> std::optional<util::FileIdentity> {
    return output.fd() < 0
               ? std::nullopt
               : util::regular_file_identity_at(output.fd(), ArtworkOutput::name_of(path));
  };
  inputs.existing_whole = [&output](const std::string& path, int size) {
    return output.fd() >= 0 && looks_whole(output.fd(), ArtworkOutput::name_of(path), size);
  };
  if (write) {
    inputs.write = [&output](const std::string& path, std::string_view bytes) {
      return output.write(path, bytes);
    };
  }
  inputs.facts = facts;
  // An episode's picture that cannot be read or is no WebP picture is named by the media's
  // warnings already (its card): one line per file.
  inputs.names_early = [&pictures](const std::string& picture) {
    return pictures.of_a_channel(picture);
  };
  inputs.parallel_for = [jobs](std::size_t n, const std::function<void(std::size_t)>& body) {
    util::parallel_for(n, jobs, body);
  };
  // On half the jobs, as the media's warnings: each source is a small file opened, and more
  // threads would only queue on the process's table of open files.
  inputs.parallel_reads = [jobs](std::size_t n, const std::function<void(std::size_t)>& body) {
    util::parallel_for(n, std::max(1u, jobs / 2), body);
  };
  ArtworkSet set = make_artwork_set(pictures.names, background, inputs);
  warnings.insert(warnings.end(), std::make_move_iterator(set.warnings.begin()),
                  std::make_move_iterator(set.warnings.end()));
  set.warnings = std::move(warnings);
  return set;
}

void prune_artwork(const SitePlan& plan, const OutputDir& output, PruneOutcome& outcome) {
  const std::string dir = output.path() + "/" + std::string(kArtworkDir);
  const int fd = output.fd_of(kArtworkDir);
  if (fd < 0) {
    return;  // not planned (no feeds) or not there: nothing of this build's to keep or remove
  }
  std::unordered_set<std::string_view> written;
  for (const OutputEntry& entry : plan.entries) {
    if (entry.kind == OutputEntry::Kind::Kept && entry.path.starts_with(kArtworkDir) &&
        entry.path.size() > kArtworkDir.size() && entry.path[kArtworkDir.size()] == '/') {
      written.insert(std::string_view(entry.path).substr(kArtworkDir.size() + 1));
    }
  }
  auto entries = util::list_directory(fd);
  if (!entries) {
    outcome.failed.push_back(util::PathError{std::move(entries.error()), dir});
    return;
  }
  for (const util::DirEntry& entry : *entries) {
    if (entry.type != util::EntryType::Regular || !entry.name.ends_with(".jpg") ||
        written.count(entry.name) != 0) {
      continue;
    }
    std::string path = dir + "/" + entry.name;
    if (auto gone = util::remove_regular_file(fd, entry.name); !gone) {
      if (gone.error().code != ENOENT) {
        outcome.failed.push_back(util::PathError{std::move(gone.error()), std::move(path)});
      }
      continue;
    }
    outcome.removed.push_back(std::move(path));
  }
}

}  // namespace site
