#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "settings/language.h"

namespace ulvek::history {

// What became of a report to be written to a file.
enum class ReportOutcome {
  kWritten,
  kCannotRead,     // the history could not be read: `detail` says why
  kNoSuchAttempt,  // the history holds no attempt of that number
  kCannotWrite,    // the page could not be written to the file
};

struct ReportWriting {
  ReportOutcome outcome = ReportOutcome::kWritten;
  std::string detail;
};

// Writes the printable service report of attempt `id` of the history `historyFile` (with
// `visit`, of every attempt of the visit it belongs to) in `language` to `output`, replacing it.
ReportWriting WriteServiceReport(const std::filesystem::path& historyFile, std::int64_t id,
                                 bool visit, Language language,
                                 const std::filesystem::path& output);

// The name a report is given when the program names it itself: "service-report-12.html" for
// attempt 12, "service-visit-12.html" for the visit it belongs to.
std::string ServiceReportFileName(std::int64_t id, bool visit);

}  // namespace ulvek::history
