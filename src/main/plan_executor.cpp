#include "main/plan_executor.h"

#include <utility>

namespace site {
namespace {

std::string path_of(const std::string& output, const std::string& relative) {
  std::string path;
  path.reserve(output.size() + 1 + relative.size());
  path += output;
  path += '/';
  path += relative;
  return path;
}

// The context of one render: `data` and the variables the entry lists, all borrowed.
tmpl::Context context_for(const OutputEntry& entry, const nlohmann::json& data) {
  tmpl::Context context;
  context.set_ref("data", data);
  for (const PageVariable& v : entry.variables) {
    context.set_ref(std::string(v.name), *v.value);
  }
  return context;
}

}  // namespace

PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                         const nlohmann::json& data, const std::string& output,
                         const std::function<void(Group)>& group_started) {
  PlanOutcome outcome;
  std::string page;  // one buffer for every render, so its capacity is reused
  std::optional<Group> group;
  for (const OutputEntry& entry : plan.entries) {
    if (group != entry.group) {
      group = entry.group;
      group_started(entry.group);
    }
    std::string path = path_of(output, entry.path);
    std::string_view bytes;
    switch (entry.kind) {
      case OutputEntry::Kind::MakeDirectory:
        if (auto made = util::make_dirs(path); !made) {
          outcome.stop = DirectoryFailure{std::move(path), std::move(made.error())};
          return outcome;
        }
        continue;
      case OutputEntry::Kind::Render: {
        page.clear();
        if (auto rendered = env.render_to(entry.template_name, context_for(entry, data), page);
            !rendered) {
          outcome.stop = RenderFailure{std::move(path), std::move(rendered.error())};
          return outcome;
        }
        bytes = page;
        break;
      }
      case OutputEntry::Kind::Bytes:
        bytes = entry.bytes;
        break;
    }
    if (auto written = util::replace_file(path, bytes); !written) {
      // Not fatal: the rest of the site is still written, and the run's status tells of the loss.
      outcome.skipped.push_back(WriteFailure{std::move(path), std::move(written.error())});
      continue;
    }
    ++outcome.files_written;
  }
  return outcome;
}

std::string failure_line(const WriteFailure& failure) {
  return "Error: " + failure.error.diagnostic() + " (writing " + failure.path + ")";
}

std::string failure_line(const PlanStop& stop) {
  if (const auto* dir = std::get_if<DirectoryFailure>(&stop)) {
    return "Error: " + dir->error.diagnostic() + " (creating directory " + dir->path + ")";
  }
  return std::get<RenderFailure>(stop).error.to_string();
}

}  // namespace site
