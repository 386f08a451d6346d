// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/environment.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tmpl {
namespace {

using Templates = std::vector<std::pair<std::string, std::string>>;

// Exercises the template engine through its public calls only: each test registers templates,
// fills a context, renders, and compares the exact text or error. The fixture's helpers cover the
// common path, while tests that look inside an error call the environment directly. Expected
// messages carry line and column, so editing a template's text, even by one space, can shift the
// columns asserted further down. Several tests build on the templates, limits or functions that
// their earlier statements left in place, so the order of statements inside a test matters.
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) {
    r += s;
  }
  return r;
}

// GoogleTest builds a new fixture for each test, so the environment and context start empty every
// time and nothing set in one test reaches the next.
class EnvironmentTest : public testing::Test {
 protected:
  // Registers the templates, failing the test on an error.
  void add(const Templates& templates) {
    const auto r = env_.add_templates(templates);
    // ASSERT_TRUE needs a void function and returns from this helper only: the calling test goes
    // on after a failed registration. The streamed text is evaluated only on failure, so error()
    // is not read from a result that holds a value.
    ASSERT_TRUE(r) << r.error().to_string();
  }
  std::string render(std::string_view name) {
    const auto r = env_.render(name, ctx_);
    EXPECT_TRUE(r) << r.error().to_string();
    // An unexpected error yields an empty string after being recorded, so the caller's comparison
    // still runs instead of reading an absent value.
    return r ? *r : std::string();
  }
  std::string render_error(std::string_view name) {
    const auto r = env_.render(name, ctx_);
    // Mirror of render(): an unexpected success prints the output it got and returns an empty
    // string.
    EXPECT_FALSE(r) << *r;
    return r ? std::string() : r.error().to_string();
  }

  Environment env_;
  Context ctx_;
};

TEST(ErrorText, NamesThePlaceWhenKnown) {
  // The template name "t" appears in none of these results: to_string() adds only the place, so
  // the message itself has to name the template.
  EXPECT_EQ((Error{"t", 0, 0, "msg"}).to_string(), "msg");
  EXPECT_EQ((Error{"t", 3, 0, "msg"}).to_string(), "msg (line 3)");
  EXPECT_EQ((Error{"t", 3, 7, "msg"}).to_string(), "msg (line 3, column 7)");
}

TEST_F(EnvironmentTest, UnknownTemplate) {
  const auto r = env_.render("nope.html", ctx_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().template_name, "nope.html");
  // No place exists inside a template that was not found, so the line stays 0 and the message
  // carries no position.
  EXPECT_EQ(r.error().line, 0u);
  EXPECT_EQ(r.error().to_string(), "Template 'nope.html' not found");
}

TEST_F(EnvironmentTest, RenderToAppendsAndKeepsOutputOnFailure) {
  add({{"ok.txt", "[{{ x }}]"}, {"bad.txt", "partial {{ missing }}"}});
  ctx_.set("x", Value(1));
  std::string out = "head";
  ASSERT_TRUE(env_.render_to("ok.txt", ctx_, out));
  EXPECT_EQ(out, "head[1]");
  const auto r = env_.render_to("bad.txt", ctx_, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().template_name, "bad.txt");
  EXPECT_EQ(r.error().line, 1u);
  // Columns count from 1: "partial " fills 1 to 8 and "{{ " fills 9 to 11, so the name `missing`
  // starts at 12.
  EXPECT_EQ(r.error().column, 12u);
  // The literal "partial " stands before the failing expression, yet none of it reaches the
  // buffer, which still holds the result of the first render.
  EXPECT_EQ(out, "head[1]");
}

// Registration stops at the first syntax error: the template before it is usable, while the broken
// one and the one after it are both unknown to the environment.
TEST_F(EnvironmentTest, ParseErrorKeepsTheTemplatesBeforeIt) {
  const auto r =
      env_.add_templates({{"first.txt", "1"}, {"broken.txt", "\n{% if %}"}, {"after.txt", "3"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().template_name, "broken.txt");
  EXPECT_EQ(r.error().line, 2u);
  EXPECT_EQ(r.error().to_string(),
            "Syntax error in template 'broken.txt': expected an expression, found `%}` "
            "(line 2, column 7)");
  EXPECT_EQ(render("first.txt"), "1");
  EXPECT_EQ(render_error("broken.txt"), "Template 'broken.txt' not found");
  EXPECT_EQ(render_error("after.txt"), "Template 'after.txt' not found");
}

// Unlike a syntax error, a link error leaves all the templates of the call registered. The
// unrelated one renders, and those that depend on the absent parent give their own error when
// rendered.
TEST_F(EnvironmentTest, LinkErrorStopsOnlyTheTemplatesThatNeedIt) {
  const auto r = env_.add_templates({{"page.html", "{% extends \"base.html\" %}"},
                                     {"child.html", "{% extends \"page.html\" %}"},
                                     {"alone.html", "fine"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().template_name, "page.html");
  EXPECT_EQ(render("alone.html"), "fine");
  EXPECT_EQ(render_error("page.html"),
            "Template 'page.html' extends 'base.html', which is not registered (line 1, column 1)");
  EXPECT_EQ(render_error("child.html"),
            "Template 'child.html' extends 'page.html', which failed to link: Template 'page.html' "
            "extends 'base.html', which is not registered (line 1, column 1)");
  // Registering the parent later links the children.
  add({{"base.html", "<{% block b %}base{% endblock %}>"}});
  // Only the base was added, but both levels above it link again: `child.html` reaches the base's
  // block through `page.html`, which does not override it.
  EXPECT_EQ(render("child.html"), "<base>");
}

// The failed `base.html` registered by the first statement stays in the environment for every case
// of the table, and each case adds its own templates on top.
TEST_F(EnvironmentTest, AChildOfAParentThatFailedToLinkIsReported) {
  ASSERT_FALSE(env_.add_templates({{"base.html", "{% import \"nope.html\" as m %}"}}));
  struct Case {
    const char* name;
    Templates templates;
    const char* error;
  };
  const Case cases[] = {
      {"alone, the parent registered before",
       {{"page.html", "\n{% extends \"base.html\" %}"}},
       "Template 'page.html' extends 'base.html', which failed to link: Template 'base.html' "
       "imports 'nope.html', which is not registered (line 2, column 1)"},
      {"two levels down",
       {{"mid.html", "{% extends \"base.html\" %}"}, {"leaf.html", "{% extends \"mid.html\" %}"}},
       "Template 'mid.html' extends 'base.html', which failed to link: Template 'base.html' "
       "imports 'nope.html', which is not registered (line 1, column 1)"},
      // The cause is reported before the templates it stops, whatever the order of the list.
      {"with the failing parent after it",
       {{"top.html", "{% extends \"broken.html\" %}"},
        {"broken.html", "{% extends \"absent.html\" %}"}},
       "Template 'broken.html' extends 'absent.html', which is not registered (line 1, column 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = env_.add_templates(c.templates);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
    // The render of each of them fails with its own error.
    for (const auto& [name, text] : c.templates) {
      // The call reports a single error, but each template of the case keeps one of its own,
      // recognisable by its template name.
      const auto out = env_.render(name, ctx_);
      ASSERT_FALSE(out) << name;
      EXPECT_EQ(out.error().template_name, name);
    }
  }
  // Uses the templates left by the second case. The message quotes the root cause in `base.html`
  // directly rather than nesting the message of `mid.html` inside it, so it does not grow with
  // each level.
  EXPECT_EQ(render_error("leaf.html"),
            "Template 'leaf.html' extends 'mid.html', which failed to link: Template 'base.html' "
            "imports 'nope.html', which is not registered (line 1, column 1)");
}

TEST_F(EnvironmentTest, ReplacingATemplateRelinksTheOthers) {
  add({{"macros.html", "{% macro m() %}old{% endmacro %}"},
       {"base.html", "{% import \"macros.html\" as lib %}[{% block b %}{% endblock %}]"},
       {"page.html",
        "{% extends \"base.html\" %}{% block b %}{{ lib.m() }}{% include \"part.html\" %}"
        "{% endblock %}"},
       {"part.html", "-old part"}});
  EXPECT_EQ(render("page.html"), "[old-old part]");
  // Only the macro library and the included part are replaced. `page.html` and `base.html` are not
  // added again, so the new text can show only if their links are refreshed. The page also reaches
  // `lib` through its parent's import, having none itself.
  add({{"macros.html", "{% macro m() %}new{% endmacro %}"}, {"part.html", "-new part"}});
  EXPECT_EQ(render("page.html"), "[new-new part]");
  add({{"base.html", "({% block b %}{% endblock %})"}});
  // The new base imports nothing, so the child's call has no library any more.
  EXPECT_EQ(render_error("page.html"),
            "Macro `lib.m` not found in template 'page.html' (line 1, column 42)");
}

// A template calling an unknown function registers without error and fails only when rendered,
// whereas an unknown filter is refused at registration. That is why each add_function() below
// takes effect without adding the page again.
TEST_F(EnvironmentTest, FunctionsResolveAtRenderAndCanBeReplaced) {
  add({{"page.txt", "{{ f(x=1, y=\"b\") }}"}});
  EXPECT_EQ(render_error("page.txt"),
            "Function `f` not found in template 'page.txt' (line 1, column 4)");
  env_.add_function("f", [](const CallArgs& args) -> tl::expected<Value, std::string> {
    // find() gives null for an argument the call did not pass, hence the check on `y`; `x` is read
    // without one because the page passes it.
    const Value* y = args.find("y");
    return "first:" + args.find("x")->dump() + (y ? y->get<std::string>() : "");
  });
  EXPECT_EQ(render("page.txt"), "first:1b");
  env_.add_function("f",
                    [](const CallArgs&) -> tl::expected<Value, std::string> { return Value(2); });
  EXPECT_EQ(render("page.txt"), "2");
  env_.add_function("f", [](const CallArgs&) -> tl::expected<Value, std::string> {
    // An exception leaving a function is turned into an ordinary render error with its what()
    // text, so it does not escape from render().
    throw std::runtime_error("thrown");
  });
  EXPECT_EQ(render_error("page.txt"),
            "Function `f` failed in template 'page.txt': thrown (line 1, column 4)");
}

// The function records the addresses of its arguments, so the final comparison is one of identity:
// an equal copy made anywhere on the way would fail it. `data` is set by reference and must
// outlive the renders.
TEST_F(EnvironmentTest, ValuesAreBorrowedNotCopied) {
  const Value data = Value::parse(R"({"big": {"k": [1, 2]}, "list": [{"a": 1}]})");
  ctx_.set_ref("data", data);
  std::vector<const Value*> seen;
  env_.add_function("see", [&](const CallArgs& args) -> tl::expected<Value, std::string> {
    seen.push_back(args.find("v"));
    return Value();
  });
  add({{"page.txt",
        "{% set b = data.big %}{{ see(v=b) }}{{ see(v=data.big.k) }}"
        "{% for item in data.list %}{% set i = item %}{{ see(v=i) }}{% endfor %}"
        "{{ see(v=data.big | get(key=\"k\")) }}{{ see(v=data.nope | default(value=data.big)) }}"
        "{% include \"part.txt\" %}"},
       {"part.txt", "{{ see(v=b) }}"}});
  // The function returns a default Value, which prints as nothing, so the calls leave no trace in
  // the output.
  EXPECT_EQ(render("page.txt"), "");
  // One address for each call in order: the assigned `b`, a nested key, the loop item seen through
  // `i`, the result of `get`, the fallback of `default`, and `b` again from inside the include.
  const std::vector<const Value*> expected{&data["big"],      &data["big"]["k"], &data["list"][0],
                                           &data["big"]["k"], &data["big"],      &data["big"]};
  EXPECT_EQ(seen, expected);
}

// Checks the fields that let a caller trace an error back to its own data. A lookup error gives
// the map and the key it lacks, a function error gives its first argument and its name, and a
// value computed during the render gives a null subject.
TEST_F(EnvironmentTest, RenderErrorsSayWhichValueOfTheContextTheyAreAbout) {
  const Value data = Value::parse(
      R"({"config": {"Texte": "t", "Name": "n"}, "series": {"s": {"episodes": {"e": {}}}}})");
  ctx_.set_ref("data", data);
  const Value key("e");
  ctx_.set_ref("key", key);
  // Returns a failure whatever it is given, so the cases that call it depend only on which
  // argument the error points to.
  env_.add_function("f", [](const CallArgs&) -> tl::expected<Value, std::string> {
    return tl::make_unexpected("no");
  });
  const Value* config = &data["config"];
  const Value* episode = &data["series"]["s"]["episodes"]["e"];
  struct Case {
    const char* name;
    std::string page;
    const void* subject;
    std::string missing_key;
    std::string function;
  };
  const Case cases[] = {
      {"a key of the context", "{{ data.config.PrettyName }}", config, "PrettyName", ""},
      {"a key of a value set and seen in an include",
       "{% set item = data.series.s.episodes[key] %}{% include \"tile.txt\" %}", episode,
       "TextePod", ""},
      {"a key given by an expression", "{{ data.series[data.config.Name] }}", &data["series"], "n",
       ""},
      {"a position", "{{ data.series.s.episodes.e.0 }}", episode, "0", ""},
      {"a filter's input", "{{ data.config.Limit | int }}", config, "Limit", ""},
      {"a comparison in a condition", "{% if 1 > data.config.Limit | int %}{% endif %}", config,
       "Limit", ""},
      {"a variable that is not set", "{{ nothing.at.all }}", nullptr, "nothing", ""},
      {"a value a filter borrows", "{{ (data.config | get(key=\"Texte\")).x }}",
       &data["config"]["Texte"], "x", ""},
      {"a value the render made", "{{ (data.config.Texte | replace(from=\"t\", to=\"u\")).x }}",
       nullptr, "", ""},
      {"a function's first argument", "{{ f(name=data.config.Texte, other=1) }}",
       &data["config"]["Texte"], "", "f"},
      {"a function given a value it made",
       "{{ f(name=data.config.Texte | replace(from=\"t\", "
       "to=\"u\")) }}",
       nullptr, "", "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces `page.txt`; `tile.txt` is registered each time but only the second case
    // includes it. There the subject is still the episode in `data`, although the tile knows it as
    // `item`.
    add({{"page.txt", c.page}, {"tile.txt", "{{ item.TextePod }}"}});
    const auto r = env_.render("page.txt", ctx_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().subject, c.subject);
    EXPECT_EQ(r.error().missing_key, c.missing_key);
    EXPECT_EQ(r.error().function, c.function);
  }
}

TEST_F(EnvironmentTest, AssignedTemporariesSurviveLaterAssignments) {
  // Values computed by a filter live in the scope; copying and replacing them must not leave a
  // dangling view behind.
  add({{"page.txt",
        "{% set a = \"x\" | replace(from=\"x\", to=\"first\") %}{% set b = a %}"
        "{% set c = a | escape %}{% set d = 1 %}{% set e = 2 %}{% set f = 3 %}{% set g = 4 %}"
        "{% set a = \"second\" | escape %}{{ a }} {{ b }} {{ c }}"
        "{% for i in [1, 2] %}{% set t = a | replace(from=\"s\", to=\"S\") %}{% set u = t %}"
        "{% set t = b %}{{ u }}/{{ t }};{% endfor %}"}});
  // In the loop `t` first becomes "Second" and `u` takes it, then `t` is set to `b`, so each pass
  // prints "Second/first;". `b` and `c` keep "first" although `a` was replaced before they are
  // printed.
  EXPECT_EQ(render("page.txt"), "second first firstSecond/first;Second/first;");
}

TEST_F(EnvironmentTest, ComputedValuesOutliveEveryScopeThatViewsThem) {
  // A loop over a computed array, its items assigned, passed to an include and to a macro whose
  // default views an earlier parameter: every view must see a live value (run under ASan).
  const std::string long_text(100, 'l');
  ctx_.set("a", Value("a"));
  // The 100-letter text is too long for a string's in-place storage, so it lives on the heap,
  // where a stale view is a use after free that ASan reports. Assigning `y` in the include or
  // after the macro call must not disturb `z`, `w` or the next loop item.
  add({{"page.txt",
        "{% macro show(v, w=v) %}<{{ w }}>{% endmacro %}"
        "{% for x in [a | replace(from=\"a\", to=\"" +
            long_text +
            "\"), \"b\"] %}{% set y = x %}{% include \"part.txt\" %}{{ show(v=y) }}"
            "{% set y = \"gone\" %}{% endfor %}{{ show(v=[a, a | replace(from=\"a\", to=\"A\")].1) "
            "}}"},
       {"part.txt", "{% set z = y %}{% set y = 1 %}[{{ z }}]"}});
  // The macro still prints the long text after the include set its own `y` to 1: assignments in an
  // include do not reach the template that includes it. The last `<A>` is element 1 of an array
  // that exists only for that call.
  EXPECT_EQ(render("page.txt"), "[" + long_text + "]<" + long_text + ">[b]<b><A>");
}

TEST_F(EnvironmentTest, MovedEnvironmentStillRenders) {
  add({{"a.txt", "{% include \"b.txt\" %}!"}, {"b.txt", "b"}});
  // After this line `env_` is moved from and is not used until it is assigned again below. The
  // include inside `a.txt` shows that links between templates survive both the move construction
  // and the move assignment.
  Environment moved = std::move(env_);
  const auto r = moved.render("a.txt", ctx_);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "b!");
  env_ = std::move(moved);
  EXPECT_EQ(render("a.txt"), "b!");
}

// A bound of 0 means no bound, so each part tests either the steps or the bytes alone.
// set_limits() replaces both values at once.
TEST_F(EnvironmentTest, LimitsStopRunawayRenders) {
  add({{"loops.txt",
        "{% for a in [1,2,3,4,5,6,7,8,9,10] %}{% for b in [1,2,3,4,5,6,7,8,9,10] %}"
        "{% for c in [1,2,3,4,5,6,7,8,9,10] %}x{% endfor %}{% endfor %}{% endfor %}"},
       {"grow.txt",
        "{% set s = \"aaaaaaaaaa\" | replace(from=\"a\", to=\"aaaaaaaaaa\") %}"
        "{% set s = s | replace(from=\"a\", to=\"aaaaaaaaaa\") %}"
        "{{ s | replace(from=\"a\", to=\"aaaaaaaaaa\") | replace(from=\"a\", to=\"aaaaaaaaaa\") "
        "}}"},
       {"js.txt",
        "{{ \"\\\" | escape_js | escape_js | escape_js | escape_js | escape_js | escape_js }}"}});
  EXPECT_EQ(render("loops.txt").size(), 1000u);
  env_.set_limits(RenderLimits{500, 0});
  // Each of the three loop tags is 37 characters long, so column 112 is the `x` in the innermost
  // body, where the 500 steps ran out.
  EXPECT_EQ(render_error("loops.txt"),
            "Render stopped after 500 steps in template 'loops.txt' (line 1, column 112)");
  env_.set_limits(RenderLimits{0, 10000});
  // Every replace multiplies the length by ten: 100, 1000, then 10000, which equals the bound and
  // passes. The fourth one, at column 160, would give 100000 and is stopped.
  EXPECT_EQ(render_error("grow.txt"),
            "Render stopped: a value over 10000 bytes in template 'grow.txt' (line 1, column 160)");
  // The string in the template is one backslash, and escape_js doubles it each time, so six
  // filters give 64. With a bound of 32 the fifth result just fits and the sixth, at column 70, is
  // refused.
  EXPECT_EQ(render("js.txt").size(), 64u);
  env_.set_limits(RenderLimits{0, 32});
  EXPECT_EQ(render_error("js.txt"),
            "Render stopped: a value over 32 bytes in template 'js.txt' (line 1, column 70)");
}

TEST_F(EnvironmentTest, TheSizeBoundCoversEveryComputedValue) {
  // At 70000 bytes this is over the bound of 65536 used below, while `small` fits many times.
  const std::string big(70000, 'b');
  ctx_.set("big", Value(big));
  ctx_.set("small", Value(std::string(100, 's')));
  env_.add_function("make", [&](const CallArgs&) -> tl::expected<Value, std::string> {
    return Value::array({big, big});
  });
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // The ten nested macro calls double 100 bytes to 51200 after nine and 102400 after ten, so the
  // error is placed at the outermost call. In the last case `big` comes from the context and is
  // not computed, so it is caught as output, with no line or column.
  const Case cases[] = {
      // Without the bound this recursion doubles the array until memory runs out.
      {"array doubled at each macro call",
       "{% macro grow(a) %}{{ grow(a=[a, a]) }}{% endmacro %}{{ grow(a=\"x\") }}",
       "Render stopped: a value over 65536 bytes in template 't' (line 1, column 30)"},
      {"array of a large value", "{% set a = [1, big] %}",
       "Render stopped: a value over 65536 bytes in template 't' (line 1, column 12)"},
      {"function result", "{% if make() %}{% endif %}",
       "Render stopped: a value over 65536 bytes in template 't' (line 1, column 7)"},
      {"macro output",
       "{% macro twice(s) %}{{ s }}{{ s }}{% endmacro %}"
       "{% set t = twice(s=twice(s=twice(s=twice(s=twice(s=twice(s=twice(s=twice(s=twice(s="
       "twice(s=small)))))))))) %}",
       "Render stopped: a value over 65536 bytes in template 't' (line 1, column 60)"},
      {"output of the last statement", "{{ small }}{{ big }}",
       "Render stopped: output over 65536 bytes in template 't'"},
  };
  env_.set_limits(RenderLimits{.max_steps = 0, .max_bytes = 1 << 16});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add({{"t", c.text}});
    EXPECT_EQ(render_error("t"), c.error);
  }
  // The bound counts this render's output, not what the buffer held before.
  add({{"t", "{{ small }}{% macro m() %}{{ small }}{% endmacro %}{{ m() }}{{ [small, small] }}"}});
  // The buffer starts at 70000 bytes, already over the bound, and the render still succeeds.
  std::string out = big;
  const auto r = env_.render_to("t", ctx_, out);
  ASSERT_TRUE(r) << r.error().to_string();
  // The two plain uses of `small` give 200 bytes. The array prints as JSON without spaces: two
  // quoted strings of 102, a comma and two brackets make 207.
  EXPECT_EQ(out.size(), big.size() + 200 + 207);
}

TEST_F(EnvironmentTest, NestingBoundsAreErrorsNotCrashes) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // Each column marks the first token one level too deep: the 101st `if` at 100 × 13 + 1 = 1301.
  // The expression inside `{{ }}` is already the first level, so the 100th `not` is refused, at 3
  // + 99 × 4 + 1 = 400.
  const Case cases[] = {
      {"statements", repeat("{% if true %}", 101) + repeat("{% endif %}", 101),
       "Syntax error in template 't': Statements nest more than 100 levels deep "
       "(line 1, column 1301)"},
      {"parentheses", "{{ " + repeat("(", 101) + "1" + repeat(")", 101) + " }}",
       "Syntax error in template 't': Expressions nest more than 100 levels deep "
       "(line 1, column 104)"},
      {"not", "{{ " + repeat("not ", 101) + "x }}",
       "Syntax error in template 't': Expressions nest more than 100 levels deep "
       "(line 1, column 400)"},
      {"indexes", "{{ " + repeat("a[", 101) + "0" + repeat("]", 101) + " }}",
       "Syntax error in template 't': Expressions nest more than 100 levels deep "
       "(line 1, column 204)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = env_.add_templates({{"t", c.text}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  // Just under the bounds everything parses and renders.
  add({{"ifs", repeat("{% if true %}", 100) + "deep" + repeat("{% endif %}", 100)},
       {"parens", "{{ " + repeat("(", 99) + "1" + repeat(")", 99) + " }}"}});
  EXPECT_EQ(render("ifs"), "deep");
  EXPECT_EQ(render("parens"), "1");
}

TEST_F(EnvironmentTest, RecursionIsBoundedAtRender) {
  add({{"macros.txt",
        "{% macro loop_forever(n) %}{{ loop_forever(n=n) }}{% endmacro %}"
        "{{ loop_forever(n=1) }}"},
       {"chain0.txt", "0"}});
  // A macro calling itself registers without error, and the depth is checked during the render.
  // Column 31 is the call inside the macro body, not the one that started it.
  EXPECT_EQ(render_error("macros.txt"),
            "Templates nest more than 400 levels deep (an include or macro calling itself?) in "
            "template 'macros.txt' (line 1, column 31)");
  // A legitimate chain of 60 includes is far from the bound.
  Templates chain;
  for (int i = 1; i <= 60; ++i) {
    // Each template includes the previous one and adds a single digit; `i % 10` keeps it to one
    // character, so 60 of them after the "0" of `chain0.txt` give 61.
    chain.emplace_back(
        "chain" + std::to_string(i) + ".txt",
        "{% include \"chain" + std::to_string(i - 1) + ".txt\" %}" + std::to_string(i % 10));
  }
  add(chain);
  EXPECT_EQ(render("chain60.txt").size(), 61u);
}

// Covers two lines of a mebibyte each around one expression, and 20000 short lines. The context
// value is set after registration, since variables are looked up at render.
TEST_F(EnvironmentTest, LargeInputs) {
  const std::string long_line(1 << 20, 'x');
  std::string many;
  for (int i = 0; i < 20000; ++i) {
    many += "{% if v %}{{ v }}{% endif %}\n";
  }
  add({{"long.txt", long_line + "{{ v }}" + long_line}, {"many.txt", many}});
  ctx_.set("v", Value("y"));
  EXPECT_EQ(render("long.txt"), long_line + "y" + long_line);
  EXPECT_EQ(render("many.txt"), repeat("y\n", 20000));
  const auto r = env_.add_templates({{"late.txt", many + "{{ oops }"}});
  ASSERT_FALSE(r);
  // The unclosed expression follows 20000 newlines, so the line count must have held through the
  // whole text.
  EXPECT_EQ(r.error().line, 20001u);
}

}  // namespace
}  // namespace tmpl
