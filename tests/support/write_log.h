// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The files a build writes, in the order it writes them.

#include <map>
#include <string>
#include <vector>

namespace test_support {

/// Watches existing directories and lists the files that appear there under their own name, in
/// the order the kernel saw it: each file of the site is given its name (linked or renamed into
/// place) only once it is complete, so this is the order of writing. Hidden temporary names are
/// not files of the site.
class WriteLog {
 public:
  /// `root` and each of its subdirectories `dirs` (relative, existing) are watched.
  WriteLog(const std::string& root, const std::vector<std::string>& dirs);
  ~WriteLog();
  WriteLog(const WriteLog&) = delete;
  WriteLog& operator=(const WriteLog&) = delete;

  /// False when a directory could not be watched or events were lost.
  bool ok() const { return fd_ >= 0 && ok_; }

  /// The files written since the last call, as paths relative to the root.
  std::vector<std::string> take();

 private:
  void watch(const std::string& dir, const std::string& prefix);

  int fd_;
  bool ok_ = true;
  std::map<int, std::string> prefixes_;
};

}  // namespace test_support
