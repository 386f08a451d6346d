// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/entry_step.h"
#include "site/output_plan.h"
#include "tavu_helpers/args.h"
#include "tavu_helpers/fault.h"

namespace site {

/// Says in plain words which fic a failed render comes from, for the line after the engine's: the
/// engine names the value its lookup failed on (tmpl::Error::subject), and this maps it back to
/// the fic of `data` it belongs to. The map is made at the first failure explained, so a build
/// that fails nowhere pays nothing for it.
class RenderFaults {
 public:
  /// `data` and `plan` are those the failed renders were made from; both must outlive this.
  RenderFaults(const nlohmann::json& data, const SitePlan& plan, const tavu::Args& args);

  /// "while writing site/episode/index.html: the tile of fic/x.fic (listed in fic/s.fic's
  /// Episodes) needs TextePod"; a failure the engine could not tie to a value names the page's
  /// own fic, if it has one.
  std::string explain(const RenderFailure& failure);
  /// The same without "while writing …": "the tile of fic/x.fic (…) needs TextePod", or "" when
  /// no fic is known.
  std::string cause(const RenderFailure& failure);

 private:
  struct FicEntry {
    tavu::FicPlace place;
    const nlohmann::json* fic = nullptr;
  };
  void index();
  void add(tavu::FicPlace place, const nlohmann::json& fic);
  const FicEntry* fic_at(const void* value) const;
  std::string page_of(const std::string& path) const;

  const nlohmann::json& data_;
  const SitePlan& plan_;
  const tavu::Args& args_;
  bool indexed_ = false;
  std::vector<FicEntry> fics_;
  std::unordered_map<const void*, std::size_t> fic_index_;
  /// A fic's value by its address: the fic's entry and the key it is under.
  std::unordered_map<const void*, std::pair<std::size_t, const std::string*>> member_index_;
};

}  // namespace site
