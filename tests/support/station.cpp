#include "support/station.h"

namespace test_support {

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
  };
  for (const auto& [key, value] : changes) {
    keys[key] = value;
  }
  std::string text;
  for (const auto& [key, value] : keys) {
    if (value != "<absent>") {
      text += key + " : " + value + "\n";
    }
  }
  return text;
}

std::map<std::string, std::string> small_station(const FicKeys& config) {
  return {
      {"fic/_series-_index.fic", "PodcastsStatiques : emission\n"},
      {"fic/emission.fic", "Titre : Émission\nEpisodes : ep1\n"},
      {"fic/ep1.fic", "TextePod : Premier\nOgg : ok\nCreation : 1700000001\n"},
      {"fic/_website-_config.fic", config_fic(config)},
      {"txt/accueil.txt", "<p>Bienvenue</p>"},
      {"ogg/ep1.ogg", "OggS"},
  };
}

const std::string& drovik2_binary() {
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
