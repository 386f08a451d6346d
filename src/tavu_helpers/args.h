// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tavu {

/// The seven option values of a run, each exactly as typed on the command line.
struct Args {
  std::string soundbase_path;
  std::string website_prefix;
  std::string soundbase_prefix;
  std::string player_url = "/player/";
  std::string output;
  std::string static_dir = "static";
  std::string prg_name = "Programme-Defaut";
};

}  // namespace tavu
