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

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "drovik2-faults-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void write_file(const std::string& path, std::string_view bytes) {
  const fs::path p(path);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    return {};
  }
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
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

void write_tree(const std::string& root, const std::map<std::string, std::string>& files) {
  for (const auto& [relative, bytes] : files) {
    write_file(root + "/" + relative, bytes);
  }
}

}  // namespace faults
