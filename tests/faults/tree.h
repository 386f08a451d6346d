#pragma once

// Snapshots of directory trees, to show that a run changed nothing outside its output directory
// and that every output file is a whole version of itself.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "support/files.h"

namespace faults {

/// One entry of a tree, not following symbolic links.
struct Node {
  enum class Kind { File, Directory, Link, Other };
  Kind kind = Kind::Other;
  std::string bytes;          ///< a file's content, a link's target
  std::uint32_t mode = 0;     ///< kind and permissions
  std::int64_t mtime_ns = 0;  ///< modification time: a rewrite with the same bytes still shows
  friend bool operator==(const Node&, const Node&) = default;
};

/// Every entry below `root` by path relative to it; the relative paths in `skip` ("site",
/// "disk/site") and what lies below them are left out.
using Tree = std::map<std::string, Node>;
Tree snapshot(const std::string& root, const std::set<std::string>& skip = {});

/// The regular files below `root` with their bytes, by relative path.
std::map<std::string, std::string> files_of(const std::string& root);

/// The entries that differ between two snapshots, one per line ("+ added", "- removed",
/// "~ changed"); empty when they are equal.
std::string differences(const Tree& before, const Tree& after);

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::write_tree;

/// The shared small station grown by what these tests need: its series "emission" with the
/// episodes "ep1" (with a description snippet) and "ep2", a custom page "p1".
std::map<std::string, std::string> small_station();

/// The shared site configuration with `pretty_name` as the station's name and the page "p1".
std::string config_fic(std::string_view pretty_name);

}  // namespace faults
