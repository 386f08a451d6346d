// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/station.h"

#include <webp/encode.h>

#include <vector>

#include "support/files.h"

namespace test_support {

// Builds soundbases in memory for tests, as maps from relative path to file bytes, and launches
// the built program on one. The stations are layered: media_station edits the map that
// small_station returns, whose configuration text comes from config_fic, so a changed default
// reaches the others. Audio bytes are read from the example soundbase in the source tree, while
// pictures are generated. The maps are not written to disk here; the caller does that before
// passing the path to build_site.
std::string config_fic(const FicKeys& changes) {
  FicKeys keys = {
      {"PrettyName", "Radio Test"},
      {"WebsiteUrl", "https://radio.example/"},
      {"Logo", "Vide"},
      {"MainColor", "#c00"},
      {"BackgroundColor", "#fff"},
      {"TextColor", "#111"},
      {"ItemBackground", "#eee"},
      {"TitreBefore", "Vide"},
      {"TitreAfter", "Vide"},
      {"TexteAccueil", "accueil"},
      {"TextePresentation", "Vide"},
      {"TexteContact", "Vide"},
      {"LastSeriesInHome", "3"},
      {"LastEpisodesInHome", "3"},
      // What the podcast directories ask of a station, so that a run warns only of the artwork
      // (there is no logo) unless a test takes these out.
      {"PodcastEmail", "radio@radio.example"},
      {"PodcastGuid", "0b5c6c8e-3f6a-4d59-9a0e-6e1f2b3c4d5e"},
  };
  for (const auto& [key, value] : changes) {
    // Assigning through operator[] both replaces a default and adds a new key; insert would keep
    // the default.
    keys[key] = value;
  }
  std::string text;
  for (const auto& [key, value] : keys) {
    // Tested after the merge, so the marker can drop a default: "<absent>" for Logo gives no line,
    // while an empty value still writes "Logo : ".
    if (value != "<absent>") {
      text += key + " : " + value + "\n";
    }
  }
  return text;
}

std::map<std::string, std::string> small_station(const FicKeys& config) {
  // Set before `config` is applied, so a caller's own Logo wins; the picture file stays in the map
  // either way.
  FicKeys keys = {{"Logo", "logo"}};
  for (const auto& [key, value] : config) {
    keys[key] = value;
  }
  return {
      {"fic/_series-_index.fic", "PodcastsStatiques : emission\n"},
      {"fic/emission.fic", "Titre : Émission\nEpisodes : ep1\n"},
      {"fic/ep1.fic", "TextePod : Premier\nOgg : ok\nCreation : 1700000001\n"},
      {"fic/_website-_config.fic", config_fic(keys)},
      {"txt/accueil.txt", "<p>Bienvenue</p>"},
      {"ogg/ep1.ogg", ogg_recording()},
      {"mp3/ep1.mp3", mp3_copy()},
      {"webpL/logo.webpL", webp_picture(1400, 1400)},
  };
}

std::map<std::string, std::string> media_station() {
  std::map<std::string, std::string> files = small_station();
  // Both fics are replaced whole, so the small station's lines are repeated; the Texte and
  // PhotoPod values name the txt and webpL files added below.
  files["fic/emission.fic"] =
      "Titre : Émission\nTexte : emission\nPhotoPod : serie\nEpisodes : ep1\n";
  files["fic/ep1.fic"] =
      "TextePod : Premier\nTexte : ep1\nPhotoPod : photo\nOgg : ok\nCreation : 1700000001\n";
  files["txt/emission.txt"] = "<p>Le jazz <em>du dimanche</em></p>";
  files["txt/ep1.txt"] = "<p>Un premier épisode</p>";
  files["webpL/serie.webpL"] = webp_picture(1400, 1400, 0x000000);
  // Wider than high, and large enough for the directories: its artwork is padded, with no line.
  files["webpL/photo.webpL"] = webp_picture(1600, 1400);
  return files;
}

std::string webp_declaring(int width, int height) {
  // No transform, no colour cache and five prefix codes of one symbol each: every pixel takes no
  // bits.
  const auto le32 = [](std::uint32_t n) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
      out += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    return out;
  };
  std::string body = "\x2f";  // the lossless signature
  // Each dimension is stored less one in 14 bits, so 16384 becomes 0x3FFF and just fits; a larger
  // width would spill into the height. For 2 × 3 the value is 1 | 2 << 14 = 32769.
  body +=
      le32(static_cast<std::uint32_t>(width - 1) | static_cast<std::uint32_t>(height - 1) << 14);
  body += "\x88\x88\x08";
  // Appended by count, since a literal holding NUL bytes would end at the first one.
  body.append(6, '\0');
  // The body is 1 + 4 + 3 + 6 = 14 bytes, an even length that needs no RIFF padding. The outer
  // size adds 12 for "WEBP", "VP8L" and the chunk size, giving 26, and 34 with the first 8 bytes.
  return "RIFF" + le32(static_cast<std::uint32_t>(12 + body.size())) + "WEBPVP8L" +
         le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string mp3_copy(const std::string& name) {
  return read_file(std::string(DROVIK_SOURCE_DIR) + "/examples/soundbase/mp3/" + name + ".mp3");
}

std::string ogg_recording(const std::string& name) {
  return read_file(std::string(DROVIK_SOURCE_DIR) + "/examples/soundbase/ogg/" + name + ".ogg");
}

std::string webp_picture(int width, int height, unsigned background, unsigned disc) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(height) * 3);
  // A third of the shorter side keeps the disc inside the picture: 1600 × 1400 gives 466.
  const int radius = (width < height ? width : height) / 3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 2;
      const int dy = y - height / 2;
      const unsigned colour = dx * dx + dy * dy < radius * radius ? disc : background;
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              3];
      p[0] = static_cast<unsigned char>(colour >> 16);
      p[1] = static_cast<unsigned char>(colour >> 8);
      p[2] = static_cast<unsigned char>(colour);
    }
  }
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &out);
  // The encoder allocated the buffer, so the bytes are copied before WebPFree releases it.
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

const std::string& drovik2_binary() {
  // Static, so the returned reference stays valid after the call.
  static const std::string path = DROVIK2_BINARY;
  return path;
}

RunResult build_site(const std::string& soundbase, const std::string& output,
                     const std::vector<std::string>& extra, RunLimits limits) {
  std::vector<std::string> argv{drovik2_binary(), "--soundbase-path", soundbase, "--output",
                                output};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return run_process(argv, limits);
}

}  // namespace test_support
