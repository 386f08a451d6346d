// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/audio_duration.h"

#include <ogg/ogg.h>
#include <opus/opus.h>
#include <taglib/audioproperties.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tiostream.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace site {
namespace {

// The Ogg page size bound (a 27-byte header, 255 lacing values, 255 segments of 255 bytes) is
// 65,307 bytes, so the last page lies within the last 64 KiB; headers with a large picture in
// their comments are read on in chunks of the same size.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint64_t kMaxPage = 65307;
// Past the last 64 KiB the file is read backwards in larger steps, up to 16 MiB from its end: a
// first stream that ends before is a jingle before a longer show, and tells no length.
constexpr std::size_t kFarChunk = 1024 * 1024;
constexpr std::uint64_t kMaxChainedTail = 16u * 1024 * 1024;
// No header set is read past this: a file whose headers do not end by then is not audio we know.
constexpr std::uint64_t kMaxHeaderBytes = 16u * 1024 * 1024;

// The runs of bytes that are no page the headers may hold before the file is taken for no
// Ogg file.
constexpr int kMaxHeadGaps = 64;

enum class Codec { Vorbis, Opus };

// libogg's and libvorbis's states, cleared on every way out.
struct OggSync {
  ogg_sync_state state{};
  OggSync() { ogg_sync_init(&state); }
  ~OggSync() { ogg_sync_clear(&state); }
  OggSync(const OggSync&) = delete;
  OggSync& operator=(const OggSync&) = delete;
  void feed(const std::string& bytes) {
    char* buffer = ogg_sync_buffer(&state, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&state, static_cast<long>(bytes.size()));
  }
};

struct OggStream {
  ogg_stream_state state{};
  explicit OggStream(int serial) { ogg_stream_init(&state, serial); }
  ~OggStream() { ogg_stream_clear(&state); }
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;
};

struct VorbisHeaders {
  vorbis_info info{};
  vorbis_comment comment{};
  VorbisHeaders() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~VorbisHeaders() {
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
  VorbisHeaders(const VorbisHeaders&) = delete;
  VorbisHeaders& operator=(const VorbisHeaders&) = delete;
};

bool starts_with(const ogg_packet& packet, std::string_view magic) {
  return packet.bytes >= static_cast<long>(magic.size()) &&
         std::memcmp(packet.packet, magic.data(), magic.size()) == 0;
}

// What the head of the file tells: the first stream's codec, rate, pre-skip and the granule
// position its first audio page starts at.
struct Head {
  int serial = 0;
  double rate = 0;
  std::int64_t pre_skip = 0;
  std::int64_t start = 0;
};

// Reads the head of a file page by page: its first stream's header packets, then its audio
// packets up to the first page that completes one.
class HeadReader {
 public:
  HeadReader(const ReadAt& read, std::uint64_t file_size) : read_(read), file_size_(file_size) {}

  std::optional<Head> read() {
    ogg_page page;
    while (next_page(page)) {
      if (!stream_) {
        if (!ogg_page_bos(&page)) {
          return std::nullopt;
        }
        head_.serial = ogg_page_serialno(&page);
        stream_.emplace(head_.serial);
      }
      if (ogg_page_serialno(&page) != head_.serial) {
        continue;  // another logical stream multiplexed beside the first
      }
      if (ogg_stream_pagein(&stream_->state, &page) != 0 || !take_packets()) {
        return std::nullopt;
      }
      const std::int64_t granule = ogg_page_granulepos(&page);
      if (headers_ == header_count() && granule >= 0 && samples_ > 0) {
        // The first page that completes an audio packet: it ends at `granule`.
        head_.start = granule > samples_ ? granule - samples_ : 0;
        return head_.rate > 0 ? std::optional<Head>(head_) : std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  // The next whole page into `page`, reading on in chunks; false at the end of the file, of
  // what is read of headers, or of what can be read.
  bool next_page(ogg_page& page) {
    while (true) {
      const long got = ogg_sync_pageseek(&sync_.state, &page);
      if (got > 0) {
        return true;
      }
      if (got < 0) {
        // Bytes skipped to the next page: a damaged file is read on, but not through bytes
        // that keep looking like pages, each checksummed whole before it is skipped.
        if (++gaps_ > kMaxHeadGaps) {
          return false;
        }
        continue;
      }
      if (offset_ >= file_size_ || offset_ >= kMaxHeaderBytes) {
        return false;
      }
      auto bytes = read_(offset_, kChunk);
      if (!bytes || bytes->empty()) {
        return false;
      }
      offset_ += bytes->size();
      sync_.feed(*bytes);
    }
  }

  int header_count() const { return codec_ == Codec::Vorbis ? 3 : 2; }

  // Takes the packets the last page completed; false when the stream is none we read.
  bool take_packets() {
    ogg_packet packet;
    int out = 0;
    while ((out = ogg_stream_packetout(&stream_->state, &packet)) != 0) {
      if (out < 0) {
        continue;  // a gap in the stream's packets: counted from what follows
      }
      if (headers_ == 0 && !take_codec(packet)) {
        return false;
      }
      if (headers_ < header_count()) {
        if (!take_header(packet)) {
          return false;
        }
        continue;
      }
      count_samples(packet);
    }
    return true;
  }

  // The codec the stream's first packet names; false for another.
  bool take_codec(const ogg_packet& packet) {
    if (starts_with(packet, "\x01vorbis")) {
      codec_ = Codec::Vorbis;
    } else if (starts_with(packet, "OpusHead") && packet.bytes >= 19) {
      codec_ = Codec::Opus;
      head_.rate = 48000;
      head_.pre_skip = packet.packet[10] | (packet.packet[11] << 8);
    } else {
      return false;
    }
    return true;
  }

  bool take_header(ogg_packet& packet) {
    if (codec_ == Codec::Vorbis &&
        vorbis_synthesis_headerin(&vorbis_.info, &vorbis_.comment, &packet) != 0) {
      return false;
    }
    ++headers_;
    if (codec_ == Codec::Vorbis && headers_ == header_count()) {
      head_.rate = static_cast<double>(vorbis_.info.rate);
    }
    return true;
  }

  // An audio packet ending on this page: its samples count toward where the page starts.
  void count_samples(ogg_packet& packet) {
    if (codec_ == Codec::Opus) {
      const int n =
          opus_packet_get_nb_samples(packet.packet, static_cast<opus_int32>(packet.bytes), 48000);
      samples_ += n > 0 ? n : 0;
      return;
    }
    const long block = vorbis_packet_blocksize(&vorbis_.info, &packet);
    if (block > 0) {
      samples_ += last_block_ == 0 ? 0 : last_block_ / 4 + block / 4;
      last_block_ = block;
    }
  }

  const ReadAt& read_;
  const std::uint64_t file_size_;
  OggSync sync_;
  std::optional<OggStream> stream_;
  VorbisHeaders vorbis_;
  Codec codec_ = Codec::Vorbis;
  Head head_;
  int headers_ = 0;      // header packets taken
  long last_block_ = 0;  // Vorbis: the previous audio packet's block size, 0 before the first
  std::int64_t samples_ = 0;
  std::uint64_t offset_ = 0;
  int gaps_ = 0;
};

std::optional<Head> read_head(const ReadAt& read, std::uint64_t file_size) {
  return HeadReader(read, file_size).read();
}

// One page found in a tail of the file.
struct PageAt {
  int serial = 0;
  std::int64_t granule = -1;
  std::size_t end = 0;  // where the page ends within the bytes searched
};

// Finds the pages within bytes read from a file in one pass: at each capture pattern, a page
// whose header fits and whose checksum holds is taken and the search goes on after it;
// anything else (a damaged page, a header claiming more than is left, bytes that only look
// like a capture pattern) is passed by one byte. Checksums are bounded in total: a tail full of
// capture patterns, each claiming a long page, costs at most that, and then tells nothing.
class PageFinder {
 public:
  // Whether `on_page` was called for every page of `bytes`: false once the checksum budget is
  // spent.
  template <typename OnPage>
  bool find(const std::string& bytes, OnPage on_page) {
    std::size_t at = bytes.find("OggS");
    while (at != std::string::npos) {
      const std::size_t length = page_length(bytes, at);
      if (length > budget_) {
        return false;
      }
      if (length > 0 && checksum_holds(bytes, at, length)) {
        budget_ -= length;
        ogg_page page = page_of(bytes, at, length);
        on_page(PageAt{ogg_page_serialno(&page), ogg_page_granulepos(&page), at + length});
        at = bytes.find("OggS", at + length);
        continue;
      }
      budget_ -= length;
      at = bytes.find("OggS", at + 1);
    }
    return true;
  }

 private:
  // The length of the page whose header starts at `at`, when the header is one and the page
  // lies whole within `bytes`; 0 otherwise.
  static std::size_t page_length(const std::string& bytes, std::size_t at) {
    constexpr std::size_t kHeader = 27;
    if (bytes.size() - at < kHeader || bytes[at + 4] != 0) {
      return 0;
    }
    const std::size_t segments = static_cast<unsigned char>(bytes[at + kHeader - 1]);
    if (bytes.size() - at < kHeader + segments) {
      return 0;
    }
    std::size_t length = kHeader + segments;
    for (std::size_t i = 0; i < segments; ++i) {
      length += static_cast<unsigned char>(bytes[at + kHeader + i]);
    }
    return length <= bytes.size() - at ? length : 0;
  }

  static ogg_page page_of(const std::string& bytes, std::size_t at, std::size_t length) {
    auto* start = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data() + at));
    const long header = 27 + start[26];
    return ogg_page{start, header, start + header, static_cast<long>(length) - header};
  }

  // Whether the page's stored checksum is the one its bytes give: libogg computes it on a copy
  // of the header, whose checksum field it overwrites.
  static bool checksum_holds(const std::string& bytes, std::size_t at, std::size_t length) {
    ogg_page page = page_of(bytes, at, length);
    unsigned char header[27 + 255];
    std::memcpy(header, page.header, static_cast<std::size_t>(page.header_len));
    page.header = header;
    ogg_page_checksum_set(&page);
    return std::memcmp(header + 22, bytes.data() + at + 22, 4) == 0;
  }

  // Bytes checksummed (or about to be) at most, over the whole search.
  std::size_t budget_ = 64u * 1024 * 1024;
};

// The part of an MPEG or MP4 file TagLib may read from its start: an MP3's ID3v2 tag (its
// pictures at most kMaxTagBytes) and then kFrameSearchBytes to find its first frame in, which
// TagLib searches byte by byte, twice; an MP4's first kMp4HeadBytes, where a movie header put
// first lies. Its last kTailBytes hold an MP3's other tags or an MP4's movie header put last.
constexpr long kMaxTagBytes = 16l << 20;
constexpr long kFrameSearchBytes = 1l << 20;
constexpr long kMp4HeadBytes = 16l << 20;
constexpr long kTailBytes = 4l << 20;

// What TagLib may read from a file's start: up to `end`, the bytes from `search` on held whole
// once read, since TagLib searches them twice.
struct HeadWindow {
  long search = 0;
  long end = 0;
};

// An MP3's head: its ID3v2 tag, as its header declares it, then the search for its first frame.
HeadWindow mp3_head(const ReadAt& read) {
  const auto header = read(0, 10);
  long tag = 0;
  if (header && header->size() == 10 && header->starts_with("ID3")) {
    for (int i = 6; i < 10; ++i) {
      tag = tag << 7 | (static_cast<unsigned char>((*header)[static_cast<std::size_t>(i)]) & 0x7F);
    }
    tag += (*header)[5] & 0x10 ? 20 : 10;  // the header, and the footer when there is one
  }
  tag = std::min(tag, kMaxTagBytes);
  return {tag, tag + kFrameSearchBytes};
}

// A file as TagLib reads it, through `read`: TagLib never opens the file itself, so a failed read
// is the caller's to see (TagLib takes it for the file's end), and nothing is ever written. Only
// the file's head and last kTailBytes can be read: reads between give nothing, as at the file's
// end, so that a search for a frame through a file with none stops there, and what it costs
// does not grow with the file. Each byte is read from the file once: the frame search's bytes
// are held whole, and other small reads are served from a chunk read ahead.
class MediaStream final : public TagLib::IOStream {
 public:
  MediaStream(const ReadAt& read, std::uint64_t size, HeadWindow head)
      : read_(read),
        size_(static_cast<long>(std::min<std::uint64_t>(size, kMaxLong))),
        head_(head) {}

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override {
    const long end = readable_end(at_);
    if (at_ >= end) {
      return {};
    }
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(length, static_cast<std::uint64_t>(end - at_)));
    if (at_ >= head_.search && at_ < head_.end) {
      if (!search_read_) {
        search_read_ = true;
        auto bytes = read_(static_cast<std::uint64_t>(head_.search),
                           static_cast<std::size_t>(head_.end - head_.search));
        search_ = bytes ? std::move(*bytes) : std::string();
      }
      return serve(search_, head_.search, wanted);
    }
    if (at_ < chunk_at_ || at_ + static_cast<long>(wanted) > chunk_at_ + chunk_size()) {
      const auto ahead = static_cast<std::size_t>(std::min<std::uint64_t>(
          std::max(wanted, kReadAhead), static_cast<std::uint64_t>(end - at_)));
      auto bytes = read_(static_cast<std::uint64_t>(at_), ahead);
      if (!bytes) {
        return {};
      }
      chunk_ = std::move(*bytes);
      chunk_at_ = at_;
    }
    return serve(chunk_, chunk_at_, wanted);
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  // As a file's seek: past the end is allowed (reads there give nothing), before the start is
  // refused and the position kept.
  void seek(long offset, Position from) override {
    const long base = from == Beginning ? 0 : from == Current ? at_ : size_;
    if (offset >= 0 ? base <= kMaxLong - offset : base + offset >= 0) {
      at_ = base + offset;
    }
  }
  long tell() const override { return at_; }
  long length() override { return size_; }
  void truncate(long) override {}

 private:
  static constexpr long kMaxLong = std::numeric_limits<long>::max();
  static constexpr std::size_t kReadAhead = 64 * 1024;

  // Where what can be read from `at` on ends: the end of the head, or of the file.
  long readable_end(long at) const {
    if (size_ - kTailBytes <= head_.end || at >= size_ - kTailBytes) {
      return size_;
    }
    return at < head_.end ? head_.end : at;
  }
  long chunk_size() const { return static_cast<long>(chunk_.size()); }

  // Up to `wanted` bytes from the position on, of `bytes` read from `bytes_at`.
  TagLib::ByteVector serve(const std::string& bytes, long bytes_at, std::size_t wanted) {
    const auto from = static_cast<std::size_t>(at_ - bytes_at);
    if (from >= bytes.size()) {
      return {};
    }
    const std::size_t got = std::min(wanted, bytes.size() - from);
    at_ += static_cast<long>(got);
    return TagLib::ByteVector(bytes.data() + from, static_cast<unsigned int>(got));
  }

  const ReadAt& read_;
  const long size_;
  const HeadWindow head_;
  long at_ = 0;
  std::string search_;
  bool search_read_ = false;
  std::string chunk_;
  long chunk_at_ = 0;
};

}  // namespace

std::optional<double> ogg_duration(const ReadAt& read, std::uint64_t file_size) {
  const auto head = read_head(read, file_size);
  if (!head) {
    return std::nullopt;
  }
  const auto seconds = [&head](std::int64_t last) -> std::optional<double> {
    const double samples = static_cast<double>(last - head->start - head->pre_skip);
    return samples > 0 ? std::optional<double>(samples / head->rate) : std::nullopt;
  };
  PageFinder finder;
  // The last page lies whole within the last kChunk bytes, and ends the file: a file that ends
  // otherwise was cut short, and its last granule would tell a wrong length.
  const std::uint64_t tail = std::min<std::uint64_t>(file_size, kChunk);
  auto bytes = read(file_size - tail, static_cast<std::size_t>(tail));
  if (!bytes) {
    return std::nullopt;
  }
  std::size_t last_end = 0;
  std::optional<std::int64_t> last;
  bool backwards = false;
  const bool whole = finder.find(*bytes, [&](const PageAt& page) {
    last_end = page.end;
    if (page.serial == head->serial && page.granule >= 0) {
      backwards = backwards || (last && page.granule < *last);
      last = page.granule;
    }
  });
  if (!whole || last_end != bytes->size() || backwards) {
    return std::nullopt;
  }
  if (last) {
    return seconds(*last);
  }
  // Other streams chained after the first fill the last pages: the first one's end is looked
  // for backwards, in chunks that reach a page into the one searched before, so a page cut at
  // its start is whole in the next; but only so far, whatever the file's size.
  std::uint64_t searched = file_size - tail;  // the search has covered the file from here on
  while (searched > 0 && file_size - searched < kMaxChainedTail) {
    const std::uint64_t end = std::min(file_size, searched + kMaxPage);
    const std::uint64_t begin = searched > kFarChunk ? searched - kFarChunk : 0;
    bytes = read(begin, static_cast<std::size_t>(end - begin));
    const auto take = [&](const PageAt& page) {
      if (page.serial == head->serial && page.granule >= 0) {
        last = page.granule;
      }
    };
    if (!bytes || !finder.find(*bytes, take)) {
      return std::nullopt;
    }
    if (last) {
      return seconds(*last);
    }
    searched = begin;
  }
  return std::nullopt;
}

std::optional<double> mpeg_duration(const ReadAt& read, std::uint64_t file_size, bool m4a) {
  MediaStream stream(read, file_size,
                     m4a ? HeadWindow{kMp4HeadBytes, kMp4HeadBytes} : mp3_head(read));
  // Only the audio properties, read the fast way: headers and a VBR or movie header, no scan.
  const auto style = TagLib::AudioProperties::Fast;
  int milliseconds = 0;
  if (m4a) {
    TagLib::MP4::File file(&stream, true, style);
    if (!file.isValid() || file.audioProperties() == nullptr) {
      return std::nullopt;
    }
    milliseconds = file.audioProperties()->lengthInMilliseconds();
  } else {
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
    if (!file.isValid() || file.audioProperties() == nullptr) {
      return std::nullopt;
    }
    milliseconds = file.audioProperties()->lengthInMilliseconds();
  }
  if (milliseconds <= 0) {
    return std::nullopt;
  }
  return milliseconds / 1000.0;
}

std::optional<std::int64_t> whole_seconds(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0.5 || *seconds > 1e12) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(std::llround(*seconds));
}

}  // namespace site
