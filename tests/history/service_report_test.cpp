/*
 * Builds a failed attempt in memory, with no database, and checks that the HTML report escapes
 * recorded text and words the result for people.
 */
#include "history/service_report.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/language.h"

namespace ulvek::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ServiceReportTest, ADispensersCommentCannotAddMarkupToThePage) {
  history::AttemptRecord attempt;
  attempt.id = 4;
  attempt.start.address = "10.0.0.1";
  attempt.start.dispenserName = "Pump <1>";
  history::StepRecord step;
  step.step = "upgrade_result";
  step.outcome = "refused";
  step.acknowledge = "NAK";
  step.comment = "<script>alert(1)</script> & \"more\"";
  attempt.steps.push_back(step);
  attempt.result = "failed";
  attempt.resultDetail = "upgrade_result";

  const std::string html = history::ServiceReportHtml({attempt}, kEnglish, {"now", "now"});
  EXPECT_FALSE(Contains(html, "<script>"));
  // The acknowledge and the comment are joined by " - ", and <, >, & and the double quote each
  // become an entity.
  EXPECT_TRUE(Contains(html, "NAK - &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;more&quot;"));
  EXPECT_TRUE(Contains(html, "Pump &lt;1&gt;"));
  // The stored detail upgrade_result is shown by its English step name.
  EXPECT_TRUE(Contains(html, "failed (Upgrade result)"));
}

}  // namespace
}  // namespace ulvek::testing
