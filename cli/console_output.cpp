#include "cli/console_output.h"

#include "cli/json_text.h"

namespace ulvek::cli {
namespace {

std::string Bracketed(std::string_view dispenser) { return "[" + std::string(dispenser) + "] "; }

int Percent(std::uint64_t sent, std::uint64_t total) {
  if (total == 0) return 100;
  return static_cast<int>(sent * 100 / total);
}

}  // namespace

std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

ConsoleOutput::ConsoleOutput(std::FILE* out, std::FILE* errors, Mode mode, bool outIsTerminal)
    : out_(out), errors_(errors), mode_(mode), outIsTerminal_(outIsTerminal) {}

void ConsoleOutput::EndProgressLine() {
  if (!progressLineOpen_) return;
  std::fputs("\r\033[K", out_);
  progressLineOpen_ = false;
}

void ConsoleOutput::WriteLine(const std::string& line) {
  EndProgressLine();
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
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
    WriteLine(Bracketed(dispenser) + std::string(mark) + PrintableText(text));
  }
}

void ConsoleOutput::Progress(std::string_view dispenser, std::string_view file, std::uint64_t sent,
                             std::uint64_t total) {
  std::lock_guard lock(mutex_);
  // One event per whole percent is plenty for a person and for a script.
  const std::string key = std::string(dispenser) + '\n' + std::string(file);
  const int percent = Percent(sent, total);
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
  std::string line = "\r\033[K" + Bracketed(dispenser) + PrintableText(file) + "  " +
                     std::to_string(percent) + "%  (" + std::to_string(sent) + " / " +
                     std::to_string(total) + ")";
  std::fputs(line.c_str(), out_);
  progressLineOpen_ = true;
  if (sent >= total) {
    // A finished file keeps its line.
    std::fputc('\n', out_);
    progressLineOpen_ = false;
  }
  std::fflush(out_);
}

void ConsoleOutput::Stage(std::string_view dispenser, int from, int to) {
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

void ConsoleOutput::Error(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::kJson) {
    WriteLine(JsonObject().Add("event", "error").Add("text", text).Text());
  } else {
    EndProgressLine();
    std::fflush(out_);
    std::fprintf(errors_, "ulvek-upgrade: %s\n", PrintableText(text).c_str());
    std::fflush(errors_);
  }
}

}  // namespace ulvek::cli
