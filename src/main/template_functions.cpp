#include "main/template_functions.h"

#include <utility>

#include "tavu_helpers/fic.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/fs.h"
#include "util/text.h"

namespace site {
namespace {

constexpr std::string_view kEmptyName = "Vide";

std::string io_diagnostic(util::OsError source, std::string path) {
  return tavu::FicError{tavu::FicError::Io{std::move(source), std::move(path)}}.diagnostic();
}

}  // namespace

std::string snippet_path(const tavu::Args& args, std::string_view name) {
  return tavu::soundbase_file(args, "txt", name, "txt");
}

std::optional<std::string> snippet_refusal(std::string_view name) {
  return tavu::name_refusal("snippet", "txt", name);
}

tl::expected<tmpl::Value, std::string> txt_content(const tavu::Args& args,
                                                   const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("name is required in txt_content");
  }
  const auto* text = name->get_ptr<const std::string*>();
  if (text == nullptr) {
    return tl::make_unexpected("oops");
  }
  if (text->empty() || *text == kEmptyName) {
    return tmpl::Value(std::string());
  }
  if (auto refused = snippet_refusal(*text)) {
    return tl::make_unexpected(std::move(*refused));
  }
  std::string path = snippet_path(args, *text);
  auto bytes = util::read_file(path);
  if (!bytes) {
    return tl::make_unexpected(io_diagnostic(std::move(bytes.error()), std::move(path)));
  }
  if (!util::is_valid_utf8(*bytes)) {
    return tl::make_unexpected(
        io_diagnostic(util::OsError::make_custom(util::ErrorKind::InvalidData,
                                                 "stream did not contain valid UTF-8"),
                      std::move(path)));
  }
  return tmpl::Value(std::move(*bytes));
}

tl::expected<tmpl::Value, std::string> helper_test(const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("no entry found for key");
  }
  if (name->is_string()) {
    return *name;
  }
  return tmpl::Value(nullptr);
}

void register_template_functions(tmpl::Environment& env, const tavu::Args& args) {
  env.add_function("helper_test",
                   [](const tmpl::CallArgs& call) { return helper_test(call.find("name")); });
  env.add_function("txt_content", [args](const tmpl::CallArgs& call) {
    return txt_content(args, call.find("name"));
  });
}

}  // namespace site
