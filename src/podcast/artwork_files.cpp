// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/artwork_files.h"

#include <cerrno>
#include <string>
#include <unordered_set>
#include <utility>

#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/json_value.h"
#include "tavu_helpers/load_walk.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/dir.h"
#include "util/file_range.h"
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

}  // namespace

std::vector<std::string> artwork_pictures(const nlohmann::json& data) {
  std::vector<std::string> pictures;
  const auto add = [&pictures](std::string_view picture) {
    picture = util::trim_blanks(picture);
    if (!picture.empty() &&
        std::find(pictures.begin(), pictures.end(), picture) == pictures.end()) {
      pictures.emplace_back(picture);
    }
  };
  add(text_at(object_at(data, "config"), "Logo"));
  for (const auto& [key, serie] : object_at(data, "series").items()) {
    add(text_at(object_at(serie, "fic"), "PhotoPod"));
  }
  return pictures;
}

ArtworkSet podcast_artwork(const tavu::Args& args, const nlohmann::json& data, unsigned jobs) {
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
  std::string base = args.soundbase_path;
  if (!base.empty() && base.back() != '/') {
    base += '/';
  }
  // The output's artwork directory, reached as the plan reaches it: never through a link. When it
  // cannot be opened, nothing there is taken and the plan reports what is wrong.
  auto output = OutputDir::open(args.output, std::vector<std::string>{std::string(kArtworkDir)});
  ArtworkInputs inputs;
  inputs.source_dir = base + "webpL";
  // A logo that is no regular file (missing, a directory, a dangling link) is named by the
  // data's warnings already, before the feeds' own: one line per file.
  const std::string logo = config_text(data, "Logo");
  inputs.read_source =
      [&args, &base, &logo](const std::string& picture) -> tl::expected<std::string, std::string> {
    if (auto refused = tavu::name_refusal("picture", "webpL", picture)) {
      return tl::make_unexpected(std::move(*refused));
    }
    const std::string path = base + "webpL/" + picture + ".webpL";
    // Asked before reading: a huge file is refused without being read.
    if (const auto size = util::regular_file_size(path)) {
      if (auto refused = source_bytes_refusal(*size)) {
        return tl::make_unexpected(std::move(*refused));
      }
    }
    // Drawn into every feed's artwork: a link that leads out of the soundbase is not read.
    auto contents = tavu::read_soundbase_file(args, path);
    if (!contents) {
      return tl::make_unexpected(picture == logo && !util::regular_file_size(path)
                                     ? std::string()
                                     : contents.error().to_string());
    }
    return std::move(contents->bytes);
  };
  inputs.read_existing = [&output](const std::string& path) -> std::optional<std::string> {
    const int fd = output ? output->fd_of(kArtworkDir) : -1;
    if (fd < 0) {
      return std::nullopt;
    }
    // A file beyond any artwork's size is damaged, made again without being read; a link is
    // never followed.
    auto bytes =
        util::read_regular_file_at(fd, path.substr(kArtworkDir.size() + 1), kMaxArtworkBytes);
    if (!bytes) {
      return std::nullopt;
    }
    return std::move(*bytes);
  };
  inputs.parallel_for = [jobs](std::size_t n, const std::function<void(std::size_t)>& body) {
    util::parallel_for(n, jobs, body);
  };
  ArtworkSet set = make_artwork_set(artwork_pictures(data), background, inputs);
  warnings.insert(warnings.end(), std::make_move_iterator(set.warnings.begin()),
                  std::make_move_iterator(set.warnings.end()));
  set.warnings = std::move(warnings);
  return set;
}

nlohmann::json artwork_fics(const tavu::Args& args) {
  const tavu::NoticeSink quiet = [](std::string_view) {};
  const auto fic_value = [](const tavu::Fic& fic) {
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [key, text] : fic) {
      value[key] = text;
    }
    return value;
  };
  nlohmann::json data = nlohmann::json::object();
  data["series"] = nlohmann::json::object();
  if (auto config = tavu::read_fic(args, tavu::kConfigFic, false, quiet)) {
    data["config"] = fic_value(*config);
  }
  auto index = tavu::read_fic(args, tavu::kIndexFic, false, quiet);
  if (!index) {
    return data;
  }
  const auto list = index->find(std::string(tavu::kSeriesKey));
  if (list == index->end()) {
    return data;
  }
  for (const std::string_view key : tavu::split_names(list->second, false)) {
    if (auto fic = tavu::read_fic(args, key, true, quiet)) {
      data["series"][std::string(key)]["fic"] = fic_value(*fic);
    }
  }
  return data;
}

void prune_artwork(const SitePlan& plan, const OutputDir& output, PruneOutcome& outcome) {
  const std::string dir = output.path() + "/" + std::string(kArtworkDir);
  const int fd = output.fd_of(kArtworkDir);
  if (fd < 0) {
    return;  // not planned (no feeds) or not there: nothing of this build's to keep or remove
  }
  std::unordered_set<std::string_view> written;
  for (const OutputEntry& entry : plan.entries) {
    if (entry.kind == OutputEntry::Kind::Bytes && entry.path.starts_with(kArtworkDir) &&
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
