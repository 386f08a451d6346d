// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/template_functions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "html/plain_text.h"
#include "support/files.h"
#include "util/text.h"

namespace site {
namespace {

using test_support::TempDir;
using test_support::write_file;

// Checks the site's template functions mostly by calling them directly, passing a pointer to a
// tmpl::Value for a given argument and a null pointer for an absent one; one later test goes
// through a tmpl::Environment and real templates instead. The fixture gives its tests a soundbase
// in a temporary directory: put writes a snippet under txt, read hands a name to txt_content, and
// txt builds the path expected in a diagnostic. GoogleTest makes a new fixture object for each
// test, so a test has to write the files it reads. Tests that need no files use plain TEST, some
// with a soundbase path that does not exist.
class TxtContent : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing is written when the
    // directory has no path.
    ASSERT_FALSE(dir_.path().empty());
    args_.soundbase_path = dir_ / "sb";
    std::filesystem::create_directories(dir_ / "sb/txt");
  }
  void put(const std::string& relative, std::string_view bytes) const {
    write_file(dir_ / ("sb/txt/" + relative), bytes);
  }
  // The name always travels as a string value, so tests of an absent argument or of another type
  // have to call txt_content themselves.
  tl::expected<tmpl::Value, std::string> read(const std::string& name) const {
    const tmpl::Value value(name);
    return txt_content(args_, &value);
  }
  std::string txt(const std::string& file) const { return dir_ / ("sb/txt/" + file); }

  TempDir dir_;
  tavu::Args args_;
};

// A page finds its picture's artwork by the PhotoPod it writes, blanks around it ignored; a
// picture with none, or no artwork at all (no feeds), finds -1.
TEST(PictureArtwork, IsTheIndexOfThePicturesFile) {
  ArtworkSet set;
  set.files = {Artwork{"logo", "img/podcast/a.jpg", 1400, false},
               Artwork{"shared", "img/podcast/b.jpg", 3000, true}};
  // The values are indexes into files. Two names share index 1, so a lookup has to answer from
  // this map: "same-bytes" is the name of no entry in files.
  set.by_picture = {{"logo", 0}, {"shared", 1}, {"same-bytes", 1}};
  struct Case {
    const char* written;
    std::int64_t index;
  };
  // An empty name is a string like any other and simply finds nothing, giving -1 rather than an
  // error.
  const Case cases[] = {{"shared", 1}, {" shared\t", 1}, {"same-bytes", 1},
                        {"logo", 0},   {"missing", -1},  {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const tmpl::Value name(c.written);
    EXPECT_EQ(picture_artwork(&set, &name), tmpl::Value(c.index));
    // Without a set even "shared", which has index 1 above, gives -1; the null set is an ordinary
    // answer, not a failure.
    EXPECT_EQ(picture_artwork(nullptr, &name), tmpl::Value(-1));
  }
  const tmpl::Value number(3);
  EXPECT_EQ(picture_artwork(&set, nullptr),
            tl::make_unexpected(std::string("name is required in picture_artwork")));
  EXPECT_EQ(picture_artwork(&set, &number),
            tl::make_unexpected(std::string("name must be a string in picture_artwork")));
}

TEST(SnippetPath, ExtensionOfTheLastElementBecomesTxt) {
  struct Case {
    const char* soundbase;
    const char* name;
    const char* path;
  };
  // Only the part after the last dot of the last element is replaced: "2024.05.edito" loses
  // ".edito" and becomes "2024.05.txt". A leading dot starts no extension, so ".notes" keeps its
  // whole name, and the dot in the directory "pages.v2" is left alone. A soundbase ending in a
  // slash gets no second one, and an empty soundbase gives a relative path, not "/txt".
  const Case cases[] = {
      {"sb", "accueil", "sb/txt/accueil.txt"},
      {"sb", "accueil.html", "sb/txt/accueil.txt"},
      {"sb", "accueil.txt", "sb/txt/accueil.txt"},
      {"sb", "2024.05.edito", "sb/txt/2024.05.txt"},
      {"sb", "accueil.", "sb/txt/accueil.txt"},
      {"sb", ".notes", "sb/txt/.notes.txt"},
      {"sb", "pages/apropos", "sb/txt/pages/apropos.txt"},
      {"sb", "pages.v2/apropos", "sb/txt/pages.v2/apropos.txt"},
      {"sb", "vide", "sb/txt/vide.txt"},
      {"sb/", "accueil", "sb/txt/accueil.txt"},
      {"", "accueil", "txt/accueil.txt"},
      {"a b", "é t é", "a b/txt/é t é.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavu::Args args;
    args.soundbase_path = c.soundbase;
    EXPECT_EQ(snippet_path(args, c.name), c.path);
  }
}

TEST_F(TxtContent, ReadsTheWholeSnippetOfTheName) {
  // The CRLF and the trailing blanks are there to show that the text comes back byte for byte,
  // with no trimming or newline conversion.
  put("accueil.txt", "<p>Bienvenue &amp; bonne écoute</p>\r\n  ");
  put("2024.05.txt", "mai");
  put(".notes.txt", "notes");
  put("pages/apropos.txt", "à propos");
  // Only the exact spelling "Vide" skips the disk, so these two are ordinary snippets. They differ
  // only in case: on a case-insensitive file system the second put would overwrite the first and
  // the test would fail.
  put("vide.txt", "minuscules");
  put("VIDE.txt", "majuscules");
  put("empty.txt", "");
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"accueil", "<p>Bienvenue &amp; bonne écoute</p>\r\n  "},
      {"accueil.html", "<p>Bienvenue &amp; bonne écoute</p>\r\n  "},
      {"accueil.txt", "<p>Bienvenue &amp; bonne écoute</p>\r\n  "},
      {"accueil.", "<p>Bienvenue &amp; bonne écoute</p>\r\n  "},
      {"2024.05.edito", "mai"},
      {".notes", "notes"},
      {"pages/apropos", "à propos"},
      {"vide", "minuscules"},
      {"VIDE", "majuscules"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.name);
    // The streamed error() is evaluated only when the assertion fails, which matters because a
    // result holding a value has no error to read.
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, tmpl::Value(c.text));
  }
}

TEST(TxtContentWithoutDisk, VideAndEmptyGiveEmptyText) {
  tavu::Args args;
  // Nothing can be read below this path, so a successful answer shows that no file was needed.
  args.soundbase_path = "/nonexistent/drovik2/soundbase";
  for (const char* name : {"Vide", ""}) {
    SCOPED_TRACE(name);
    const tmpl::Value value(name);
    auto got = txt_content(args, &value);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, tmpl::Value(""));
  }
  // Any other name goes to the disk, and fails there.
  const tmpl::Value other("vide");
  EXPECT_FALSE(txt_content(args, &other));
}

TEST(TxtContentWithoutDisk, ArgumentErrors) {
  tavu::Args args;
  EXPECT_EQ(txt_content(args, nullptr).error(), "name is required in txt_content");
  // tmpl::Value(nullptr) is an argument that is present and null, so it gets "oops" like the other
  // types; only the null pointer above counts as absent.
  const tmpl::Value not_text[] = {tmpl::Value(5),       tmpl::Value(5.5),
                                  tmpl::Value(true),    tmpl::Value(nullptr),
                                  tmpl::Value::array(), tmpl::Value::object()};
  for (const auto& value : not_text) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(txt_content(args, &value).error(), "oops");
  }
}

TEST_F(TxtContent, UnreadableSnippetGivesTheIoDiagnostic) {
  std::filesystem::create_directories(txt("folder.txt"));
  // Byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that never comes, so
  // the file is invalid.
  put("latin1.txt", "caf\xE9");
  struct Case {
    const char* name;
    std::string error;
  };
  // The diagnostics are compared whole, including the full path with its ".txt". Codes 2 and 21
  // are ENOENT and EISDIR as Linux numbers them.
  const Case cases[] = {
      {"absent",
       "Io { source: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }, path: "
       "\"" +
           txt("absent.txt") + "\" }"},
      {"folder",
       "Io { source: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }, path: \"" +
           txt("folder.txt") + "\" }"},
      {"latin1",
       "Io { source: Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }, "
       "path: \"" +
           txt("latin1.txt") + "\" }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST_F(TxtContent, NamesLeadingOutsideTheTxtDirectoryAreRefused) {
  // Readable files outside txt/: a refused name must not reach them.
  write_file(dir_ / "sb/secret.txt", "secret");
  // This is the file the absolute name in the cases would reach, while "../secret" and
  // "a/../../secret" would lead to the one in sb.
  write_file(dir_ / "secret.txt", "secret");
  put("a/b.txt", "b");
  struct Case {
    std::string name;
    const char* why;
  };
  // A ".." element is refused wherever it stands, even in "a/..", which climbs no higher than txt
  // itself. The last name needs its explicit length of 15, since a plain literal would stop at the
  // NUL and leave "a"; it also contains ".." elements, yet the message has to mention the NUL
  // byte.
  const Case cases[] = {
      {"../secret", "a \"..\" element"},
      {"a/../../secret", "a \"..\" element"},
      {"a/..", "a \"..\" element"},
      {"..", "a \"..\" element"},
      {dir_ / "secret", "an absolute path"},
      {"/etc/hostname", "an absolute path"},
      {std::string("a\0/../../secret", 15), "a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.name);
    ASSERT_FALSE(got);
    // The name is expected in its quoted form, so that even one holding a NUL can be looked for in
    // the message.
    EXPECT_NE(got.error().find("refused snippet name " + util::debug_quoted(c.name)),
              std::string::npos)
        << got.error();
    EXPECT_NE(got.error().find(c.why), std::string::npos) << got.error();
  }
  // Dots inside an element climb nowhere ("..notes" and "a..b" lose their extension as usual).
  put("..txt", "dots");
  // Dropping what follows the last dot turns "a..b" into "a.", and adding ".txt" gives "a..txt";
  // in the same way "..notes" becomes "..txt".
  put("a..txt", "dots");
  for (const char* name : {"..notes", "a..b", "./a/b", "a/./b"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read(name)) << read(name).error();
  }
}

TEST(FeedFunctions, XmlTextAndDatesTakeStringsOnly) {
  // The length of 11 keeps the bytes after the NUL. NUL, 01 and EF BF BF (U+FFFF) are forbidden in
  // XML and disappear, while the tab is allowed and stays. The markup characters also stay, since
  // xml_text filters and does not escape.
  const tmpl::Value hostile(std::string("a\0b\x01<&>\xEF\xBF\xBF\t", 11));
  EXPECT_EQ(xml_text(&hostile).value(), tmpl::Value("ab<&>\t"));
  // The seconds are given as text: 1715202000 is 19851 days and 21 hours after the start of 1970,
  // hence 21:00 on 8 May 2024. Text that reads as no time gives "", whereas a number is an error.
  const tmpl::Value creation("1715202000"), unreadable("8 mai 2024");
  EXPECT_EQ(rfc2822_date(&creation).value(), tmpl::Value("Wed, 08 May 2024 21:00:00 +0000"));
  EXPECT_EQ(rfc2822_date(&unreadable).value(), tmpl::Value(""));
  EXPECT_EQ(xml_text(nullptr).error(), "text is required in xml_text");
  EXPECT_EQ(rfc2822_date(nullptr).error(), "time is required in rfc2822_date");
  tavu::Args args;
  EXPECT_EQ(audio_length(args, nullptr).error(), "name is required in audio_length");
  const tmpl::Value number(5);
  EXPECT_EQ(xml_text(&number).error(), "text must be a string in xml_text");
  EXPECT_EQ(rfc2822_date(&number).error(), "time must be a string in rfc2822_date");
  EXPECT_EQ(audio_length(args, &number).error(), "name must be a string in audio_length");
}

// xml_snippet is xml_text of txt_content, read once: the same text, or the same error.
TEST_F(TxtContent, XmlSnippetIsTheSnippetFitForXml) {
  put("clean.txt", "<p>Du jazz &amp; des blues, l'été</p>\n");
  // The literal is split after \x01 because a following "c" would be taken as another hex digit of
  // the escape. The 15 bytes include a NUL, 01 and EF BF BE (U+FFFE), all of which XML forbids.
  put("hostile.txt", std::string("<p>a\0b\x01"
                                 "c\xEF\xBF\xBE</p>",
                                 15));
  put("latin1.txt", "caf\xE9");
  std::filesystem::create_directories(txt("folder.txt"));
  for (const std::string name : {"clean", "hostile", "Vide", "", "absent", "latin1", "folder",
                                 "../secret", "/etc/hostname"}) {
    SCOPED_TRACE(name);
    const tmpl::Value value(name);
    // and_then passes an error through untouched, so expected holds either the filtered text or
    // txt_content's own error, and one comparison serves both outcomes.
    const auto expected = txt_content(args_, &value).and_then([](const tmpl::Value& text) {
      return xml_text(&text);
    });
    const auto got = xml_snippet(args_, &value);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *expected);
    } else {
      EXPECT_EQ(got.error(), expected.error());
    }
  }
  const tmpl::Value hostile("hostile");
  // A literal result is checked as well, because the loop only shows that the two routes agree,
  // not that the characters are really dropped.
  EXPECT_EQ(xml_snippet(args_, &hostile).value(), tmpl::Value("<p>abc</p>"));
  EXPECT_EQ(xml_snippet(args_, nullptr).error(), "name is required in xml_snippet");
  const tmpl::Value number(5);
  EXPECT_EQ(xml_snippet(args_, &number).error(), "name must be a string in xml_snippet");
}

// txt_content_or_empty is txt_content where it gives a text, and "" wherever it fails.
TEST_F(TxtContent, OrEmptyGivesTheTextOrNothing) {
  put("clean.txt", "<p>Du jazz &amp; des blues</p>\n");
  put("latin1.txt", "caf\xE9");
  std::filesystem::create_directories(txt("folder.txt"));
  for (const std::string name :
       {"clean", "Vide", "", "absent", "latin1", "folder", "../secret", "/etc/hostname"}) {
    SCOPED_TRACE(name);
    const tmpl::Value value(name);
    const auto expected = txt_content(args_, &value);
    // value() throws if there is an error, so a failure that was not turned into "" fails the
    // test.
    EXPECT_EQ(txt_content_or_empty(args_, &value).value(), expected ? *expected : tmpl::Value(""));
  }
  EXPECT_EQ(txt_content_or_empty(args_, nullptr).error(),
            "name is required in txt_content_or_empty");
  // A missing or mistyped argument is still an error here; only refused names and unreadable
  // snippets become "".
  const tmpl::Value number(5);
  EXPECT_EQ(txt_content_or_empty(args_, &number).error(),
            "name must be a string in txt_content_or_empty");
}

TEST_F(TxtContent, AudioLengthIsTheSizeOfTheLinkedFileOrZero) {
  // The sizes all differ, so the number returned tells which file was measured: 7 for "ep.b"
  // cannot come from ep.ogg, and 99 would mean that secret.ogg outside the directory had been
  // reached.
  write_file(dir_ / "sb/ogg/ep.ogg", std::string(4321, 'o'));
  write_file(dir_ / "sb/ogg/ep.b.ogg", std::string(7, 'o'));
  write_file(dir_ / "sb/ogg/sub/ep.ogg", std::string(12, 'o'));
  write_file(dir_ / "sb/ogg/empty.ogg", "");
  write_file(dir_ / "sb/secret.ogg", std::string(99, 's'));
  std::filesystem::create_directories(dir_ / "sb/ogg/folder.ogg");
  // Opening a pipe for reading normally blocks until a writer appears, so an implementation that
  // opened the file could hang here. As it is no regular file, the answer is "0".
  ASSERT_EQ(::mkfifo((dir_ / "sb/ogg/pipe.ogg").c_str(), 0644), 0);
  struct Case {
    std::string name;
    const char* length;
  };
  const Case cases[] = {
      {"ep", "4321"},
      {"ep.b", "7"},  // the name whole, as the pages link it: not ep.ogg
      {"sub/ep", "12"},
      {"empty", "0"},
      {"absent", "0"},
      {"folder", "0"},
      {"pipe", "0"},
      {"../secret", "0"},  // exists, but outside the ogg directory
      {dir_ / "sb/secret", "0"},
      {std::string("ep\0", 3), "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tmpl::Value name(c.name);
    auto got = audio_length(args_, &name);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, tmpl::Value(c.length));
  }
  // Unlike snippet_path, audio_path appends its extension without removing one, so "ep.b" keeps
  // its ".b".
  EXPECT_EQ(audio_path(args_, "ep.b"), dir_ / "sb/ogg/ep.b.ogg");
  tavu::Args bare;
  bare.soundbase_path = "sb/";
  EXPECT_EQ(audio_path(bare, "ep"), "sb/ogg/ep.ogg");
}

TEST(HelperTest, HandsBackStringsOnly) {
  const tmpl::Value text("x"), number(5);
  EXPECT_EQ(helper_test(&text).value(), tmpl::Value("x"));
  // Another type gives a null value and no error; only an absent argument fails.
  EXPECT_EQ(helper_test(&number).value(), tmpl::Value(nullptr));
  EXPECT_EQ(helper_test(nullptr).error(), "no entry found for key");
}

TEST_F(TxtContent, AFeedsReadOfASnippetMeetsWhatThePagesReadMeets) {
  put("ep.txt", "<p>page</p>");
  put("bad.txt", "caf\xE9");
  const tmpl::Value ep("ep");
  // The two texts can be equal because this snippet holds no character that xml_text would drop.
  EXPECT_EQ(xml_snippet(args_, &ep).value(), txt_content(args_, &ep).value());
  // Each read reads the file: a change since shows.
  put("ep.txt", "<p>changed</p>");
  EXPECT_EQ(xml_snippet(args_, &ep).value(), tmpl::Value("<p>changed</p>"));
  for (const std::string name : {"bad", "absent"}) {
    SCOPED_TRACE(name);
    const tmpl::Value value(name);
    const auto page = txt_content(args_, &value);
    ASSERT_FALSE(page);
    EXPECT_EQ(xml_snippet(args_, &value).error(), page.error());
  }
}

TEST_F(TxtContent, RegisteredFunctionsAnswerTemplateCalls) {
  put("accueil.txt", "<b>bonjour</b>");
  tmpl::Environment env;
  // A separate copy is registered so that it can be changed afterwards without touching the
  // fixture's args_.
  tavu::Args args = args_;
  register_template_functions(env, args);
  // The function keeps its own copy of the options.
  args.soundbase_path = "/nonexistent";
  ASSERT_TRUE(env.add_templates({
      {"ok.html",
       "{{ txt_content(name=\"accueil\") | safe }}|{{ txt_content(name=\"accueil\") }}|"
       "{{ helper_test(name=\"a/b\") }}|{{ helper_test(name=5) }}|"},
      {"no_name.html", "{{ txt_content() }}"},
      {"not_text.html", "{{ txt_content(name=5) }}"},
      {"helper_no_name.html", "{{ helper_test() }}"},
      {"missing.html", "{{ txt_content(name=\"absent\") }}"},
      {"feed.xml",
       "{{ xml_text(text=txt_content(name=\"accueil\")) }}|{{ rfc2822_date(time=\"0\") }}|"
       "{{ audio_length(name=\"absent\") }}"},
  }));
  tmpl::Context context;
  auto ok = env.render("ok.html", context);
  ASSERT_TRUE(ok) << ok.error().to_string();
  // In the .html template "safe" leaves the first text as it is, while the second is escaped,
  // slash included. helper_test(name=5) gives null, which renders as nothing between the last two
  // bars.
  EXPECT_EQ(*ok, "<b>bonjour</b>|&lt;b&gt;bonjour&lt;&#x2F;b&gt;|a&#x2F;b||");
  auto feed = env.render("feed.xml", context);
  ASSERT_TRUE(feed) << feed.error().to_string();
  // The .xml template escapes the angle brackets but leaves the slash alone, unlike the .html one.
  // Time "0" is the first second of 1970.
  EXPECT_EQ(*feed, "&lt;b&gt;bonjour&lt;/b&gt;|Thu, 01 Jan 1970 00:00:00 +0000|0");

  struct Case {
    const char* name;
    std::string message;
  };
  // Only the start of the Io diagnostic is given, since its path changes with the temporary
  // directory.
  const Case failures[] = {
      {"no_name.html", "name is required in txt_content"},
      {"not_text.html", "oops"},
      {"helper_no_name.html", "no entry found for key"},
      {"missing.html", "Io { source: Os { code: 2, kind: NotFound"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    auto got = env.render(c.name, context);
    ASSERT_FALSE(got);
    const std::string text = got.error().to_string();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // The rendered error has to name the template as well as carry the function's message.
    EXPECT_NE(text.find(c.name), std::string::npos) << text;
  }
}

}  // namespace
// Reading only the start of a snippet must cut it as reading it all would: texts of one-, two-
// and four-byte characters, and starts that stop on the space between two words.
TEST(FeedFunctions, PlainTextReadsOnlyTheStartButCutsAsTheWholeText) {
  const auto repeat = [](std::string_view word, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      text += word;
    }
    return text;
  };
  // Byte and character limits part ways here: the Greek word with its space is 4 characters but 7
  // bytes, the four-byte one 3 characters but 9 bytes. A hundred repeats exceed the largest bound,
  // 200, in characters too. The texts of 9 and 10 "x" put a space or a paragraph break right
  // around the bounds 9, 10 and 11.
  const std::string texts[] = {
      "<p>" + repeat("abcd ", 100) + "</p>",
      "<p>" + repeat("\u03b1\u03b2\u03b3 ", 100) + "</p>",
      "<p>" + repeat("\U0001F3B5\U0001F3B6 ", 100) + "</p>",
      "<p>" + repeat("a ", 3) + "</p><p>" + repeat("b", 40) + "</p>",
      "<p>" + repeat("x", 9) + " " + repeat("y", 30) + "</p>",
      "<p>" + repeat("x", 10) + "</p><p>" + repeat("y", 30) + "</p>",
      "<p>" + repeat("\u00e9t\u00e9 ", 2) + "</p>",
  };
  for (const std::string& html : texts) {
    for (const std::size_t bound : {1u, 4u, 5u, 9u, 10u, 11u, 20u, 200u}) {
      SCOPED_TRACE(html + " at " + std::to_string(bound));
      const tmpl::Value text(html);
      const tmpl::Value limit(bound);
      // The whole text is the reference: cutting it afterwards must give what the function returns
      // when it is told the limit.
      const std::string whole = site::plain_text(html);
      const auto by_chars = plain_text(&text, nullptr, &limit);
      ASSERT_TRUE(by_chars);
      // In cut_on_word the byte limit comes before the character limit, and 0 stands for the one
      // not given, matching the null pointer in the call above. The cut is made first and xml_text
      // applied to its result.
      EXPECT_EQ(by_chars->get<std::string>(), util::xml_text(cut_on_word(whole, 0, bound)));
      const auto by_bytes = plain_text(&text, &limit, nullptr);
      ASSERT_TRUE(by_bytes);
      EXPECT_EQ(by_bytes->get<std::string>(), util::xml_text(cut_on_word(whole, bound, 0)));
    }
  }
}

}  // namespace site
