// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/template_functions.h"

#include <memory>
#include <utility>

#include "html/plain_text.h"
#include "podcast/podcast.h"
#include "site/json_ld.h"
#include "tavu_helpers/fault.h"
#include "tavu_helpers/fic.h"
#include "tavu_helpers/soundbase_path.h"
#include "util/dates.h"
#include "util/file_range.h"
#include "util/fs.h"
#include "util/text.h"

namespace site {
// An argument the template left out arrives as a null pointer, here and in the functions below. An
// error returned from any of them makes the call fail, and its text becomes the reason.
tl::expected<tmpl::Value, std::string> txt_content(const tavu::Args& args,
                                                   const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("name is required in txt_content");
  }
  const auto* text = name->get_ptr<const std::string*>();
  if (text == nullptr) {
    return tl::make_unexpected("oops");
  }
  // map touches only a successful read; the error of read_snippet is passed on unchanged.
  return read_snippet(args, *text).map([](std::string bytes) {
    return tmpl::Value(std::move(bytes));
  });
}

// Differs from txt_content in one point: a snippet that cannot be read gives an empty string. A
// missing name or one that is no string still fails.
tl::expected<tmpl::Value, std::string> txt_content_or_empty(const tavu::Args& args,
                                                            const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("name is required in txt_content_or_empty");
  }
  const auto* text = name->get_ptr<const std::string*>();
  if (text == nullptr) {
    return tl::make_unexpected("name must be a string in txt_content_or_empty");
  }
  // The data warnings name the snippet that cannot be read, once, before any page renders.
  return tmpl::Value(read_snippet(args, *text).value_or(std::string()));
}

// Fails like txt_content on an unreadable snippet, but passes the text through util::xml_text when
// it holds characters XML forbids.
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
  // Moved, so the usual case costs no second copy of the snippet.
  return tmpl::Value(std::move(*bytes));
}

// The same treatment for a text given directly instead of by a snippet's name.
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

// A time that creation_seconds cannot read gives "" and no error, so the page still renders and a
// template can test for the empty text.
tl::expected<tmpl::Value, std::string> rfc2822_date(const tmpl::Value* time) {
  if (time == nullptr) {
    return tl::make_unexpected("time is required in rfc2822_date");
  }
  const auto* value = time->get_ptr<const std::string*>();
  if (value == nullptr) {
    return tl::make_unexpected("time must be a string in rfc2822_date");
  }
  // Blanks around the value are removed first, so they do not decide whether the time can be read.
  const auto seconds = util::creation_seconds(util::trim_blanks(*value));
  return tmpl::Value(seconds ? util::rfc2822_date(*seconds) : std::string());
}

// The size is given as text. A refused name and a file without a size both give "0", so a missing
// recording does not stop the render.
tl::expected<tmpl::Value, std::string> audio_length(const tavu::Args& args,
                                                    const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("name is required in audio_length");
  }
  const auto* value = name->get_ptr<const std::string*>();
  if (value == nullptr) {
    return tl::make_unexpected("name must be a string in audio_length");
  }
  // The name is checked before a path is built from it.
  if (tavu::name_refusal("audio", "ogg", *value)) {
    return tmpl::Value("0");
  }
  const auto size = util::regular_file_size(audio_path(args, *value));
  return tmpl::Value(std::to_string(size.value_or(0)));
}

// Takes seconds as a number, where rfc2822_date takes text. Null stands for no time and gives "",
// while a fraction such as 1.5 or a string is an error.
tl::expected<tmpl::Value, std::string> w3c_date(const tmpl::Value* time) {
  if (time == nullptr) {
    return tl::make_unexpected("time is required in w3c_date");
  }
  if (time->is_null()) {
    return tmpl::Value(std::string());
  }
  if (!time->is_number_integer()) {
    return tl::make_unexpected("time must be a number of seconds or null in w3c_date");
  }
  // The number goes through its decimal text so that creation_seconds judges it by the same rules
  // as in rfc2822_date; a time it rejects gives "".
  const auto seconds = util::creation_seconds(std::to_string(time->get<std::int64_t>()));
  return tmpl::Value(seconds ? util::w3c_date(*seconds) : std::string());
}

// Both bounds are optional, and 0 means no bound, just as leaving the argument out does. When both
// are given, the byte bound decides how much is read and cut_on_word applies the two together.
tl::expected<tmpl::Value, std::string> plain_text(const tmpl::Value* text,
                                                  const tmpl::Value* max_bytes,
                                                  const tmpl::Value* max_chars) {
  if (text == nullptr) {
    return tl::make_unexpected("text is required in plain_text");
  }
  const auto* value = text->get_ptr<const std::string*>();
  if (value == nullptr) {
    return tl::make_unexpected("text must be a string in plain_text");
  }
  // An empty result marks a value that is no bound at all: a negative number, a fraction or a
  // non-number. It is kept apart from 0, which is valid.
  const auto bound = [](const tmpl::Value* v) -> std::optional<std::size_t> {
    if (v == nullptr) {
      return 0;
    }
    // The unsigned test comes first because a value above the signed 64-bit range would turn
    // negative if read as std::int64_t.
    if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
      return std::nullopt;
    }
    return v->get<std::size_t>();
  };
  const auto bytes = bound(max_bytes);
  const auto chars = bound(max_chars);
  if (!bytes || !chars) {
    return tl::make_unexpected("max_bytes and max_chars must be numbers in plain_text");
  }
  // Only the start of a long snippet is read: once the text holds more than the bound, it is cut
  // anyway. One byte more than that is read, as the space the reading stopped after is dropped.
  // A character bound is tried first at two bytes a character (most of a French text is ASCII,
  // an accented letter two bytes), and at four, the most a character takes, when that start
  // holds too few characters.
  std::string read;
  if (*bytes != 0) {
    // With max_bytes 100 this asks for 102 bytes; if the last is a dropped space, 101 remain,
    // still more than the bound, so the cut can tell that text was left out.
    read = site::plain_text(*value, *bytes + 2);
  } else if (*chars != 0) {
    // With max_chars 100 the first try asks for 202 bytes.
    const std::size_t first = *chars * 2 + 2;
    read = site::plain_text(*value, first);
    // A result shorter than 201 bytes means the text ended, the one byte allowing for the dropped
    // space. If 201 bytes are there but hold at most 100 characters, as with 67 characters of
    // three bytes each, the text may go on, and it is read again from the start with 402 bytes.
    if (read.size() + 1 >= first && util::code_points(read) <= *chars) {
      read = site::plain_text(*value, *chars * 4 + 2);
    }
  } else {
    read = site::plain_text(*value);
  }
  // The cut comes before xml_text, so the bounds are measured on the plain text and not on what
  // xml_text makes of it.
  return tmpl::Value(util::xml_text(cut_on_word(read, *bytes, *chars)));
}

// A missing argument and one of the wrong type share one message here. A `space` that is a string
// but no UUID is told apart by the second error.
tl::expected<tmpl::Value, std::string> uuid_v5(const tmpl::Value* space, const tmpl::Value* name) {
  if (space == nullptr || name == nullptr || !space->is_string() || !name->is_string()) {
    return tl::make_unexpected("namespace and name are required in uuid_v5");
  }
  auto uuid =
      site::uuid_v5(space->get_ref<const std::string&>(), name->get_ref<const std::string&>());
  if (!uuid) {
    return tl::make_unexpected("namespace must be a UUID in uuid_v5");
  }
  return tmpl::Value(std::move(*uuid));
}

namespace {

// `dir` serves as both the directory and the file extension, so a new kind has to use the same
// word for the two.
struct AudioChoice {
  std::string_view dir;
  std::string_view type;
  MediaKind kind;
};
// The largest directories take MP3 and MP4 audio, not Ogg: a copy in either goes first. The
// order is LearnedMedia::Audio::chosen's.
constexpr AudioChoice kAudioChoices[] = {{"mp3", "audio/mpeg", MediaKind::Mp3},
                                         {"m4a", "audio/mp4", MediaKind::M4a},
                                         {"ogg", "audio/ogg", MediaKind::Ogg}};

// For the name "emission" and the first choice this sets "mp3/emission.mp3" and "audio/mpeg". The
// name goes in as it is, without escaping.
void offer(tmpl::Value& out, const AudioChoice& choice, const std::string& name) {
  out["path"] = std::string(choice.dir) + "/" + name + "." + std::string(choice.dir);
  out["type"] = std::string(choice.type);
}

// The first listed copy, else the Ogg file, looking at each file when `detailed`.
void offer_from_files(tmpl::Value& out, const tavu::Args& args, const tavu::AudioCopies& copies,
                      MediaFacts* facts, const std::string& name, bool detailed) {
  // Runs parallel to kAudioChoices and must keep its order. The null entry belongs to Ogg, which
  // needs no listing, so the loop always ends with an offer.
  const std::unordered_set<std::string>* listed[] = {&copies.mp3, &copies.m4a, nullptr};
  for (std::size_t i = 0; i < std::size(kAudioChoices); ++i) {
    const AudioChoice& choice = kAudioChoices[i];
    // The listed names carry their extension, as in "emission.mp3".
    if (listed[i] != nullptr && listed[i]->count(name + "." + std::string(choice.dir)) == 0) {
      continue;
    }
    std::optional<util::FileIdentity> id;
    const std::string path = media_path(args, choice.dir, name);
    if (detailed) {
      id = util::regular_file_identity(path);
      // A listed copy that is no longer there is passed over for the next choice. Ogg, the last
      // one, is offered even without a file. When not `detailed`, no file is looked at and the
      // listing alone decides.
      if (!id && choice.kind != MediaKind::Ogg) {
        continue;
      }
    }
    offer(out, choice, name);
    if (detailed) {
      // An Ogg file that is not there gets the length "0".
      out["length"] = std::to_string(id ? id->size : 0);
      if (id && facts != nullptr) {
        // The duration is set only when the fact is known; otherwise the key is absent, so a
        // template has to test for it.
        if (const auto fact = facts->fact(choice.kind, path, *id); fact && fact->known) {
          out["duration"] = std::to_string(fact->seconds());
        }
      }
    }
    return;
  }
}

}  // namespace

// Answers from `learned` when it has the name, else from the directory listings and the files. The
// result is an object with path and type, plus length and perhaps duration when details are
// wanted.
tl::expected<tmpl::Value, std::string> podcast_audio(const tavu::Args& args,
                                                     const tavu::AudioCopies& copies,
                                                     MediaFacts* facts, const tmpl::Value* name,
                                                     const tmpl::Value* details,
                                                     const LearnedMedia* learned) {
  if (name == nullptr) {
    return tl::make_unexpected("name is required in podcast_audio");
  }
  const auto* value = name->get_ptr<const std::string*>();
  if (value == nullptr) {
    return tl::make_unexpected("name must be a string in podcast_audio");
  }
  if (details != nullptr && !details->is_boolean()) {
    return tl::make_unexpected("details must be true or false in podcast_audio");
  }
  // Leaving `details` out asks for them.
  const bool detailed = details == nullptr || details->get<bool>();
  tmpl::Value out = tmpl::Value::object();
  // A refused name gets the Ogg address with length "0" and reaches neither the listings nor the
  // disk.
  if (tavu::name_refusal("audio", "ogg", *value)) {
    out["path"] = "ogg/" + *value + ".ogg";
    out["type"] = "audio/ogg";
    if (detailed) {
      out["length"] = "0";
    }
    return out;
  }
  // `learned` is consulted only for details. Without them, or for a name it does not hold, the
  // listings choose the copy.
  const auto* audio = detailed && learned != nullptr ? learned->audio(*value) : nullptr;
  if (audio == nullptr) {
    offer_from_files(out, args, copies, facts, *value, detailed);
    return out;
  }
  // `chosen` is a position in kAudioChoices, 1 being the M4A copy, so reordering that array
  // without LearnedMedia would announce the wrong file.
  offer(out, kAudioChoices[audio->chosen], *value);
  out["length"] = std::to_string(audio->length);
  // As with the files, an unknown duration leaves the key out.
  if (audio->timed) {
    out["duration"] = std::to_string(audio->seconds);
  }
  return out;
}

// Gives the number stored for the picture, or -1 when there is no artwork set or the picture is
// not in it. Neither case is an error, so templates compare with -1.
tl::expected<tmpl::Value, std::string> picture_artwork(const ArtworkSet* artwork,
                                                       const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("name is required in picture_artwork");
  }
  const auto* value = name->get_ptr<const std::string*>();
  if (value == nullptr) {
    return tl::make_unexpected("name must be a string in picture_artwork");
  }
  if (artwork == nullptr) {
    return tmpl::Value(-1);
  }
  // The name is trimmed before the lookup, so by_picture has to be keyed by trimmed names.
  const auto found = artwork->by_picture.find(util::trim_blanks(*value));
  // Both branches have the same signed type, which keeps -1 negative whatever type the map stores.
  return tmpl::Value(found == artwork->by_picture.end() ? std::int64_t{-1}
                                                        : static_cast<std::int64_t>(found->second));
}

// A string comes back unchanged, a value of another type becomes null, and only a missing argument
// fails.
tl::expected<tmpl::Value, std::string> helper_test(const tmpl::Value* name) {
  if (name == nullptr) {
    return tl::make_unexpected("no entry found for key");
  }
  if (name->is_string()) {
    return *name;
  }
  return tmpl::Value(nullptr);
}

void register_template_functions(tmpl::Environment& env, const tavu::Args& args,
                                 MediaFacts* facts) {
  // The directories are listed once, at registration, so copies added later are not offered
  // through this environment. Without learned media, podcast_audio asks the files each time.
  register_template_functions(env, args, facts,
                              std::make_shared<const tavu::AudioCopies>(list_audio_copies(args)),
                              nullptr);
}

// The functions keep their own copies of `args` and share ownership of `copies` and `learned`.
// `facts` and `artwork` are held as plain pointers: they may be null, but otherwise must outlive
// `env`.
void register_template_functions(tmpl::Environment& env, const tavu::Args& args, MediaFacts* facts,
                                 std::shared_ptr<const tavu::AudioCopies> copies,
                                 std::shared_ptr<const LearnedMedia> learned,
                                 const ArtworkSet* artwork) {
  env.add_function("helper_test",
                   [](const tmpl::CallArgs& call) { return helper_test(call.find("name")); });
  env.add_function("txt_content", [args](const tmpl::CallArgs& call) {
    return txt_content(args, call.find("name"));
  });
  env.add_function("txt_content_or_empty", [args](const tmpl::CallArgs& call) {
    return txt_content_or_empty(args, call.find("name"));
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
  env.add_function("w3c_date",
                   [](const tmpl::CallArgs& call) { return w3c_date(call.find("time")); });
  env.add_function("plain_text", [](const tmpl::CallArgs& call) {
    return plain_text(call.find("text"), call.find("max_bytes"), call.find("max_chars"));
  });
  // The template's argument is called `namespace`, a reserved word in C++, hence `space` in the
  // function.
  env.add_function("uuid_v5", [](const tmpl::CallArgs& call) {
    return uuid_v5(call.find("namespace"), call.find("name"));
  });
  // `copies` is dereferenced at each call and must not be null, while `learned` may be.
  env.add_function("podcast_audio", [args, copies, facts, learned](const tmpl::CallArgs& call) {
    return podcast_audio(args, *copies, facts, call.find("name"), call.find("details"),
                         learned.get());
  });
  env.add_function("picture_artwork", [artwork](const tmpl::CallArgs& call) {
    return picture_artwork(artwork, call.find("name"));
  });
  // json_ld receives the whole call and picks out its own arguments.
  env.add_function("json_ld", [](const tmpl::CallArgs& call) { return json_ld(call); });
}

}  // namespace site
