#include "search/index.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "search/fold.h"
#include "search/html_text.h"
#include "util/text.h"

namespace search {
namespace {

constexpr std::string_view kDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kBitmapMark = '~';

// Words longer than this are not indexed: no query would type them, and they are mostly noise
// (addresses and identifiers whose punctuation did not split them).
constexpr std::size_t kMaxWordCharacters = 48;

// The words of an episode are merged into the index by partitions of whole shards, one thread per
// partition; more partitions than threads evens out their sizes.
constexpr std::size_t kPartitions = 64;

// Episodes tokenised at once: their words wait in memory until merged, about 3 KB each.
constexpr std::size_t kBatch = 2048;

std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

std::string token(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint32_t h = fnv1a(bytes);
  std::string t(8, '0');
  for (int i = 0; i < 8; ++i) {
    t[static_cast<std::size_t>(7 - i)] = kHex[(h >> (4 * i)) & 0xF];
  }
  return t;
}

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

std::size_t partition_of(std::string_view word) {
  return fnv1a(shard_prefix(word)) % kPartitions;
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

// The terms of one episode: each word once with its best field, grouped by partition and sorted
// within it. `bytes` holds, per term, the field's digit, the word and a NUL (no word holds one:
// the table splits at every control character).
struct Terms {
  std::string bytes;
  std::array<std::uint32_t, kPartitions + 1> starts{};
};

struct Term {
  std::size_t partition;
  std::string word;
  Field field;
};

void collect(const FoldTable& table, std::string_view text, Field field, std::vector<Term>& out) {
  Words words(table, text);
  std::string_view word;
  while (words.next(word)) {
    const std::size_t n = code_points(word);
    if (n >= 2 && n <= kMaxWordCharacters) {
      out.push_back(Term{partition_of(word), std::string(word), field});
    }
  }
}

Terms terms_of(const Episode& episode, const std::string& description) {
  const FoldTable& table = FoldTable::builtin();
  std::vector<Term> all;
  collect(table, episode.title, Field::Title, all);
  for (const std::string_view serie : episode.serie_titles) {
    collect(table, serie, Field::Serie, all);
  }
  collect(table, episode.date, Field::Other, all);
  collect(table, html_text(description), Field::Other, all);
  std::sort(all.begin(), all.end(), [](const Term& a, const Term& b) {
    if (a.partition != b.partition) {
      return a.partition < b.partition;
    }
    if (a.word != b.word) {
      return a.word < b.word;
    }
    return a.field < b.field;
  });
  Terms terms;
  std::size_t partition = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0 && all[i].word == all[i - 1].word) {
      continue;  // the same word in a weaker field
    }
    while (partition < all[i].partition) {
      terms.starts[++partition] = static_cast<std::uint32_t>(terms.bytes.size());
    }
    terms.bytes += static_cast<char>('0' + static_cast<int>(all[i].field));
    terms.bytes += all[i].word;
    terms.bytes += '\0';
  }
  while (partition < kPartitions) {
    terms.starts[++partition] = static_cast<std::uint32_t>(terms.bytes.size());
  }
  return terms;
}

// A word's episodes while the index is built: varints of (gap * 3 + field), gap being the number
// less the previous one less one.
struct WordPostings {
  std::string encoded;
  std::int64_t last = -1;

  void add(std::uint32_t episode, Field field) {
    std::uint64_t v = static_cast<std::uint64_t>(episode - last - 1) * kFields +
                      static_cast<std::uint64_t>(field);
    last = episode;
    while (v >= 0x80) {
      encoded += static_cast<char>(0x80 | (v & 0x7F));
      v >>= 7;
    }
    encoded += static_cast<char>(v);
  }

  Postings decode() const {
    Postings postings;
    std::int64_t at = -1;
    std::uint64_t v = 0;
    int shift = 0;
    for (const char c : encoded) {
      const auto b = static_cast<unsigned char>(c);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (b & 0x80) {
        shift += 7;
        continue;
      }
      at += static_cast<std::int64_t>(v / kFields) + 1;
      postings[v % kFields].push_back(static_cast<std::uint32_t>(at));
      v = 0;
      shift = 0;
    }
    return postings;
  }
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Partition = std::unordered_map<std::string, WordPostings, StringHash, std::equal_to<>>;

struct Part {
  std::string first_word;
  std::string bytes;
};

struct Shard {
  std::string prefix;
  std::vector<Part> parts;
};

// The shards of one partition, from its words.
std::vector<Shard> shards_of(const Partition& words, std::size_t part_bytes) {
  std::vector<const std::pair<const std::string, WordPostings>*> sorted;
  sorted.reserve(words.size());
  for (const auto& entry : words) {
    sorted.push_back(&entry);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<Shard> shards;
  std::string line;
  for (const auto* entry : sorted) {
    const std::string& word = entry->first;
    const std::string_view prefix = shard_prefix(word);
    if (shards.empty() || shards.back().prefix != prefix) {
      shards.push_back(Shard{std::string(prefix), {}});
    }
    const Postings postings = entry->second.decode();
    line = word;
    std::size_t fields = kFields;
    while (fields > 0 && postings[fields - 1].empty()) {
      --fields;
    }
    for (std::size_t f = 0; f < fields; ++f) {
      line += '\t';
      line += posting_list(postings[f]);
    }
    line += '\n';
    std::vector<Part>& parts = shards.back().parts;
    if (parts.empty() ||
        (!parts.back().bytes.empty() && parts.back().bytes.size() + line.size() > part_bytes)) {
      parts.push_back(Part{word, {}});
    }
    parts.back().bytes += line;
  }
  return shards;
}

void append_json_array_of_strings(std::string& out, std::span<const std::string_view> texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    append_json_string(out, texts[i]);
  }
  out += ']';
}

std::string chunk_json(std::span<const Episode> episodes) {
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
      append_json_string(out, text);
      out += ',';
    }
    out += std::to_string(serie_of[i]);
    out += e.audio ? ",1]" : ",0]";
  }
  out += "]}\n";
  return out;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto u4 = [&out](std::uint32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += kHex[(code >> shift) & 0xF];
    }
  };
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '<':
        case '>':
        case '&':
          u4(c);
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            u4(c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const util::CodePoint cp = util::code_point_at(text, i);
    if (cp.length == 0) {
      u4(0xFFFD);
      ++i;
    } else if (cp.value == 0x2028 || cp.value == 0x2029) {
      u4(cp.value);
      i += cp.length;
    } else {
      out.append(text, i, cp.length);
      i += cp.length;
    }
  }
  out += '"';
}

std::string posting_list(std::span<const std::uint32_t> episodes) {
  std::string list;
  std::int64_t previous = -1;
  for (const std::uint32_t e : episodes) {
    auto v = static_cast<std::uint64_t>(e - previous - 1);
    previous = e;
    do {
      std::uint64_t digit = v & 31;
      v >>= 5;
      if (v != 0) {
        digit |= 32;
      }
      list += kDigits[digit];
    } while (v != 0);
  }
  if (episodes.empty()) {
    return list;
  }
  const std::size_t bitmap_digits = episodes.back() / 6 + 1;
  if (bitmap_digits + 1 >= list.size()) {
    return list;
  }
  std::string bitmap(bitmap_digits, '\0');
  for (const std::uint32_t e : episodes) {
    bitmap[e / 6] = static_cast<char>(bitmap[e / 6] | (1 << (e % 6)));
  }
  for (char& d : bitmap) {
    d = kDigits[static_cast<unsigned char>(d)];
  }
  return kBitmapMark + bitmap;
}

tl::expected<std::vector<std::uint32_t>, std::string> decode_posting_list(std::string_view list) {
  const auto value_of = [](char c) -> int {
    const std::size_t at = kDigits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
  };
  std::vector<std::uint32_t> episodes;
  if (!list.empty() && list.front() == kBitmapMark) {
    for (std::size_t d = 1; d < list.size(); ++d) {
      const int bits = value_of(list[d]);
      if (bits < 0) {
        return tl::make_unexpected("not a digit: " + std::string(1, list[d]));
      }
      for (int b = 0; b < 6; ++b) {
        if (bits & (1 << b)) {
          episodes.push_back(static_cast<std::uint32_t>(6 * (d - 1) + static_cast<std::size_t>(b)));
        }
      }
    }
    return episodes;
  }
  std::int64_t at = -1;
  std::uint64_t v = 0;
  int shift = 0;
  for (const char c : list) {
    const int digit = value_of(c);
    if (digit < 0 || shift > 30) {
      return tl::make_unexpected("not a list: " + std::string(list));
    }
    v |= static_cast<std::uint64_t>(digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
      continue;
    }
    at += static_cast<std::int64_t>(v) + 1;
    episodes.push_back(static_cast<std::uint32_t>(at));
    v = 0;
    shift = 0;
  }
  if (shift != 0) {
    return tl::make_unexpected("a list cut in a number: " + std::string(list));
  }
  return episodes;
}

tl::expected<std::map<std::string, Postings>, std::string> decode_shard(std::string_view bytes) {
  std::map<std::string, Postings> words;
  std::size_t line_number = 0;
  while (!bytes.empty()) {
    ++line_number;
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      return tl::make_unexpected("line " + std::to_string(line_number) + " has no end");
    }
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    std::size_t tab = line.find('\t');
    const std::string word(line.substr(0, tab));
    Postings postings;
    for (std::size_t field = 0; tab != std::string_view::npos; ++field) {
      line.remove_prefix(tab + 1);
      tab = line.find('\t');
      if (field == kFields) {
        return tl::make_unexpected("line " + std::to_string(line_number) + " has too many lists");
      }
      auto list = decode_posting_list(line.substr(0, tab));
      if (!list) {
        return tl::make_unexpected("line " + std::to_string(line_number) + ": " + list.error());
      }
      postings[field] = std::move(*list);
    }
    if (word.empty() || !words.emplace(word, std::move(postings)).second) {
      return tl::make_unexpected("line " + std::to_string(line_number) + ": no word, or one again");
    }
  }
  return words;
}

std::vector<File> build_index(std::span<const Episode> episodes, const Describe& describe,
                              const ParallelFor& parallel, const IndexLimits& limits) {
  std::vector<Partition> partitions(kPartitions);
  std::vector<Terms> batch;
  for (std::size_t first = 0; first < episodes.size(); first += kBatch) {
    const std::size_t count = std::min(kBatch, episodes.size() - first);
    batch.assign(count, Terms{});
    parallel(count,
             [&](std::size_t i) { batch[i] = terms_of(episodes[first + i], describe(first + i)); });
    // Each partition takes its words of every episode of the batch, in the episodes' order.
    parallel(kPartitions, [&](std::size_t p) {
      Partition& words = partitions[p];
      for (std::size_t i = 0; i < count; ++i) {
        const Terms& terms = batch[i];
        std::string_view rest(terms.bytes.data() + terms.starts[p],
                              terms.starts[p + 1] - terms.starts[p]);
        while (!rest.empty()) {
          const auto field = static_cast<Field>(rest.front() - '0');
          const std::size_t nul = rest.find('\0');
          const std::string_view word = rest.substr(1, nul - 1);
          rest.remove_prefix(nul + 1);
          auto found = words.find(word);
          if (found == words.end()) {
            found = words.emplace(std::string(word), WordPostings{}).first;
          }
          found->second.add(static_cast<std::uint32_t>(first + i), field);
        }
      }
    });
  }
  batch.clear();
  batch.shrink_to_fit();

  std::vector<std::vector<Shard>> by_partition(kPartitions);
  parallel(kPartitions, [&](std::size_t p) {
    by_partition[p] = shards_of(partitions[p], limits.part_bytes);
    Partition().swap(partitions[p]);
  });
  std::vector<Shard> shards;
  for (auto& list : by_partition) {
    for (Shard& shard : list) {
      shards.push_back(std::move(shard));
    }
  }
  std::sort(shards.begin(), shards.end(),
            [](const Shard& a, const Shard& b) { return a.prefix < b.prefix; });

  const std::size_t chunk = std::max<std::size_t>(limits.chunk_episodes, 1);
  const std::size_t chunks = (episodes.size() + chunk - 1) / chunk;
  std::vector<File> files(chunks);
  parallel(chunks, [&](std::size_t k) {
    files[k].name = "e" + std::to_string(k) + ".json";
    files[k].bytes =
        chunk_json(episodes.subspan(k * chunk, std::min(chunk, episodes.size() - k * chunk)));
  });

  std::string manifest = "{\"version\":1,\"episodes\":" + std::to_string(episodes.size()) +
                         ",\"chunk\":" + std::to_string(chunk) + ",\"chunks\":[";
  for (std::size_t k = 0; k < chunks; ++k) {
    manifest += k > 0 ? ",\"" : "\"";
    manifest += token(files[k].bytes);
    manifest += '"';
  }
  manifest += "],\"shards\":{";
  for (std::size_t s = 0; s < shards.size(); ++s) {
    Shard& shard = shards[s];
    manifest += s > 0 ? "," : "";
    append_json_string(manifest, shard.prefix);
    manifest += ":[";
    const std::string stem = shard_stem(shard.prefix);
    for (std::size_t j = 0; j < shard.parts.size(); ++j) {
      Part& part = shard.parts[j];
      const std::string name = j == 0 ? stem : stem + "-" + std::to_string(j);
      manifest += j > 0 ? ",[" : "[";
      append_json_string(manifest, part.first_word);
      manifest += ",\"" + name + "\",\"" + token(part.bytes) + "\"]";
      files.push_back(File{name + ".txt", std::move(part.bytes)});
    }
    manifest += ']';
  }
  manifest += "},\"folding\":";
  append_json_string(manifest, FoldTable::builtin().rows());
  manifest += "}\n";
  files.push_back(File{"index.json", std::move(manifest)});
  return files;
}

}  // namespace search
