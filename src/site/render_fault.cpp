// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/render_fault.h"

#include <string_view>

#include "layout/page_kinds.h"
#include "site/template_functions.h"
#include "tavu_helpers/json_value.h"
#include "tavu_helpers/load_walk.h"

namespace site {
using tavu::member;
namespace {

using nlohmann::json;

// The name a fic of `data` was read under, when not the name it is listed under.
std::string linked_file(const json& fic, const std::string& listed) {
  // An episode listed as e2 whose _filename is "real" gives "real". A name equal to the listed
  // one, or a _filename that is absent or no string, gives "".
  const json* name = member(fic, "_filename");
  return name != nullptr && name->is_string() && name->get_ref<const std::string&>() != listed
             ? name->get<std::string>()
             : std::string();
}

// Gives the first key that starts with the mark, or an empty view when there is none. The view
// points into the fic's own key, so it lasts as long as `data`.
std::string_view bom_key(const json& fic) {
  if (fic.is_object()) {
    for (const auto& [key, value] : fic.items()) {
      if (std::string_view(key).starts_with(tavu::kByteOrderMark)) {
        return key;
      }
    }
  }
  return {};
}

// What the template that failed shows of a fic of `role`, when it is that fic's tile, page or feed
// item.
std::string_view shown_part(std::string_view template_name, tavu::FicRole role) {
  // Template and role must both match: index.html failing on a slot finds no row, and the message
  // then names the fic without a part.
  for (const PageKindRow& kind : page_kinds()) {
    if (kind.template_name == template_name && kind.shows == role) {
      return kind.fault_words;
    }
  }
  return "";
}

}  // namespace

// `args` is kept by reference like the other two, so it must outlive this object as well.
RenderFaults::RenderFaults(const json& data, const SitePlan& plan, const tavu::Args& args)
    : data_(data), plan_(plan), args_(args) {}

// Entries are referred to by their position, since fics_ moves them as it grows. The addresses of
// values and keys are those inside `data`, which must not change once indexed. Only direct members
// are recorded; a value nested deeper is not found.
void RenderFaults::add(tavu::FicPlace place, const json& fic) {
  const std::size_t at = fics_.size();
  fics_.push_back(FicEntry{std::move(place), &fic});
  // emplace keeps the first entry when an address is added twice.
  fic_index_.emplace(&fic, at);
  if (fic.is_object()) {
    for (const auto& [key, value] : fic.get_ref<const json::object_t&>()) {
      member_index_.emplace(&value, std::make_pair(at, &key));
    }
  }
}

void RenderFaults::index() {
  indexed_ = true;
  using tavu::FicRole;
  // Absent or misshapen parts of `data` are passed over, so explaining a failure does not itself
  // fail on them.
  if (const json* config = member(data_, "config")) {
    add(tavu::FicPlace{FicRole::Config, std::string(tavu::kConfigFic)}, *config);
  }
  if (const json* pages = member(data_, "pages"); pages != nullptr && pages->is_object()) {
    for (const auto& [key, page] : pages->get_ref<const json::object_t&>()) {
      add(tavu::FicPlace{FicRole::Page, key, linked_file(page, key)}, page);
    }
  }
  if (const json* series = member(data_, "series"); series != nullptr && series->is_object()) {
    for (const auto& [serie_key, serie] : series->get_ref<const json::object_t&>()) {
      const json* fic = member(serie, "fic");
      // Without its fic a series has no place to name, and its episodes are left out with it.
      if (fic == nullptr) {
        continue;
      }
      const std::string serie_file = linked_file(*fic, serie_key);
      // Added before the episodes, because the record's own address is tied to fics_.size() - 1,
      // which must still be the series.
      add(tavu::FicPlace{FicRole::Serie, serie_key, serie_file}, *fic);
      // A lookup on the series record itself is about the series too.
      fic_index_.emplace(&serie, fics_.size() - 1);
      const json* episodes = member(serie, "episodes");
      if (episodes == nullptr || !episodes->is_object()) {
        continue;
      }
      for (const auto& [key, episode] : episodes->get_ref<const json::object_t&>()) {
        add(tavu::FicPlace{FicRole::Episode, key, linked_file(episode, key), serie_key, serie_file},
            episode);
      }
    }
  }
  if (const json* grid = member(data_, "program_table"); grid != nullptr && grid->is_object()) {
    for (const auto& [day, hours] : grid->get_ref<const json::object_t&>()) {
      if (!hours.is_object()) {
        continue;
      }
      for (const auto& [hour, slot] : hours.get_ref<const json::object_t&>()) {
        // A slot's name is built from its two keys: day "Lundi" and hour "8" give
        // _Grille-Lundi_8h.
        add(tavu::FicPlace{FicRole::Slot, "_Grille-" + day + "_" + hour + "h"}, slot);
      }
    }
  }
}

// The pointer leads into fics_, so it holds only until the next add; index() has made all its
// calls before anything is looked up.
const RenderFaults::FicEntry* RenderFaults::fic_at(const void* value) const {
  const auto found = fic_index_.find(value);
  return found == fic_index_.end() ? nullptr : &fics_[found->second];
}

// "the page of fic/x.fic (…)" for a page of the plan with a fic of its own, "" for the others.
std::string RenderFaults::page_of(const std::string& path) const {
  for (const OutputEntry& entry : plan_.entries) {
    // A failure carries the path as written, output directory included, so the plan's path is
    // brought to the same form first.
    if (output_path(args_.output, entry.path) != path) {
      continue;
    }
    // A page's own fic is under its kind's variable; a feed is no page of a fic.
    const PageKindRow* kind = page_kind_of_template(entry.template_name);
    // `own` stays empty for a template of no kind or without fault words, and then no variable can
    // match.
    const std::string_view own =
        kind != nullptr && !kind->fault_words.empty() ? kind->variable : std::string_view();
    for (const PageVariable& variable : entry.variables) {
      if (!own.empty() && variable.name == own) {
        // The variable is matched by address, so the plan has to point into the same `data` that
        // was indexed.
        if (const FicEntry* fic = fic_at(variable.value)) {
          return "the page of " + tavu::describe(fic->place);
        }
      }
    }
    break;
  }
  return "";
}

std::string RenderFaults::explain(const RenderFailure& failure) {
  // An empty cause drops the colon too, leaving just "while writing out/index.html".
  const std::string why = cause(failure);
  return "while writing " + failure.path + (why.empty() ? "" : ": " + why);
}

// A failed function is traced by the value it was given, a missing key by the fic it was looked up
// in. Whatever is left, or is not found in the maps, falls through to the page's own fic.
std::string RenderFaults::cause(const RenderFailure& failure) {
  if (!indexed_) {
    index();
  }
  const tmpl::Error& error = failure.error;
  if (!error.function.empty()) {
    // The argument is recognised by its address, so an equal text the template made itself does
    // not match.
    const auto found = member_index_.find(error.subject);
    if (found != member_index_.end()) {
      const FicEntry& fic = fics_[found->second.first];
      const std::string& key = *found->second.second;
      const json* value = member(*fic.fic, key);
      if ((error.function == "txt_content" || error.function == "xml_snippet") &&
          value != nullptr && value->is_string()) {
        const std::string& name = value->get_ref<const std::string&>();
        // Looks for the reason behind the failure; if snippet_fault finds none, the general
        // sentence below is used.
        if (auto why = snippet_fault(args_, name)) {
          return tavu::snippet_key_fault(fic.place, key, name, *why);
        }
      }
      return tavu::describe(fic.place) + " gives its " + key + " to " + error.function +
             ", which fails";
    }
  } else if (!error.missing_key.empty()) {
    // For a missing key the subject is the object that lacks it, hence the search among whole fics
    // and not among their values.
    if (const FicEntry* fic = fic_at(error.subject)) {
      return tavu::missing_key_fault(fic->place, error.missing_key, bom_key(*fic->fic),
                                     shown_part(error.template_name, fic->place.role));
    }
  }
  return page_of(failure.path);
}

}  // namespace site
