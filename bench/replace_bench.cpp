// SPDX-License-Identifier: GPL-3.0-or-later
// What a rebuild that changes nothing costs the file replacer, measured on a site built already.
// Usage: replace_bench [--rounds N] SITE
// Reads every file of SITE into memory, then times, in rounds alternating the passes (median per
// pass): a bare statx of each file (the least any check for changes costs), compare_file of each
// file with its own bytes, and FileReplacer::replace with them (unchanged: nothing written).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_replacer.h"
#include "util/fs.h"

namespace {

struct File {
  std::string path;
  std::string bytes;
};

double seconds_of(const std::function<bool()>& pass) {
  const auto start = std::chrono::steady_clock::now();
  if (!pass()) {
    std::cerr << "replace_bench: a pass failed\n";
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string site;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      site = arg;
    }
  }
  if (site.empty() || rounds < 1) {
    std::cerr << "usage: replace_bench [--rounds N] SITE\n";
    return 2;
  }

  std::vector<File> files;
  std::size_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site)) {
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) {
      continue;
    }
    auto bytes = util::read_file(entry.path().string());
    if (!bytes) {
      std::cerr << "replace_bench: " << entry.path() << ": " << bytes.error().to_string() << "\n";
      return 1;
    }
    total += bytes->size();
    files.push_back({entry.path().string(), std::move(*bytes)});
  }
  // The order a build writes in is by directory; keep each directory's files together.
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.path < b.path; });

  struct Pass {
    const char* name;
    std::function<bool()> run;
    std::vector<double> times;
  };
  util::FileReplacer replacer;
  std::vector<Pass> passes = {
      {"statx only",
       [&] {
         for (const File& f : files) {
           struct statx stx {};
           if (::statx(AT_FDCWD, f.path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE,
                       &stx) != 0) {
             return false;
           }
         }
         return true;
       },
       {}},
      {"compare_file",
       [&] {
         return std::all_of(files.begin(), files.end(), [](const File& f) {
           return util::compare_file(f.path, f.bytes) == util::OnDisk::Same;
         });
       },
       {}},
      {"replace, unchanged",
       [&] {
         return std::all_of(files.begin(), files.end(), [&](const File& f) {
           auto got = replacer.replace(f.path, f.bytes);
           return got && *got == util::Replaced::Unchanged;
         });
       },
       {}},
  };
  for (int r = 0; r < rounds; ++r) {
    for (Pass& pass : passes) {
      pass.times.push_back(seconds_of(pass.run));
    }
  }

  std::printf("%zu files, %.1f MB, %d rounds (median)\n", files.size(),
              static_cast<double>(total) / 1e6, rounds);
  std::printf("%-22s %9s %9s\n", "pass", "total_ms", "us/file");
  for (const Pass& pass : passes) {
    const double s = median(pass.times);
    std::printf("%-22s %9.1f %9.2f\n", pass.name, s * 1e3,
                s * 1e6 / static_cast<double>(files.size()));
  }
  return 0;
}
