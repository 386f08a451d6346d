#pragma once

// Test support: a soundbase in a fresh temporary directory, removed after the test.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tavu_helpers/args.h"
#include "tavu_helpers/fic.h"

namespace tavu::testing {

class Soundbase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/soundbase-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/fic");
    args_.soundbase_path = root_;
    args_.output = root_ + "/site";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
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

  std::string root_;
  Args args_;
  std::vector<std::string> notices_;
};

}  // namespace tavu::testing
