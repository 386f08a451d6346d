// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled-in templates rendered whole against a fixed `data`: each folder of testdata/ holds
// the context (`data.json`), the template to render (`render`), the snippets `txt_content` reads
// (`txt/`) and the exact page (`expected`). A change to a template shows here byte for byte; after
// checking the difference, DROVIK_UPDATE_EXPECTED=1 rewrites the `expected` files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "site/template_functions.h"
#include "site/templates.h"
#include "support/files.h"
#include "tmpl/environment.h"

namespace site {
namespace {

namespace fs = std::filesystem;

const fs::path kCases = fs::path(DROVIK_SOURCE_DIR) / "src/site/testdata";

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kCases)) {
    if (entry.is_directory()) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

class Page : public ::testing::TestWithParam<std::string> {};

TEST_P(Page, RendersAsExpected) {
  const fs::path dir = kCases / GetParam();
  const nlohmann::json data =
      nlohmann::json::parse(test_support::read_file(dir / "data.json"), nullptr, false);
  ASSERT_TRUE(data.is_object() && data.contains("data")) << "data.json must hold {\"data\": …}";
  tmpl::Context context;
  for (const auto& [name, value] : data.items()) {
    context.set_ref(name, value);
  }

  tavu::Args args;
  args.soundbase_path = dir.string();
  tmpl::Environment env;
  register_template_functions(env, args);
  ASSERT_TRUE(env.add_templates(compiled_templates()));
  const auto page = env.render(first_line(test_support::read_file(dir / "render")), context);
  ASSERT_TRUE(page) << page.error().to_string();

  if (std::getenv("DROVIK_UPDATE_EXPECTED") != nullptr) {
    test_support::write_file(dir / "expected", *page);
  }
  EXPECT_EQ(*page, test_support::read_file(dir / "expected"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Page, ::testing::ValuesIn(case_names()));

}  // namespace
}  // namespace site
