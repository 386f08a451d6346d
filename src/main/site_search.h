#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "search/index.h"
#include "tavu_helpers/args.h"

namespace site {

/// The episodes a search finds, as the index numbers them, with what it reads for each.
struct SearchEpisodes {
  /// One per episode page (an episode listed in two series is one page), oldest first: by
  /// `Creation` read as a time (feeds read it so; a text that reads as none before every time),
  /// ties by key. Each shows the series its page shows, the last by key, and matches the titles
  /// of all of them. The texts are borrowed from `data`.
  std::vector<search::Episode> episodes;
  /// The name of each one's description snippet (`Texte`), "" for none.
  std::vector<std::string_view> descriptions;
};

/// The episodes of `data` that have a page of their own (no slash in the key).
SearchEpisodes search_episodes(const nlohmann::json& data);

/// The files of the search index of `data` (search::build_index), each description read from
/// the soundbase of `args` as the episode's page reads it, on `jobs` threads. A snippet that
/// cannot be read counts as none: its page reports it.
std::vector<search::File> search_index(const nlohmann::json& data, const tavu::Args& args,
                                       unsigned jobs);

}  // namespace site
