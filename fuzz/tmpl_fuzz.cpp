// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the input as a template (under an escaped and an unescaped name, beside fixed
// templates it can extend, include or import) and renders it against a small fixed context.
// Errors are expected and fine; a crash, a sanitizer report, a hang or a broken invariant is a
// bug: two renders of the same template give the same text, a failed render leaves the string it
// appends to as it was, and an error's place lies within the template it names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "tmpl_fuzz: invariant broken: %s\n", what.c_str());
  std::abort();
}

void check(bool holds, const std::string& what) {
  if (!holds) {
    broken(what);
  }
}

// An error names a template and, when it knows it, a line and a column in it: the line is one of
// the template's lines, the column at most one past that line's last byte.
void check_place(const tmpl::Error& error, std::string_view fuzz_text) {
  const std::pair<std::string_view, std::string_view> known[] = {
      {"fuzz.html", fuzz_text}, {"fuzz.css", fuzz_text}, {"lib.html", kLib},
      {"base.html", kBase},     {"part.html", kPart},    {"loop.html", kLoop}};
  const auto* found = std::find_if(std::begin(known), std::end(known),
                                   [&](const auto& k) { return k.first == error.template_name; });
  const std::string where = error.to_string();
  if (error.line == 0) {
    return;  // a place it does not know, such as a template not found
  }
  check(found != std::end(known),
        "an error with a place in a template that does not exist: " + where);
  std::string_view text = found->second;
  for (std::size_t line = 1; line < error.line; ++line) {
    const std::size_t lf = text.find('\n');
    check(lf != std::string_view::npos, "an error's line lies past the template's end: " + where);
    text.remove_prefix(lf + 1);
  }
  const std::size_t length = std::min(text.find('\n'), text.size());
  check(error.column >= 1 && error.column <= length + 1,
        "an error's column lies outside its line: " + where);
}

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
  if (auto added = env.add_templates({{"fuzz.html", text}, {"fuzz.css", text}}); !added) {
    check_place(added.error(), text);
    (void)env.add_templates({{"fuzz.html", ""}, {"fuzz.css", ""}});
  }
  for (const char* name : {"fuzz.html", "fuzz.css", "loop.html"}) {
    const auto first = env.render(name, context());
    const auto second = env.render(name, context());
    check(first.has_value() == second.has_value() &&
              (first ? *first == *second : first.error().to_string() == second.error().to_string()),
          std::string("two renders of ") + name + " differ");
    // The text before the render stays as it is, whatever the render does.
    const std::string before("kept \0 bytes", 13);
    std::string out = before;
    const auto appended = env.render_to(name, context(), out);
    check(appended.has_value() == first.has_value(),
          std::string("render_to and render of ") + name + " disagree on failing");
    if (appended) {
      check(out.size() == before.size() + first->size() && out.starts_with(before) &&
                std::string_view(out).substr(before.size()) == *first,
            std::string("render_to of ") + name + " did not append what render gives");
    } else {
      check(out == before, std::string("a failed render of ") + name + " changed its output");
      check_place(first.error(), text);
    }
  }
  return 0;
}
