#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace ulvek::cli {

// Everything ulvek-upgrade prints goes through here, from several sessions' threads at once. Each
// call writes whole lines, so the output of different dispensers never mixes within a line.
//  - Text mode: "[<dispenser>] <text>" lines. Control characters from outside (a dispenser's reply
//    comment) are shown as "\xNN" so they cannot move the cursor or start a new line. Upload
//    progress is one updating line, only when the output is a terminal.
//  - JSON mode: one object per line per event, each with an "event" member.
class ConsoleOutput {
 public:
  enum class Mode { kText, kJson };
  // `errors` receives problems that stop the program in text mode (stdout carries them as JSON).
  ConsoleOutput(std::FILE* out, std::FILE* errors, Mode mode, bool outIsTerminal);

  void Log(std::string_view dispenser, std::string_view text);
  void Message(std::string_view dispenser, std::string_view mark, std::string_view text);
  void Progress(std::string_view dispenser, std::string_view file, std::uint64_t sent,
                std::uint64_t total);
  void Stage(std::string_view dispenser, int from, int to);
  void Step(std::string_view dispenser, std::string_view step, std::string_view outcome,
            std::string_view detail);
  void Result(std::string_view dispenser, int exitStatus, std::string_view text);
  void Final(int exitStatus, std::string_view text);
  void Error(std::string_view text);

 private:
  void WriteLine(const std::string& line);  // needs mutex_ held
  void EndProgressLine();                   // needs mutex_ held

  std::FILE* out_;
  std::FILE* errors_;
  Mode mode_;
  bool outIsTerminal_;
  std::mutex mutex_;
  bool progressLineOpen_ = false;
  std::map<std::string, int, std::less<>> lastPercent_;  // per dispenser and file
};

// `text` with every control character written as "\xNN", for a terminal.
std::string PrintableText(std::string_view text);

}  // namespace ulvek::cli
