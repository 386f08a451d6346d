#include "tavu_helpers/catalogue.h"

#include <cassert>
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

// Takes each read of the walk into the catalogue. The walk alone decides what is read and in
// which order, so the read-ahead, walking the same way, meets the same fics.
class CatalogueBuilder final : public LoadVisitor {
 public:
  CatalogueBuilder(DataManager& catalogue, const FicReader& read)
      : catalogue_(catalogue), read_(read), serie_{catalogue.tavu, {}, {}, {}, "0"} {}

  tl::expected<const Fic*, LoadError> enter(const FicRead& read) override {
    auto fic = read_(read.name, read.follow_links);
    switch (read.role) {
      case FicRole::Index:
        if (!fic) {
          return fail(std::move(fic.error()));
        }
        if (fic->find(std::string(kSeriesKey)) == fic->end()) {
          return fail(Stop{"no entry found for key " + util::debug_quoted(kSeriesKey) + " in fic " +
                           util::debug_quoted(kIndexFic)});
        }
        index_ = std::move(*fic);
        return &index_;
      case FicRole::Serie:
        if (!fic) {
          return fail(std::move(fic.error()));
        }
        serie_ = Serie{catalogue_.tavu, std::string(read.name), std::move(*fic), {}, "0"};
        return &serie_.fic;
      case FicRole::Episode:
        if (!fic) {
          return fail(std::move(fic.error()));
        }
        serie_.episodes.insert_or_assign(std::string(read.name), std::move(*fic));
        return nullptr;
      case FicRole::Config:
        if (!fic) {
          if (auto* fic_error = std::get_if<FicError>(&fic.error())) {
            return fail(
                Stop{"Cant read " + std::string(kConfigFic) + " fic: " + fic_error->diagnostic()});
          }
          return fail(std::move(fic.error()));
        }
        catalogue_.config = std::move(*fic);
        return &catalogue_.config;
      case FicRole::Page:
        if (!fic) {
          return fail(std::move(fic.error()));
        }
        catalogue_.pages.insert_or_assign(std::string(read.name), std::move(*fic));
        return nullptr;
      case FicRole::Slot:
        if (auto added = add_slot(catalogue_.program_table, read.day, read.hour, std::move(fic));
            !added) {
          return fail(std::move(added.error()));
        }
        return nullptr;
    }
    assert(false && "every role is taken above");
    return nullptr;
  }

  tl::expected<void, LoadError> leave(const FicRead& read) override {
    // A series is complete once its episodes are in.
    if (read.role == FicRole::Serie) {
      if (auto done = finish_serie(serie_); !done) {
        return fail(std::move(done.error()));
      }
      catalogue_.series.insert_or_assign(std::string(read.name), std::move(serie_));
    }
    return {};
  }

 private:
  DataManager& catalogue_;
  const FicReader& read_;
  Fic index_;    // kept while the walk reads the series it lists
  Serie serie_;  // the series whose episodes are being read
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

tl::expected<void, LoadError> DataManager::load(const NoticeSink& notice, ReadAhead* ahead) {
  if (ahead != nullptr) {
    return load([&](std::string_view name, bool follow_links) {
      return ahead->read(name, follow_links, notice);
    });
  }
  return load([&](std::string_view name, bool follow_links) {
    return read_fic(tavu.args, name, follow_links, notice);
  });
}

tl::expected<void, LoadError> DataManager::load(const FicReader& read) {
  CatalogueBuilder builder(*this, read);
  if (auto walked = walk_load(builder); !walked) {
    return walked;
  }
  rank_catalogue(*this);
  return {};
}

}  // namespace tavu
