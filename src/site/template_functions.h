// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_set>

#include "media/artwork.h"
#include "media/media_facts.h"
#include "site/media_warnings.h"
#include "site/templates.h"  // the template set the environment registers beside these functions
#include "tavu_helpers/args.h"
#include "tavu_helpers/snippets.h"
#include "tmpl/environment.h"

namespace site {

/// Registers the site's template functions: `helper_test` and `txt_content`, which the pages use,
/// then `txt_content_or_empty`, `xml_text`, `xml_snippet`, `rfc2822_date`, `w3c_date`,
/// `audio_length`, `plain_text`, `uuid_v5`, `podcast_audio` and `picture_artwork` for the feeds
/// and the cards, and `json_ld` (site/json_ld.h) for the pages' structured descriptions. The
/// functions that read the soundbase keep their own copies of `args` and look below
/// `args.soundbase_path`; `podcast_audio` learns what it reads through `facts`, which must outlive
/// the environment's renders.
void register_template_functions(tmpl::Environment& env, const tavu::Args& args,
                                 MediaFacts* facts = nullptr);
/// As above, with the copies `podcast_audio` may offer listed already, and what the facts pass
/// learned (`learned`, may be null), which `podcast_audio` answers from without looking at the
/// file, and the artwork `picture_artwork` finds pictures in (may be null): all shared by every
/// render, and not changed once the first page renders.
void register_template_functions(tmpl::Environment& env, const tavu::Args& args, MediaFacts* facts,
                                 std::shared_ptr<const tavu::AudioCopies> copies,
                                 std::shared_ptr<const LearnedMedia> learned,
                                 const ArtworkSet* artwork = nullptr);

/// `w3c_date(time=…)`: seconds since 1970 (a number) as a W3C date in UTC
/// ("2024-05-08T21:00:00+00:00"), "" for null or a time outside the years 1 to 9999. Errors:
/// "time is required in w3c_date", "time must be a number of seconds or null in w3c_date".
[[nodiscard]] tl::expected<tmpl::Value, std::string> w3c_date(const tmpl::Value* time);

/// `plain_text(text=…, max_bytes=…, max_chars=…)`: the HTML `text` as the text a reader sees
/// (site::plain_text), cut on a word to at most `max_bytes` bytes or `max_chars` characters when
/// given (numbers), made fit for XML. Errors: "text is required in plain_text", "text must be a
/// string in plain_text", "max_bytes and max_chars must be numbers in plain_text".
[[nodiscard]] tl::expected<tmpl::Value, std::string> plain_text(const tmpl::Value* text,
                                                                const tmpl::Value* max_bytes,
                                                                const tmpl::Value* max_chars);

/// `uuid_v5(namespace=…, name=…)`: the version 5 UUID of `name` in the UUID `namespace`. Errors:
/// "namespace and name are required in uuid_v5", "namespace must be a UUID in uuid_v5".
[[nodiscard]] tl::expected<tmpl::Value, std::string> uuid_v5(const tmpl::Value* space,
                                                             const tmpl::Value* name);

/// `podcast_audio(name=…, details=…)`: the audio file the feeds offer for the episode audio
/// `name`, as an object: `path` below the soundbase ("mp3/{name}.mp3" when `copies` holds it,
/// else "m4a/{name}.m4a", else "ogg/{name}.ogg" as the pages link it) and `type` ("audio/mpeg",
/// "audio/mp4", "audio/ogg"); unless `details` is false, also `length` (its size in bytes as
/// text, "0" when there is no such file) and, when the file tells it, `duration` (whole seconds
/// as text). A name that would lead outside those directories gives the Ogg file's path and
/// length "0", and no file is looked at. Errors: "name is required in podcast_audio", "name must
/// be a string in podcast_audio", "details must be true or false in podcast_audio". A name in
/// `learned` is answered from it.
[[nodiscard]] tl::expected<tmpl::Value, std::string> podcast_audio(
    const tavu::Args& args, const tavu::AudioCopies& copies, MediaFacts* facts,
    const tmpl::Value* name, const tmpl::Value* details = nullptr,
    const LearnedMedia* learned = nullptr);

/// `picture_artwork(name=…)`: the index in `site.artworks` of the artwork made from the picture
/// `name` (a PhotoPod as a fic writes it, blanks around it ignored), or -1 when it has none (no
/// feeds, a picture that could not be made into one). Errors: "name is required in
/// picture_artwork", "name must be a string in picture_artwork".
[[nodiscard]] tl::expected<tmpl::Value, std::string> picture_artwork(const ArtworkSet* artwork,
                                                                     const tmpl::Value* name);

/// `txt_content(name=…)`: the text of the snippet `name` from the soundbase's "txt" directory, or
/// "" for "Vide" and "" (no file read). Errors: "name is required in txt_content" (`name` absent),
/// "oops" (not a string), a refused name, or the Io diagnostic of a snippet that cannot be read
/// (missing, a directory, not UTF-8).
[[nodiscard]] tl::expected<tmpl::Value, std::string> txt_content(const tavu::Args& args,
                                                                 const tmpl::Value* name);

/// `txt_content_or_empty(name=…)`: `txt_content`'s text, or "" where it fails for a snippet that
/// cannot be read or a refused name: for the snippets only the cards and feeds read, which never
/// stop a build (data_warnings names them). Errors: "name is required in txt_content_or_empty",
/// "name must be a string in txt_content_or_empty".
[[nodiscard]] tl::expected<tmpl::Value, std::string> txt_content_or_empty(const tavu::Args& args,
                                                                          const tmpl::Value* name);

/// `helper_test(name=…)`: `name` when it is a string, null otherwise; "no entry found for key"
/// when `name` is absent.
[[nodiscard]] tl::expected<tmpl::Value, std::string> helper_test(const tmpl::Value* name);

/// `xml_text(text=…)`: `text` as an XML document may hold it (util::xml_text: the characters XML
/// forbids dropped, NUL among them). Errors: "text is required in xml_text", "text must be a
/// string in xml_text".
[[nodiscard]] tl::expected<tmpl::Value, std::string> xml_text(const tmpl::Value* text);

/// `xml_snippet(name=…)`: what `xml_text(text=txt_content(name=…))` gives, the snippet read and
/// checked once: the same names, refusals and Io diagnostics as `txt_content`. Errors also "name is
/// required in xml_snippet", "name must be a string in xml_snippet".
[[nodiscard]] tl::expected<tmpl::Value, std::string> xml_snippet(const tavu::Args& args,
                                                                 const tmpl::Value* name);

/// `rfc2822_date(time=…)`: a `Creation` text as an RFC 2822 date in UTC ("Wed, 08 May 2024
/// 21:00:00 +0000"), or "" when it reads as no time. Errors: "time is required in rfc2822_date",
/// "time must be a string in rfc2822_date".
[[nodiscard]] tl::expected<tmpl::Value, std::string> rfc2822_date(const tmpl::Value* time);

/// `audio_length(name=…)`: the size in bytes, as text, of the audio file the pages link for
/// `name`, {soundbase}/ogg/{name}.ogg, asked of the file system without opening it; "0" when there
/// is no such regular file, and for a name that would lead outside the "ogg" directory (no lookup
/// is made). Errors: "name is required in audio_length", "name must be a string in audio_length".
[[nodiscard]] tl::expected<tmpl::Value, std::string> audio_length(const tavu::Args& args,
                                                                  const tmpl::Value* name);

}  // namespace site
