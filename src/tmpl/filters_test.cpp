// SPDX-License-Identifier: GPL-3.0-or-later
// What each filter does is covered by the golden cases; here, that every misuse of the table is
// found when the template is registered, wherever the call sits.

#include "tmpl/filters.h"

#include <gtest/gtest.h>

#include "tmpl/environment.h"

namespace tmpl {
namespace {

TEST(FilterTable, CallsAreCheckedWhenTheTemplateIsRegistered) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // Each call sits where no render would reach it.
  const Case cases[] = {
      {"unknown filter", "{% if false %}\n  {{ x | upper }}{% endif %}",
       "Filter `upper` not found in template 't' (line 2, column 10)"},
      {"unknown filter after known ones", "{% macro m() %}{{ x | escape | trim }}{% endmacro %}",
       "Filter `trim` not found in template 't' (line 1, column 32)"},
      {"unknown argument", "{% for i in [] %}{{ x | get(key=\"a\", fallback=1) }}{% endfor %}",
       "Filter `get` has no argument `fallback` in template 't' (line 1, column 47)"},
      {"argument to a filter without parameters",
       "{% if false %}{{ x | safe(now=true) }}{% endif %}",
       "Filter `safe` has no argument `now` in template 't' (line 1, column 31)"},
      {"missing argument", "{% if false %}{{ x | default }}{% endif %}",
       "Filter `default` needs the argument `value` in template 't' (line 1, column 22)"},
      {"missing first of two", "{% if false %}{{ x | replace(to=\"b\") }}{% endif %}",
       "Filter `replace` needs the argument `from` in template 't' (line 1, column 22)"},
      {"missing key, default given", "{% if false %}{{ x | get(default=\"\") }}{% endif %}",
       "Filter `get` needs the argument `key` in template 't' (line 1, column 22)"},
      {"in a block of a child",
       "{% extends \"base\" %}{% block b %}{{ x | escape_html }}{% endblock b %}",
       "Filter `escape_html` not found in template 't' (line 1, column 41)"},
      {"in an argument of a call", "{% if false %}{{ f(a=x | int(base=10)) }}{% endif %}",
       "Filter `int` has no argument `base` in template 't' (line 1, column 35)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    const auto r = env.add_templates({{"base", "{% block b %}{% endblock %}"}, {"t", c.text}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().template_name, "t");
    EXPECT_EQ(r.error().to_string(), c.error);
    // Like a syntax error, the template is not registered; the ones before it are.
    EXPECT_FALSE(env.render("t", Context()));
    EXPECT_TRUE(env.render("base", Context()));
  }
}

TEST(FilterTable, OptionalArgumentsMayBeLeftOut) {
  Environment env;
  ASSERT_TRUE(env.add_templates({{"t",
                                  "{{ m | get(key=\"a\") }}{{ m | get(key=\"b\", default=2) }}"
                                  "{{ s | replace(to=\"-\", from=\" \") }}"}}));
  Context ctx;
  ctx.set("m", Value::object({{"a", 1}}));
  ctx.set("s", Value("a b"));
  const auto out = env.render("t", ctx);
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(*out, "12a-b");
}

}  // namespace
}  // namespace tmpl
