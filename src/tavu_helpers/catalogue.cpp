// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/catalogue.h"

#include <algorithm>
#include <cassert>
#include <unordered_set>
#include <utility>
#include <variant>

#include "tavu_helpers/load_walk.h"
#include "tavu_helpers/ordering.h"
#include "tavu_helpers/program_grid.h"
#include "util/text.h"

namespace tavu {
namespace {

tl::unexpected<LoadError> fail(LoadError error) {
  return tl::make_unexpected(std::move(error));
}

constexpr std::string_view kCreationKey = "Creation";

// Whether the list under `key` of `fic` holds an empty name: for Pages every empty entry counts,
// an empty value included, since each is read as a name; the other lists skip them.
bool has_empty_name(const Fic& fic, std::string_view key, bool keep_empty) {
  const auto found = fic.find(std::string(key));
  if (found == fic.end()) {
    return false;
  }
  const std::string_view list = found->second;
  if (keep_empty) {
    return list.empty() || list.front() == ' ' || list.back() == ' ' ||
           list.find("  ") != std::string_view::npos;
  }
  return !list.empty() &&
         (list.front() == ' ' || list.back() == ' ' || list.find("  ") != std::string_view::npos);
}

// Takes each read of the walk into the catalogue. The walk alone decides what is read and in
// which order, so the read-ahead, walking the same way, meets the same fics. A read that ends the
// load leaves its explanation here for the load to hand on.
class CatalogueBuilder final : public LoadVisitor {
 public:
  CatalogueBuilder(DataManager& catalogue, const FicReader& read, LoadOptions options,
                   LoadReport& report)
      : catalogue_(catalogue),
        read_(read),
        options_(options),
        report_(report),
        serie_{catalogue.tavu, {}, {}, {}, "0"} {}

  tl::expected<const Fic*, LoadError> enter(const FicRead& read) override {
    auto fic = read_(read.name, read.follow_links);
    if (fic && !fic->cut.empty()) {
      note_cut_values(read, *fic);
    }
    // Named only for a fault: most reads have none, and their places are never made.
    const auto place = [&] { return place_of(read); };
    switch (read.role) {
      case FicRole::Index:
        if (!fic) {
          return stop(place(), std::move(fic.error()));
        }
        if (fic->find(std::string(kSeriesKey)) == fic->end()) {
          explanation_ = missing_key_fault(place(), kSeriesKey, bom_key(*fic));
          return fail(Stop{"no entry found for key " + util::debug_quoted(kSeriesKey) + " in fic " +
                           util::debug_quoted(kIndexFic)});
        }
        note_empty_names(*fic, kSeriesKey, shown_fic(kIndexFic), false);
        index_ = std::move(*fic);
        return &index_;
      case FicRole::Serie:
        if (!fic) {
          if (options_.on_unreadable == util::OnFailure::Stop) {
            return stop(place(), std::move(fic.error()));
          }
          leave_out(place(), fic.error());
          report_.left_out.back().episodes_known = false;
          skipping_serie_ = true;
          return nullptr;
        }
        serie_ = Serie{catalogue_.tavu, std::string(read.name), std::move(*fic), {}, "0"};
        serie_file_ = linked_file(serie_.fic, read.name);
        note_empty_names(serie_.fic, kEpisodesKey,
                         shown_fic(serie_file_.empty() ? read.name : serie_file_), false);
        return &serie_.fic;
      case FicRole::Episode:
        if (!fic) {
          if (options_.on_unreadable == util::OnFailure::Stop) {
            return stop(place(), std::move(fic.error()));
          }
          leave_out(place(), fic.error());
          return nullptr;
        }
        serie_.episodes.insert_or_assign(std::string(read.name), std::move(*fic));
        return nullptr;
      case FicRole::Config:
        if (!fic) {
          explanation_ = read_fault(place(), fic.error(), catalogue_.tavu.args);
          if (auto* fic_error = std::get_if<FicError>(&fic.error())) {
            return fail(
                Stop{"Cant read " + std::string(kConfigFic) + " fic: " + fic_error->diagnostic()});
          }
          return fail(std::move(fic.error()));
        }
        note_empty_names(*fic, kPagesKey, shown_fic(kConfigFic), true);
        catalogue_.config = std::move(*fic);
        return &catalogue_.config;
      case FicRole::Page:
        if (!fic) {
          if (options_.on_unreadable == util::OnFailure::Stop) {
            return stop(place(), std::move(fic.error()));
          }
          leave_out(place(), fic.error());
          return nullptr;
        }
        catalogue_.pages.insert_or_assign(std::string(read.name), std::move(*fic));
        return nullptr;
      case FicRole::Slot:
        if (!fic && options_.on_unreadable == util::OnFailure::LeaveOut &&
            !absent(read, fic.error())) {
          leave_out(place(), fic.error());
          // The hour stays empty, as it does for every slot that is not read.
          catalogue_.program_table.try_emplace(std::string(read.day));
          return nullptr;
        }
        if (auto added = add_slot(catalogue_.program_table, read.day, read.hour, std::move(fic));
            !added) {
          return stop(place(), std::move(added.error()));
        }
        return nullptr;
    }
    assert(false && "every role is taken above");
    return nullptr;
  }

  tl::expected<void, LoadError> leave(const FicRead& read) override {
    if (read.role != FicRole::Serie) {
      return {};
    }
    if (std::exchange(skipping_serie_, false)) {
      return {};
    }
    // A series is complete once its episodes are in; an episode without Creation cannot be
    // ranked. With keep-going those are left out first, in key order.
    if (options_.on_unreadable == util::OnFailure::LeaveOut) {
      for (const std::string& name : undated()) {
        const FicPlace place = episode_place(name);
        report_.left_out.push_back(LeftOut{place, missing_creation_fault(place), {}, true});
        serie_.episodes.erase(name);
      }
    }
    if (auto done = finish_serie(serie_); !done) {
      // finish_serie names the least such key too.
      explanation_ = missing_creation_fault(episode_place(undated().front()));
      return fail(std::move(done.error()));
    }
    catalogue_.series.insert_or_assign(std::string(read.name), std::move(serie_));
    return {};
  }

  std::string take_explanation() { return std::move(explanation_); }

 private:
  FicPlace place_of(const FicRead& read) const {
    FicPlace place{read.role, std::string(read.name), {}, {}, {}};
    if (read.role == FicRole::Episode) {
      place.serie = serie_.filename;
      place.serie_file = serie_file_;
    }
    return place;
  }

  // The keys of the series' episodes without Creation, in byte order.
  std::vector<std::string> undated() const {
    std::vector<std::string> names;
    for (const auto& [name, episode] : serie_.episodes) {
      if (episode.find(std::string(kCreationKey)) == episode.end()) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  FicPlace episode_place(const std::string& name) const {
    FicPlace place = place_of(FicRead{FicRole::Episode, name, true, {}, 0});
    place.file = linked_file(serie_.episodes.at(name), name);
    return place;
  }

  tl::unexpected<LoadError> stop(const FicPlace& place, LoadError error) {
    explanation_ = read_fault(place, error, catalogue_.tavu.args);
    return fail(std::move(error));
  }

  void leave_out(const FicPlace& place, const LoadError& error) {
    report_.left_out.push_back(
        LeftOut{place, read_fault(place, error, catalogue_.tavu.args), {}, true});
  }

  // A slot whose own fic does not exist is an hour without programme, not a fault.
  bool absent(const FicRead& read, const LoadError& error) const {
    const auto* fic = std::get_if<FicError>(&error);
    const auto* io = fic != nullptr ? std::get_if<FicError::Io>(&fic->kind) : nullptr;
    return io != nullptr && io->source.kind == util::ErrorKind::NotFound &&
           io->path == fic_path(catalogue_.tavu.args, read.name);
  }

  // The cut values move into the report, each with the fic it was read from, once per file that
  // holds them: a fic read again (an episode in two series, a slot's link to a series) says
  // nothing more. A slot's place names the fic its link led to, which holds the lines.
  void note_cut_values(const FicRead& read, Fic& fic) {
    FicPlace place = place_of(read);
    place.file = linked_file(fic, read.name);
    const std::string holder = place.file.empty() ? place.name : place.file;
    if (cut_files_.insert(holder).second) {
      if (read.role == FicRole::Slot) {
        place.name = holder;
        place.file.clear();
      }
      for (CutValue& cut : fic.cut) {
        report_.cut_values.push_back(CutLine{place, std::move(cut)});
      }
    }
    fic.cut.clear();
  }

  void note_empty_names(const Fic& fic, std::string_view key, const std::string& file,
                        bool read_as_fic) {
    if (has_empty_name(fic, key, read_as_fic)) {
      report_.empty_names.push_back(EmptyName{file + "'s " + std::string(key), read_as_fic});
    }
  }

  DataManager& catalogue_;
  const FicReader& read_;
  const LoadOptions options_;
  LoadReport& report_;
  Fic index_;                                  // kept while the walk reads the series it lists
  Serie serie_;                                // the series whose episodes are being read
  std::string serie_file_;                     // its `_filename`, when not its key
  bool skipping_serie_ = false;                // its fic could not be read: it is left out
  std::unordered_set<std::string> cut_files_;  // the fics whose cut values are in the report
  std::string explanation_;
};

}  // namespace

DataManager::DataManager(Args args) : tavu{std::move(args)} {}

std::vector<std::string_view> split_names(std::string_view list, bool keep_empty) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = list.find(' ', start);
    const std::string_view name = list.substr(start, space - start);
    if (keep_empty || !name.empty()) {
      names.push_back(name);
    }
    if (space == std::string_view::npos) {
      return names;
    }
    start = space + 1;
  }
}

tl::expected<LoadReport, LoadFailure> DataManager::load(const NoticeSink& notice, ReadAhead* ahead,
                                                        LoadOptions options) {
  if (ahead != nullptr) {
    return load([&](std::string_view name,
                    bool follow_links) { return ahead->read(name, follow_links, notice); },
                options);
  }
  return load([&](std::string_view name,
                  bool follow_links) { return read_fic(tavu.args, name, follow_links, notice); },
              options);
}

tl::expected<LoadReport, LoadFailure> DataManager::load(const FicReader& read,
                                                        LoadOptions options) {
  LoadReport report;
  CatalogueBuilder builder(*this, read, options, report);
  if (auto walked = walk_load(builder); !walked) {
    return tl::make_unexpected(LoadFailure{std::move(walked.error()), builder.take_explanation()});
  }
  rank_catalogue(*this);
  return report;
}

void DataManager::leave_out(const std::vector<LeftOut>& items) {
  std::vector<std::string> touched;
  for (const LeftOut& item : items) {
    const FicPlace& place = item.place;
    switch (place.role) {
      case FicRole::Serie:
        series.erase(place.name);
        break;
      case FicRole::Episode:
        if (const auto found = series.find(place.serie); found != series.end()) {
          found->second.episodes.erase(place.name);
          touched.push_back(place.serie);
        }
        break;
      case FicRole::Page:
        pages.erase(place.name);
        break;
      case FicRole::Index:
      case FicRole::Config:
      case FicRole::Slot:
        break;
    }
  }
  for (const std::string& name : touched) {
    if (const auto found = series.find(name); found != series.end()) {
      // Every episode left has its Creation: the load left out those without.
      [[maybe_unused]] const auto done = finish_serie(found->second);
      assert(done && "a loaded series' episodes all have a Creation");
    }
  }
  rank_catalogue(*this);
}

std::string error_line(const LoadFailure& failure) {
  return error_line(failure.error);
}

}  // namespace tavu
