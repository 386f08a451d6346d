// Registers the input as a template (under an escaped and an unescaped name, beside fixed
// templates it can extend, include or import) and renders it against a small fixed context.
// Any crash, sanitizer report or hang is a bug; errors are expected and fine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tmpl/environment.h"

namespace {

const char* const kBase =
    "<title>{% block title %}{% endblock title %}{{ data.config.PrettyName }}</title>"
    "{% import \"lib.html\" as m %}<main>{% block content %}base{% endblock content %}</main>";
const char* const kLib =
    "{% macro partialEscape(text) %}{{ text | escape | replace(from=\"&lt;p&gt;\", to=\"<p>\") "
    "| safe }}{% endmacro partialEscape %}"
    "{% macro again(n=1) %}{{ again(n=n) }}{% endmacro %}"
    "{% macro show(v, w=\"w\") %}[{{ v }}{{ w }}]{% endmacro %}";
const char* const kPart = "{{ item | default(value=\"none\") }}{% set inner = 1 %}";
const char* const kLoop = "{% include \"fuzz.html\" %}";

const tmpl::Context& context() {
  static const tmpl::Context ctx = [] {
    tmpl::Context c;
    c.set("data", tmpl::Value::parse(R"({
      "config": {"PrettyName": "Radio & Co", "LastSeriesInHome": "2", "Logo": "",
                 "WebsiteUrl": "https://r.example/"},
      "tavu": {"args": {"website_prefix": "/site", "soundbase_prefix": "/sb"}},
      "pages": {"b": {"Titre": "B"}, "a": {}},
      "series": {"s1": {"fic": {"Titre": "S1", "EpisodeNumber": "1", "_filename": "s1"},
                        "episodes": {"e1": {"TextePod": "<E1>", "Ogg": "ok"}}}},
      "series_by_last_episode": [["s1", "10"]],
      "episodes_by_date": [["s1", "e1", "10"]],
      "numbers": [0, -1, 2.5, 18446744073709551615, 1e300],
      "misc": [null, true, false, "", [], {}]
    })"));
    c.set("item", tmpl::Value::object({{"TextePod", "it"}, {"Date", ""}}));
    c.set("show_all", tmpl::Value(true));
    return c;
  }();
  return ctx;
}

void add_functions(tmpl::Environment& env) {
  env.add_function("txt_content",
                   [](const tmpl::CallArgs& args) -> tl::expected<tmpl::Value, std::string> {
                     const tmpl::Value* name = args.find("name");
                     if (name == nullptr) {
                       return tl::make_unexpected(std::string("name is required in txt_content"));
                     }
                     if (!name->is_string()) {
                       return tl::make_unexpected(std::string("oops"));
                     }
                     return tmpl::Value("<p>" + name->get<std::string>() + "</p>");
                   });
  env.add_function("echo",
                   [](const tmpl::CallArgs& args) -> tl::expected<tmpl::Value, std::string> {
                     const tmpl::Value* v = args.find("value");
                     return v == nullptr ? tmpl::Value() : *v;
                   });
}

// The fixed part is parsed once. Each input replaces both of its templates, or, when it does not
// parse, empty ones, so no input's outcome depends on the one before it.
tmpl::Environment& environment() {
  static tmpl::Environment env = [] {
    tmpl::Environment e;
    add_functions(e);
    // The fuzzer relies on these bounds: without them nested loops are timeouts, and a macro that
    // doubles an array at each call runs out of memory. Each computed value stays under
    // max_bytes, and the render nesting bound limits how many are alive at once.
    e.set_limits(tmpl::RenderLimits{.max_steps = 20000, .max_bytes = 1 << 18});
    (void)e.add_templates(
        {{"lib.html", kLib}, {"base.html", kBase}, {"part.html", kPart}, {"loop.html", kLoop}});
    return e;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tmpl::Environment& env = environment();
  if (!env.add_templates({{"fuzz.html", text}, {"fuzz.css", text}})) {
    (void)env.add_templates({{"fuzz.html", ""}, {"fuzz.css", ""}});
  }
  for (const char* name : {"fuzz.html", "fuzz.css", "loop.html"}) {
    std::string out;
    (void)env.render_to(name, context(), out);
  }
  return 0;
}
