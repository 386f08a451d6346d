// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a realistic synthetic soundbase: S series of E episodes each, a 1-3 KB snippet per
// episode, the full programme grid, two custom pages and a complete site configuration, with the
// pictures and audio files the pages link (a few bytes each: the build only looks them up).
// Usage: gen_soundbase [--words FILE] [--media DIR] DIR SERIES EPISODES_PER_SERIES [SEED]
// With --words (a list of words, one a line, such as /usr/share/dict/french from Debian's
// wfrench), the descriptions draw their words from it with a Zipf-like frequency, after a few
// common French words, and each title gets two of its words: the vocabulary of a real archive,
// so that the search index's shards have the sizes they would have.
// With --media, every episode's audio and picture are real files instead: hard links to the Ogg
// files of DIR/ogg and the pictures of DIR/webpL (copied once each), so that a large station
// stays small on disk. The same arguments always give the same bytes (episodes carry explicit
// Creation values).
#include <webp/encode.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// A 1400-px logo, as the feeds' artwork wants: a disc on a plain ground.
std::string logo_picture() {
  constexpr int kSize = 1400;
  std::vector<unsigned char> rgb(kSize * kSize * 3);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool disc = (x - 700) * (x - 700) + (y - 700) * (y - 700) < 450 * 450;
      unsigned char* p = &rgb[static_cast<std::size_t>(y * kSize + x) * 3];
      p[0] = disc ? 0xb3 : 0xff;
      p[1] = disc ? 0x26 : 0xfb;
      p[2] = disc ? 0x1e : 0xf5;
    }
  }
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), kSize, kSize, kSize * 3, &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

// The files of `dir` whose names end in `suffix`, sorted.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir,
                                            const std::string& suffix) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().string().ends_with(suffix)) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  std::uint64_t state_;
};

const std::vector<std::string> kNouns = {
    "matinale", "chronique",    "heure bleue", "rue",     "forêt",    "mémoire", "île",
    "été",      "jazz",         "chanson",     "ville",   "quartier", "marée",   "lumière",
    "parole",   "école",        "récolte",     "fête",    "musique",  "voix",    "saison",
    "rivière",  "bibliothèque", "cuisine",     "théâtre", "cinéma"};
const std::vector<std::string> kAdjectives = {"douce",        "libre",     "nocturne",  "ancienne",
                                              "électrique",   "étrange",   "française", "légère",
                                              "populaire",    "lointaine", "vive",      "secrète",
                                              "buissonnière", "éphémère",  "sonore"};
const std::vector<std::string> kWords = {
    "le",        "la",     "les",           "des",       "une",      "un",          "et",
    "avec",      "pour",   "dans",          "sur",       "émission", "invité",      "invitée",
    "histoire",  "parole", "quartier",      "café",      "musique",  "écoute",      "souvenir",
    "été",       "hiver",  "ville",         "village",   "marché",   "association", "jeunesse",
    "radio",     "ondes",  "direct",        "rencontre", "à",        "où",          "l’équipe",
    "l'atelier", "Noël",   "Saint-Étienne", "Lyon",      "Nantes"};
const std::vector<std::string> kDays = {"Lundi",    "Mardi",  "Mercredi", "Jeudi",
                                        "Vendredi", "Samedi", "Dimanche"};

// Words of a list drawn with a Zipf-like frequency: the word of rank k (from 1) about as often as
// 1 / (k + 2.7), the most frequent first (common French words, then the list in a shuffled order).
class Vocabulary {
 public:
  Vocabulary(std::vector<std::string> words, Random& r) : words_(std::move(words)) {
    // A shuffle of the list's own order, which is alphabetical.
    for (std::size_t i = words_.size(); i > 1; --i) {
      std::swap(words_[i - 1], words_[r.below(i)]);
    }
    static const std::vector<std::string> kCommon = {
        "de", "la", "le", "et", "les", "des", "en", "un", "une", "du", "à", "pour", "dans", "sur",
        "avec", "qui", "que", "par", "au", "est", "nous", "il", "elle", "on", "pas", "plus", "ce",
        "son", "sa", "ses", "aux", "mais", "ou", "comme", "leur", "tout", "fait", "être", "cette"};
    words_.insert(words_.begin(), kCommon.begin(), kCommon.end());
    cumulative_.reserve(words_.size());
    double sum = 0;
    for (std::size_t k = 0; k < words_.size(); ++k) {
      sum += 1.0 / (static_cast<double>(k) + 1.0 + 2.7);
      cumulative_.push_back(sum);
    }
  }
  bool empty() const { return words_.empty(); }
  // A word drawn by frequency; past `skip` ranks only, for the rarer words of titles.
  const std::string& pick(Random& r, std::size_t skip = 0) const {
    const double first = skip == 0 ? 0.0 : cumulative_[std::min(skip, cumulative_.size()) - 1];
    const double u = static_cast<double>(r.next() >> 11) / 9007199254740992.0;
    const double at = first + u * (cumulative_.back() - first);
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), at);
    return words_[std::min(static_cast<std::size_t>(it - cumulative_.begin()), words_.size() - 1)];
  }

 private:
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};

std::string title(Random& r) {
  std::string t = r.pick(kNouns);
  t[0] = static_cast<char>(t[0] >= 'a' && t[0] <= 'z' ? t[0] - 32 : t[0]);
  t = "La " + t + " " + r.pick(kAdjectives);
  switch (r.below(4)) {
    case 0:
      t += " & " + r.pick(kNouns);
      break;
    case 1:
      t = "L'" + r.pick(kNouns) + " d'" + r.pick(kNouns);
      break;
    default:
      break;
  }
  return t;
}

std::string paragraph(Random& r, std::size_t bytes, const Vocabulary* words = nullptr) {
  std::string text = "<p>";
  while (text.size() < bytes) {
    text += words != nullptr ? words->pick(r) : r.pick(kWords);
    text += r.below(12) == 0 ? ".</p>\n<p>" : " ";
  }
  return text + "</p>\n";
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file) {
    std::cerr << "gen_soundbase: cannot write " << path << '\n';
    std::exit(1);
  }
}

std::string number(std::size_t n, std::size_t width) {
  std::string s = std::to_string(n);
  return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string words_file;
  std::filesystem::path media;
  while (args.size() >= 2 && (args[0] == "--words" || args[0] == "--media")) {
    if (args[0] == "--words") {
      words_file = args[1];
    } else {
      media = args[1];
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 3) {
    std::cerr << "usage: gen_soundbase [--words FILE] [--media DIR] DIR SERIES "
                 "EPISODES_PER_SERIES [SEED]\n";
    return 2;
  }
  const std::filesystem::path dir = args[0];
  const std::size_t series = std::strtoul(args[1].c_str(), nullptr, 10);
  const std::size_t episodes = std::strtoul(args[2].c_str(), nullptr, 10);
  Random r(args.size() > 3 ? std::strtoull(args[3].c_str(), nullptr, 10) : 42);
  std::optional<Vocabulary> vocabulary;
  if (!words_file.empty()) {
    std::ifstream list(words_file);
    std::vector<std::string> words;
    for (std::string word; std::getline(list, word);) {
      if (!word.empty()) {
        words.push_back(word);
      }
    }
    if (words.empty()) {
      std::cerr << "gen_soundbase: no words in " << words_file << '\n';
      return 1;
    }
    vocabulary.emplace(std::move(words), r);
  }
  const Vocabulary* vocab = vocabulary ? &*vocabulary : nullptr;

  const auto fic = dir / "fic";
  const auto txt = dir / "txt";
  std::filesystem::create_directories(fic);
  std::filesystem::create_directories(txt);
  const auto ogg = dir / "ogg";
  const auto webp = dir / "webpL";
  std::filesystem::create_directories(ogg);
  std::filesystem::create_directories(webp);
  write(webp / "logo.webpL", logo_picture());
  // The distinct media files, copied once under names no episode has; each episode's are links.
  std::vector<std::filesystem::path> oggs;
  std::vector<std::filesystem::path> pictures;
  if (!media.empty()) {
    for (const auto& from : files_in(media / "ogg", ".ogg")) {
      oggs.push_back(ogg / ("_source-" + from.filename().string()));
      std::filesystem::copy_file(from, oggs.back(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    for (const auto& from : files_in(media / "webpL", ".webpL")) {
      pictures.push_back(webp / ("_source-" + from.filename().string()));
      std::filesystem::copy_file(from, pictures.back(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    if (oggs.empty() || pictures.empty()) {
      std::cerr << "gen_soundbase: " << media << " holds no ogg/*.ogg or webpL/*.webpL\n";
      return 1;
    }
  }
  const auto link = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::remove(to, error);
    std::filesystem::create_hard_link(from, to);
  };
  std::string index = "PodcastsStatiques :";
  std::vector<std::string> serie_names;
  std::uint64_t creation = 1600000000;
  for (std::size_t s = 0; s < series; ++s) {
    const std::string name = "serie-" + number(s + 1, 4);
    serie_names.push_back(name);
    index += " " + name;
    std::string list;
    for (std::size_t e = 0; e < episodes; ++e) {
      const std::string ep = name + "-ep-" + number(e + 1, 4);
      list += (e ? " " : "") + ep;
      creation += 600 + r.below(7200);
      std::string t = title(r);
      if (vocab != nullptr) {
        // A guest or a topic: words rarer than the common ones.
        t += " — " + vocab->pick(r, 200) + " " + vocab->pick(r, 200);
      }
      std::string body = "TextePod : " + t + "\n";
      body += "Date : " + std::to_string(1 + r.below(28)) + "/" + std::to_string(1 + r.below(12)) +
              "/20" + std::to_string(10 + r.below(16)) + "\n";
      body += "Creation : " + std::to_string(creation) + "\n";
      body += "Texte : " + ep + "\n";
      const bool photo = r.below(5) != 0;
      body += photo ? "PhotoPod : " + ep + "\n" : "PhotoPod : Vide\n";
      const bool audio = r.below(3) != 0;
      body += audio ? "Ogg : ok\n" : "Ogg : non\n";
      const std::size_t n = s * episodes + e;
      if (photo) {
        if (media.empty()) {
          write(webp / (ep + ".webpL"), "RIFF");
        } else {
          link(pictures[n % pictures.size()], webp / (ep + ".webpL"));
        }
      }
      if (audio) {
        if (media.empty()) {
          write(ogg / (ep + ".ogg"), "OggS");
        } else {
          link(oggs[n % oggs.size()], ogg / (ep + ".ogg"));
        }
      }
      body += "Auteur : " + r.pick(kNouns) + "\n";
      write(fic / (ep + ".fic"), body);
      write(txt / (ep + ".txt"), paragraph(r, 1024 + r.below(2048), vocab));
    }
    write(fic / (name + ".fic"), "Titre : " + title(r) + "\nAuteur : L'équipe " + r.pick(kNouns) +
                                     "\nEpisodes : " + list + "\n");
  }
  write(fic / "_series-_index.fic", index + "\n");

  for (const auto& day : kDays) {
    for (int hour = 0; hour < 24; ++hour) {
      const auto path = fic / ("_Grille-" + day + "_" + std::to_string(hour) + "h.fic");
      if (!serie_names.empty() && r.below(3) == 0) {
        write(path, "Reel : " + r.pick(serie_names) + "\n");
      } else {
        write(path, "Titre : " + title(r) + "\nAuteur : " + r.pick(kNouns) + "\n");
      }
    }
  }

  write(fic / "apropos.fic", "Titre : À propos\n");
  write(fic / "contact.fic", "Titre : Nous écrire\n");
  write(txt / "apropos.txt", paragraph(r, 2000));
  write(txt / "contact.txt", paragraph(r, 600));
  write(txt / "accueil.txt", paragraph(r, 1500));
  write(txt / "presentation.txt", paragraph(r, 1500));
  write(fic / "_website-_config.fic",
        "PrettyName : Radio Synthèse & Co\n"
        "WebsiteUrl : https://radio.example/\n"
        "Logo : logo\n"
        "MainColor : #b3261e\nBackgroundColor : #fffbf5\nTextColor : #1d1b20\n"
        "ItemBackground : #f3ede4\nTitreBefore : « \nTitreAfter :  »\n"
        "TexteAccueil : accueil\nTextePresentation : presentation\nTexteContact : Vide\n"
        "LastSeriesInHome : 12\nLastEpisodesInHome : 24\n"
        "Pages : apropos contact\n"
        "PodcastEmail : antenne@radio.example\nPodcastGuid : 6c1f3a56-0d2e-5b7a-9c44-2f6e8d1b0a93\n"
        "PodcastCategory : Society & Culture\n");
  return 0;
}
