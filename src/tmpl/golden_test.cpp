// SPDX-License-Identifier: GPL-3.0-or-later
// Walks the golden cases in testdata/: each folder holds templates, optionally `data.json` (the
// context, one variable per member), `manifest` (template names in registration order; otherwise
// the file names in byte order), `render` (the template to render; otherwise the first one) and
// either `expected` (the exact output) or `expected_error` (the error's to_string(), registration
// errors included).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tmpl/environment.h"

namespace tmpl {
namespace {

namespace fs = std::filesystem;

// Makes one test of each folder directly under the test data directory, so a new folder is a new
// case without a change here. case_names() supplies the folder names as test parameters; the test
// body then reads the templates, the context and the expected result, registers the templates in a
// fresh Environment and renders one of them. An expected error may come from either step, and its
// text is compared the same way in both.
const fs::path kTestdata = TMPL_TESTDATA_DIR;

// Names are relative to the case folder, so a file called `render` in a subfolder still counts as
// a template.
bool is_special(const std::string& name) {
  return name == "data.json" || name == "manifest" || name == "render" || name == "expected" ||
         name == "expected_error";
}

// Binary mode keeps line ends as they are, which the exact comparison needs. A file that cannot be
// opened reads as empty, so callers check that it exists first.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string first_line(std::string s) {
  const auto end = s.find_first_of("\r\n");
  return end == std::string::npos ? s : s.substr(0, end);
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kTestdata)) {
    if (e.is_directory()) {
      names.push_back(e.path().filename().string());
    }
  }
  // Directory iteration has no fixed order; sorting keeps the order of the tests stable.
  std::sort(names.begin(), names.end());
  return names;
}

// The functions every case can call: `txt_content` behaves like the site's snippet reader but
// answers from its argument, and `echo` hands back `value`.
void add_test_functions(Environment& env) {
  // Covers each outcome a function can have: an error for a missing or non-string `name`, an empty
  // string for "" and "Vide", and markup otherwise, "a" giving "<p>a</p>".
  env.add_function("txt_content", [](const CallArgs& args) -> tl::expected<Value, std::string> {
    const Value* name = args.find("name");
    if (name == nullptr) {
      return tl::make_unexpected(std::string("name is required in txt_content"));
    }
    if (!name->is_string()) {
      return tl::make_unexpected(std::string("oops"));
    }
    const auto& s = name->get_ref<const std::string&>();
    if (s.empty() || s == "Vide") {
      return Value("");
    }
    return Value("<p>" + s + "</p>");
  });
  env.add_function("echo", [](const CallArgs& args) -> tl::expected<Value, std::string> {
    const Value* v = args.find("value");
    // A missing `value` yields a default-constructed Value, not an error.
    return v == nullptr ? Value() : *v;
  });
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, RendersAsExpected) {
  const fs::path dir = kTestdata / GetParam();
  std::vector<std::string> names;
  if (fs::exists(dir / "manifest")) {
    std::istringstream in(read_file(dir / "manifest"));
    // Blank lines are skipped. Lines are split at line feeds only, so a carriage return would
    // become part of the name.
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) {
        names.push_back(line);
      }
    }
  } else {
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      // generic_string() puts "/" between folders on every platform, so template names do not
      // depend on where the tests run.
      const std::string rel = fs::relative(e.path(), dir).generic_string();
      if (e.is_regular_file() && !is_special(rel)) {
        names.push_back(rel);
      }
    }
    std::sort(names.begin(), names.end());
  }
  // names.front() below needs at least one entry.
  ASSERT_FALSE(names.empty()) << "no templates in " << dir;
  std::vector<std::pair<std::string, std::string>> templates;
  for (const auto& n : names) {
    ASSERT_TRUE(fs::exists(dir / n)) << n;
    templates.emplace_back(n, read_file(dir / n));
  }

  Context context;
  if (fs::exists(dir / "data.json")) {
    // The last argument turns exceptions off: malformed JSON comes back as a value that is not an
    // object, and the next line reports it.
    const Value data = Value::parse(read_file(dir / "data.json"), nullptr, false);
    ASSERT_TRUE(data.is_object()) << "data.json must hold an object";
    for (const auto& [key, value] : data.items()) {
      context.set(key, value);
    }
  }

  // When a folder holds both files, `expected_error` wins and `expected` is not read.
  const bool expect_error = fs::exists(dir / "expected_error");
  ASSERT_TRUE(expect_error || fs::exists(dir / "expected")) << "no expected or expected_error";
  // Only the first line of an error counts, so a final line break in that file is harmless. Output
  // is compared whole, final line break included.
  const std::string expected =
      expect_error ? first_line(read_file(dir / "expected_error")) : read_file(dir / "expected");

  Environment env;
  add_test_functions(env);
  const auto registered = env.add_templates(templates);
  if (!registered) {
    ASSERT_TRUE(expect_error) << "registration failed: " << registered.error().to_string();
    EXPECT_EQ(registered.error().to_string(), expected);
    // Nothing can be rendered after a failed registration, so an expected error ends the case
    // here.
    return;
  }
  const std::string entry =
      fs::exists(dir / "render") ? first_line(read_file(dir / "render")) : names.front();
  const auto out = env.render(entry, context);
  if (expect_error) {
    // Registration went through, so the expected error has to come from the render.
    ASSERT_FALSE(out) << "rendered instead of failing:\n" << *out;
    EXPECT_EQ(out.error().to_string(), expected);
  } else {
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(*out, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "for-loop" becomes "for_loop". The results must stay distinct:
                           // folders "a-b" and "a_b" would clash.
                           std::string name = param.param;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

}  // namespace
}  // namespace tmpl
