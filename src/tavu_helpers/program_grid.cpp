// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/program_grid.h"

#include <utility>
#include <variant>

namespace tavu {

// Builds the weekly grid by reading one slot fic for each day and hour. The `Args` overload wraps
// `read_fic` and hands over to the `FicReader` one, which names each slot here and passes its
// result to `add_slot`.
std::string slot_name(std::string_view day, int hour) {
  std::string name = "_Grille-";
  name += day;
  name += '_';
  name += std::to_string(hour);
  name += 'h';
  return name;
}

tl::expected<ProgramTable, Stop> read_program_table(const Args& args, const NoticeSink& notice) {
  return read_program_table([&](std::string_view name, bool follow_links) {
    return read_fic(args, name, follow_links, notice);
  });
}

tl::expected<void, Stop> add_slot(ProgramTable& table, std::string_view day, int hour,
                                  tl::expected<Fic, LoadError> slot) {
  // Looked up before the result is checked, so a day whose slots all fail still gets an empty
  // table.
  HourTable& hours = table[std::string(day)];
  if (slot) {
    hours.emplace(std::to_string(hour), std::move(*slot));
  } else if (auto* stop = std::get_if<Stop>(&slot.error())) {
    return tl::make_unexpected(std::move(*stop));
  }
  // Any other error leaves the hour empty: a missing or broken slot is no programme.
  return {};
}

tl::expected<ProgramTable, Stop> read_program_table(const FicReader& read) {
  ProgramTable table;
  for (const std::string_view day : kDays) {
    for (int hour = 0; hour < 24; ++hour) {
      if (auto added =
              add_slot(table, day, hour, read(slot_name(day, hour), /*follow_links=*/true));
          !added) {
        // The first Stop ends the read and discards the partly filled table.
        return tl::make_unexpected(std::move(added.error()));
      }
    }
  }
  return table;
}

}  // namespace tavu
