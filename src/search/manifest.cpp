// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/manifest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "search/digest.h"
#include "util/json_string.h"
#include "util/sha256.h"

namespace search {
namespace {

// How every manifest begins; the seal follows, then the rest. The seal comes first so that a
// reader finds it without parsing, and digests the bytes as they were before it was put in.
constexpr std::string_view kManifestStart = "{\"version\":3,";
constexpr std::string_view kSealKey = "\"seal\":\"";
// A SHA-256 is 32 bytes, each written as two hexadecimal digits.
constexpr std::size_t kSealDigits = 64;

// The seal of a manifest whose bytes without it are `unsealed`: the inputs framed by their length,
// so that no two pairs of texts give the same bytes.
std::string seal_of(std::string_view inputs, std::string_view unsealed) {
  util::Sha256 sha;
  // Inputs "ab" go in as "2:ab", so a byte moved from the inputs to the manifest changes what is
  // hashed.
  sha.add(std::to_string(inputs.size()) + ":");
  sha.add(inputs);
  sha.add(unsealed);
  return sha.hex();
}

// Written by hand rather than by nlohmann's dump: its escapes are not the ones the pages need
// (util::append_json_string), and the bytes must not move with the library's version.
std::string unsealed_manifest(const Manifest& m) {
  // The digest and the file names are copied in unescaped, so they must hold no quote, backslash
  // or control character. Prefixes, words and folding rows may hold them and go through
  // append_json_string.
  std::string out = std::string(kManifestStart) + "\"files\":\"" + m.files +
                    "\",\"episodes\":" + std::to_string(m.episodes) +
                    ",\"chunk\":" + std::to_string(m.chunk) + ",\"chunks\":[";
  for (std::size_t k = 0; k < m.chunks.size(); ++k) {
    out += k > 0 ? ",\"" : "\"";
    out += m.chunks[k];
    out += '"';
  }
  out += "],\"shards\":{";
  for (std::size_t s = 0; s < m.shards.size(); ++s) {
    out += s > 0 ? "," : "";
    util::append_json_string(out, m.shards[s].prefix);
    out += ":[";
    for (std::size_t j = 0; j < m.shards[s].parts.size(); ++j) {
      const ManifestPart& part = m.shards[s].parts[j];
      // A part is a pair, first word then file name; read_shards refuses an array of any other
      // length.
      out += j > 0 ? ",[" : "[";
      util::append_json_string(out, part.first_word);
      out += ",\"" + part.name + "\"]";
    }
    out += ']';
  }
  out += "},\"unions\":{";
  for (std::size_t u = 0; u < m.unions.size(); ++u) {
    out += u > 0 ? "," : "";
    util::append_json_string(out, m.unions[u].prefix);
    out += ":\"" + m.unions[u].name + "\"";
  }
  out += "},\"folding\":";
  util::append_json_string(out, m.folding);
  out += "}\n";
  return out;
}

using Json = nlohmann::ordered_json;

// The strings of a JSON array of `n` strings, no value for anything else.
std::optional<std::vector<std::string>> strings_of(const Json& value, std::size_t n) {
  if (!value.is_array() || value.size() != n) {
    return std::nullopt;
  }
  std::vector<std::string> strings;
  for (const Json& item : value) {
    if (!item.is_string()) {
      return std::nullopt;
    }
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

// No value for a missing key, nor for a negative number or one with a fraction, which the parser
// does not store as unsigned.
std::optional<std::size_t> size_of(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) {
    return std::nullopt;
  }
  return found->get<std::size_t>();
}

// The object or array under `key`, null for none.
const Json* member(const Json& object, const char* key, bool array) {
  const auto found = object.find(key);
  if (found == object.end() || (array ? !found->is_array() : !found->is_object())) {
    return nullptr;
  }
  // Points into `object`, so it holds only while that value lives unchanged.
  return &*found;
}

// Appends the shards in the order they were written, which ordered_json keeps and listed_files
// relies on. On false, m may already hold some of them, so the caller must drop it.
bool read_shards(const Json& shards, Manifest& m) {
  for (const auto& [prefix, parts] : shards.items()) {
    ManifestShard shard{prefix, {}};
    if (!parts.is_array()) {
      return false;
    }
    for (const Json& part : parts) {
      auto fields = strings_of(part, 2);
      if (!fields) {
        return false;
      }
      shard.parts.push_back(ManifestPart{std::move((*fields)[0]), std::move((*fields)[1])});
    }
    m.shards.push_back(std::move(shard));
  }
  return true;
}

// Like read_shards, keeps the written order and may leave m partly filled on false.
bool read_unions(const Json& unions, Manifest& m) {
  for (const auto& [prefix, name] : unions.items()) {
    if (!name.is_string()) {
      return false;
    }
    m.unions.push_back(ManifestUnion{prefix, name.get<std::string>()});
  }
  return true;
}

// The fields of unsealed bytes that unsealed_manifest wrote.
std::optional<Manifest> parse_manifest(std::string_view unsealed) {
  // With exceptions off, a failed parse gives a discarded value, which is no object, so the next
  // test refuses it too.
  const Json index = Json::parse(unsealed, nullptr, /*allow_exceptions=*/false);
  if (!index.is_object()) {
    return std::nullopt;
  }
  // The version is not looked up here: unsealed_bytes has already matched it in the opening bytes.
  Manifest m;
  const auto episodes = size_of(index, "episodes");
  const auto chunk = size_of(index, "chunk");
  const Json* chunks = member(index, "chunks", /*array=*/true);
  const Json* shards = member(index, "shards", /*array=*/false);
  const Json* unions = member(index, "unions", /*array=*/false);
  const auto folding = index.find("folding");
  const auto files = index.find("files");
  if (!episodes || !chunk || chunks == nullptr || shards == nullptr || unions == nullptr ||
      folding == index.end() || !folding->is_string() || files == index.end() ||
      !files->is_string()) {
    return std::nullopt;
  }
  m.files = files->get<std::string>();
  m.episodes = *episodes;
  m.chunk = *chunk;
  m.folding = folding->get<std::string>();
  // Any number of chunks will do, so the array's own size is passed and only the type of its items
  // is tested.
  auto names = strings_of(*chunks, chunks->size());
  if (!names || !read_shards(*shards, m) || !read_unions(*unions, m)) {
    return std::nullopt;
  }
  m.chunks = std::move(*names);
  return m;
}

// The bytes of a manifest as they were before its seal was put in, "" for bytes without one.
std::string unsealed_bytes(std::string_view bytes) {
  const std::size_t seal_at = kManifestStart.size() + kSealKey.size();
  // The start takes 13 bytes and the key 8, so the seal fills bytes 21 to 84, its closing quote
  // and comma are bytes 85 and 86, and the rest begins at 87. The size is tested before substr,
  // which throws when it starts beyond the end. The digits themselves are left to read_manifest.
  if (!bytes.starts_with(std::string(kManifestStart) + std::string(kSealKey)) ||
      bytes.size() < seal_at + kSealDigits + 2 || bytes.substr(seal_at + kSealDigits, 2) != "\",") {
    return {};
  }
  // Undoes the insertion of write_manifest, giving back the very bytes the seal was computed on.
  return std::string(kManifestStart) + std::string(bytes.substr(seal_at + kSealDigits + 2));
}

// Neither '.' nor '/' is allowed, so a stem cannot lead to another directory, and the dot before
// the token is the only one besides the extension's.
bool is_stem(std::string_view stem) {
  return !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool is_token(std::string_view token) {
  return token.size() == 16 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

// The seal is computed before it is inserted, since it cannot cover itself; a reader has to take
// it out again before comparing.
std::string write_manifest(const Manifest& manifest, std::string_view inputs) {
  std::string bytes = unsealed_manifest(manifest);
  const std::string seal = seal_of(inputs, bytes);
  bytes.insert(kManifestStart.size(), std::string(kSealKey) + seal + "\",");
  return bytes;
}

// Goes from cheap to costly: the layout first, then the inputs, and the JSON is parsed only once
// the seal matches.
std::optional<Manifest> read_manifest(std::string_view bytes,
                                      const std::function<std::string()>& inputs) {
  const std::string unsealed = unsealed_bytes(bytes);
  if (unsealed.empty()) {
    return std::nullopt;
  }
  const std::size_t seal_at = kManifestStart.size() + kSealKey.size();
  // One comparison covers both the inputs and the manifest's bytes, so a changed description and
  // an edited file name are refused alike.
  if (seal_of(inputs(), unsealed) != bytes.substr(seal_at, kSealDigits)) {
    return std::nullopt;
  }
  return parse_manifest(unsealed);
}

// The extension brings its own dot: stem "e3", bytes "abc" and ".json" give
// "e3.ba7816bf8f01cfea.json".
std::string index_file_name(std::string_view stem, std::string_view bytes,
                            std::string_view extension) {
  std::string name(stem);
  name += '.';
  name += token(bytes);
  name += extension;
  return name;
}

bool is_index_file_name(std::string_view name) {
  // Stays empty for any other extension; no dot is then found and the name is refused.
  std::string_view rest;
  if (name.ends_with(".txt")) {
    rest = name.substr(0, name.size() - 4);
  } else if (name.ends_with(".json")) {
    rest = name.substr(0, name.size() - 5);
  }
  // The last dot is the one before the token. In "ma.x.0123456789abcdef.txt" it leaves the stem
  // "ma.x", whose own dot is_stem refuses.
  const std::size_t dot = rest.rfind('.');
  return dot != std::string_view::npos && is_stem(rest.substr(0, dot)) &&
         is_token(rest.substr(dot + 1));
}

// files_digest depends on the order of its files, so a change of order here must be matched
// wherever files are digested.
std::vector<std::string> listed_files(const Manifest& manifest) {
  std::vector<std::string> listed = manifest.chunks;
  for (const ManifestShard& shard : manifest.shards) {
    for (const ManifestPart& part : shard.parts) {
      listed.push_back(part.name);
    }
  }
  for (const ManifestUnion& u : manifest.unions) {
    listed.push_back(u.name);
  }
  return listed;
}

std::vector<std::string> named_files(std::string_view bytes) {
  // Only the layout around the seal is tested, not its value, which would need the inputs. That is
  // why the names are filtered one by one below.
  const std::string unsealed = unsealed_bytes(bytes);
  const std::optional<Manifest> manifest =
      unsealed.empty() ? std::nullopt : parse_manifest(unsealed);
  if (!manifest) {
    return {};
  }
  std::vector<std::string> named = listed_files(*manifest);
  // A refused name is dropped alone; the others are still returned.
  std::erase_if(named, [](const std::string& name) { return !is_index_file_name(name); });
  return named;
}

std::string files_digest(const std::vector<File>& files, const ParallelFor& parallel) {
  // One slot per file, each written by a single call, so the threads share nothing and the second
  // pass finds the digests in file order.
  std::vector<std::array<std::uint8_t, 32>> digests(files.size());
  parallel(files.size(), [&](std::size_t k) {
    util::Sha256 sha;
    sha.add(files[k].bytes);
    digests[k] = sha.finish();
  });
  util::Sha256 all;
  for (const auto& digest : digests) {
    // The 32 raw bytes are added, not their hexadecimal form. As all digests have the same length,
    // nothing is needed to separate them.
    all.add(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  }
  return all.hex();
}

std::vector<std::string> earlier_format_files(std::string_view bytes) {
  const nlohmann::json manifest = nlohmann::json::parse(bytes, nullptr, false);
  // Bytes that do not parse are no object, and a missing version counts as 0, so both give no
  // names.
  if (!manifest.is_object() || manifest.value("version", 0) != 2) {
    return {};
  }
  std::vector<std::string> named;
  // Chunk k was e{k}.json, each part and union {stem}.txt, its token only a query.
  if (const auto chunks = manifest.find("chunks"); chunks != manifest.end() && chunks->is_array()) {
    // Only the number of chunks matters: two entries give e0.json and e1.json whatever they hold.
    for (std::size_t k = 0; k < chunks->size(); ++k) {
      named.push_back("e" + std::to_string(k) + ".json");
    }
  }
  // Takes the stem at position `at` of an entry and skips an entry without a valid one, so one odd
  // entry does not lose the rest.
  const auto stem_of = [&named](const nlohmann::json& entry, std::size_t at) {
    if (entry.is_array() && entry.size() > at && entry[at].is_string() &&
        is_stem(entry[at].get_ref<const std::string&>())) {
      named.push_back(entry[at].get<std::string>() + ".txt");
    }
  };
  if (const auto shards = manifest.find("shards");
      shards != manifest.end() && shards->is_object()) {
    for (const auto& [prefix, parts] : shards->items()) {
      // A value that is no array counts as an empty one. The conditional gives a temporary, which
      // the loop keeps alive until it ends.
      for (const nlohmann::json& part : parts.is_array() ? parts : nlohmann::json::array()) {
        // A part is first word, stem, token, so its stem is at 1; a union has no first word, so
        // its stem is at 0.
        stem_of(part, 1);
      }
    }
  }
  if (const auto unions = manifest.find("unions");
      unions != manifest.end() && unions->is_object()) {
    for (const auto& [prefix, entry] : unions->items()) {
      stem_of(entry, 0);
    }
  }
  return named;
}

}  // namespace search
