// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/command_line.h"

#include <sched.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <optional>
#include <ostream>

#include "podcast/site_origin.h"
#include "util/text.h"

namespace site {
namespace {

struct OptionSpec {
  const char* flag;
  const char* value_name;
  const char* help;
  const char* default_value;  // nullptr: required
  const char* field;
};

// Help order is this table's order; `field` is the identifier the values are known under.
constexpr std::array<OptionSpec, 7> kOptions{{
    {"--soundbase-path", "SOUNDBASE_PATH", "path of the tavu-radio soundbase directory", nullptr,
     "soundbase_path"},
    {"--website-prefix", "WEBSITE_PREFIX", "Prefix of all website path in resulting documents", "",
     "website_prefix"},
    {"--soundbase-prefix", "SOUNDBASE_PREFIX",
     "Prefix of all soundbase path in resulting documents", "", "soundbase_prefix"},
    {"--player-url", "PLAYER_URL", "Url of player js/css files", "/player/", "player_url"},
    {"--output", "OUTPUT", "output of randered files", nullptr, "output"},
    {"--static-dir", "STATIC_DIR", "Static directory to include", "static", "static_dir"},
    {"--prg-name", "PRG_NAME", "main Prg file or link (simple name)", "Programme-Defaut",
     "prg_name"},
}};

// More threads than this only cost memory: the writes are serial.
constexpr unsigned kMaxJobs = 1024;

// Past this a page is as heavy as the single index it was meant to lighten.
constexpr std::size_t kMaxIndexPageSize = 1000000;

std::string usage_line() {
  std::string line = "Usage: " + std::string(util::kProgramName) + " [OPTIONS]";
  for (const auto& o : kOptions) {
    if (o.default_value == nullptr) {
      line += std::string(" ") + o.flag + " " + o.value_name;
    }
  }
  return line;
}

ArgsExit usage_error(std::ostream& err, const std::string& message) {
  err << "error: " << message << '\n'
      << usage_line() << "\nRun with --help for more information.\n";
  return ArgsExit{2};
}

// What the parser fills in.
struct Parsed {
  std::array<std::optional<std::string>, kOptions.size()> values;
  std::array<CLI::Option*, kOptions.size()> options{};
  unsigned jobs = 0;
  bool prune = false;
  bool keep_going = false;
  bool check = false;
  bool quiet = false;
  std::size_t index_page_size = 0;
  std::optional<std::string> site_origin;
  std::optional<std::string> cache_dir;
};

// The seven options templates see, in the table's order, which is the help's.
void add_template_options(CLI::App& app, Parsed& parsed) {
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const OptionSpec& option = kOptions[i];
    CLI::Option* opt =
        app.add_option(option.flag, parsed.values[i], option.help)->type_name(option.value_name);
    if (option.default_value == nullptr) {
      opt->required();
    } else {
      // Shown in the help only; the value itself is filled in below when the option is absent.
      opt->default_str(*option.default_value == '\0' ? "\"\"" : option.default_value);
    }
    parsed.options[i] = opt;
  }
}

// The options of the run itself, which pages never see.
void add_run_options(CLI::App& app, Parsed& parsed) {
  app.add_option("-j,--jobs", parsed.jobs,
                 "number of pages rendered at once (default: the CPUs this process may use)")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxJobs).description(""));
  app.add_flag("--prune", parsed.prune,
               "after a build that wrote its site, remove the site's own pages that it did not "
               "write");
  app.add_flag("--keep-going", parsed.keep_going,
               "leave out what cannot be built (named in warnings, status 3) and build the rest");
  app.add_flag("--check", parsed.check,
               "read and render everything as --keep-going would, write nothing, and end with the "
               "status the build would have");
  app.add_flag("-q,--quiet", parsed.quiet, "print no warnings, only errors");
  app.add_option("--index-page-size", parsed.index_page_size,
                 "split the episode index into pages of N tiles (default: one page)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, kMaxIndexPageSize).description(""));
  // Not one of the seven values templates see: only the feeds and sitemaps use it.
  app.add_option("--site-origin", parsed.site_origin,
                 "scheme, host and port where visitors reach the site")
      ->type_name("ORIGIN");
  // Outside the web root: what was learned from the media files, so a rebuild reads none again.
  app.add_option("--cache-dir", parsed.cache_dir,
                 "directory keeping what was read from the media files between runs")
      ->type_name("DIR");
}

// CLI11 wants the arguments without the program name, last one first. CLI11 2.1 reads
// "--website-prefix=" as a flag without its value and takes the next argument instead, so an
// explicitly empty joined value is passed on as a separate empty argument.
std::vector<std::string> parser_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> rest;
  for (std::size_t i = argv.size(); i > 1; --i) {
    const std::string& arg = argv[i - 1];
    if (arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      rest.emplace_back();
      rest.push_back(arg.substr(0, arg.size() - 1));
    } else {
      rest.push_back(arg);
    }
  }
  return rest;
}

// Parses `rest` into `parsed`; help and version go to `out`, usage errors to `err`.
tl::expected<void, ArgsExit> parse(CLI::App& app, std::vector<std::string> rest,
                                   const Parsed& parsed, std::ostream& out, std::ostream& err) {
  try {
    app.parse(rest);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return tl::make_unexpected(ArgsExit{0});
  } catch (const CLI::CallForVersion&) {
    out << app.version() << '\n';
    return tl::make_unexpected(ArgsExit{0});
  } catch (const CLI::RequiredError&) {
    // CLI11 names only the first missing option; name every one of them.
    std::string missing;
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
      if (kOptions[i].default_value == nullptr && parsed.options[i]->count() == 0) {
        missing += std::string(missing.empty() ? "" : ", ") + kOptions[i].flag + " " +
                   kOptions[i].value_name;
      }
    }
    return tl::make_unexpected(
        usage_error(err, "the following required arguments were not provided: " + missing));
  } catch (const CLI::ParseError& e) {
    return tl::make_unexpected(usage_error(err, e.what()));
  }
  return {};
}

// The seven values in field order, defaults filled in; a required one absent or empty is refused.
tl::expected<tavu::Args, ArgsExit> template_args(const Parsed& parsed, std::ostream& err) {
  std::array<std::string, kOptions.size()> taken;
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    if (parsed.values[i]) {
      taken[i] = *parsed.values[i];
    } else if (kOptions[i].default_value != nullptr) {
      taken[i] = kOptions[i].default_value;
    } else {
      return tl::make_unexpected(usage_error(
          err,
          std::string("The following required argument was not provided: ") + kOptions[i].field));
    }
  }
  // An empty output would put the site at the file-system root and an empty soundbase path
  // would read from wherever the job happens to run: both are refused.
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    if (kOptions[i].default_value == nullptr && taken[i].empty()) {
      return tl::make_unexpected(
          usage_error(err, std::string(kOptions[i].flag) + ": the value must not be empty"));
    }
  }
  return tavu::Args{taken[0], taken[1], taken[2], taken[3], taken[4], taken[5], taken[6]};
}

tl::expected<RunOptions, ArgsExit> run_options(Parsed& parsed, std::ostream& err) {
  auto args = template_args(parsed, err);
  if (!args) {
    return tl::make_unexpected(args.error());
  }
  RunOptions run;
  run.args = std::move(*args);
  run.jobs = parsed.jobs != 0 ? parsed.jobs : usable_cpus();
  run.prune = parsed.prune;
  run.keep_going = parsed.keep_going;
  run.check = parsed.check;
  run.quiet = parsed.quiet;
  run.index_page_size = parsed.index_page_size;
  if (parsed.cache_dir && parsed.cache_dir->empty()) {
    return tl::make_unexpected(usage_error(err, "--cache-dir: the value must not be empty"));
  }
  run.cache_dir = std::move(parsed.cache_dir);
  if (parsed.site_origin) {
    auto origin = origin_from_option(*parsed.site_origin);
    if (!origin) {
      return tl::make_unexpected(
          usage_error(err, "--site-origin " + util::debug_quoted(*parsed.site_origin) +
                               ": expected scheme, host and port, as https://radio.example, but " +
                               origin.error()));
    }
    run.site_origin = std::move(*origin);
  }
  return run;
}

}  // namespace

tl::expected<RunOptions, ArgsExit> parse_args(const std::vector<std::string>& argv,
                                              std::ostream& out, std::ostream& err) {
  CLI::App app{"Simple Tavu-Radio website builder", std::string(util::kProgramName)};
  app.set_version_flag("-V,--version",
                       std::string(util::kProgramName) + " " + std::string(util::kVersion));
  app.get_formatter()->column_width(40);
  Parsed parsed;
  add_template_options(app, parsed);
  add_run_options(app, parsed);
  if (auto parsed_ok = parse(app, parser_arguments(argv), parsed, out, err); !parsed_ok) {
    return tl::make_unexpected(parsed_ok.error());
  }
  return run_options(parsed, err);
}

unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace site
