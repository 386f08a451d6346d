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
// Past the last 64 KiB the file is read backwards in larger steps.
constexpr std::size_t kFarChunk = 1024 * 1024;
// No header set is read past this: a file whose headers do not end by then is not audio we know.
constexpr std::uint64_t kMaxHeaderBytes = 16u * 1024 * 1024;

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
      const int got = ogg_sync_pageout(&sync_.state, &page);
      if (got > 0) {
        return true;
      }
      if (got < 0) {
        continue;  // bytes skipped to the next page: a damaged file is read as far as it goes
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
};

std::optional<Head> read_head(const ReadAt& read, std::uint64_t file_size) {
  return HeadReader(read, file_size).read();
}

// The granule position of the last page of stream `serial` within `bytes`, when one has it. A
// damaged header can claim a page longer than what is left: the search goes on from the next
// capture pattern after it, as it does after a page whose checksum fails.
std::optional<std::int64_t> last_granule_in(const std::string& bytes, int serial) {
  std::optional<std::int64_t> last;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    OggSync sync;
    sync.feed(bytes.substr(offset));
    std::size_t consumed = 0;
    ogg_page page;
    while (true) {
      const long got = ogg_sync_pageseek(&sync.state, &page);
      if (got == 0) {
        break;
      }
      if (got < 0) {
        consumed += static_cast<std::size_t>(-got);
        continue;
      }
      consumed += static_cast<std::size_t>(got);
      if (ogg_page_serialno(&page) == serial && ogg_page_granulepos(&page) >= 0) {
        last = ogg_page_granulepos(&page);
      }
    }
    const std::size_t next = bytes.find("OggS", offset + consumed + 1);
    if (next == std::string::npos) {
      break;
    }
    offset = next;
  }
  return last;
}

// A file as TagLib reads it, through `read`: TagLib never opens the file itself, so a failed read
// is the caller's to see (TagLib takes it for the file's end), and nothing is ever written.
class MediaStream final : public TagLib::IOStream {
 public:
  MediaStream(const ReadAt& read, std::uint64_t size)
      : read_(read), size_(static_cast<long>(std::min<std::uint64_t>(size, kMaxLong))) {}

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override {
    if (at_ >= size_) {
      return {};
    }
    const auto wanted = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(size_ - at_));
    auto bytes = read_(static_cast<std::uint64_t>(at_), static_cast<std::size_t>(wanted));
    if (!bytes) {
      return {};
    }
    at_ += static_cast<long>(bytes->size());
    return TagLib::ByteVector(bytes->data(), static_cast<unsigned int>(bytes->size()));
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
  const ReadAt& read_;
  const long size_;
  long at_ = 0;
};

}  // namespace

std::optional<double> ogg_duration(const ReadAt& read, std::uint64_t file_size) {
  const auto head = read_head(read, file_size);
  if (!head) {
    return std::nullopt;
  }
  // From the end backwards: other streams chained after the first may fill the last chunks. Each
  // chunk overlaps the next by a page, so a page cut at a chunk's start is whole in the next one.
  std::uint64_t end = file_size;
  std::size_t chunk = kChunk;
  while (end > 0) {
    const std::uint64_t begin = end > chunk ? end - chunk : 0;
    auto bytes = read(begin, static_cast<std::size_t>(end - begin));
    if (!bytes) {
      return std::nullopt;
    }
    if (const auto last = last_granule_in(*bytes, head->serial)) {
      const double samples = static_cast<double>(*last - head->start - head->pre_skip);
      if (samples <= 0) {
        return std::nullopt;
      }
      return samples / head->rate;
    }
    if (begin == 0) {
      break;
    }
    end = begin + kMaxPage;
    chunk = kFarChunk;
  }
  return std::nullopt;
}

std::optional<double> mpeg_duration(const ReadAt& read, std::uint64_t file_size, bool m4a) {
  MediaStream stream(read, file_size);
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
