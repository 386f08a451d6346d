// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/read_ahead.h"

#include <cassert>
#include <set>

#include "tavu_helpers/load_walk.h"

namespace tavu {

ReadAhead::ReadAhead(const Args& args, const ParallelFor& parallel_for)
    : ReadAhead(
          [args](std::string_view name, bool follow_links, const NoticeSink& notice) {
            return read_fic(args, name, follow_links, notice);
          },
          parallel_for) {}

ReadAhead::ReadAhead(FicSource source, const ParallelFor& parallel_for)
    : source_(std::move(source)) {
  // The load's own walk, over the fics read so far: a fic not read yet lists nothing this
  // round, and is read, with every other one the round met, before the walk goes again.
  class Unread final : public LoadVisitor {
   public:
    explicit Unread(const std::map<Key, Entry, std::less<>>& entries) : entries_(entries) {}
    tl::expected<const Fic*, LoadError> enter(const FicRead& read) override {
      Key key{std::string(read.name), read.follow_links};
      const auto found = entries_.find(key);
      if (found == entries_.end()) {
        keys.push_back(std::move(key));
        return nullptr;
      }
      // A failed read lists nothing and the walk goes on past it, as the load does past a
      // broken slot; where the load stops instead, what is read past it is only left unused.
      const auto& result = found->second.result;
      return result && *result ? &**result : nullptr;
    }
    std::vector<Key> keys;

   private:
    const std::map<Key, Entry, std::less<>>& entries_;
  };
  for (;;) {
    Unread unread(entries_);
    [[maybe_unused]] const auto walked = walk_load(unread);
    assert(walked && "Unread never ends the walk");
    if (unread.keys.empty()) {
      return;
    }
    read_all(unread.keys, parallel_for);
  }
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
    entry.result = source_(unique[i]->first, unique[i]->second,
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
    return source_(name, follow_links, notice);
  }
  for (const std::string& line : found->second.notices) {
    notice(line);
  }
  auto result = std::move(*found->second.result);
  entries_.erase(found);
  return result;
}

}  // namespace tavu
