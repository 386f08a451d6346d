/*
 * Gives templates their functions for reading snippets, preparing text for XML, writing dates and
 * measuring audio files, then binds them by name to a template environment. Each template function
 * gets its argument as a pointer that is null when the template left it out, and answers with a
 * value or an error text. Every snippet read goes through read_snippet_text, whose structured
 * failure is then worded in one of two ways: as a diagnostic for templates, or as a plain sentence
 * by snippet_fault. Nothing is cached here, so each call reads its file again.
 */
#include "main/template_functions.h"

#include <utility>

#include "main/feed_date.h"
#include "tavu_helpers/fault.h"
#include "tavu_helpers/fic.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/fs.h"
#include "util/text.h"

namespace site {
namespace {

constexpr std::string_view kEmptyName = "Vide";

// Wraps the error in a FicError only to borrow the wording of its diagnostic.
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

namespace {

// Why a snippet cannot be given: its name is refused, or its file cannot be read or is not
// UTF-8.
struct SnippetFailure {
  // Both users of a failure test this first: when it is not empty, `error` and `path` were left at
  // their defaults and must not be reported.
  std::string refusal;  ///< when the name is refused
  util::OsError error;
  std::string path;
};

// The text of the snippet `name`, checked to be UTF-8: "" for "Vide" and "" without a read.
tl::expected<std::string, SnippetFailure> read_snippet_text(const tavu::Args& args,
                                                            std::string_view name) {
  // Comes before the refusal check and the path, so these names succeed whatever the soundbase
  // holds, even if it has a file called Vide.txt.
  if (name.empty() || name == kEmptyName) {
    return std::string();
  }
  if (auto refused = snippet_refusal(name)) {
    return tl::make_unexpected(SnippetFailure{std::move(*refused), {}, {}});
  }
  std::string path = snippet_path(args, name);
  auto bytes = util::read_file(path);
  if (!bytes) {
    return tl::make_unexpected(SnippetFailure{{}, std::move(bytes.error()), std::move(path)});
  }
  // snippet_fault recognises this case by its InvalidData kind together with its custom text, so
  // changing either here also changes the message given there.
  if (!util::is_valid_utf8(*bytes)) {
    return tl::make_unexpected(
        SnippetFailure{{},
                       util::OsError::make_custom(util::ErrorKind::InvalidData,
                                                  "stream did not contain valid UTF-8"),
                       std::move(path)});
  }
  return std::move(*bytes);
}

// As read_snippet_text, a failure as the refusal or the Io diagnostic the functions give.
tl::expected<std::string, std::string> read_snippet(const tavu::Args& args,
                                                    const std::string& name) {
  // A text that was read passes through untouched. The failure is taken by value so that its
  // strings can be moved into the message.
  return read_snippet_text(args, name).map_error([](SnippetFailure failure) {
    return failure.refusal.empty() ? io_diagnostic(std::move(failure.error), std::move(failure.path))
                                   : std::move(failure.refusal);
  });
}

}  // namespace

// Makes the same read as txt_content and xml_snippet and drops the text, so it finds a fault
// exactly where their read would fail on the same file.
std::optional<std::string> snippet_fault(const tavu::Args& args, std::string_view name) {
  auto text = read_snippet_text(args, name);
  if (text) {
    return std::nullopt;
  }
  SnippetFailure& failure = text.error();
  if (!failure.refusal.empty()) {
    return std::move(failure.refusal);
  }
  const std::string shown = tavu::from_soundbase(failure.path, args);
  // Both tests are needed: an InvalidData error without a custom text did not come from the UTF-8
  // check, and falls to the general wording below.
  if (failure.error.kind == util::ErrorKind::InvalidData && failure.error.custom) {
    return shown + " is not UTF-8: save it as UTF-8";
  }
  return shown + " cannot be read: " + failure.error.message;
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
  // Only a successful read is wrapped as a value; an error text goes on to the caller unchanged.
  return read_snippet(args, *text).map([](std::string bytes) {
    return tmpl::Value(std::move(bytes));
  });
}

tl::expected<tmpl::Value, std::string> xml_snippet(const tavu::Args& args,
                                                   const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("name is required in xml_snippet");
  }
  const auto* text = name->get_ptr<const std::string*>();
  if (text == nullptr) {
    return tl::make_unexpected("name must be a string in xml_snippet");
  }
  auto bytes = read_snippet(args, *text);
  if (!bytes) {
    return tl::make_unexpected(std::move(bytes.error()));
  }
  // Checked as UTF-8 already: a snippet without a forbidden character, nearly every one, is
  // handed on as read.
  if (util::has_xml_forbidden(*bytes)) {
    return tmpl::Value(util::xml_text(*bytes));
  }
  return tmpl::Value(std::move(*bytes));
}

// Works on a text the template already holds, so it needs no `args` and reads no file, unlike
// xml_snippet.
tl::expected<tmpl::Value, std::string> xml_text(const tmpl::Value* text) {
  if (text == nullptr) {
    return tl::make_unexpected("text is required in xml_text");
  }
  const auto* value = text->get_ptr<const std::string*>();
  if (value == nullptr) {
    return tl::make_unexpected("text must be a string in xml_text");
  }
  return tmpl::Value(util::xml_text(*value));
}

tl::expected<tmpl::Value, std::string> rfc2822_date(const tmpl::Value* time) {
  if (time == nullptr) {
    return tl::make_unexpected("time is required in rfc2822_date");
  }
  const auto* value = time->get_ptr<const std::string*>();
  if (value == nullptr) {
    return tl::make_unexpected("time must be a string in rfc2822_date");
  }
  // A time that creation_seconds cannot read gives "" and not an error, so one bad date does not
  // stop the rendering. The call below goes to the overload that takes seconds, not back to this
  // function.
  const auto seconds = creation_seconds(*value);
  return tmpl::Value(seconds ? site::rfc2822_date(*seconds) : std::string());
}

std::string audio_path(const tavu::Args& args, std::string_view name) {
  // Not soundbase_file: its extension rule would look at a.ogg for the name "a.b", while the pages
  // link a.b.ogg.
  std::string path = args.soundbase_path;
  // Adds the slash only where it is missing: "base" and "base/" both give base/ogg/x.ogg for the
  // name "x". An empty soundbase path stays relative, giving ogg/x.ogg and not /ogg/x.ogg.
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += "ogg/";
  path += name;
  path += ".ogg";
  return path;
}

tl::expected<tmpl::Value, std::string> audio_length(const tavu::Args& args,
                                                    const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("name is required in audio_length");
  }
  const auto* value = name->get_ptr<const std::string*>();
  if (value == nullptr) {
    return tl::make_unexpected("name must be a string in audio_length");
  }
  // A refused name gives the same "0" as a file whose size cannot be had, so only an absent or
  // non-string argument is an error. The length is a string in both cases, not a number.
  if (tavu::name_refusal("audio", "ogg", *value)) {
    return tmpl::Value("0");
  }
  const auto size = util::regular_file_size(audio_path(args, *value));
  return tmpl::Value(std::to_string(size.value_or(0)));
}

tl::expected<tmpl::Value, std::string> helper_test(const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("no entry found for key");
  }
  // A number, list or object becomes null without an error, which lets a template test what it was
  // given; only an absent argument fails.
  if (name->is_string()) {
    return *name;
  }
  return tmpl::Value(nullptr);
}

// The functions that read the soundbase each capture `args` by copy, so the environment may
// outlive the caller's object, and later changes to that object are not seen by them.
void register_template_functions(tmpl::Environment& env, const tavu::Args& args) {
  env.add_function("helper_test",
                   [](const tmpl::CallArgs& call) { return helper_test(call.find("name")); });
  env.add_function("txt_content", [args](const tmpl::CallArgs& call) {
    return txt_content(args, call.find("name"));
  });
  env.add_function("xml_text",
                   [](const tmpl::CallArgs& call) { return xml_text(call.find("text")); });
  env.add_function("xml_snippet", [args](const tmpl::CallArgs& call) {
    return xml_snippet(args, call.find("name"));
  });
  env.add_function("rfc2822_date",
                   [](const tmpl::CallArgs& call) { return rfc2822_date(call.find("time")); });
  env.add_function("audio_length", [args](const tmpl::CallArgs& call) {
    return audio_length(args, call.find("name"));
  });
}

}  // namespace site
