// A page of 50,000 episode tiles rendered by the engine, beside a hand-written function that
// produces the same bytes. Both read the same `data` value; the hand-written one hoists the
// prefixes out of the loop, as a person would.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tmpl/environment.h"
#include "tmpl/escape.h"

namespace {

using tmpl::Value;

constexpr int kSeries = 500;
constexpr int kEpisodesPerSerie = 100;

const char* const kPage =
    "<div class=\"flex_container\">\n"
    "{% for t in data.episodes_by_date -%}\n"
    "{% set item = data.series[t[0]].episodes[t[1]] -%}\n"
    "{% set serie_fic = data.series[t[0]].fic -%}\n"
    "{% include \"tile.html\" %}\n"
    "{% endfor -%}\n"
    "</div>\n";

const char* const kTile =
    "<div class=\"single_serie\">\n"
    "  <header>\n"
    "    <h4>{{ item.TextePod }}</h4>\n"
    "    <p>{% if item.Date %}Le {{ item.Date }} dans{% else %}Dans{% endif %}\n"
    "      <a href=\"{{ data.tavu.args.website_prefix }}/serie/{{ serie_fic._filename }}.html\" "
    "onclick=\"return internalNavigation(event)\">{{ serie_fic.Titre }}</a></p>\n"
    "  </header>\n"
    "  {% if item.PhotoPod %}<img src=\"{{ data.tavu.args.soundbase_prefix }}/webpL/"
    "{{ item.PhotoPod }}.webpL\">{% else %}<img src=\"{{ data.tavu.args.website_prefix }}"
    "/img/earth.svg\" alt=\"image par défaut\">{% endif %}\n"
    "  <div class=\"actions\">\n"
    "    <a class=\"toshow\" onclick=\"window.TAVU_DATA.player.playPodcast('{{ item._filename }}', "
    "'{{ item.TextePod }}')\"><img src=\"/img/play.svg\" alt=\"Écouter\"></a>\n"
    "    <a onclick=\"openShare(window.location.origin + '{{ data.tavu.args.website_prefix }}"
    "/episode/{{ item._filename }}.html')\"><img src=\"/img/share.svg\" alt=\"Partager\"></a>\n"
    "    <a href=\"{{ data.tavu.args.soundbase_prefix }}/ogg/{{ item._filename }}.ogg\" "
    "download=\"\"><img src=\"/img/download.svg\" alt=\"Télécharger\"></a>\n"
    "    <a href=\"{{ data.tavu.args.website_prefix }}/episode/{{ item._filename }}.html\" "
    "onclick=\"return internalNavigation(event)\"><img src=\"/img/plus.svg\"></a>\n"
    "  </div>\n"
    "</div>";

Value make_data() {
  Value data = Value::object();
  data["tavu"]["args"] = {{"website_prefix", "https://radio.example/site"},
                          {"soundbase_prefix", "https://radio.example/media"}};
  Value& series = data["series"] = Value::object();
  Value& by_date = data["episodes_by_date"] = Value::array();
  for (int s = 0; s < kSeries; ++s) {
    const std::string key = "serie-" + std::to_string(s);
    Value serie = Value::object();
    serie["fic"] = {{"_filename", key},
                    {"Titre", "Émission n°" + std::to_string(s) + " & co"},
                    {"EpisodeNumber", std::to_string(kEpisodesPerSerie)},
                    {"Creation", "1700000000"},
                    {"LastModified", "1700000000"}};
    Value& episodes = serie["episodes"] = Value::object();
    for (int e = 0; e < kEpisodesPerSerie; ++e) {
      const std::string ekey = key + "-episode-" + std::to_string(e);
      Value ep = {{"_filename", ekey},
                  {"TextePod", "L'épisode " + std::to_string(e) + " <direct>"},
                  {"Texte", ekey},
                  {"Ogg", "ok"},
                  {"Creation", std::to_string(1700000000 + e * kSeries + s)},
                  {"LastModified", "1700000000"}};
      if (e % 3 != 0) {
        ep["Date"] = std::to_string(1 + e % 28) + " mai 2024";
      }
      if (e % 2 == 0) {
        ep["PhotoPod"] = "photo-" + ekey;
      }
      episodes[ekey] = std::move(ep);
    }
    series[key] = std::move(serie);
  }
  for (int e = kEpisodesPerSerie - 1; e >= 0; --e) {
    for (int s = kSeries - 1; s >= 0; --s) {
      const std::string key = "serie-" + std::to_string(s);
      const std::string ekey = key + "-episode-" + std::to_string(e);
      by_date.push_back({key, ekey, std::to_string(1700000000 + e * kSeries + s)});
    }
  }
  return data;
}

const Value& data() {
  static const Value d = make_data();
  return d;
}

// Looks a string member up, as the engine does: no copy, and a missing key is a failure.
const std::string& field(const Value& object, std::string_view key) {
  const auto* map = object.get_ptr<const Value::object_t*>();
  const auto it = map->find(key);
  if (it == map->end()) {
    std::fprintf(stderr, "missing key %.*s\n", static_cast<int>(key.size()), key.data());
    std::abort();
  }
  return it->second.get_ref<const std::string&>();
}

const std::string* optional_field(const Value& object, std::string_view key) {
  const auto* map = object.get_ptr<const Value::object_t*>();
  const auto it = map->find(key);
  return it == map->end() ? nullptr : it->second.get_ptr<const std::string*>();
}

void put(std::string& out, const std::string& s) {
  tmpl::escape_html(s, out);
}

const Value& member(const Value& object, const std::string& key) {
  return object.get_ptr<const Value::object_t*>()->find(key)->second;
}

std::string hand_written(const Value& d) {
  std::string out;
  const Value& args = d.find("tavu")->find("args").value();
  std::string wp;
  put(wp, field(args, "website_prefix"));
  std::string sp;
  put(sp, field(args, "soundbase_prefix"));
  const Value& series = d.find("series").value();
  out += "<div class=\"flex_container\">\n";
  for (const Value& t : *d.find("episodes_by_date")->get_ptr<const Value::array_t*>()) {
    const auto& triple = *t.get_ptr<const Value::array_t*>();
    const Value& serie = member(series, triple[0].get_ref<const std::string&>());
    const Value& item = member(member(serie, "episodes"), triple[1].get_ref<const std::string&>());
    const Value& serie_fic = member(serie, "fic");
    out += "<div class=\"single_serie\">\n  <header>\n    <h4>";
    put(out, field(item, "TextePod"));
    out += "</h4>\n    <p>";
    if (const std::string* date = optional_field(item, "Date"); date && !date->empty()) {
      out += "Le ";
      put(out, *date);
      out += " dans";
    } else {
      out += "Dans";
    }
    out += "\n      <a href=\"";
    out += wp;
    out += "/serie/";
    put(out, field(serie_fic, "_filename"));
    out += ".html\" onclick=\"return internalNavigation(event)\">";
    put(out, field(serie_fic, "Titre"));
    out += "</a></p>\n  </header>\n  ";
    if (const std::string* photo = optional_field(item, "PhotoPod"); photo && !photo->empty()) {
      out += "<img src=\"";
      out += sp;
      out += "/webpL/";
      put(out, *photo);
      out += ".webpL\">";
    } else {
      out += "<img src=\"";
      out += wp;
      out += "/img/earth.svg\" alt=\"image par défaut\">";
    }
    const std::string& filename = field(item, "_filename");
    out +=
        "\n  <div class=\"actions\">\n    <a class=\"toshow\" "
        "onclick=\"window.TAVU_DATA.player.playPodcast('";
    put(out, filename);
    out += "', '";
    put(out, field(item, "TextePod"));
    out +=
        "')\"><img src=\"/img/play.svg\" alt=\"Écouter\"></a>\n"
        "    <a onclick=\"openShare(window.location.origin + '";
    out += wp;
    out += "/episode/";
    put(out, filename);
    out += ".html')\"><img src=\"/img/share.svg\" alt=\"Partager\"></a>\n    <a href=\"";
    out += sp;
    out += "/ogg/";
    put(out, filename);
    out +=
        ".ogg\" download=\"\"><img src=\"/img/download.svg\" alt=\"Télécharger\"></a>\n"
        "    <a href=\"";
    out += wp;
    out += "/episode/";
    put(out, filename);
    out +=
        ".html\" onclick=\"return internalNavigation(event)\"><img "
        "src=\"/img/plus.svg\"></a>\n  </div>\n</div>\n";
  }
  out += "</div>\n";
  return out;
}

struct Engine {
  tmpl::Environment env;
  tmpl::Context context;

  Engine() {
    const auto r = env.add_templates({{"page.html", kPage}, {"tile.html", kTile}});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().to_string().c_str());
      std::abort();
    }
    context.set_ref("data", data());
  }
};

Engine& engine() {
  static Engine e;
  return e;
}

void BM_Engine(benchmark::State& state) {
  Engine& e = engine();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = e.env.render("page.html", e.context);
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond);

void BM_HandWritten(benchmark::State& state) {
  const Value& d = data();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = hand_written(d);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_HandWritten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Both sides must produce the same page, checked once outside the timing.
  const auto engine_out = engine().env.render("page.html", engine().context);
  if (!engine_out) {
    std::fprintf(stderr, "%s\n", engine_out.error().to_string().c_str());
    return 1;
  }
  const std::string hand_out = hand_written(data());
  if (*engine_out != hand_out) {
    std::size_t i = 0;
    while (i < hand_out.size() && i < engine_out->size() && hand_out[i] == (*engine_out)[i]) {
      ++i;
    }
    std::fprintf(stderr, "outputs differ at byte %zu:\nengine: %.120s\nhand:   %.120s\n", i,
                 engine_out->c_str() + i, hand_out.c_str() + i);
    return 1;
  }
  std::printf("page: %zu tiles, %zu bytes\n", data().find("episodes_by_date")->size(),
              hand_out.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
