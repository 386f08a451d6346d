// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/load_walk.h"

#include <string>
#include <vector>

#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/program_grid.h"

namespace tavu {
namespace {

// What a fic read as `role` lists, in list order: the index its series, a series its episodes,
// the configuration its pages. Names view the fic's values.
std::vector<FicRead> listed_reads(FicRole role, const Fic& fic) {
  std::string_view key;
  FicRole listed = FicRole::Index;
  bool keep_empty = false;
  switch (role) {
    case FicRole::Index:
      key = kSeriesKey;
      listed = FicRole::Serie;
      break;
    case FicRole::Serie:
      key = kEpisodesKey;
      listed = FicRole::Episode;
      break;
    case FicRole::Config:
      // Unlike the other lists, empty entries count here: each is read as a name of its own.
      key = kPagesKey;
      listed = FicRole::Page;
      keep_empty = true;
      break;
    case FicRole::Episode:
    case FicRole::Page:
    case FicRole::Slot:
      return {};
  }
  const auto found = fic.find(std::string(key));
  if (found == fic.end()) {
    return {};
  }
  std::vector<FicRead> reads;
  for (const std::string_view name : split_names(found->second, keep_empty)) {
    reads.push_back(FicRead{listed, name, /*follow_links=*/true, {}, 0});
  }
  return reads;
}

tl::expected<void, LoadError> walk_from(const FicRead& read, LoadVisitor& visitor) {
  auto fic = visitor.enter(read);
  if (!fic) {
    return tl::make_unexpected(std::move(fic.error()));
  }
  if (*fic != nullptr) {
    for (const FicRead& listed : listed_reads(read.role, **fic)) {
      if (auto walked = walk_from(listed, visitor); !walked) {
        return walked;
      }
    }
  }
  return visitor.leave(read);
}

}  // namespace

tl::expected<void, LoadError> LoadVisitor::leave(const FicRead& /*read*/) {
  return {};
}

tl::expected<void, LoadError> walk_load(LoadVisitor& visitor) {
  for (const FicRead& first : {FicRead{FicRole::Index, kIndexFic, false, {}, 0},
                               FicRead{FicRole::Config, kConfigFic, false, {}, 0}}) {
    if (auto walked = walk_from(first, visitor); !walked) {
      return walked;
    }
  }
  for (const std::string_view day : kDays) {
    for (int hour = 0; hour < 24; ++hour) {
      const std::string name = slot_name(day, hour);
      if (auto walked = walk_from(FicRead{FicRole::Slot, name, true, day, hour}, visitor);
          !walked) {
        return walked;
      }
    }
  }
  return {};
}

}  // namespace tavu
