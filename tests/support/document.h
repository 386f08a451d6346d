// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A produced page or feed read by libxml2 (its HTML or its XML parser), with XPath look-ups. Header
// only: the tests that read documents link libxml2 themselves.

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <set>
#include <string>
#include <vector>

namespace test_support {

/// A parsed document: what the parser reported, and the texts XPath selects. The prefixes atom,
/// itunes, podcast (Podcasting 2.0) and sm (sitemaps) are known to XPath.
class Document {
 public:
  ~Document() {
    if (doc_ != nullptr) {
      xmlFreeDoc(doc_);
    }
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::vector<std::string>& errors() const { return errors_; }

  /// The text content of every node that `xpath` selects (attribute nodes give their value).
  std::vector<std::string> texts(const std::string& xpath) const {
    std::vector<std::string> found;
    if (doc_ == nullptr) {
      return found;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    const auto name = [](const char* text) { return reinterpret_cast<const xmlChar*>(text); };
    xmlXPathRegisterNs(context, name("atom"), name("http://www.w3.org/2005/Atom"));
    xmlXPathRegisterNs(context, name("itunes"), name("http://www.itunes.com/dtds/podcast-1.0.dtd"));
    xmlXPathRegisterNs(context, name("sm"), name("http://www.sitemaps.org/schemas/sitemap/0.9"));
    xmlXPathRegisterNs(context, name("podcast"), name("https://podcastindex.org/namespace/1.0"));
    xmlXPathObjectPtr result = xmlXPathEvalExpression(name(xpath.c_str()), context);
    if (result != nullptr && result->nodesetval != nullptr) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        found.emplace_back(content == nullptr ? "" : reinterpret_cast<const char*>(content));
        xmlFree(content);
      }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return found;
  }
  /// The first of texts(xpath), or "" when nothing matches.
  std::string text(const std::string& xpath) const {
    auto all = texts(xpath);
    return all.empty() ? std::string() : all.front();
  }
  std::size_t count(const std::string& xpath) const { return texts(xpath).size(); }

 protected:
  Document() = default;

  // Parses with `parse`, collecting what the parser reports except what `ignored` leaves out.
  template <typename Parse, typename Ignored>
  void read(Parse parse, Ignored ignored) {
    Sink<Ignored> sink{&errors_, ignored};
    xmlSetStructuredErrorFunc(&sink, &Document::collect<Ignored>);
    doc_ = parse();
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (doc_ == nullptr) {
      errors_.push_back("no document");
    }
  }

 private:
  template <typename Ignored>
  struct Sink {
    std::vector<std::string>* errors;
    Ignored ignored;
  };

  // libxml2 2.9 hands a mutable error, later versions a const one: deduced from the setter.
  template <typename Ignored, typename Error>
  static void collect(void* user, Error* error) {
    auto* sink = static_cast<Sink<Ignored>*>(user);
    if (sink->ignored(*error)) {
      return;
    }
    sink->errors->push_back("line " + std::to_string(error->line) + ": " +
                            (error->message == nullptr ? "" : error->message));
  }

  std::vector<std::string> errors_;
  xmlDocPtr doc_ = nullptr;
};

/// A page read by libxml2's HTML parser. `errors()` lists what the parser reported, except its
/// complaint about the HTML5 elements the pages use, which this parser (HTML 4) does not know.
class Html : public Document {
 public:
  explicit Html(const std::string& text) {
    read(
        [&] {
          return htmlReadMemory(text.data(), static_cast<int>(text.size()), "page.html", "UTF-8",
                                HTML_PARSE_NONET);
        },
        [](const xmlError& error) {
          static const std::set<std::string> kHtml5 = {"nav",     "main",    "header", "footer",
                                                       "section", "article", "audio",  "source"};
          return error.code == XML_HTML_UNKNOWN_TAG && error.str1 != nullptr &&
                 kHtml5.count(error.str1) != 0;
        });
  }
};

/// A document read by libxml2's XML parser, which accepts only well-formed XML: any error it
/// reports (an undefined entity, a forbidden character, a tag left open) is in `errors()`.
class Xml : public Document {
 public:
  explicit Xml(const std::string& text) {
    read(
        [&] {
          return xmlReadMemory(text.data(), static_cast<int>(text.size()), "feed.xml", nullptr,
                               XML_PARSE_NONET | XML_PARSE_HUGE);
        },
        [](const xmlError&) { return false; });
  }
};

}  // namespace test_support
