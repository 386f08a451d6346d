#include "main/build_run.h"

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "main/args.h"
#include "main/output_plan.h"
#include "main/plan_executor.h"
#include "main/site_origin.h"
#include "main/template_functions.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/site_data.h"
#include "tmpl/environment.h"

namespace site {
namespace {

constexpr int kFailed = 1;

// stdout is buffered and stderr is not: flush the progress lines first so that a log holding both
// shows the error after the phase it belongs to.
void fail_line(std::ostream& out, std::ostream& err, const std::string& line) {
  out.flush();
  err << line << '\n';
  err.flush();
}

int build(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
          bool exit_when_done);

}  // namespace

int run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  return build(argv, out, err, /*exit_when_done=*/false);
}

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return build(arguments, std::cout, std::cerr, /*exit_when_done=*/true);
}

namespace {

int build(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
          bool exit_when_done) {
  out << "Load data from soundbase\n";
  auto command_line = parse_args(argv, out, err);
  if (!command_line) {
    return command_line.error().status;
  }
  const tavu::Args* args = &command_line->args;

  out << "Create data manager\n";
  std::optional<nlohmann::json> data;
  {
    tavu::DataManager manager(*args);
    auto loaded = manager.load([&out](std::string_view line) { out << line << '\n'; });
    if (!loaded) {
      fail_line(out, err, tavu::error_line(loaded.error()));
      return kFailed;
    }

    out << "Create " << tmpl::kEngineName << " instance\n";
    // `data` is the one value the pages are rendered from, and the plan walks its sorted objects:
    // the catalogue's texts move into it rather than being copied.
    data.emplace(tavu::to_data(std::move(manager)));
  }
  tmpl::Environment env;
  register_template_functions(env, *args);
  // The compiled-in set always registers; should it ever not, stop here instead of at the first
  // page that needs the template.
  if (auto registered = env.add_templates(compiled_templates()); !registered) {
    fail_line(out, err, "Error: " + registered.error().to_string());
    return kFailed;
  }

  PlanOptions options;
  if (auto origin = site_origin(command_line->site_origin, *data); origin) {
    options.origin = std::move(*origin);
  } else {
    // Not a failure: the pages are whole without feeds, and the line says how to get them.
    fail_line(out, err, origin.error());
  }
  const SitePlan plan = plan_site(*data, options);
  const PlanOutcome outcome = execute_plan(
      plan, env, *data, args->output, [&out](Group group) { out << progress_line(group) << '\n'; });
  for (const WriteFailure& failure : outcome.skipped) {
    fail_line(out, err, failure_line(failure));
  }
  if (outcome.stop) {
    fail_line(out, err, failure_line(*outcome.stop));
    return kFailed;
  }
  const int status = outcome.skipped.empty() ? 0 : kFailed;
  out.flush();
  if (exit_when_done) {
    // Every file is written and closed: handing the memory back to the system at exit is free,
    // while tearing down `data` and the templates node by node costs a tenth of a large build.
    err.flush();
    std::_Exit(status);
  }
  return status;
}

}  // namespace

}  // namespace site
