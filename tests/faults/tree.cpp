/*
 * Records directory trees as maps from relative path to entry, so that two states of a tree can be
 * compared after a program has run. One walk gathers the entries; the file listing filters its
 * result, and the comparison works on two finished maps without touching the disk. The remaining
 * functions build the input files of a small station in memory.
 */
#include "tests/faults/tree.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/station.h"

namespace fs = std::filesystem;

namespace faults {

Tree snapshot(const std::string& root, const std::set<std::string>& skip) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (skip.count(relative) != 0) {
      // Skipping the entry alone would not do: its children have longer paths, such as
      // "site/index.html", that `skip` does not hold, so the walk must not descend.
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    // lstat describes a link itself, so a dangling one is still recorded.
    if (::lstat(it->path().c_str(), &st) != 0) {
      continue;
    }
    Node node;
    node.mode = st.st_mode;
    // Widened before multiplying: 2 s and 5 ns give 2000000005.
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
  // The snapshot is a temporary that the loop keeps alive, so its bytes can be moved out.
  for (auto& [path, node] : snapshot(root)) {
    if (node.kind == Node::Kind::File) {
      files.emplace(path, std::move(node.bytes));
    }
  }
  return files;
}

// Removed and changed paths come first, in path order, then the added ones: {a, b} against
// {changed b, c} gives "- a", "~ b", "+ c".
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
  return test_support::config_fic(
      {{"PrettyName", std::string(pretty_name)}, {"Pages", "p1"}, {"LastEpisodesInHome", "6"}});
}

std::map<std::string, std::string> small_station() {
  auto files = test_support::small_station();
  // Assignment replaces an entry the shared station already has under that path.
  files["fic/_website-_config.fic"] = config_fic("Radio Canopée");
  files["fic/emission.fic"] = "Titre : La matinale\nEpisodes : ep1 ep2\n";
  files["fic/ep1.fic"] = "TextePod : Premier\nCreation : 1715000000\nTexte : ep1\nOgg : ok\n";
  files["fic/ep2.fic"] = "TextePod : Second\nCreation : 1715100000\n";
  files["fic/p1.fic"] = "Titre : À propos\n";
  files["txt/p1.txt"] = "<p>Qui nous sommes</p>\n";
  files["txt/ep1.txt"] = "<p>Le premier épisode</p>\n";
  return files;
}

}  // namespace faults
