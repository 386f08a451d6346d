// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/phases.h"
#include "site/buildable.h"
#include "site/render_fault.h"

namespace site {
namespace {

void error(Report& report, std::string text) {
  report.lines.push_back(ReportLine{ReportLine::Kind::Error, std::move(text)});
}

void warning(Report& report, std::string text) {
  report.lines.push_back(ReportLine{ReportLine::Kind::Warning, std::move(text)});
}

void left_out(Report& report, std::string text) {
  report.lines.push_back(ReportLine{ReportLine::Kind::LeftOut, std::move(text)});
}

// The failure that stopped a plan, the run stopping with it.
void stop(Report& report, std::string text) {
  error(report, std::move(text));
  report.status = kFailed;
  report.stopped = true;
}

// The files `plan` could not write, the first ones named and the rest counted in `lines`.
void skipped(Report& report, const PlanOutcome& plan, WriteFailureLines& lines) {
  for (const WriteFailure& failure : plan.skipped) {
    if (auto line = lines.add(failure)) {
      error(report, std::move(*line));
    }
  }
}

// The lines counting the files not named, before whatever the report tells next.
void counted(Report& report, WriteFailureLines& lines) {
  for (std::string& line : lines.counted()) {
    error(report, std::move(line));
  }
}

}  // namespace

Report report(const RunOptions& options, const Prepared& prepared, const Executed& executed) {
  Report report;
  RenderFaults faults(prepared.data, executed.plan, options.args);
  const PlanOutcome& site = executed.site;
  WriteFailureLines not_written;
  skipped(report, site, not_written);
  if (site.stop) {
    counted(report, not_written);
    const auto* render = std::get_if<RenderFailure>(&*site.stop);
    const std::string explanation = render != nullptr ? faults.explain(*render) : std::string();
    stop(report, explained(failure_line(*site.stop), explanation));
    return report;
  }
  if (executed.search_refused) {
    counted(report, not_written);
    stop(report, *executed.search_refused);
    return report;
  }
  const PlanOutcome& searched = *executed.search;
  skipped(report, searched, not_written);
  counted(report, not_written);
  if (searched.stop) {
    stop(report, failure_line(*searched.stop));
    return report;
  }
  for (const RenderFailure& failure : site.left_out) {
    left_out(report, left_out_line(failure, faults.cause(failure)));
  }
  // Dead links are the station's to mend, not a failed build.
  for (const MissingTarget& missing : executed.missing_links) {
    warning(report, warning_line(missing, options.args.output));
  }
  report.status = !site.skipped.empty() || !searched.skipped.empty()            ? kFailed
                  : !site.left_out.empty() || !prepared.report.left_out.empty() ? kIncomplete
                                                                                : 0;
  return report;
}

}  // namespace site
