// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/index.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "html/html_text.h"
#include "search/digest.h"
#include "search/fold.h"
#include "search/inputs.h"
#include "search/manifest.h"
#include "search/postings.h"
#include "search/word_table.h"
#include "util/json_string.h"
#include "util/text.h"

namespace search {
namespace {

// Words longer than this are not indexed: no query would type them, and they are mostly noise
// (addresses and identifiers whose punctuation did not split them).
constexpr std::size_t kMaxWordCharacters = 48;

// The words of an episode are merged into the index by partitions, one thread per partition;
// more partitions than threads evens out their sizes. A partition holds whole shards (it goes by
// a hash of the shard's prefix), so that it is cut into shards and let go on its own thread.
constexpr std::size_t kPartitions = 64;

// Episodes tokenised at once: their words wait in memory until merged, 1 to 3 KB each. Each
// batch is two rounds of threads: fewer batches, fewer rounds, more memory.
constexpr std::size_t kBatch = 1024;

// The first two characters of a word of at least two.
std::string_view shard_prefix(std::string_view word) {
  std::size_t end = 1;
  while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) {
    ++end;
  }
  ++end;
  while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) {
    ++end;
  }
  return word.substr(0, std::min(end, word.size()));
}

// A shard's file name: its prefix when that is ASCII letters and digits, else each character
// that is not one as "_" + hex + "_", so that every name is plain and distinct.
std::string shard_stem(std::string_view prefix) {
  std::string stem;
  for (std::size_t i = 0; i < prefix.size();) {
    const char c = prefix[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      stem += c;
      ++i;
      continue;
    }
    const util::CodePoint cp = util::code_point_at(prefix, i);
    const std::size_t length = cp.length == 0 ? 1 : cp.length;
    char buf[16];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(cp.value), 16);
    stem += '_';
    stem.append(buf, end);
    stem += '_';
    i += length;
  }
  return stem;
}

// The terms of one episode: each word once, with its best field and its hash, grouped by
// partition. `bytes` holds, per term, the hash (4 bytes), the field, the word's length (one byte:
// a word has at most 48 characters of at most 4 bytes) and the word.
struct Terms {
  std::string bytes;
  std::array<std::uint32_t, kPartitions + 1> starts{};
};

// What one thread needs to find the terms of an episode, kept from one episode to the next.
class TermCollector {
 public:
  Terms terms_of(const Episode& episode, const std::string& description) {
    arena_.clear();
    found_.clear();
    collect(episode.title, Field::Title);
    for (const std::string_view serie : episode.serie_titles) {
      collect(serie, Field::Serie);
    }
    collect(episode.date, Field::Other);
    collect_whole(episode.date, Field::Other);
    collect(html_text(description), Field::Other);

    // By partition, in the order found within each.
    Terms terms;
    for (const Found& f : found_.entries()) {
      terms.starts[f.partition + 1] += static_cast<std::uint32_t>(6 + f.length);
    }
    std::array<std::uint32_t, kPartitions> at{};
    for (std::size_t p = 0; p < kPartitions; ++p) {
      terms.starts[p + 1] += terms.starts[p];
      at[p] = terms.starts[p];
    }
    terms.bytes.resize(terms.starts[kPartitions]);
    for (const Found& f : found_.entries()) {
      char* out = terms.bytes.data() + at[f.partition];
      std::memcpy(out, &f.hash, 4);
      out[4] = static_cast<char>(f.field);
      out[5] = static_cast<char>(f.length);
      std::memcpy(out + 6, arena_.data() + f.offset, f.length);
      at[f.partition] += static_cast<std::uint32_t>(6 + f.length);
    }
    return terms;
  }

 private:
  struct Found {
    std::uint32_t hash;
    std::uint32_t offset;
    std::uint8_t length;
    std::uint8_t partition;
    Field field;
  };

  void collect(std::string_view text, Field field) {
    Words words(FoldTable::builtin(), text);
    std::string_view word;
    while (words.next(word)) {
      const std::size_t n = util::code_points(word);
      if (n < 2 || n > kMaxWordCharacters) {
        continue;
      }
      add(word, field);
    }
  }

  // A text of several words also as one term, its words joined by spaces, which no word holds:
  // a query that is a whole Date finds by it the episodes of that very date.
  void collect_whole(std::string_view text, Field field) {
    Words words(FoldTable::builtin(), text);
    std::string whole;
    std::size_t count = 0;
    std::string_view word;
    while (words.next(word)) {
      whole += count++ > 0 ? " " : "";
      whole += word;
    }
    if (count >= 2 && util::code_points(whole) <= kMaxWordCharacters) {
      add(whole, field);
    }
  }

  // Each word once, with its best field.
  void add(std::string_view word, Field field) {
    const std::uint32_t hash = fnv1a(word);
    auto [found, added] = found_.find_or_add(
        hash,
        [&](const Found& f) {
          return std::string_view(arena_.data() + f.offset, f.length) == word;
        },
        [&] {
          const Found f{hash, static_cast<std::uint32_t>(arena_.size()),
                        static_cast<std::uint8_t>(word.size()),
                        static_cast<std::uint8_t>(fnv1a(shard_prefix(word)) % kPartitions), field};
          arena_ += word;
          return f;
        });
    if (!added) {
      found.field = std::min(found.field, field);
    }
  }

  std::string arena_;
  WordTable<Found> found_;
};

// The words of one partition and their episodes while the index is built: open addressing over
// the hashes the collectors computed, the words' bytes in one arena, and each word's episodes as
// varints of (gap * 3 + field), gap being the number less the previous one less one: the first
// bytes in the word's entry, the rest in a chain of blocks. Most words are rare and fit in their
// entry; no word has a buffer of its own, whose headers and spare room would cost more than its
// bytes.
class Partition {
 public:
  static constexpr std::size_t kInline = 8;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  struct Entry {
    std::uint32_t hash;
    std::uint32_t offset;  // of the word in arena_
    std::uint32_t last;    // the last episode added, kNone before the first
    std::uint32_t head;    // first block, kNone while all bytes are inline
    std::uint32_t tail;    // last block
    std::uint8_t length;   // of the word
    std::uint8_t fill;     // bytes in the tail block, or inline while head is kNone
    char bytes[kInline];
  };

  Entry& find_or_add(std::uint32_t hash, std::string_view word) {
    return words_
        .find_or_add(
            hash, [&](const Entry& e) { return word_of(e) == word; },
            [&] {
              const Entry e{hash,  static_cast<std::uint32_t>(arena_.size()), kNone, kNone,
                            kNone, static_cast<std::uint8_t>(word.size()),    0,     {}};
              arena_ += word;
              return e;
            })
        .first;
  }

  void add(Entry& e, std::uint32_t episode, Field field) {
    std::uint64_t v =
        static_cast<std::uint64_t>(episode - (e.last == kNone ? 0 : e.last + 1)) * kFields +
        static_cast<std::uint64_t>(field);
    e.last = episode;
    while (v >= 0x80) {
      push(e, static_cast<char>(0x80 | (v & 0x7F)));
      v >>= 7;
    }
    push(e, static_cast<char>(v));
  }

  Postings decode(const Entry& e) const {
    Postings postings;
    std::int64_t at = -1;
    std::uint64_t v = 0;
    int shift = 0;
    const auto take = [&](char c) {
      const auto b = static_cast<unsigned char>(c);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (b & 0x80) {
        shift += 7;
        return;
      }
      at += static_cast<std::int64_t>(v / kFields) + 1;
      postings[v % kFields].push_back(static_cast<std::uint32_t>(at));
      v = 0;
      shift = 0;
    };
    if (e.head == kNone) {
      std::for_each(e.bytes, e.bytes + e.fill, take);
      return postings;
    }
    std::for_each(e.bytes, e.bytes + kInline, take);
    for (std::uint32_t b = e.head;; b = blocks_[b].next) {
      const Block& block = blocks_[b];
      const std::size_t n = b == e.tail ? e.fill : kBlockBytes;
      std::for_each(block.bytes, block.bytes + n, take);
      if (b == e.tail) {
        break;
      }
    }
    return postings;
  }

  std::string_view word_of(const Entry& e) const { return {arena_.data() + e.offset, e.length}; }
  const std::deque<Entry>& entries() const { return words_.entries(); }

 private:
  static constexpr std::size_t kBlockBytes = 28;
  struct Block {
    char bytes[kBlockBytes];
    std::uint32_t next;
  };

  void push(Entry& e, char c) {
    if (e.head == kNone) {
      if (e.fill < kInline) {
        e.bytes[e.fill++] = c;
        return;
      }
      e.head = e.tail = new_block();
      e.fill = 0;
    } else if (e.fill == kBlockBytes) {
      const std::uint32_t b = new_block();
      blocks_[e.tail].next = b;
      e.tail = b;
      e.fill = 0;
    }
    blocks_[e.tail].bytes[e.fill++] = c;
  }

  std::uint32_t new_block() {
    blocks_.push_back(Block{{}, kNone});
    return static_cast<std::uint32_t>(blocks_.size() - 1);
  }

  std::string arena_;
  // Deques: they grow without copying, nor holding twice the room.
  WordTable<Entry, std::deque<Entry>> words_;
  std::deque<Block> blocks_;
};

struct Part {
  std::string first_word;
  std::string bytes;
};

// The postings of every word beginning with `prefix`, each episode under its best field among
// them: what a query whose last word is `prefix` asks, in one line instead of many parts.
struct Union {
  std::string prefix;
  std::string bytes;
};

struct Shard {
  std::string prefix;
  std::vector<Part> parts;
  std::vector<Union> unions;
};

// A word of the index and where its postings are, for sorting a partition's words.
struct WordRef {
  std::string_view word;
  const Partition::Entry* entry;
};

// A word starts a new part where the part would grow beyond part_bytes, or, once the part holds a
// quarter of that, at a word whose hash is a multiple of `spacing`: cuts of the words themselves,
// not of the bytes before them, so that when a new episode lengthens a line, the parts after it
// fall back onto their old cuts at once and keep their bytes.
bool starts_part(const Part& part, std::string_view word, std::size_t line_bytes,
                 std::size_t part_bytes, std::uint32_t spacing) {
  if (part.bytes.empty()) {
    return false;
  }
  return part.bytes.size() + line_bytes > part_bytes ||
         (4 * part.bytes.size() >= part_bytes && fnv1a(word) % spacing == 0);
}

// The words of a shard, in their order, from the lines of its parts.
template <typename Each>
void each_line(const Shard& shard, Each each) {
  for (const Part& part : shard.parts) {
    std::string_view bytes = part.bytes;
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      each(bytes.substr(0, end));
      bytes.remove_prefix(end + 1);
    }
  }
}

// The prefixes of the shard whose words lie in more than `kUnionParts` parts, as a query finds
// them: from the last part whose first word is not after the prefix, through the parts whose first
// word begins with it. Each gets its union, so a last word fetches at most that many parts.
constexpr std::size_t kUnionParts = 2;

std::vector<std::string> union_prefixes(const Shard& shard) {
  // For each prefix (of two characters or more) of a part's first word, the parts starting so.
  std::map<std::string, std::size_t> starting;
  std::vector<std::string_view> firsts;
  for (std::size_t j = 0; j < shard.parts.size(); ++j) {
    const std::string_view first = shard.parts[j].first_word;
    firsts.push_back(first);
    if (j == 0) {
      continue;
    }
    for (std::size_t end = shard.prefix.size(); end <= first.size(); ++end) {
      if (end < first.size() && (static_cast<unsigned char>(first[end]) & 0xC0) == 0x80) {
        continue;
      }
      ++starting[std::string(first.substr(0, end))];
    }
  }
  std::vector<std::string> prefixes;
  for (const auto& [prefix, count] : starting) {
    // A query starts at the part whose first word is the prefix itself, counted among those
    // starting so, unless that is the first part, which is not.
    const bool starts_a_later_part =
        std::find(firsts.begin() + 1, firsts.end(), prefix) != firsts.end();
    if (count + (starts_a_later_part ? 0 : 1) > kUnionParts) {
      prefixes.push_back(prefix);
    }
  }
  return prefixes;
}

// The unions of a shard's union prefixes, read back from its lines.
void add_unions(Shard& shard, std::size_t episodes) {
  const std::vector<std::string> prefixes = union_prefixes(shard);
  if (prefixes.empty()) {
    return;
  }
  // Per episode, 1 + its best field so far (0: none), for each prefix.
  std::vector<std::uint8_t> best(episodes);
  for (const std::string& prefix : prefixes) {
    std::fill(best.begin(), best.end(), 0);
    each_line(shard, [&](std::string_view text) {
      const PostingLine line = split_posting_line(text);
      if (!line.word.starts_with(prefix)) {
        return;
      }
      for (std::size_t field = 0; field < line.count; ++field) {
        [[maybe_unused]] const auto read =
            for_each_posting(line.lists[field], [&](std::uint32_t e) {
              if (best[e] == 0 || best[e] > field + 1) {
                best[e] = static_cast<std::uint8_t>(field + 1);
              }
            });
        // This builder's own lines.
        assert(read);
      }
    });
    Postings postings;
    for (std::size_t e = 0; e < episodes; ++e) {
      if (best[e] != 0) {
        postings[best[e] - 1u].push_back(static_cast<std::uint32_t>(e));
      }
    }
    Union u{prefix, {}};
    append_posting_line(u.bytes, prefix, postings);
    shard.unions.push_back(std::move(u));
  }
}

// The shard of `words`, all of one prefix and sorted, with its unions.
Shard shard_of(const Partition& partition, std::span<WordRef> words, std::size_t part_bytes,
               std::size_t episodes) {
  Shard shard{std::string(shard_prefix(words.front().word)), {}, {}};
  std::string lines;
  std::vector<std::size_t> ends;
  for (const WordRef& ref : words) {
    append_posting_line(lines, ref.word, partition.decode(*ref.entry));
    ends.push_back(lines.size());
  }
  // Cuts about half a part apart on average: the power of two nearest below the lines that fill
  // half a part, which changes only as the shard's lines double or halve in length.
  const std::size_t half_part_lines = part_bytes * words.size() / (2 * lines.size() + 1);
  std::uint32_t spacing = 1;
  while (2 * spacing <= half_part_lines) {
    spacing *= 2;
  }
  std::size_t begin = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view line(lines.data() + begin, ends[i] - begin);
    begin = ends[i];
    std::vector<Part>& parts = shard.parts;
    if (parts.empty() ||
        starts_part(parts.back(), words[i].word, line.size(), part_bytes, spacing)) {
      parts.push_back(Part{std::string(words[i].word), {}});
    }
    parts.back().bytes += line;
  }
  add_unions(shard, episodes);
  return shard;
}

void append_json_array_of_strings(std::string& out, std::span<const std::string_view> texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    util::append_json_string(out, texts[i]);
  }
  out += ']';
}

std::string chunk_json(const std::vector<Episode>& episodes) {
  std::vector<std::pair<std::string_view, std::string_view>> series;
  std::vector<std::size_t> serie_of(episodes.size());
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    const std::pair<std::string_view, std::string_view> serie{episodes[i].serie_filename,
                                                              episodes[i].serie_title};
    const auto found = std::find(series.begin(), series.end(), serie);
    serie_of[i] = static_cast<std::size_t>(found - series.begin());
    if (found == series.end()) {
      series.push_back(serie);
    }
  }
  std::string out = "{\"series\":[";
  for (std::size_t s = 0; s < series.size(); ++s) {
    out += s > 0 ? "," : "";
    const std::string_view pair[] = {series[s].first, series[s].second};
    append_json_array_of_strings(out, pair);
  }
  out += "],\"episodes\":[";
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    const Episode& e = episodes[i];
    out += i > 0 ? ",[" : "[";
    const std::string_view texts[] = {e.filename, e.title, e.date, e.photo};
    for (const std::string_view text : texts) {
      util::append_json_string(out, text);
      out += ',';
    }
    out += std::to_string(serie_of[i]);
    out += e.audio ? ",1]" : ",0]";
  }
  out += "]}\n";
  return out;
}

// Merges into `words` the terms of partition p of every episode of a batch from `first` on, in
// the episodes' order.
void merge_terms(Partition& words, std::size_t p, std::span<const Terms> batch, std::size_t first) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const Terms& terms = batch[i];
    const char* at = terms.bytes.data() + terms.starts[p];
    const char* const end = terms.bytes.data() + terms.starts[p + 1];
    while (at < end) {
      std::uint32_t hash;
      std::memcpy(&hash, at, 4);
      const auto field = static_cast<Field>(at[4]);
      const auto length = static_cast<unsigned char>(at[5]);
      words.add(words.find_or_add(hash, std::string_view(at + 6, length)),
                static_cast<std::uint32_t>(first + i), field);
      at += 6 + length;
    }
  }
}

// The words of every episode by partition, batch by batch; and each episode's digest.
std::vector<Partition> collect_words(std::size_t count, const EpisodeAt& episode_at,
                                     const Describe& describe, const ParallelFor& parallel,
                                     std::vector<std::uint64_t>& digests) {
  std::vector<Partition> partitions(kPartitions);
  std::vector<Terms> batch;
  digests.assign(count, 0);
  for (std::size_t first = 0; first < count; first += kBatch) {
    const std::size_t in_batch = std::min(kBatch, count - first);
    batch.assign(in_batch, Terms{});
    parallel(in_batch, [&](std::size_t i) {
      // One collector per thread, its tables reused from one episode to the next.
      thread_local TermCollector collector;
      const Episode episode = episode_at(first + i);
      const std::string description = describe(first + i);
      digests[first + i] = episode_digest(episode, description);
      batch[i] = collector.terms_of(episode, description);
    });
    parallel(kPartitions, [&](std::size_t p) { merge_terms(partitions[p], p, batch, first); });
  }
  return partitions;
}

// The shards of a partition's words, sorted and cut by prefix.
std::vector<Shard> shards_of(const Partition& partition, std::size_t part_bytes,
                             std::size_t episodes) {
  std::vector<WordRef> words;
  words.reserve(partition.entries().size());
  for (const Partition::Entry& e : partition.entries()) {
    words.push_back(WordRef{partition.word_of(e), &e});
  }
  std::sort(words.begin(), words.end(),
            [](const WordRef& x, const WordRef& y) { return x.word < y.word; });
  std::vector<Shard> shards;
  for (std::size_t first = 0; first < words.size();) {
    const std::string_view prefix = shard_prefix(words[first].word);
    std::size_t last = first + 1;
    while (last < words.size() && shard_prefix(words[last].word) == prefix) {
      ++last;
    }
    shards.push_back(shard_of(partition, std::span<WordRef>(words).subspan(first, last - first),
                              part_bytes, episodes));
    first = last;
  }
  return shards;
}

// Every shard, by prefix. Each partition is cut into shards on its own thread and let go as soon
// as they are written, so that the index is never in memory twice.
std::vector<Shard> cut_shards(std::vector<Partition>& partitions, const ParallelFor& parallel,
                              std::size_t part_bytes, std::size_t episodes) {
  std::vector<std::vector<Shard>> bucket_shards(partitions.size());
  parallel(partitions.size(), [&](std::size_t p) {
    bucket_shards[p] = shards_of(partitions[p], part_bytes, episodes);
    partitions[p] = Partition();
  });
  partitions.clear();
  partitions.shrink_to_fit();
  std::vector<Shard> shards;
  for (std::vector<Shard>& list : bucket_shards) {
    std::move(list.begin(), list.end(), std::back_inserter(shards));
  }
  std::sort(shards.begin(), shards.end(),
            [](const Shard& a, const Shard& b) { return a.prefix < b.prefix; });
  return shards;
}

// The display data of the episodes, `chunk` to a file; their names listed in the manifest.
std::vector<File> chunk_files(std::size_t count, std::size_t chunk, const EpisodeAt& episode_at,
                              const ParallelFor& parallel, Manifest& manifest) {
  const std::size_t chunks = (count + chunk - 1) / chunk;
  std::vector<File> files(chunks);
  parallel(chunks, [&](std::size_t k) {
    std::vector<Episode> shown;
    for (std::size_t i = k * chunk; i < std::min(count, (k + 1) * chunk); ++i) {
      shown.push_back(episode_at(i));
    }
    files[k].bytes = chunk_json(shown);
    std::string stem = "e";
    stem += std::to_string(k);
    files[k].name = index_file_name(stem, files[k].bytes, ".json");
  });
  for (const File& file : files) {
    manifest.chunks.push_back(file.name);
  }
  return files;
}

// The files of the shards' parts, then of their unions, each listed in the manifest.
void add_shard_files(std::vector<Shard>& shards, Manifest& manifest, std::vector<File>& files) {
  for (Shard& shard : shards) {
    ManifestShard listed{shard.prefix, {}};
    const std::string stem = shard_stem(shard.prefix);
    for (std::size_t j = 0; j < shard.parts.size(); ++j) {
      Part& part = shard.parts[j];
      // Named by their first words, not by their places, so that a part cut earlier in the shard
      // does not rename, and so change, every part after it.
      std::string name = index_file_name(j == 0 ? stem : stem + "-" + shard_stem(part.first_word),
                                         part.bytes, ".txt");
      listed.parts.push_back(ManifestPart{part.first_word, name});
      files.push_back(File{std::move(name), std::move(part.bytes)});
    }
    manifest.shards.push_back(std::move(listed));
  }
  for (Shard& shard : shards) {
    for (Union& u : shard.unions) {
      std::string name = index_file_name("u-" + shard_stem(u.prefix), u.bytes, ".txt");
      manifest.unions.push_back(ManifestUnion{u.prefix, name});
      files.push_back(File{std::move(name), std::move(u.bytes)});
    }
  }
}

}  // namespace

std::vector<File> build_index(std::size_t count, const EpisodeAt& episode_at,
                              const Describe& describe, const ParallelFor& parallel,
                              const IndexLimits& limits) {
  std::vector<std::uint64_t> digests;
  std::vector<Partition> partitions = collect_words(count, episode_at, describe, parallel, digests);
  std::vector<Shard> shards = cut_shards(partitions, parallel, limits.part_bytes, count);

  Manifest manifest;
  manifest.episodes = count;
  manifest.chunk = std::max<std::size_t>(limits.chunk_episodes, 1);
  std::vector<File> files = chunk_files(count, manifest.chunk, episode_at, parallel, manifest);
  add_shard_files(shards, manifest, files);
  manifest.folding = FoldTable::builtin().rows();
  manifest.files = files_digest(files, parallel);
  files.push_back(File{"index.json", write_manifest(manifest, inputs_digest(digests, limits))});
  return files;
}

}  // namespace search
