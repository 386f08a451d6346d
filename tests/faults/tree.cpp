#include "tests/faults/tree.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace faults {

Tree snapshot(const std::string& root, const std::set<std::string>& skip) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it.depth() == 0 && skip.count(relative) != 0) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) {
      continue;
    }
    Node node;
    node.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
      node.kind = Node::Kind::File;
      node.bytes = read_file(it->path().string());
    } else if (S_ISDIR(st.st_mode)) {
      node.kind = Node::Kind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
      node.kind = Node::Kind::Link;
      node.bytes = fs::read_symlink(it->path(), ec).string();
    }
    tree.emplace(relative, std::move(node));
  }
  return tree;
}

std::map<std::string, std::string> files_of(const std::string& root) {
  std::map<std::string, std::string> files;
  for (auto& [path, node] : snapshot(root)) {
    if (node.kind == Node::Kind::File) {
      files.emplace(path, std::move(node.bytes));
    }
  }
  return files;
}

std::string differences(const Tree& before, const Tree& after) {
  std::string text;
  for (const auto& [path, node] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      text += "- " + path + "\n";
    } else if (!(found->second == node)) {
      text += "~ " + path + "\n";
    }
  }
  for (const auto& [path, node] : after) {
    if (before.count(path) == 0) {
      text += "+ " + path + "\n";
    }
  }
  return text;
}

std::string config_fic(std::string_view pretty_name) {
  return "PrettyName : " + std::string(pretty_name) +
         "\nLogo : Vide\nMainColor : #2e7d32\nBackgroundColor : #fbfaf5\nTextColor : #1b1b1b\n"
         "ItemBackground : #e8f0e3\nTitreBefore : Vide\nTitreAfter : Vide\n"
         "WebsiteUrl : https://radio.example/\nTexteAccueil : accueil\n"
         "TextePresentation : Vide\nTexteContact : Vide\nLastSeriesInHome : 3\n"
         "LastEpisodesInHome : 6\nPages : p1\n";
}

std::map<std::string, std::string> small_station() {
  return {
      {"fic/_series-_index.fic", "PodcastsStatiques : s1\n"},
      {"fic/s1.fic", "Titre : La matinale\nEpisodes : e1 e2\n"},
      {"fic/e1.fic", "TextePod : Premier\nCreation : 1715000000\nTexte : e1\nOgg : ok\n"},
      {"fic/e2.fic", "TextePod : Second\nCreation : 1715100000\n"},
      {"fic/p1.fic", "Titre : À propos\n"},
      {"fic/_website-_config.fic", config_fic("Radio Canopée")},
      {"txt/accueil.txt", "<p>Bienvenue</p>\n"},
      {"txt/p1.txt", "<p>Qui nous sommes</p>\n"},
      {"txt/e1.txt", "<p>Le premier épisode</p>\n"},
  };
}

}  // namespace faults
