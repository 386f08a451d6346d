// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A GoogleTest fixture for the soundbase's readers: a soundbase in a fresh temporary directory,
// removed after the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "tavu_helpers/args.h"
#include "tavu_helpers/fic.h"

namespace test_support {

/// An empty fic directory, `args_` that name it as the soundbase (the output below it), and the
/// notices the code under test gave through sink().
class Soundbase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ + "/fic");
    args_.soundbase_path = root_;
    args_.output = root_ + "/site";
  }

  /// Writes {soundbase}/fic/{file} (the name with its ".fic") with `text` byte for byte.
  void write_fic(const std::string& file, std::string_view text) const {
    write_file(fic_file(file), text);
  }
  std::string fic_file(const std::string& file) const { return root_ + "/fic/" + file; }

  tavu::NoticeSink sink() {
    return [this](std::string_view line) { notices_.emplace_back(line); };
  }

  TempDir dir_;
  std::string root_ = dir_.path();
  tavu::Args args_;
  std::vector<std::string> notices_;
};

}  // namespace test_support
