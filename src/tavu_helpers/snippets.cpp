// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/snippets.h"

#include <utility>

#include "tavu_helpers/fault.h"
#include "tavu_helpers/fic.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/fs.h"
#include "util/text.h"

namespace tavu {
namespace {

constexpr std::string_view kEmptyName = "Vide";

std::string io_diagnostic(util::OsError source, std::string path) {
  return FicError{tavu::FicError::Io{std::move(source), std::move(path)}}.diagnostic();
}

}  // namespace

std::string snippet_path(const Args& args, std::string_view name) {
  return soundbase_file(args, "txt", name, "txt");
}

std::optional<std::string> snippet_refusal(std::string_view name) {
  return name_refusal("snippet", "txt", name);
}

namespace {

// Why a snippet cannot be given: its name is refused, or its file cannot be read or is not
// UTF-8.
struct SnippetFailure {
  std::string refusal;  ///< when the name is refused
  util::OsError error;
  std::string path;
};

// The text of the snippet `name`, checked to be UTF-8: "" for "Vide" and "" without a read.
tl::expected<std::string, SnippetFailure> read_snippet_text(const Args& args,
                                                            std::string_view name) {
  if (name.empty() || name == kEmptyName) {
    return std::string();
  }
  if (auto refused = snippet_refusal(name)) {
    return tl::make_unexpected(SnippetFailure{std::move(*refused), {}, {}});
  }
  std::string path = snippet_path(args, name);
  auto contents = read_soundbase_file(args, path);
  if (!contents) {
    return tl::make_unexpected(SnippetFailure{{}, std::move(contents.error()), std::move(path)});
  }
  if (!util::is_valid_utf8(contents->bytes)) {
    return tl::make_unexpected(
        SnippetFailure{{},
                       util::OsError::make_custom(util::ErrorKind::InvalidData,
                                                  "stream did not contain valid UTF-8"),
                       std::move(path)});
  }
  return std::move(contents->bytes);
}

}  // namespace

tl::expected<std::string, std::string> read_snippet(const Args& args, std::string_view name) {
  return read_snippet_text(args, name).map_error([](SnippetFailure failure) {
    return failure.refusal.empty()
               ? io_diagnostic(std::move(failure.error), std::move(failure.path))
               : std::move(failure.refusal);
  });
}

std::optional<std::string> snippet_fault(const Args& args, std::string_view name) {
  auto text = read_snippet_text(args, name);
  if (text) {
    return std::nullopt;
  }
  SnippetFailure& failure = text.error();
  if (!failure.refusal.empty()) {
    return std::move(failure.refusal);
  }
  const std::string shown = from_soundbase(failure.path, args);
  if (failure.error.kind == util::ErrorKind::InvalidData && failure.error.custom) {
    return shown + " is not UTF-8: save it as UTF-8";
  }
  return shown + " cannot be read: " + failure.error.message;
}

std::string media_path(const Args& args, std::string_view dir, std::string_view name) {
  // Not soundbase_file: its extension rule would look at a.ogg for the name "a.b", while the pages
  // link a.b.ogg.
  std::string path = args.soundbase_path;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += dir;
  path += '/';
  path += name;
  path += '.';
  path += dir;
  return path;
}

std::string audio_path(const Args& args, std::string_view name) {
  return media_path(args, "ogg", name);
}

AudioCopies list_audio_copies(const Args& args) {
  AudioCopies copies;
  std::string base = args.soundbase_path;
  if (!base.empty() && base.back() != '/') {
    base += '/';
  }
  for (auto [dir, names] : {std::pair{"mp3", &copies.mp3}, std::pair{"m4a", &copies.m4a}}) {
    auto entries = util::list_directory(base + dir);
    if (!entries) {
      continue;  // no copies of that kind
    }
    for (util::DirEntry& entry : *entries) {
      // A link may lead to the file, as links do elsewhere in the soundbase.
      if (entry.type == util::EntryType::Regular || entry.type == util::EntryType::Symlink) {
        names->insert(std::move(entry.name));
      }
    }
  }
  return copies;
}

}  // namespace tavu
