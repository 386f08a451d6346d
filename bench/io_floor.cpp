// SPDX-License-Identifier: GPL-3.0-or-later
// The least work any builder must do for a site: read every fic and snippet of the soundbase
// whole, keep them, then write each file of the site with its real size in one write.
// Usage: io_floor [--atomic] SOUNDBASE MANIFEST OUTPUT
// MANIFEST lists the files a real build wrote, one "SIZE<TAB>RELATIVE PATH" per line. With
// --atomic each file is written to a temporary name beside it and renamed over the target, which
// is what the file system itself costs for never showing a half-written page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

bool read_whole(const std::string& path, std::string& into) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  fstat(fd, &st);
  into.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = read(fd, into.data() + done, into.size() - done);
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  into.resize(done);
  close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool atomic = argc == 5 && std::string(argv[1]) == "--atomic";
  if (argc != 4 && !atomic) {
    std::cerr << "usage: io_floor [--atomic] SOUNDBASE MANIFEST OUTPUT\n";
    return 2;
  }
  argv += atomic ? 1 : 0;
  const std::string soundbase = argv[1];
  const std::string output = argv[3];

  std::vector<std::string> inputs;
  for (const char* sub : {"/fic", "/txt"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(soundbase + sub, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) {
        inputs.emplace_back();
        if (!read_whole(it->path().string(), inputs.back())) {
          std::cerr << "io_floor: cannot read " << it->path() << '\n';
          return 1;
        }
      }
    }
  }

  std::ifstream manifest(argv[2]);
  std::vector<std::pair<std::size_t, std::string>> files;
  std::size_t largest = 0;
  for (std::string line; std::getline(manifest, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
      continue;
    }
    files.emplace_back(std::stoul(line.substr(0, tab)), line.substr(tab + 1));
    largest = std::max(largest, files.back().first);
  }
  const std::string page(largest, 'x');

  std::set<std::string> made;
  for (const auto& [size, relative] : files) {
    const std::string path = output + "/" + relative;
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (made.insert(parent).second) {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
    }
    const std::string target = atomic ? parent + "/.io_floor.tmp" : path;
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, page.data(), size) != static_cast<ssize_t>(size)) {
      std::cerr << "io_floor: cannot write " << path << '\n';
      return 1;
    }
    close(fd);
    if (atomic && rename(target.c_str(), path.c_str()) != 0) {
      std::cerr << "io_floor: cannot rename over " << path << '\n';
      return 1;
    }
  }
  std::size_t bytes = 0;
  for (const auto& input : inputs) {
    bytes += input.size();
  }
  std::printf("read %zu files (%zu bytes), wrote %zu files\n", inputs.size(), bytes, files.size());
  return 0;
}
