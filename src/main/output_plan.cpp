#include "main/output_plan.h"

#include <utility>

#include "main/templates.h"

namespace site {
namespace {

using nlohmann::json;

const json kEmptyObject = json::object();

// The object under `key` of `data`, or an empty one, so a plan never throws on odd data.
const json& object_at(const json& data, const char* key) {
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

// The page variables as the renders see them at each point of the walk. Names in the order they
// are first set; a later value of a variable replaces the earlier one in place.
class Variables {
 public:
  void set(std::string_view name, const json& value) {
    for (PageVariable& v : list_) {
      if (v.name == name) {
        v.value = &value;
        return;
      }
    }
    list_.push_back(PageVariable{name, &value});
  }
  const std::vector<PageVariable>& list() const { return list_; }

 private:
  std::vector<PageVariable> list_;
};

class Planner {
 public:
  SitePlan take() { return std::move(plan_); }

  void directory(Group group, std::string path) {
    OutputEntry& e = plan_.entries.emplace_back();
    e.kind = OutputEntry::Kind::MakeDirectory;
    e.group = group;
    e.path = std::move(path);
  }
  void render(Group group, std::string_view template_name, std::string path,
              const Variables& vars = {}) {
    OutputEntry& e = plan_.entries.emplace_back();
    e.kind = OutputEntry::Kind::Render;
    e.group = group;
    e.template_name = template_name;
    e.path = std::move(path);
    e.variables = vars.list();
  }
  void bytes(Group group, std::string path, std::string_view contents) {
    OutputEntry& e = plan_.entries.emplace_back();
    e.kind = OutputEntry::Kind::Bytes;
    e.group = group;
    e.path = std::move(path);
    e.bytes = contents;
  }
  // A text the plan holds for the renders that refer to it.
  const json& own_text(const std::string& text) { return plan_.owned.emplace_back(text); }

 private:
  SitePlan plan_;
};

}  // namespace

std::string_view progress_line(Group group) {
  switch (group) {
    case Group::KnownPages:
      return "Render known pages";
    case Group::ImagesAndScript:
      return "Render images";
    case Group::CustomPages:
      return "Render custom pages";
    case Group::SeriesAndEpisodes:
      return "Render serie page";
  }
  return {};
}

SitePlan plan_site(const json& data) {
  Planner plan;

  constexpr Group kKnown = Group::KnownPages;
  plan.directory(kKnown, "serie");
  plan.directory(kKnown, "episode");
  // Template names double as the paths below the output, except for the two indexes.
  plan.render(kKnown, "index.html", "index.html");
  plan.render(kKnown, "programme.html", "programme.html");
  plan.render(kKnown, "serie_index.html", "serie/index.html");
  plan.render(kKnown, "episode_index.html", "episode/index.html");
  plan.render(kKnown, "style.css", "style.css");

  constexpr Group kImages = Group::ImagesAndScript;
  plan.directory(kImages, "img");
  for (const std::string_view icon : icon_templates()) {
    plan.render(kImages, icon, std::string(icon));
  }
  plan.directory(kImages, "script");
  plan.bytes(kImages, "script/main.js", main_script());

  Variables vars;
  constexpr Group kPages = Group::CustomPages;
  plan.directory(kPages, "page");
  for (const auto& [key, page] : object_at(data, "pages").items()) {
    if (!writable_key(key)) {
      continue;
    }
    vars.set("page", page);
    plan.render(kPages, "page.html", "page/" + key + ".html", vars);
  }

  constexpr Group kSeries = Group::SeriesAndEpisodes;
  plan.directory(kSeries, "serie");
  plan.directory(kSeries, "episode");
  for (const auto& [serie_key, serie] : object_at(data, "series").items()) {
    vars.set("serie", serie);
    vars.set("serie_name", plan.own_text(serie_key));
    if (writable_key(serie_key)) {
      plan.render(kSeries, "serie.html", "serie/" + serie_key + ".html", vars);
    }
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      if (!writable_key(episode_key)) {
        continue;
      }
      vars.set("episode", episode);
      vars.set("episode_name", plan.own_text(episode_key));
      plan.render(kSeries, "episode.html", "episode/" + episode_key + ".html", vars);
    }
  }
  return plan.take();
}

}  // namespace site
