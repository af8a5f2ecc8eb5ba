/*
 * Turns recorded attempts into an HTML page on disk: it reads them from the history, renders the
 * page in memory and only then opens the output, so a failed or empty read leaves an existing file
 * at that path untouched.
 */
#include "history/service_report_file.h"

#include <cstdio>

#include "history/history_reader.h"
#include "history/service_report.h"
#include "platform/open_file.h"

namespace ulvek::history {

ReportWriting WriteServiceReport(const std::filesystem::path& historyFile, std::int64_t id,
                                 bool visit, Language language,
                                 const std::filesystem::path& output) {
  HistoryReading reading;
  if (visit) {
    reading = ReadVisit(historyFile, id);
  } else {
    HistoryFilter filter;
    filter.id = id;
    reading = ReadHistory(historyFile, filter);
  }
  if (!reading.error.empty()) return {ReportOutcome::kCannotRead, reading.error};
  if (reading.attempts.empty()) return {ReportOutcome::kNoSuchAttempt, {}};
  const std::string html = ServiceReportHtml(reading.attempts, language, Now());
  std::FILE* out = platform::OpenFile(output, "wb");
  if (out == nullptr) return {ReportOutcome::kCannotWrite, {}};
  const bool written = std::fwrite(html.data(), 1, html.size(), out) == html.size();
  // Buffered bytes may leave the program only on closing, so the result of fclose counts too; it
  // stands first so that the file is closed even after a short write.
  if (std::fclose(out) != 0 || !written) return {ReportOutcome::kCannotWrite, {}};
  return {};
}

std::string ServiceReportFileName(std::int64_t id, bool visit) {
  return std::string(visit ? "service-visit-" : "service-report-") + std::to_string(id) + ".html";
}

}  // namespace ulvek::history
