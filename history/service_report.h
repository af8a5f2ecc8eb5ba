#pragma once

#include <string>
#include <vector>

#include "history/history_records.h"
#include "settings/language.h"

namespace ulvek::history {

// A printable one-page service report of attempts (one attempt, or every attempt of a visit)
// in `language`, as a self-contained HTML page a station manager can sign: the dispensers, each
// attempt's package and firmware digests, every step with its time and the dispenser's answer,
// and the result. Everything taken from the history is escaped.
std::string ServiceReportHtml(const std::vector<AttemptRecord>& attempts, Language language,
                              const Moment& printedAt);

// `text` escaped for HTML text and attribute values.
std::string HtmlEscape(const std::string& text);

}  // namespace ulvek::history
