#include "tavu_helpers/read_ahead.h"

#include <set>

#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/load_walk.h"
#include "tavu_helpers/program_grid.h"

namespace tavu {
namespace {

// The value of `key` in a fic that was read, or nothing.
const std::string* value_of(const std::optional<tl::expected<Fic, LoadError>>& result,
                            const std::string& key) {
  if (!result || !*result) {
    return nullptr;
  }
  const auto found = (*result)->find(key);
  return found == (*result)->end() ? nullptr : &found->second;
}

}  // namespace

ReadAhead::ReadAhead(const Args& args, const ParallelFor& parallel_for) : args_(args) {
  const Key index{std::string(kIndexFic), false};
  read_all({index}, parallel_for);

  std::vector<Key> first;
  std::vector<std::string> series;
  if (const std::string* listed = value_of(entries_[index].result, std::string(kSeriesKey))) {
    for (const std::string_view name : split_names(*listed, /*keep_empty=*/false)) {
      series.emplace_back(name);
      first.emplace_back(std::string(name), true);
    }
  }
  const Key config{std::string(kConfigFic), false};
  first.push_back(config);
  for (const std::string_view day : kDays) {
    for (int hour = 0; hour < 24; ++hour) {
      first.emplace_back(slot_name(day, hour), true);
    }
  }
  read_all(first, parallel_for);

  std::vector<Key> second;
  for (const std::string& name : series) {
    if (const std::string* listed =
            value_of(entries_[Key{name, true}].result, std::string(kEpisodesKey))) {
      for (const std::string_view episode : split_names(*listed, /*keep_empty=*/false)) {
        second.emplace_back(std::string(episode), true);
      }
    }
  }
  if (const std::string* listed = value_of(entries_[config].result, std::string(kPagesKey))) {
    for (const std::string_view page : split_names(*listed, /*keep_empty=*/true)) {
      second.emplace_back(std::string(page), true);
    }
  }
  read_all(second, parallel_for);
}

void ReadAhead::read_all(const std::vector<Key>& keys, const ParallelFor& parallel_for) {
  // Each name once: a name listed twice is read again by the load itself, as it would be.
  std::vector<const Key*> unique;
  std::set<const Key*, bool (*)(const Key*, const Key*)> seen(
      [](const Key* a, const Key* b) { return *a < *b; });
  for (const Key& key : keys) {
    if (entries_.count(key) == 0 && seen.insert(&key).second) {
      unique.push_back(&key);
    }
  }
  std::vector<Entry> read(unique.size());
  parallel_for(unique.size(), [&](std::size_t i) {
    Entry& entry = read[i];
    entry.result = read_fic(args_, unique[i]->first, unique[i]->second,
                            [&entry](std::string_view line) { entry.notices.emplace_back(line); });
  });
  for (std::size_t i = 0; i < unique.size(); ++i) {
    entries_.emplace(*unique[i], std::move(read[i]));
  }
}

tl::expected<Fic, LoadError> ReadAhead::read(std::string_view name, bool follow_links,
                                             const NoticeSink& notice) {
  const auto found = entries_.find(Key{std::string(name), follow_links});
  if (found == entries_.end() || !found->second.result) {
    return read_fic(args_, name, follow_links, notice);
  }
  for (const std::string& line : found->second.notices) {
    notice(line);
  }
  auto result = std::move(*found->second.result);
  entries_.erase(found);
  return result;
}

}  // namespace tavu
