// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading the files of a directory tree so that no symbolic link leads a read out of it.

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "util/fs.h"
#include "util/os_error.h"

namespace util {

/// Where the open descriptor `fd` of `path` really lies, checked to be below the directory `root`
/// (its canonical path, taken once per root and kept for the run). Links anywhere on the way are
/// fine as long as the file opened lies below it; otherwise InvalidInput, "it is a symbolic link
/// leading outside {label}, to {target}", or "it leads outside {label} through a symbolic link on
/// its way, to {target}" when `path` itself is no link.
[[nodiscard]] tl::expected<void, OsError> check_beneath(int fd, const std::string& root,
                                                        const std::string& path,
                                                        std::string_view label);

/// Whether the file `path` leads to (unopened: a named pipe is not waited for) lies below
/// `root`, as check_beneath says; an error too when it cannot be looked up.
[[nodiscard]] tl::expected<void, OsError> path_beneath(const std::string& root,
                                                       const std::string& path,
                                                       std::string_view label);

/// Opens `path` for reading (O_NONBLOCK) when the kernel resolves it below `root` without
/// leaving it: the descriptor, or -1 with errno set. left_to_the_check(errno) says that the
/// kernel would not decide (a link that leaves and may come back, an absolute link, a path not
/// written below the root, no such call, a ".." raced by renames elsewhere more than a few times
/// in a row): then check_beneath on a descriptor opened by name does.
[[nodiscard]] int open_resolved_beneath(const std::string& root, const std::string& path);
bool left_to_the_check(int error);

/// Reads the regular file `path` with its times, exactly as read_file_with_times does, but only
/// when the file it leads to lies below `root`; otherwise fails unread, as check_beneath says.
[[nodiscard]] tl::expected<FileContents, OsError> read_file_beneath(const std::string& root,
                                                                    const std::string& path,
                                                                    std::string_view label);

}  // namespace util
