# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles the site's templates into the program.
#
# Included from a CMakeLists.txt, it defines site_embed_templates(<out-var> <name>...), which adds
# one build step per template: templates/<name> becomes <build dir>/embedded/<id>.cpp, where <id> is
# the name made a C identifier, defining `std::string_view site::embedded::<id>()`. Each step
# depends on its template and on this script, so a changed template regenerates its source. It also
# defines site_template_table(<out-var> <name>...), which writes the table of those templates.
#
# Run with -P (by those build steps), it writes one such source:
#   cmake -DINPUT=<template file> -DNAME=<template name> -DSYMBOL=<id> -DOUTPUT=<source> -P embed_templates.cmake
# Another file than a template takes -DNAMESPACE=<namespace> (default site::embedded) and
# -DSOURCE=<its path in the repository> (default templates/<name>).
#
# The text is written as an array of byte literals, so any template (quotes, backslashes, what
# would end a raw string, bytes that are not UTF-8) embeds unchanged.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(SITE_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

  function(site_embed_templates out_var)
    set(generated "")
    foreach(name IN LISTS ARGN)
      string(MAKE_C_IDENTIFIER "${name}" symbol)
      set(input "${PROJECT_SOURCE_DIR}/templates/${name}")
      set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
      add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DNAME=${name}" "-DSYMBOL=${symbol}"
                "-DOUTPUT=${output}" -P "${SITE_EMBED_SCRIPT}"
        DEPENDS "${input}" "${SITE_EMBED_SCRIPT}"
        COMMENT "Embedding templates/${name}"
        VERBATIM)
      list(APPEND generated "${output}")
    endforeach()
    set(${out_var} "${generated}" PARENT_SCOPE)
  endfunction()

  # site_template_table(<out-var> <name>...) writes, at configure time, the source of
  # `std::span<const site::CompiledFile> site::embedded::template_table()`: the named templates in
  # the order given, each with the text that site_embed_templates compiled in.
  function(site_template_table out_var)
    set(declarations "")
    set(rows "")
    foreach(name IN LISTS ARGN)
      string(MAKE_C_IDENTIFIER "${name}" symbol)
      string(APPEND declarations "std::string_view ${symbol}();\n")
      string(APPEND rows "      {\"${name}\", ${symbol}()},\n")
    endforeach()
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/template_table.cpp")
    file(CONFIGURE OUTPUT "${output}" CONTENT "// Generated from the list of templates in the build. Do not edit.
#include <span>
#include <string_view>

#include \"site/templates.h\"

namespace site::embedded {

${declarations}
std::span<const CompiledFile> template_table();
std::span<const CompiledFile> template_table() {
  static const CompiledFile table[] = {
${rows}  };
  return table;
}

}  // namespace site::embedded
")
    set(${out_var} "${output}" PARENT_SCOPE)
  endfunction()
  return()
endif()

foreach(var INPUT NAME SYMBOL OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_templates.cmake: -D${var}=... is required")
  endif()
endforeach()
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE site::embedded)
endif()
if(NOT DEFINED SOURCE)
  set(SOURCE templates/${NAME})
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
set(bytes_per_line 16)
math(EXPR chars_per_line "${bytes_per_line} * 2")
set(body "")
set(offset 0)
while(offset LESS hex_length)
  string(SUBSTRING "${hex}" ${offset} ${chars_per_line} chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chunk "${chunk}")
  string(APPEND body "    ${chunk}\n")
  math(EXPR offset "${offset} + ${chars_per_line}")
endwhile()

file(WRITE "${OUTPUT}" "// Generated from ${SOURCE}. Do not edit.
#include <string_view>

namespace ${NAMESPACE} {
namespace {

// A trailing NUL keeps the array non-empty for an empty template; it is not part of the text.
constexpr char kText[] = {
${body}    '\\0'};

}  // namespace

std::string_view ${SYMBOL}();
std::string_view ${SYMBOL}() { return {kText, sizeof kText - 1}; }

}  // namespace ${NAMESPACE}
")
