// SPDX-License-Identifier: GPL-3.0-or-later
// One environment rendered from several threads at once, each thread going through contexts that
// differ in data and page, each context rendered by several threads at a time: every render must
// give the bytes a render on one thread gives. Shared mutable state in the engine (a cache, lazily
// linked data, a static buffer) shows here as wrong output and, in a ThreadSanitizer build
// (clang -fsanitize=thread), as a reported race.

#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tmpl/environment.h"

namespace tmpl {
namespace {

constexpr int kThreads = 8;
constexpr int kRendersPerThread = 200;

const char* const kMacros =
    "{% macro badge(text, kind=\"plain\") %}<b class=\"{{ kind }}\">{{ text | escape_js | safe }}"
    "</b>{% endmacro badge %}"
    "{% macro list(items) %}{% for i in items %}{% if loop.index > 3 %}{% break %}{% endif %}"
    "{{ badge(text=i, kind=loop.index) }}{% endfor %}{% endmacro list %}";

const char* const kBase =
    "{% import \"macros.html\" as m %}<title>{% block title %}{% endblock title %}"
    "{{ data.config.Name }}</title>\n<main>{% block content %}{% endblock content %}</main>\n";

const char* const kPage =
    "{% extends \"base.html\" %}{% set shown = 0 %}"
    "{% block title %}{{ page | get(key=\"Titre\", default=\"Sans titre\") }} - {% endblock title "
    "%}"
    "{% block content %}"
    "{% for key, item in data.items %}{% set n = item.n | int %}"
    "{% if n > data.config.Limit | int %}{% break %}{% endif %}"
    "{% include \"tile.html\" %}{% endfor %}"
    "{{ m.list(items=[data.config.Name, \"deux\", \"trois\", \"quatre\"]) }}"
    "{% for day in [\"Lundi\", \"Mardi\"] %}{{ loop.index }}:{{ day | replace(from=\"di\", "
    "to=\"DI\") }};{% endfor %}"
    "{{ label(prefix=data.config.Prefix, value=page.Titre) }}{% endblock content %}";

const char* const kTile =
    "{% import \"macros.html\" as m %}{% set title = item.Titre | default(value=\"Épisode sans "
    "titre\") %}"
    "<div id=\"{{ key }}\">{{ m.badge(text=title) }}"
    "<a href=\"{{ data.config.Prefix }}/{{ key }}.html\">{{ title }}</a>"
    "{% if item.Photo %}<img src=\"{{ data.config.Prefix }}/{{ item.Photo | escape_css }}\">"
    "{% else %}{{ echo(value=item.n) }}{% endif %}{{ shown }}</div>\n";

// The data of context `c`: as many items as the limit lets through, and other texts.
Value make_data(int c) {
  Value items = Value::object();
  for (int i = 0; i < 100 + c * 3; ++i) {
    Value item = {{"n", std::to_string(i)}};
    if (i % 3 != 0) {
      item["Titre"] = "L'épisode <" + std::to_string(i) + "> & co";
    }
    if (i % 2 == 0) {
      item["Photo"] = "p\"" + std::to_string(i);
    }
    items["e" + std::to_string(1000 + i)] = std::move(item);
  }
  const std::string n = std::to_string(c);
  return {
      {"config", {{"Name", "Radio \"R" + n + "\""}, {"Prefix", "/site" + n}, {"Limit", " 100 "}}},
      {"items", std::move(items)}};
}

class ConcurrentRenders : public testing::Test {
 protected:
  void SetUp() override {
    env_.add_function("echo", [](const CallArgs& args) -> tl::expected<Value, std::string> {
      const Value* v = args.find("value");
      return v == nullptr ? Value() : *v;
    });
    env_.add_function("label", [](const CallArgs& args) -> tl::expected<Value, std::string> {
      const Value* prefix = args.find("prefix");
      const Value* value = args.find("value");
      if (prefix == nullptr || value == nullptr || !prefix->is_string() || !value->is_string()) {
        return tl::make_unexpected(std::string("label needs two strings"));
      }
      return prefix->get<std::string>() + ":" + value->get<std::string>();
    });
    const auto r = env_.add_templates({{"macros.html", kMacros},
                                       {"base.html", kBase},
                                       {"page.html", kPage},
                                       {"tile.html", kTile},
                                       {"page.txt", kPage}});
    ASSERT_TRUE(r) << r.error().to_string();
    for (int c = 0; c < kThreads; ++c) {
      data_.push_back(make_data(c));
    }
    for (int c = 0; c < kThreads; ++c) {
      Context& ctx = contexts_.emplace_back();
      ctx.set_ref("data", data_[static_cast<std::size_t>(c)]);
      if (c % 4 != 3) {
        ctx.set("page", Value::object({{"Titre", "Page " + std::to_string(c)}}));
      }
    }
  }

  // What each render of the round gives in context `c`: its output, or its error's text.
  std::vector<std::string> render_round(int c) const {
    std::vector<std::string> results;
    for (const char* name : kNames) {
      std::string out = "> ";
      const auto r = env_.render_to(name, contexts_[static_cast<std::size_t>(c)], out);
      results.push_back(r ? out : "error: " + r.error().to_string());
    }
    return results;
  }

  // The tile alone fails: it needs the loop's variables.
  static constexpr const char* kNames[] = {"page.html", "page.txt", "tile.html"};
  Environment env_;
  std::vector<Value> data_;  // filled before the contexts view it
  std::vector<Context> contexts_;
};

TEST_F(ConcurrentRenders, GiveTheBytesOfASingleThread) {
  std::vector<std::vector<std::string>> expected;
  for (int c = 0; c < kThreads; ++c) {
    expected.push_back(render_round(c));
  }
  // The rounds cover output and render errors alike, and differ from context to context.
  ASSERT_NE(expected[1][0].find("Page 1 - Radio &quot;R1&quot;"), std::string::npos);
  ASSERT_NE(expected[2][1].find("Page 2 - Radio \"R2\""), std::string::npos);
  ASSERT_EQ(expected[3][0],
            "error: Variable `page` not found in template 'page.html' (line 1, column 65)");
  ASSERT_EQ(expected[0][2],
            "error: Variable `key` not found in template 'tile.html' (line 1, column 111)");
  for (int c = 1; c < kThreads; ++c) {
    ASSERT_NE(expected[static_cast<std::size_t>(c)], expected[0]);
  }

  std::vector<int> mismatches(kThreads, 0);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRendersPerThread; ++i) {
        const int c = (t + i) % kThreads;
        if (render_round(c) != expected[static_cast<std::size_t>(c)]) {
          ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace tmpl
