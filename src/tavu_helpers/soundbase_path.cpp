// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/soundbase_path.h"

#include "util/beneath.h"
#include "util/text.h"

namespace tavu {
namespace {

// Joins like a path join: no separator after an empty base, none doubled after a trailing one.
void append_element(std::string& path, std::string_view element) {
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += element;
}

}  // namespace

std::string soundbase_file(const Args& args, std::string_view dir, std::string_view name,
                           std::string_view extension) {
  std::string path = args.soundbase_path;
  append_element(path, dir);
  append_element(path, name);
  // The last element is the one that names a file: trailing slashes and "." elements do not.
  while (path.size() > 1) {
    if (path.back() == '/') {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      break;
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view last = std::string_view(path).substr(start);
  if (last == "..") {
    return path;  // names no file of its own; such names are refused before any read
  }
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    path.resize(start + dot);
  }
  path += '.';
  path += extension;
  return path;
}

std::optional<std::string> name_refusal(std::string_view what, std::string_view dir,
                                        std::string_view name) {
  const auto refused = [&](std::string_view why) {
    return "refused " + std::string(what) + " name " + util::debug_quoted(name) + ": " +
           std::string(why);
  };
  if (name.find('\0') != std::string_view::npos) {
    return refused("it holds a NUL byte");
  }
  const std::string outside = " leads outside the " + std::string(dir) + " directory";
  if (!name.empty() && name.front() == '/') {
    return refused("an absolute path" + outside);
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    if (name.substr(start, slash - start) == "..") {
      return refused("a \"..\" element" + outside);
    }
    if (slash == std::string_view::npos) {
      return std::nullopt;
    }
    start = slash + 1;
  }
}

tl::expected<util::FileContents, util::OsError> read_soundbase_file(const Args& args,
                                                                    const std::string& path) {
  return util::read_file_beneath(args.soundbase_path, path, "the soundbase");
}

}  // namespace tavu
