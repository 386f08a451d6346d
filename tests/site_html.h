#pragma once

// Test support: a produced page parsed by libxml2's HTML parser, with XPath look-ups.

#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <set>
#include <string>
#include <vector>

namespace site::testing {

/// A parsed page. `errors()` lists what the parser reported, except its complaint about the HTML5
/// elements the pages use, which this parser (HTML 4) does not know.
class Html {
 public:
  explicit Html(const std::string& text) {
    xmlSetStructuredErrorFunc(&errors_, &Html::collect);
    doc_ = htmlReadMemory(text.data(), static_cast<int>(text.size()), "page.html", "UTF-8",
                          HTML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (doc_ == nullptr) {
      errors_.push_back("no document");
    }
  }
  ~Html() {
    if (doc_ != nullptr) {
      xmlFreeDoc(doc_);
    }
  }
  Html(const Html&) = delete;
  Html& operator=(const Html&) = delete;

  const std::vector<std::string>& errors() const { return errors_; }

  /// The text content of every node that `xpath` selects (attribute nodes give their value).
  std::vector<std::string> texts(const std::string& xpath) const {
    std::vector<std::string> found;
    if (doc_ == nullptr) {
      return found;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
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

 private:
  // libxml2 2.9 hands a mutable error, later versions a const one: deduced from the setter.
  template <typename Error>
  static void collect(void* sink, Error* error) {
    static const std::set<std::string> kHtml5 = {"nav",     "main",    "header", "footer",
                                                 "section", "article", "audio",  "source"};
    auto* errors = static_cast<std::vector<std::string>*>(sink);
    if (error->code == XML_HTML_UNKNOWN_TAG && error->str1 != nullptr &&
        kHtml5.count(error->str1) != 0) {
      return;
    }
    errors->push_back("line " + std::to_string(error->line) + ": " +
                      (error->message == nullptr ? "" : error->message));
  }

  std::vector<std::string> errors_;
  htmlDocPtr doc_ = nullptr;
};

}  // namespace site::testing
