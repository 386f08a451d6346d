#include "main/output_plan.h"

#include <ostream>
#include <utility>

#include "main/templates.h"
#include "util/fs.h"

namespace site {
namespace {

// Rows of the known pages and the icons: template name, then the file it is written to.
constexpr std::pair<const char*, const char*> kKnownPages[] = {
    {"index.html", "index.html"},
    {"programme.html", "programme.html"},
    {"serie_index.html", "serie/index.html"},
    {"episode_index.html", "episode/index.html"},
    {"style.css", "style.css"},
};
constexpr const char* kIcons[] = {
    "img/download.svg", "img/earth.svg", "img/play.svg",
    "img/plus.svg",     "img/rss.svg",   "img/share.svg",
};

const nlohmann::json kEmptyObject = nlohmann::json::object();

// The object under `key` of `data`, or an empty one, so a plan never throws on odd data.
const nlohmann::json& object_at(const nlohmann::json& data, const char* key) {
  if (!data.is_object()) {
    return kEmptyObject;
  }
  const auto found = data.find(key);
  return found != data.end() && found->is_object() ? *found : kEmptyObject;
}

// A key with a slash would put its page into another directory: such a page is not written.
bool writable_key(const std::string& key) {
  return key.find('/') == std::string::npos;
}

}  // namespace

SitePlan::SitePlan(const tmpl::Environment& env, tmpl::Context& context, const nlohmann::json& data,
                   std::string output, std::ostream& err)
    : env_(env), context_(context), data_(data), output_(std::move(output)), err_(err) {}

tl::expected<void, std::string> SitePlan::known_pages() {
  for (const char* dir : {"serie", "episode"}) {
    if (auto made = make_dir(dir); !made) {
      return made;
    }
  }
  for (const auto& [name, file] : kKnownPages) {
    if (auto done = render_page(name, file); !done) {
      return done;
    }
  }
  return {};
}

tl::expected<void, std::string> SitePlan::images_and_script() {
  if (auto made = make_dir("img"); !made) {
    return made;
  }
  for (const char* icon : kIcons) {
    if (auto done = render_page(icon, icon); !done) {
      return done;
    }
  }
  if (auto made = make_dir("script"); !made) {
    return made;
  }
  write("script/main.js", main_script());
  return {};
}

tl::expected<void, std::string> SitePlan::custom_pages() {
  if (auto made = make_dir("page"); !made) {
    return made;
  }
  for (const auto& [key, page] : object_at(data_, "pages").items()) {
    if (!writable_key(key)) {
      continue;
    }
    context_.set_ref("page", page);
    if (auto done = render_page("page.html", "page/" + key + ".html"); !done) {
      return done;
    }
  }
  return {};
}

tl::expected<void, std::string> SitePlan::series_and_episodes() {
  for (const char* dir : {"serie", "episode"}) {
    if (auto made = make_dir(dir); !made) {
      return made;
    }
  }
  for (const auto& [serie_key, serie] : object_at(data_, "series").items()) {
    context_.set_ref("serie", serie);
    context_.set("serie_name", serie_key);
    if (writable_key(serie_key)) {
      if (auto done = render_page("serie.html", "serie/" + serie_key + ".html"); !done) {
        return done;
      }
    }
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      if (!writable_key(episode_key)) {
        continue;
      }
      context_.set_ref("episode", episode);
      context_.set("episode_name", episode_key);
      if (auto done = render_page("episode.html", "episode/" + episode_key + ".html"); !done) {
        return done;
      }
    }
  }
  return {};
}

tl::expected<void, std::string> SitePlan::make_dir(std::string_view relative) {
  std::string path = path_of(relative);
  if (auto made = util::make_dirs(path); !made) {
    return tl::make_unexpected("Error: " + made.error().diagnostic() + " (creating directory " +
                               path + ")");
  }
  return {};
}

tl::expected<void, std::string> SitePlan::render_page(std::string_view template_name,
                                                      std::string_view relative) {
  page_.clear();
  if (auto rendered = env_.render_to(template_name, context_, page_); !rendered) {
    return tl::make_unexpected(rendered.error().to_string());
  }
  write(relative, page_);
  return {};
}

void SitePlan::write(std::string_view relative, std::string_view bytes) {
  std::string path = path_of(relative);
  if (auto written = replacer_.write(path, bytes); !written) {
    // Not fatal: the rest of the site is still written, and the run's status tells of the loss.
    err_ << "Error: " << written.error().diagnostic() << " (writing " << path << ")\n";
    any_file_failed_ = true;
  }
}

std::string SitePlan::path_of(std::string_view relative) const {
  std::string path = output_;
  path += '/';
  path += relative;
  return path;
}

}  // namespace site
