// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_facts.h"

#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "media/audio_duration.h"
#include "util/dir.h"
#include "util/file_replacer.h"
#include "util/fnv.h"
#include "util/fs.h"

namespace site {
namespace {

// The first line of the cache file; a file without it (another version's, or damaged at its
// start) is not read.
constexpr std::string_view kHeader = "drovik2 media facts 2\n";
// Far above what a station needs (a line is about 80 bytes: three million files), so that a file
// beyond it is no cache this program wrote, and reading it whole would only cost memory.
constexpr std::uint64_t kMaxCacheBytes = 256u << 20;
// What a read can tell: whole_seconds() gives 1 s to 10^12 s, and a WebP canvas is at most 2^24
// pixels wide or high. A cache line beyond these is damaged.
constexpr std::int64_t kMaxSeconds = 1'000'000'000'000;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 24;
// The check that ends each line: the line's FNV-1a, in lower case hex.
constexpr std::size_t kCheckDigits = 16;

char kind_letter(MediaKind kind) {
  switch (kind) {
    case MediaKind::Ogg:
      return 'o';
    case MediaKind::Mp3:
      return 'm';
    case MediaKind::M4a:
      return 'a';
    case MediaKind::Webp:
      return 'w';
    case MediaKind::WebpDigest:
      return 'd';
    case MediaKind::Artwork:
      return 'j';
  }
  return '?';
}

std::optional<MediaKind> kind_of(char letter) {
  switch (letter) {
    case 'o':
      return MediaKind::Ogg;
    case 'm':
      return MediaKind::Mp3;
    case 'a':
      return MediaKind::M4a;
    case 'w':
      return MediaKind::Webp;
    case 'd':
      return MediaKind::WebpDigest;
    case 'j':
      return MediaKind::Artwork;
    default:
      return std::nullopt;
  }
}

// " " and the check of `fields`, as it ends their line.
std::string check_of(std::string_view fields) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string check(kCheckDigits + 1, ' ');
  std::uint64_t hash = util::fnv1a_64(fields);
  for (std::size_t i = kCheckDigits; i > 0; --i, hash >>= 4) {
    check[i] = kDigits[hash & 0xf];
  }
  return check;
}

// Whether a read of a file of identity `id` could have told `fact`: a size fits an off_t, a
// fact telling nothing has no numbers, a duration has one.
bool possible(MediaKind kind, const util::FileIdentity& id, const MediaFact& fact) {
  const auto within = [](std::int64_t n, std::int64_t most) { return n >= 1 && n <= most; };
  if (id.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  if (!fact.known) {
    return fact.numbers[0] == 0 && fact.numbers[1] == 0;
  }
  if (kind == MediaKind::Webp) {
    return within(fact.numbers[0], kMaxPixels) && within(fact.numbers[1], kMaxPixels);
  }
  if (kind == MediaKind::WebpDigest) {
    return true;  // any 128 bits
  }
  if (kind == MediaKind::Artwork) {
    return within(fact.numbers[1], kMaxPixels);
  }
  return within(fact.numbers[0], kMaxSeconds) && fact.numbers[1] == 0;
}

template <typename T>
bool take_number(std::string_view& line, T& value) {
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || (end != line.data() + line.size() && *end != ' ')) {
    return false;
  }
  line.remove_prefix(static_cast<std::size_t>(end - line.data()));
  if (!line.empty()) {
    line.remove_prefix(1);
  }
  return true;
}

// One line of the cache, without its line feed, into `kind`, `id` and `fact`; false when it is
// not such a line, its check does not hold, or it tells what no read could.
bool parse_line(std::string_view line, MediaKind& kind, util::FileIdentity& id, MediaFact& fact) {
  if (line.size() < kCheckDigits + 3 || line[1] != ' ') {
    return false;
  }
  const std::string_view check = line.substr(line.size() - kCheckDigits - 1);
  line.remove_suffix(check.size());
  if (check != check_of(line)) {
    return false;
  }
  const auto letter = kind_of(line[0]);
  line.remove_prefix(2);
  int known = 0;
  if (!letter || !take_number(line, id.device) || !take_number(line, id.inode) ||
      !take_number(line, id.size) || !take_number(line, id.modified_ns) ||
      !take_number(line, known) || !take_number(line, fact.numbers[0]) ||
      !take_number(line, fact.numbers[1]) || !line.empty() || (known != 0 && known != 1)) {
    return false;
  }
  kind = *letter;
  fact.known = known == 1;
  return possible(kind, id, fact);
}

// "KIND DEVICE INODE SIZE MODIFIED_NS KNOWN FIRST SECOND CHECK", one fact a line. A fact the
// next run would not take back is not written: that file is read again, and the cache is not
// named as damaged.
void append_line(std::string& out, MediaKind kind, const util::FileIdentity& id,
                 const MediaFact& fact) {
  if (!possible(kind, id, fact)) {
    return;
  }
  const std::size_t start = out.size();
  out += kind_letter(kind);
  for (const std::uint64_t n : {id.device, id.inode, id.size}) {
    out += ' ';
    out += std::to_string(n);
  }
  out += ' ';
  out += std::to_string(id.modified_ns);
  out += fact.known ? " 1 " : " 0 ";
  out += std::to_string(fact.numbers[0]);
  out += ' ';
  out += std::to_string(fact.numbers[1]);
  out += check_of(std::string_view(out).substr(start));
  out += '\n';
}

// Removes from `dir` the temporary files that util::replace_file left of the cache `name` when
// its run was killed: ".NAME.PID.tmp" of a process that is gone. One that cannot be listed or
// removed costs only its room on the disk, and says nothing.
void remove_dead_temporaries(const std::string& dir, std::string_view name) {
  // The cache of "/" lies in the root, whose name is "" here.
  auto opened = util::Dir::open(dir.empty() ? std::string("/") : dir);
  if (!opened) {
    return;
  }
  auto entries = util::list_directory(opened->fd());
  if (!entries) {
    return;
  }
  // Appended piece by piece: g++ 12 at -O3 warns of an overlap in the concatenation.
  std::string start = ".";
  start += name;
  start += '.';
  constexpr std::string_view kEnd = ".tmp";
  for (const util::DirEntry& entry : *entries) {
    std::string_view rest = entry.name;
    if (entry.type != util::EntryType::Regular || !rest.starts_with(start) ||
        !rest.ends_with(kEnd)) {
      continue;
    }
    rest = rest.substr(start.size(), rest.size() - start.size() - kEnd.size());
    unsigned long long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // Digits only (no sign); a number too large for any process is no running one's either.
    const bool digits = !rest.empty() && end == rest.data() + rest.size();
    if (digits && (error == std::errc::result_out_of_range || util::process_gone(pid))) {
      (void)util::remove_regular_file(opened->fd(), entry.name);
    }
  }
}

}  // namespace

std::size_t MediaFacts::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = static_cast<std::size_t>(k.kind);
  for (const std::uint64_t n :
       {k.id.device, k.id.inode, k.id.size, static_cast<std::uint64_t>(k.id.modified_ns)}) {
    h = h * 1000003u ^ std::hash<std::uint64_t>()(n);
  }
  return h;
}

MediaFacts::MediaFacts(Reader reader) : reader_(std::move(reader)) {}

MediaFacts::MediaFacts(const std::string& cache_dir, Reader reader) : reader_(std::move(reader)) {
  std::string path = cache_dir;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += kCacheName;
  cache_path_ = path;
  const std::string damaged =
      "Warning: the cache " + path + " is damaged: this run reads the media files again";
  // Asked first, so that a huge file is not read into memory to find it damaged.
  if (const auto size = util::regular_file_size(path); size && *size > kMaxCacheBytes) {
    cache_warning_ = damaged;
    return;
  }
  auto bytes = util::read_file(path);
  if (!bytes) {
    // A first run finds no cache: that is no fault. A cache directory that is no directory is
    // named by the save, which cannot make it.
    if (bytes.error().kind != util::ErrorKind::NotFound && bytes.error().code != ENOTDIR) {
      cache_unreadable_ = true;
      cache_warning_ = "Warning: cannot read the cache " + path + " (" +
                       bytes.error().diagnostic() + "): this run reads the media files again";
    }
    return;
  }
  if (!std::string_view(*bytes).starts_with(kHeader) ||
      !take_lines(std::string_view(*bytes).substr(kHeader.size()))) {
    cache_warning_ = damaged;
  }
}

bool MediaFacts::take_lines(std::string_view rest) {
  bool whole = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // A last line without its line feed was cut short: it is not taken.
    if (end == std::string_view::npos) {
      return false;
    }
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    MediaKind kind{};
    util::FileIdentity id;
    MediaFact fact;
    if (!parse_line(line, kind, id, fact)) {
      whole = false;
      continue;
    }
    kept_.erase(Key{kind, id});
    kept_.try_emplace(Key{kind, id}, fact);
  }
  return whole;
}

MediaFacts::~MediaFacts() = default;

std::optional<std::optional<MediaFact>> MediaFacts::known(const Key& key) {
  if (auto kept = kept_.find(key); kept != kept_.end()) {
    kept->second.used.store(true, std::memory_order_relaxed);
    return kept->second.fact;
  }
  std::shared_lock lock(mutex_);
  if (auto learned = new_.find(key); learned != new_.end()) {
    return learned->second;
  }
  return std::nullopt;
}

std::optional<MediaFact> MediaFacts::ask(MediaKind kind, const std::string& path,
                                         const util::FileIdentity& id, bool keep) {
  const Key key{kind, id};
  if (auto told = known(key)) {
    return *told;
  }
  // Read without the lock: files are read on every renderer at once. Two renderers asking for
  // the same new file at once read it twice, with the same result.
  auto fact = reader_(kind, path);
  if (keep) {
    std::unique_lock lock(mutex_);
    new_.emplace(key, fact);
  }
  return fact;
}

std::optional<MediaFact> MediaFacts::recall(MediaKind kind, const util::FileIdentity& id) {
  auto told = known(Key{kind, id});
  return told ? *told : std::nullopt;
}

void MediaFacts::remember(MediaKind kind, const util::FileIdentity& id, const MediaFact& fact) {
  const Key key{kind, id};
  if (auto kept = kept_.find(key); kept != kept_.end() && kept->second.fact == fact) {
    kept->second.used.store(true, std::memory_order_relaxed);
    return;
  }
  std::unique_lock lock(mutex_);
  new_.insert_or_assign(key, fact);
}

tl::expected<void, std::string> MediaFacts::save(bool complete) {
  if (!cache_path_) {
    return {};
  }
  const std::string dir = cache_path_->substr(0, cache_path_->rfind('/'));
  remove_dead_temporaries(dir, kCacheName);
  std::unique_lock lock(mutex_);
  bool stale = false;
  for (const auto& [key, entry] : kept_) {
    stale = stale || !entry.used.load(std::memory_order_relaxed);
  }
  // A file that could not be read is not kept: the next run tries it again.
  const bool learned = std::any_of(new_.begin(), new_.end(),
                                   [](const auto& item) { return item.second.has_value(); });
  // A damaged file is written anew, or it would be named again by every run.
  if (!learned && !(complete && stale) && !cache_warning_) {
    return {};
  }
  std::string out(kHeader);
  out.reserve(kHeader.size() + (kept_.size() + new_.size()) * 64);
  for (const auto& [key, entry] : kept_) {
    if (entry.used.load(std::memory_order_relaxed) || !complete) {
      append_line(out, key.kind, key.id, entry.fact);
    }
  }
  for (const auto& [key, fact] : new_) {
    if (fact) {
      append_line(out, key.kind, key.id, *fact);
    }
  }
  // The directory is made when missing, as a cron line's first run finds it.
  auto made = dir.empty() ? tl::expected<void, util::OsError>() : util::make_dirs(dir);
  if (auto written = made ? util::replace_file(*cache_path_, out) : tl::unexpected(made.error());
      !written) {
    if (cache_unreadable_) {
      return {};
    }
    return tl::make_unexpected("Warning: cannot write the cache " + *cache_path_ + " (" +
                               written.error().diagnostic() +
                               "): the next run reads the audio files again");
  }
  return {};
}

std::optional<MediaFact> MediaFacts::read_fact(MediaKind kind, const std::string& path) {
  return read_opened(kind, util::FileRange::open(path));
}

MediaFacts::Reader MediaFacts::reader_beneath(std::string root) {
  return [root = std::move(root)](MediaKind kind, const std::string& path) {
    // A recording or picture linked from outside the soundbase tells nothing of it.
    return read_opened(kind, util::FileRange::open_beneath(root, path, "the soundbase"));
  };
}

std::optional<MediaFact> MediaFacts::read_opened(
    MediaKind kind, tl::expected<util::FileRange, util::OsError> file) {
  // What the callers tell is never read here.
  if (!file || kind == MediaKind::WebpDigest || kind == MediaKind::Artwork) {
    return std::nullopt;
  }
  // A read that fails part way (EIO) leaves the readers with what they had, which may tell no
  // length: that is not what the file tells, so nothing is learned.
  bool failed = false;
  const ReadAt read = [&file, &failed](std::uint64_t offset,
                                       std::size_t size) -> std::optional<std::string> {
    auto bytes = file->read(offset, size);
    if (!bytes) {
      failed = true;
      return std::nullopt;
    }
    return std::move(*bytes);
  };
  const std::uint64_t size = file->identity().size;
  MediaFact fact;
  if (kind == MediaKind::Webp) {
    // Every WebP header (lossy, lossless, extended) tells the size within its first 30 bytes.
    auto head = read(0, 64);
    int width = 0;
    int height = 0;
    if (head && WebPGetInfo(reinterpret_cast<const std::uint8_t*>(head->data()), head->size(),
                            &width, &height) != 0) {
      fact = MediaFact::picture(width, height);
    }
  } else {
    const auto seconds =
        whole_seconds(kind == MediaKind::Ogg ? ogg_duration(read, size)
                                             : mpeg_duration(read, size, kind == MediaKind::M4a));
    if (seconds) {
      fact = MediaFact::duration(*seconds);
    }
  }
  if (failed) {
    return std::nullopt;
  }
  return fact;
}

}  // namespace site
