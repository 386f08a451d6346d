// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/audio_duration.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"

namespace site {
namespace {

const std::string kExample = std::string(DROVIK_SOURCE_DIR) + "/examples/soundbase";

// Reads from `bytes` as ogg_duration reads a file, counting the bytes asked for.
struct Bytes {
  std::string bytes;
  std::size_t asked = 0;
  ReadAt reader() {
    return [this](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
      asked += size;
      if (offset > bytes.size()) {
        return std::string();
      }
      return bytes.substr(static_cast<std::size_t>(offset), size);
    };
  }
};

std::optional<double> duration_of(const std::string& bytes) {
  Bytes b{bytes};
  return ogg_duration(b.reader(), bytes.size());
}

// An Ogg Opus stream: its two header pages, then `packets` packets of 20 ms (960 samples at
// 48 kHz, a one-byte TOC and padding), `per_page` to a page, granules counted from `start`.
std::string opus_stream(int serial, int pre_skip, std::int64_t start, int packets, int per_page,
                        std::size_t padding = 3) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  std::string out;
  const auto flush = [&] {
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) {
      out.append(reinterpret_cast<const char*>(page.header),
                 static_cast<std::size_t>(page.header_len));
      out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
    }
  };
  const auto packet_in = [&](std::vector<unsigned char> data, std::int64_t granule, bool bos,
                             bool eos, std::int64_t number) {
    ogg_packet p{};
    p.packet = data.data();
    p.bytes = static_cast<long>(data.size());
    p.b_o_s = bos ? 1 : 0;
    p.e_o_s = eos ? 1 : 0;
    p.granulepos = granule;
    p.packetno = number;
    ogg_stream_packetin(&stream, &p);
  };
  std::vector<unsigned char> head = {'O',
                                     'p',
                                     'u',
                                     's',
                                     'H',
                                     'e',
                                     'a',
                                     'd',
                                     1,
                                     1,
                                     static_cast<unsigned char>(pre_skip & 0xFF),
                                     static_cast<unsigned char>(pre_skip >> 8),
                                     0x80,
                                     0xBB,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0};
  packet_in(head, 0, true, false, 0);
  flush();
  std::vector<unsigned char> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's',
                                     0,   0,   0,   0,   0,   0,   0,   0};
  packet_in(tags, 0, false, false, 1);
  flush();
  for (int i = 0; i < packets; ++i) {
    std::vector<unsigned char> audio(1 + padding, 0);
    audio[0] = 0xF8;  // CELT, full band, 20 ms, mono, one frame
    packet_in(audio, start + 960 * (i + 1), false, i + 1 == packets, i + 2);
    if ((i + 1) % per_page == 0) {
      flush();
    }
  }
  flush();
  ogg_stream_clear(&stream);
  return out;
}

TEST(OggDuration, OpusIsTheLastGranuleLessTheStartAndThePreSkip) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<double> seconds;
  };
  const std::string plain = opus_stream(7, 312, 0, 100, 10);
  std::string damaged = plain;
  damaged.insert(damaged.size() / 2, "not a page at all");
  // Pages big enough that the first stream's last page lies well before the file's last 64 KiB.
  const std::string first = opus_stream(1, 0, 0, 50, 5, 4000);
  const std::string second = opus_stream(2, 0, 0, 200, 5, 4000);
  const Case cases[] = {
      {"from granule 0", plain, (96000.0 - 312) / 48000},
      {"a stream that starts later (cut from a live one)", opus_stream(7, 312, 480000, 100, 10),
       (96000.0 - 312) / 48000},
      {"one packet a page", opus_stream(7, 0, 0, 30, 1), 0.6},
      {"bytes that are no page in the middle", damaged, (96000.0 - 312) / 48000},
      {"only the first of chained streams",
       opus_stream(1, 0, 0, 50, 10) + opus_stream(2, 0, 0, 500, 10), 1.0},
      {"the first stream ends long before the file's end", first + second, 1.0},
      {"no audio page", opus_stream(7, 312, 0, 0, 10), std::nullopt},
      {"only pre-skip", opus_stream(7, 960, 0, 1, 1), std::nullopt},
      {"no Ogg", std::string(100000, 'x'), std::nullopt},
      {"headers cut short", plain.substr(0, 40), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seconds = duration_of(c.bytes);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
    if (seconds) {
      EXPECT_NEAR(*seconds, *c.seconds, 1e-9);
    }
  }
}

// `ogg` with the granule position of each page past its headers changed by `change` (which is
// told whether the page is the last), and the pages' checksums set again.
std::string with_granules(const std::string& ogg,
                          const std::function<std::int64_t(std::int64_t, bool)>& change) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
  std::memcpy(buffer, ogg.data(), ogg.size());
  ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));
  std::string out;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (const std::int64_t granule = ogg_page_granulepos(&page); granule > 0) {
      const bool last =
          out.size() + static_cast<std::size_t>(page.header_len + page.body_len) == ogg.size();
      const auto moved = static_cast<std::uint64_t>(change(granule, last));
      for (int i = 0; i < 8; ++i) {
        page.header[6 + i] = static_cast<unsigned char>(moved >> (8 * i));
      }
      ogg_page_checksum_set(&page);
    }
    out.append(reinterpret_cast<const char*>(page.header),
               static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
  }
  ogg_sync_clear(&sync);
  return out;
}

// `ogg` with the granule position of each page past its headers moved on by `shift`: the same
// audio as a stream cut from a longer one, whose granules still count the samples before the cut.
std::string with_granules_shifted(const std::string& ogg, std::int64_t shift) {
  return with_granules(ogg, [shift](std::int64_t granule, bool) { return granule + shift; });
}

TEST(OggDuration, AVorbisStreamCutFromALongerOneIsItsOwnLength) {
  // The example tune: 4.2 s of Vorbis at 22,050 Hz.
  const std::string ogg = test_support::read_file(kExample + "/ogg/jazz-01.ogg");
  ASSERT_FALSE(ogg.empty());
  struct Case {
    const char* name;
    std::int64_t shift;
  };
  const Case cases[] = {
      {"from granule 0", 0},
      {"cut a second in", 22050},
      {"cut an hour in", 22050LL * 3600},
      {"cut past 2^32 samples", 1LL << 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = with_granules_shifted(ogg, c.shift);
    ASSERT_EQ(cut.size(), ogg.size());
    EXPECT_EQ(cut == ogg, c.shift == 0);
    const auto seconds = duration_of(cut);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 4.2, 1e-6);
  }
}

TEST(OggDuration, ReadsTheHeadersAndTheEndOnly) {
  const std::string stream = opus_stream(3, 0, 0, 3000, 10, 200);
  ASSERT_GT(stream.size(), 500000u);
  Bytes b{stream};
  EXPECT_NEAR(*ogg_duration(b.reader(), stream.size()), 60.0, 1e-9);
  EXPECT_LE(b.asked, 2u * 64 * 1024);
}

TEST(OggDuration, AFileThatCannotTellItsLengthTellsNone) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string plain = opus_stream(7, 312, 0, 100, 10);
  ASSERT_TRUE(duration_of(plain).has_value());
  const std::string headers = opus_stream(7, 312, 0, 0, 10);
  // The last page's granule below the one before it: its samples cannot be counted.
  const std::string backwards = with_granules(plain, [](std::int64_t granule, bool last) {
    return last ? granule - 2 * 960 * 10 : granule;
  });
  std::string page_after = plain;
  page_after += plain.substr(plain.size() - 200);  // the start of a page, repeated
  const Case cases[] = {
      {"empty", ""},
      {"cut within its last page", plain.substr(0, plain.size() - 10)},
      {"cut within its last page's header", plain.substr(0, plain.size() - 200 + 20)},
      {"a page cut short after the last", page_after},
      {"no audio: pictures", std::string("RIFF\x10\0\0\0WEBPVP8L") + std::string(100000, 'x')},
      {"granules going backwards", backwards},
      {"its headers, then capture patterns only", headers +
                                                      [] {
                                                        std::string s;
                                                        for (int i = 0; i < 100000; ++i) {
                                                          s += "OggS";
                                                        }
                                                        return s;
                                                      }()},
      {"its headers, then bytes that are no page", headers + std::string(200000, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(duration_of(c.bytes), std::nullopt);
  }
}

TEST(OggDuration, ReadsABoundedPartOfAFileOfCapturePatterns) {
  // After their headers, 24 MiB of capture patterns: each the start of a page that is none,
  // repeated, or each claiming the longest page, whose checksum fails.
  std::string longest = std::string("OggS") + std::string(22, '\0') + '\xff';
  longest += std::string(255, '\xff');
  struct Case {
    const char* name;
    std::string head;
    std::string pattern;
  };
  const std::string headers = opus_stream(7, 312, 0, 0, 10);
  // Its headers and a page of audio: the head is read whole, and the end then tells nothing.
  const std::string audio = opus_stream(7, 312, 0, 10, 10);
  const Case cases[] = {
      {"headers, then repeated patterns", headers, "OggS"},
      {"headers, then the longest pages", headers, longest},
      {"audio, then repeated patterns", audio, "OggS"},
      {"audio, then the longest pages", audio, longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.head;
    while (bytes.size() < 24u * 1024 * 1024) {
      bytes += c.pattern;
    }
    Bytes b{bytes};
    EXPECT_EQ(ogg_duration(b.reader(), bytes.size()), std::nullopt);
    // A few chunks of the head, then the last 64 KiB.
    EXPECT_LE(b.asked, 4u * 64 * 1024);
  }
}

TEST(AudioDuration, TheExampleTunesInEachFormat) {
  // Each tune: five notes of 0.6 s and one of 1.2 s, at 22,050 Hz.
  const std::string ogg = test_support::read_file(kExample + "/ogg/jazz-01.ogg");
  ASSERT_FALSE(ogg.empty());
  EXPECT_NEAR(*duration_of(ogg), 4.2, 1e-6);
  // A Vorbis file cut short ends within a page: its last whole page would tell a wrong length.
  EXPECT_FALSE(duration_of(ogg.substr(0, ogg.size() - 3000)).has_value());
  const std::string mp3_bytes = test_support::read_file(kExample + "/mp3/jazz-01.mp3");
  Bytes mp3_file{mp3_bytes};
  const auto mp3 = mpeg_duration(mp3_file.reader(), mp3_bytes.size(), false);
  ASSERT_TRUE(mp3.has_value());
  EXPECT_NEAR(*mp3, 4.2, 0.06);
  Bytes ogg_file{ogg};
  EXPECT_EQ(mpeg_duration(ogg_file.reader(), ogg.size(), true), std::nullopt);
  // Every read failing: nothing to tell.
  const ReadAt failing = [](std::uint64_t, std::size_t) -> std::optional<std::string> {
    return std::nullopt;
  };
  EXPECT_EQ(mpeg_duration(failing, mp3_bytes.size(), false), std::nullopt);
  EXPECT_EQ(mpeg_duration(failing, mp3_bytes.size(), true), std::nullopt);
}

TEST(AudioDuration, AnMpegFileWithoutFramesIsReadOnlyAtItsEnds) {
  // A file of 1 GiB that holds zeros only, made as it is read.
  constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
  for (const bool m4a : {false, true}) {
    SCOPED_TRACE(m4a ? "m4a" : "mp3");
    std::uint64_t asked = 0;
    const ReadAt zeros = [&asked](std::uint64_t offset,
                                  std::size_t size) -> std::optional<std::string> {
      asked += size;
      return std::string(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSize - offset)),
                         '\0');
    };
    EXPECT_EQ(mpeg_duration(zeros, kSize, m4a), std::nullopt);
    // An MP3's first MiB, searched twice for a frame, an MP4's first 16 MiB, and the last 4 MiB.
    EXPECT_LE(asked, 20u << 20);
  }
}

// `mp3` with its ID3v2 tag made `size` bytes long by padding: as a large cover picture makes it.
std::string with_tag_of(const std::string& mp3, std::size_t size) {
  const std::size_t old_size = 10 + ((static_cast<std::size_t>(mp3[6]) & 0x7F) << 21 |
                                     (static_cast<std::size_t>(mp3[7]) & 0x7F) << 14 |
                                     (static_cast<std::size_t>(mp3[8]) & 0x7F) << 7 |
                                     (static_cast<std::size_t>(mp3[9]) & 0x7F));
  std::string out =
      mp3.substr(0, old_size) + std::string(size - old_size, '\0') + mp3.substr(old_size);
  const std::size_t body = size - 10;
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(9 - i)] = static_cast<char>((body >> (7 * i)) & 0x7F);
  }
  return out;
}

TEST(AudioDuration, AnMp3TellsItsLengthAfterALargeTag) {
  const std::string mp3 = test_support::read_file(kExample + "/mp3/jazz-01.mp3");
  ASSERT_TRUE(mp3.starts_with("ID3"));
  for (const std::size_t size : {std::size_t{2} << 20, std::size_t{12} << 20}) {
    SCOPED_TRACE(size);
    const std::string tagged = with_tag_of(mp3, size);
    Bytes b{tagged};
    const auto seconds = mpeg_duration(b.reader(), tagged.size(), false);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 4.2, 0.06);
  }
}

TEST(AudioDuration, WholeSecondsRoundToTheNearest) {
  EXPECT_EQ(whole_seconds(4.2), 4);
  EXPECT_EQ(whole_seconds(4.5), 5);
  EXPECT_EQ(whole_seconds(3599.6), 3600);
  EXPECT_EQ(whole_seconds(0.4), std::nullopt);
  EXPECT_EQ(whole_seconds(std::nullopt), std::nullopt);
  EXPECT_EQ(whole_seconds(-3.0), std::nullopt);
}

}  // namespace
}  // namespace site
