/*
 * Turns what several dispensers' sessions report into escaped text lines or JSON objects. The
 * reporting methods take mutex_, build their line and mostly pass it to WriteLine, which clears
 * the moving parts of the screen, writes, and draws the status block again. On a terminal the
 * bottom of the screen holds either one open progress line or the status block, never both, and
 * progressLineOpen_ and statusLinesShown_ record which. Code that writes to the terminal must keep
 * these two in step with the cursor, since erasing relies on them alone.
 */
#include "cli/console_output.h"

#include "cli/cli_texts.h"
#include "cli/json_text.h"
#include "platform/console.h"

namespace ulvek::cli {
namespace {

// The dispenser's label as every text-mode line starts: its name comes from a station file, so it
// is escaped like any other text from outside.
std::string Bracketed(std::string_view dispenser) { return "[" + PrintableText(dispenser) + "] "; }

// An empty file counts as complete, which also avoids a division by zero. The division rounds
// down, so 999 of 1000 bytes is 99 and 100 appears only once everything is sent.
int Percent(std::uint64_t sent, std::uint64_t total) {
  if (total == 0) return 100;
  return static_cast<int>(sent * 100 / total);
}

}  // namespace

// Walks the text one character at a time, where a character is an ASCII byte, a valid UTF-8
// sequence or a single stray byte. An escape byte 0x1B comes out as the four visible characters
// \x1b, and a line feed as \x0a.
std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&out](std::string_view prefix, unsigned char value) {
    out.append(prefix);
    out += kHex[value >> 4];
    out += kHex[value & 0xF];
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      escape("\\x", byte);
      ++at;
      continue;
    }
    if (byte < 0x80) {
      out += text[at++];
      continue;
    }
    // C1 controls (U+0080 to U+009F) steer terminals as the C0 ones do: as a UTF-8 character, and
    // as a lone byte to a terminal in an 8-bit character set. Other text passes as it is.
    const std::size_t length = ValidUtf8Length(text, at);
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      escape("\\u00", static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else if (length == 0 && byte <= 0x9F) {
      // Bytes below 0x80 were dealt with above, so this upper bound alone selects 0x80 to 0x9F.
      escape("\\x", byte);
      ++at;
    } else {
      // A stray byte counts as one, so the loop moves forward on invalid input too.
      const std::size_t count = length == 0 ? 1 : length;
      out.append(text.substr(at, count));
      at += count;
    }
  }
  return out;
}

ConsoleOutput::ConsoleOutput(std::FILE* out, std::FILE* errors, Mode mode, bool outIsTerminal,
                             Language language)
    : out_(out), errors_(errors), mode_(mode), outIsTerminal_(outIsTerminal), language_(language) {}

void ConsoleOutput::EraseStatusBlock() {
  // Needed for more than speed: terminals take a count of 0 in this sequence as 1, so without the
  // check the last log line would be erased.
  if (statusLinesShown_ == 0) return;
  // Up to the block's first line, then clear to the end of the screen.
  platform::WriteText(out_, "\033[" + std::to_string(statusLinesShown_) + "A\r\033[J");
  statusLinesShown_ = 0;
}

void ConsoleOutput::DrawStatusBlock() {
  // While a progress line is open the cursor stands at its end, and a block drawn now would run
  // into it. The block comes back once that line is finished or wiped. Callers erase the old block
  // first, because the count below is added to, not reset.
  if (mode_ != Mode::kText || !outIsTerminal_ || progressLineOpen_) return;
  const auto now = std::chrono::system_clock::now();
  for (const auto& [dispenser, wait] : waiting_) {
    // wait.since is a wall-clock time, so it is compared with the system clock. The wait is worked
    // out anew at each drawing, so the seconds shown advance only when something is drawn.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - wait.since);
    std::string line = Bracketed(dispenser) + PrintableText(wait.text) +
                       texts::WaitedFor(language_, waited.count());
    if (wait.connectionLost) line += std::string(Pick(texts::kConnectionLostMark, language_));
    platform::WriteText(out_, "\033[K" + line + "\n");
    ++statusLinesShown_;
  }
  std::fflush(out_);
}

// Wipes an unfinished progress line instead of keeping it; the next change of percentage draws it
// again.
void ConsoleOutput::EndProgressLine() {
  if (!progressLineOpen_) return;
  platform::WriteText(out_, "\r\033[K");
  progressLineOpen_ = false;
}

// The progress line has to go first, because DrawStatusBlock refuses to draw while one is open. In
// JSON mode neither a progress line nor a block is ever recorded, so only the line itself is
// written.
void ConsoleOutput::WriteLine(const std::string& line) {
  EndProgressLine();
  EraseStatusBlock();
  platform::WriteText(out_, line + "\n");
  DrawStatusBlock();
  std::fflush(out_);
}

void ConsoleOutput::Log(std::string_view dispenser, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::kJson) {
    WriteLine(
        JsonObject().Add("event", "log").Add("dispenser", dispenser).Add("text", text).Text());
  } else {
    WriteLine(Bracketed(dispenser) + PrintableText(text));
  }
}

void ConsoleOutput::Message(std::string_view dispenser, std::string_view mark,
                            std::string_view text) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::kJson) {
    WriteLine(
        JsonObject().Add("event", "message").Add("dispenser", dispenser).Add("text", text).Text());
  } else {
    WriteLine(Bracketed(dispenser) + PrintableText(mark) + PrintableText(text));
  }
}

void ConsoleOutput::Progress(std::string_view dispenser, std::string_view file, std::uint64_t sent,
                             std::uint64_t total) {
  std::lock_guard lock(mutex_);
  // One event per whole percent is plenty for a person and for a script.
  const std::string key = std::string(dispenser) + '\n' + std::string(file);
  const int percent = Percent(sent, total);
  // A first report is always shown, later ones only when the percentage differs. For a 20 MiB file
  // that is one update per 209715 bytes or so. The test is for a difference, not an increase, so
  // an upload that starts again from 0 is shown as well.
  auto [entry, added] = lastPercent_.try_emplace(key, percent);
  if (!added && entry->second == percent) return;
  entry->second = percent;

  if (mode_ == Mode::kJson) {
    WriteLine(JsonObject()
                  .Add("event", "progress")
                  .Add("dispenser", dispenser)
                  .Add("file", file)
                  .Add("sent", sent)
                  .Add("total", total)
                  .Text());
    return;
  }
  if (!outIsTerminal_) return;
  EraseStatusBlock();
  // Returning to the line start and clearing replaces the previous progress in place. Dispensers
  // that upload at the same time take turns on this one line.
  std::string line = "\r\033[K" + Bracketed(dispenser) + PrintableText(file) + "  " +
                     std::to_string(percent) + "%  (" + std::to_string(sent) + " / " +
                     std::to_string(total) + ")";
  platform::WriteText(out_, line);
  progressLineOpen_ = true;
  if (sent >= total) {
    // A finished file keeps its line.
    platform::WriteText(out_, "\n");
    // Must be cleared before DrawStatusBlock, which does nothing while the flag is set.
    progressLineOpen_ = false;
    DrawStatusBlock();
  }
  std::fflush(out_);
}

void ConsoleOutput::Stage(std::string_view dispenser, int from, int to) {
  // mode_ is set only by the constructor, so it can be read before the lock is taken.
  if (mode_ != Mode::kJson) return;
  std::lock_guard lock(mutex_);
  WriteLine(JsonObject()
                .Add("event", "stage")
                .Add("dispenser", dispenser)
                .Add("from", from)
                .Add("to", to)
                .Text());
}

void ConsoleOutput::Step(std::string_view dispenser, std::string_view step,
                         std::string_view outcome, std::string_view detail) {
  if (mode_ != Mode::kJson) return;
  std::lock_guard lock(mutex_);
  WriteLine(JsonObject()
                .Add("event", "step")
                .Add("dispenser", dispenser)
                .Add("step", step)
                .Add("outcome", outcome)
                .Add("detail", detail)
                .Text());
}

void ConsoleOutput::Result(std::string_view dispenser, int exitStatus, std::string_view text) {
  std::lock_guard lock(mutex_);
  // A dispenser whose run has ended waits for nothing: its status goes before its verdict, also
  // when the run was stopped (time limit, interrupt) while it waited.
  if (auto found = waiting_.find(dispenser); found != waiting_.end()) {
    EraseStatusBlock();
    waiting_.erase(found);
  }
  if (mode_ == Mode::kJson) {
    WriteLine(JsonObject()
                  .Add("event", "result")
                  .Add("dispenser", dispenser)
                  .Add("exit_status", exitStatus)
                  .Add("success", exitStatus == 0)
                  .Add("text", text)
                  .Text());
  } else {
    WriteLine(Bracketed(dispenser) + PrintableText(text));
  }
}

void ConsoleOutput::Final(int exitStatus, std::string_view text) {
  std::lock_guard lock(mutex_);
  EraseStatusBlock();
  // Emptied before WriteLine, whose redraw would otherwise put waiting dispensers below the last
  // line.
  waiting_.clear();
  if (mode_ == Mode::kJson) {
    WriteLine(JsonObject()
                  .Add("event", "final")
                  .Add("exit_status", exitStatus)
                  .Add("success", exitStatus == 0)
                  .Add("text", text)
                  .Text());
  } else {
    WriteLine(PrintableText(text));
  }
}

void ConsoleOutput::SetLanguage(Language language) {
  std::lock_guard lock(mutex_);
  language_ = language;
}

void ConsoleOutput::Warning(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::kJson) {
    WriteLine(JsonObject().Add("event", "warning").Add("text", text).Text());
  } else {
    EndProgressLine();
    EraseStatusBlock();
    // The two streams have separate buffers: flushing here makes the erasure reach a shared
    // terminal before the warning does.
    std::fflush(out_);
    platform::WriteText(errors_,
                        "ulvek-upgrade: " + std::string(Pick(texts::kWarningMark, language_)) +
                            PrintableText(text) + "\n");
    std::fflush(errors_);
    DrawStatusBlock();
  }
}

void ConsoleOutput::Waiting(std::string_view dispenser, const ReplyWait& wait) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::kJson) {
    const auto now = std::chrono::steady_clock::now();
    auto shown = lastWaitEvent_.find(dispenser);
    // The first status of a dispenser counts as a change. Differences in the text, file name or
    // start time alone do not.
    const bool changed = shown == lastWaitEvent_.end() ||
                         shown->second.wait.awaiting != wait.awaiting ||
                         shown->second.wait.step != wait.step ||
                         shown->second.wait.connectionLost != wait.connectionLost;
    // An unchanged status is repeated only while the dispenser still waits: reports at 0, 4 and 11
    // seconds give events at 0 and 11. The interval uses the steady clock, so setting the system
    // time does not disturb it.
    if (!changed && (!wait.awaiting || now - shown->second.at < kWaitingEventInterval)) return;
    lastWaitEvent_.insert_or_assign(std::string(dispenser), WaitShown{wait, now});
    JsonObject event;
    event.Add("event", "waiting").Add("dispenser", dispenser).Add("awaiting", wait.awaiting);
    if (wait.awaiting) {
      const auto since =
          std::chrono::duration_cast<std::chrono::seconds>(wait.since.time_since_epoch());
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now() - wait.since);
      event.Add("reply", StepName(wait.step))
          .Add("file", wait.fileName)
          .Add("since_unix", static_cast<std::uint64_t>(since.count()))
          .Add("waited_seconds", static_cast<std::uint64_t>(waited.count()))
          .Add("connection_lost", wait.connectionLost)
          .Add("text", wait.text);
    }
    WriteLine(event.Text());
    return;
  }
  if (!outIsTerminal_) return;
  EraseStatusBlock();
  if (wait.awaiting) {
    waiting_.insert_or_assign(std::string(dispenser), wait);
  } else if (auto found = waiting_.find(dispenser); found != waiting_.end()) {
    waiting_.erase(found);
  }
  DrawStatusBlock();
}

void ConsoleOutput::Error(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::kJson) {
    WriteLine(JsonObject().Add("event", "error").Add("text", text).Text());
  } else {
    // Unlike Warning, this does not draw the block again; waiting_ keeps its entries, so a later
    // line would bring it back.
    EndProgressLine();
    EraseStatusBlock();
    std::fflush(out_);
    platform::WriteText(errors_, "ulvek-upgrade: " + PrintableText(text) + "\n");
    std::fflush(errors_);
  }
}

}  // namespace ulvek::cli
