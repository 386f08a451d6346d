#include "tavu_helpers/catalogue.h"

#include <variant>

#include "tavu_helpers/load_walk.h"
#include "tavu_helpers/ordering.h"
#include "util/text.h"

namespace tavu {
namespace {

tl::unexpected<LoadError> fail(LoadError error) {
  return tl::make_unexpected(std::move(error));
}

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
  // The reads run in this fixed order; the first failing one decides the error and nothing after
  // it is taken.
  const FicReader read_fic = [&](std::string_view name, bool follow_links) {
    return ahead != nullptr ? ahead->read(name, follow_links, notice)
                            : tavu::read_fic(tavu.args, name, follow_links, notice);
  };
  auto index = read_fic(kIndexFic, /*follow_links=*/false);
  if (!index) {
    return fail(std::move(index.error()));
  }
  const auto listed = index->find(std::string(kSeriesKey));
  if (listed == index->end()) {
    return fail(Stop{"no entry found for key " + util::debug_quoted(kSeriesKey) + " in fic " +
                     util::debug_quoted(kIndexFic)});
  }
  for (const std::string_view name : split_names(listed->second, /*keep_empty=*/false)) {
    Serie serie{tavu, std::string(name), {}, {}, "0"};
    auto fic = read_fic(name, /*follow_links=*/true);
    if (!fic) {
      return fail(std::move(fic.error()));
    }
    serie.fic = std::move(*fic);
    if (const auto episodes = serie.fic.find(std::string(kEpisodesKey));
        episodes != serie.fic.end()) {
      for (const std::string_view episode : split_names(episodes->second, false)) {
        auto record = read_fic(episode, /*follow_links=*/true);
        if (!record) {
          return fail(std::move(record.error()));
        }
        serie.episodes.insert_or_assign(std::string(episode), std::move(*record));
      }
    }
    if (auto done = finish_serie(serie); !done) {
      return fail(std::move(done.error()));
    }
    series.insert_or_assign(std::string(name), std::move(serie));
  }

  auto site = read_fic(kConfigFic, /*follow_links=*/false);
  if (!site) {
    if (auto* fic_error = std::get_if<FicError>(&site.error())) {
      return fail(
          Stop{"Cant read " + std::string(kConfigFic) + " fic: " + fic_error->diagnostic()});
    }
    return fail(std::move(site.error()));
  }
  config = std::move(*site);
  if (const auto listed_pages = config.find(std::string(kPagesKey)); listed_pages != config.end()) {
    // Unlike the other lists, empty entries count here: each is read as a name of its own.
    for (const std::string_view name : split_names(listed_pages->second, /*keep_empty=*/true)) {
      auto page = read_fic(name, /*follow_links=*/true);
      if (!page) {
        return fail(std::move(page.error()));
      }
      pages.insert_or_assign(std::string(name), std::move(*page));
    }
  }

  auto grid = read_program_table(read_fic);
  if (!grid) {
    return fail(std::move(grid.error()));
  }
  program_table = std::move(*grid);

  rank_catalogue(*this);
  return {};
}

}  // namespace tavu
