#pragma once

// Test support: a soundbase in a fresh temporary directory, removed after the test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "tavu_helpers/args.h"
#include "tavu_helpers/fic.h"

namespace tavu::testing {

class Soundbase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ + "/fic");
    args_.soundbase_path = root_;
    args_.output = root_ + "/site";
  }

  /// Writes {soundbase}/fic/{file} (the name with its ".fic") with `text` byte for byte.
  void write_fic(const std::string& file, std::string_view text) const {
    const std::filesystem::path path = root_ + "/fic/" + file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string fic_file(const std::string& file) const { return root_ + "/fic/" + file; }

  NoticeSink sink() {
    return [this](std::string_view line) { notices_.emplace_back(line); };
  }

  test_support::TempDir dir_;
  std::string root_ = dir_.path();
  Args args_;
  std::vector<std::string> notices_;
};

}  // namespace tavu::testing
