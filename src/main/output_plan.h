#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "tmpl/environment.h"
#include "util/file_replacer.h"

namespace site {

/// The files of the website and the order they are written in, one group per call, in this order:
/// known_pages, images_and_script, custom_pages, series_and_episodes. Pages, series and episodes
/// are visited in ascending key order (the order of `data`'s objects), so two runs on the same
/// soundbase write the same bytes. Every file replaces its old version atomically.
class SitePlan {
 public:
  /// Renders with `env` into files below `output`; page variables are set in `context` as
  /// references into `data`, which must outlive the plan. A file that cannot be written is
  /// reported on `err` and skipped.
  SitePlan(const tmpl::Environment& env, tmpl::Context& context, const nlohmann::json& data,
           std::string output, std::ostream& err);

  /// index.html, programme.html, serie/index.html, episode/index.html, style.css, after making
  /// the directories serie and episode.
  [[nodiscard]] tl::expected<void, std::string> known_pages();
  /// The six icons under img/, then script/main.js as stored.
  [[nodiscard]] tl::expected<void, std::string> images_and_script();
  /// page/<key>.html for each custom page, with `page` set.
  [[nodiscard]] tl::expected<void, std::string> custom_pages();
  /// serie/<key>.html for each series (`serie`, `serie_name` set), each followed by
  /// episode/<key>.html for its episodes (`episode`, `episode_name` set).
  [[nodiscard]] tl::expected<void, std::string> series_and_episodes();

  /// Whether some file could not be written (each one already reported on `err`).
  bool any_file_failed() const { return any_file_failed_; }

  // Each group returns the line for stderr that ends the run: "Error: " + the OS error's
  // diagnostic for a directory that cannot be made, the engine's error for a failed render.

 private:
  tl::expected<void, std::string> make_dir(std::string_view relative);
  tl::expected<void, std::string> render_page(std::string_view template_name,
                                              std::string_view relative);
  void write(std::string_view relative, std::string_view bytes);
  std::string path_of(std::string_view relative) const;

  const tmpl::Environment& env_;
  tmpl::Context& context_;
  const nlohmann::json& data_;
  std::string output_;
  std::ostream& err_;
  std::string page_;  // one buffer for every render, so its capacity is reused
  util::FileReplacer replacer_;
  bool any_file_failed_ = false;
};

}  // namespace site
