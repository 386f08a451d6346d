#include "main/template_functions.h"

#include <utility>

#include "tavu_helpers/fic.h"
#include "util/fs.h"
#include "util/text.h"

namespace site {
namespace {

constexpr std::string_view kEmptyName = "Vide";

// Joined like the fic reader joins its paths: no separator after an empty base, none doubled
// after a trailing one.
void append_element(std::string& path, std::string_view element) {
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += element;
}

std::string io_diagnostic(util::OsError source, std::string path) {
  return tavu::FicError{tavu::FicError::Io{std::move(source), std::move(path)}}.diagnostic();
}

}  // namespace

std::string snippet_path(const tavu::Args& args, std::string_view name) {
  std::string path = args.soundbase_path;
  append_element(path, "txt");
  append_element(path, name);
  // The last element is the one that names a file: trailing slashes and "." elements do not.
  while (path.size() > 1) {
    if (path.back() == '/') {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      break;
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view last = std::string_view(path).substr(start);
  // A dot that begins the element starts no extension (".notes" -> ".notes.txt").
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    path.resize(start + dot);
  }
  path += ".txt";
  return path;
}

std::optional<std::string> snippet_refusal(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    return "refused snippet name " + util::debug_quoted(name) + ": it holds a NUL byte";
  }
  if (!name.empty() && name.front() == '/') {
    return "refused snippet name " + util::debug_quoted(name) +
           ": an absolute path leads outside the txt directory";
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    if (name.substr(start, slash - start) == "..") {
      return "refused snippet name " + util::debug_quoted(name) +
             ": a \"..\" element leads outside the txt directory";
    }
    if (slash == std::string_view::npos) {
      return std::nullopt;
    }
    start = slash + 1;
  }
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
    return tl::make_unexpected(io_diagnostic(
        util::OsError::make_custom("InvalidData", "stream did not contain valid UTF-8"),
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
