// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace site {

/// One whole build: parses `argv`, loads the soundbase, renders and writes the site. Progress lines
/// go to `out`, the one diagnostic of a failed run to `err`. Returns the process exit status: 0
/// done, 1 failed (soundbase, render, directory or a file that could not be written), 2 usage
/// error.
int run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

/// `run` on the process's own arguments and standard streams.
int run(int argc, char** argv);

}  // namespace site
