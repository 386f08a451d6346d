// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>

#include "util/file_range.h"

namespace site {

/// What a read of a media file tells: an audio file's length in whole seconds, or a picture's
/// width and height. `known` is false when the file was read and tells none.
struct MediaFact {
  bool known = false;
  /// The two numbers as the cache keeps them, whatever the kind of file: read them as seconds(),
  /// or as width() and height().
  std::int64_t numbers[2] = {0, 0};

  static MediaFact duration(std::int64_t seconds) { return MediaFact{true, {seconds, 0}}; }
  static MediaFact picture(std::int64_t width, std::int64_t height) {
    return MediaFact{true, {width, height}};
  }
  /// An audio file's length in whole seconds.
  std::int64_t seconds() const { return numbers[0]; }
  /// A picture's size in pixels.
  std::int64_t width() const { return numbers[0]; }
  std::int64_t height() const { return numbers[1]; }

  friend bool operator==(const MediaFact&, const MediaFact&) = default;
};

/// The kinds of file a fact is about; each is learned its own way. WebpDigest and Artwork are
/// told by their callers (recall, remember), never read here: a WebP picture's digest (the
/// 128 bits that name its artwork), and an artwork in the output checked whole (the FNV-1a of its
/// name and its side in pixels).
enum class MediaKind : std::uint8_t { Ogg, Mp3, M4a, Webp, WebpDigest, Artwork };

/// Facts about the soundbase's media that cost a read of the file (the audio may be on a slow
/// disk), learned once and kept in a cache file between runs, keyed by the file's device, inode,
/// size and modification time: a file rewritten or replaced is read again. Safe to use from
/// several threads at once.
class MediaFacts {
 public:
  /// Reads how to learn a fact from the file at `path`: no value when it cannot be read at all.
  using Reader = std::function<std::optional<MediaFact>(MediaKind, const std::string& path)>;

  /// Facts learned by `reader` (tests count or refuse reads through it), none kept.
  explicit MediaFacts(Reader reader = read_fact);
  /// As above, with the cache file of `cache_dir` read first; a missing, unreadable or damaged
  /// cache is taken as empty (its lines that make sense are kept), and cache_warning() says so
  /// unless it is missing.
  MediaFacts(const std::string& cache_dir, Reader reader = read_fact);
  ~MediaFacts();
  MediaFacts(const MediaFacts&) = delete;
  MediaFacts& operator=(const MediaFacts&) = delete;

  /// The fact about the file at `path` of identity `id`, from the cache or read now (once per
  /// run for each file); no value when it cannot be read, which this run keeps to itself.
  std::optional<MediaFact> fact(MediaKind kind, const std::string& path,
                                const util::FileIdentity& id) {
    return ask(kind, path, id, true);
  }
  /// As fact(), for a caller that keeps the answer itself for the rest of the run: without a
  /// cache directory to write, a new fact is not kept here too, so that the facts of a large
  /// station are held once. Asked again through either, such a file is read again.
  std::optional<MediaFact> fact_for_keeper(MediaKind kind, const std::string& path,
                                           const util::FileIdentity& id) {
    return ask(kind, path, id, cache_path_.has_value());
  }

  /// The fact of `kind` known for the file of identity `id`, from the cache or from this run,
  /// without reading the file; no value when none is known.
  std::optional<MediaFact> recall(MediaKind kind, const util::FileIdentity& id);
  /// Keeps `fact`, learned by the caller, as what the file of identity `id` tells: for the rest
  /// of the run and, with a cache directory, for the next runs.
  void remember(MediaKind kind, const util::FileIdentity& id, const MediaFact& fact);

  /// The line to print as a warning when the cache file is there but could not be taken whole:
  /// none when it was read whole, or was not there.
  const std::optional<std::string>& cache_warning() const { return cache_warning_; }

  /// Writes the cache file when the run learned something or, when `complete` (the run asked for
  /// every file it needs), when a kept fact went unused; files it no longer names are dropped,
  /// and so are those it could not read, so that the next run reads them again.
  /// Fails with the line to print as a warning, unless cache_warning() has already said that the
  /// file cannot be read. Without a cache directory it does nothing.
  [[nodiscard]] tl::expected<void, std::string> save(bool complete);

  /// Learns the fact of `kind` from the file at `path`: Ogg and MP3/M4A durations, WebP sizes;
  /// no value when the file cannot be opened or a read of it fails.
  static std::optional<MediaFact> read_fact(MediaKind kind, const std::string& path);
  /// A reader as read_fact, of the files below the directory `root` only: a file a link leads to
  /// outside it is not read, and tells nothing.
  static Reader reader_beneath(std::string root);

  /// The name of the cache file in its directory.
  static constexpr std::string_view kCacheName = "media-facts";

 private:
  static std::optional<MediaFact> read_opened(MediaKind kind,
                                              tl::expected<util::FileRange, util::OsError> file);
  std::optional<MediaFact> ask(MediaKind kind, const std::string& path,
                               const util::FileIdentity& id, bool keep);
  struct Key;
  // What the cache or this run knows of `key`: no value when nothing, an empty fact when the
  // file could not be read.
  std::optional<std::optional<MediaFact>> known(const Key& key);
  // Keeps the facts of the cache file's lines `rest`, after its header; false when a line was
  // not taken.
  bool take_lines(std::string_view rest);

  struct Key {
    MediaKind kind;
    util::FileIdentity id;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Entry {
    explicit Entry(MediaFact f) : fact(f) {}
    MediaFact fact;
    // Set by the renderers without a lock: the kept facts never change once read.
    mutable std::atomic<bool> used{false};
  };

  std::optional<std::string> cache_path_;
  std::optional<std::string> cache_warning_;
  bool cache_unreadable_ = false;
  Reader reader_;
  std::unordered_map<Key, Entry, KeyHash> kept_;  // from the cache file, read-only once loaded
  // What this run learned, or no value for a file it could not read: read by every renderer,
  // written once per new file.
  mutable std::shared_mutex mutex_;
  std::unordered_map<Key, std::optional<MediaFact>, KeyHash> new_;
};

}  // namespace site
