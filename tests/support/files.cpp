// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

// Gives tests a scratch directory and moves files in and out of it as whole strings. mkdtemp
// replaces the X's of the pattern in place, so the same string then names the new directory. Both
// write methods end in write_file, while the readers walk a tree and key what they find by path
// relative to its root. A root that cannot be opened gives those walks an empty result.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "drovik2-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing, which in a destructor would end
  // the test process.
  std::error_code ec;
  // A test may have taken the owner's rights away to make a fault.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  // Plain joining keeps a leading slash below the directory: "/x" gives path_ + "//x", where the
  // operator/ of fs::path would drop path_.
  return path_ + "/" + std::string(relative);
}

void TempDir::write(const std::string& relative, std::string_view bytes) const {
  write_file(*this / relative, bytes);
}

void TempDir::write_all(const std::map<std::string, std::string>& files) const {
  write_tree(path_, files);
}

void write_file(const std::string& path, std::string_view bytes) {
  const fs::path p(path);
  if (p.has_parent_path()) {
    fs::create_directories(p.parent_path());
  }
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

void write_tree(const std::string& root, const std::map<std::string, std::string>& files) {
  for (const auto& [relative, bytes] : files) {
    write_file(root + "/" + relative, bytes);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> read_tree(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_regular_file() follows a link to a file, but the iterator does not descend into linked
    // directories.
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), root).string()] = read_file(it->path().string());
    }
  }
  return files;
}

std::vector<std::string> hidden_entries(const std::string& root) {
  std::vector<std::string> hidden;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().starts_with('.')) {
      hidden.push_back(fs::relative(it->path(), root).string());
    }
  }
  return hidden;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Empty lines are kept, and a final line feed adds no extra one: "a\n\n" gives "a" and "", and
  // an empty text gives no lines.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  // Each search resumes after the whole match: "aa" in "aaa" is found at 0, then sought from 2, so
  // the count is 1.
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace test_support
