/*
 * Gathers the texts that the build embeds in the program and hands them out in two ways. The
 * templates, with the stylesheet and icons, come as one ordered list of names and texts, copied
 * into strings on first use and shared by every later caller. The browser script stays out of that
 * list and is returned directly as a view.
 */
#include "main/templates.h"

#include <iterator>

namespace site {
namespace embedded {

// Defined in the sources that the build generates from templates/ (cmake/embed_templates.cmake).
std::string_view macros_html();
std::string_view base_html();
std::string_view index_html();
std::string_view programme_html();
std::string_view serie_index_html();
std::string_view episode_index_html();
std::string_view page_html();
std::string_view serie_html();
std::string_view episode_html();
std::string_view single_episode_html();
std::string_view single_serie_html();
std::string_view last_series_html();
std::string_view last_episodes_html();
std::string_view style_css();
std::string_view img_download_svg();
std::string_view img_earth_svg();
std::string_view img_play_svg();
std::string_view img_plus_svg();
std::string_view img_rss_svg();
std::string_view img_share_svg();
std::string_view script_main();

}  // namespace embedded

// The table pairs each name with a function and not with a text, since the texts are defined in
// other sources while a function's address is a constant. A new template needs a declaration
// above, a generated definition and a row here, placed after the templates it extends or imports.
const std::vector<std::pair<std::string, std::string>>& compiled_templates() {
  using Text = std::string_view (*)();
  // Registration order: a template is registered before any that extends or imports it.
  static constexpr std::pair<const char*, Text> kSet[] = {
      {"macros.html", embedded::macros_html},
      {"base.html", embedded::base_html},
      {"index.html", embedded::index_html},
      {"programme.html", embedded::programme_html},
      {"serie_index.html", embedded::serie_index_html},
      {"episode_index.html", embedded::episode_index_html},
      {"page.html", embedded::page_html},
      {"serie.html", embedded::serie_html},
      {"episode.html", embedded::episode_html},
      {"single_episode.html", embedded::single_episode_html},
      {"single_serie.html", embedded::single_serie_html},
      {"last_series.html", embedded::last_series_html},
      {"last_episodes.html", embedded::last_episodes_html},
      {"style.css", embedded::style_css},
      {"img/download.svg", embedded::img_download_svg},
      {"img/earth.svg", embedded::img_earth_svg},
      {"img/play.svg", embedded::img_play_svg},
      {"img/plus.svg", embedded::img_plus_svg},
      {"img/rss.svg", embedded::img_rss_svg},
      {"img/share.svg", embedded::img_share_svg},
  };
  // A local static is initialised once, even when several threads make the first call together,
  // and the returned reference stays valid until the program's statics are destroyed.
  static const std::vector<std::pair<std::string, std::string>> templates = [] {
    std::vector<std::pair<std::string, std::string>> all;
    all.reserve(std::size(kSet));
    for (const auto& [name, text] : kSet) {
      all.emplace_back(name, std::string(text()));
    }
    return all;
  }();
  return templates;
}

// Nothing is copied here: the view points at the embedded text itself.
std::string_view main_script() {
  return embedded::script_main();
}

}  // namespace site
