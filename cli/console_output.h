#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "session/session_events.h"
#include "settings/language.h"

namespace ulvek::cli {

// Everything ulvek-upgrade prints goes through here, from several sessions' threads at once. Each
// call writes whole lines, so the output of different dispensers never mixes within a line.
//  - Text mode: "[<dispenser>] <text>" lines. Every text printed, the dispenser's label (a station
//    file's section name) and a dispenser's reply comment alike, goes through PrintableText, so no
//    control character from outside can move the cursor, retitle the window or start a line.
//    Upload progress is one updating line, only when the output is a terminal.
//    What each dispenser waits for is a live status block below the log lines, only on a terminal.
//  - JSON mode: one object per line per event, each with an "event" member; a dispenser's waiting
//    status at most every few seconds, and whenever it changes.
class ConsoleOutput {
 public:
  enum class Mode { kText, kJson };
  // `errors` receives problems that stop the program in text mode (stdout carries them as JSON).
  ConsoleOutput(std::FILE* out, std::FILE* errors, Mode mode, bool outIsTerminal,
                Language language = kChinese);

  void Log(std::string_view dispenser, std::string_view text);
  void Message(std::string_view dispenser, std::string_view mark, std::string_view text);
  void Progress(std::string_view dispenser, std::string_view file, std::uint64_t sent,
                std::uint64_t total);
  void Stage(std::string_view dispenser, int from, int to);
  void Step(std::string_view dispenser, std::string_view step, std::string_view outcome,
            std::string_view detail);
  void Result(std::string_view dispenser, int exitStatus, std::string_view text);
  void Final(int exitStatus, std::string_view text);
  // The language of the texts the output adds of its own (known once the settings are read).
  void SetLanguage(Language language);
  void Error(std::string_view text);
  // A problem that does not stop the run.
  void Warning(std::string_view text);
  // What a dispenser's reply monitor waits for (a status, never a log line).
  void Waiting(std::string_view dispenser, const ReplyWait& wait);

  // How often a dispenser's unchanged waiting status is repeated in JSON mode.
  static constexpr std::chrono::seconds kWaitingEventInterval{10};

 private:
  struct WaitShown {
    ReplyWait wait;
    std::chrono::steady_clock::time_point at;
  };

  void WriteLine(const std::string& line);  // needs mutex_ held
  void EndProgressLine();                   // needs mutex_ held
  void EraseStatusBlock();                  // needs mutex_ held
  void DrawStatusBlock();                   // needs mutex_ held

  std::FILE* out_;
  std::FILE* errors_;
  Mode mode_;
  bool outIsTerminal_;
  Language language_;
  std::mutex mutex_;
  std::map<std::string, ReplyWait, std::less<>> waiting_;  // dispensers that wait, by label
  int statusLinesShown_ = 0;
  std::map<std::string, WaitShown, std::less<>> lastWaitEvent_;  // JSON mode
  bool progressLineOpen_ = false;
  std::map<std::string, int, std::less<>> lastPercent_;  // per dispenser and file
};

// `text` for a terminal: every C0 control and DEL written as "\xNN", every C1 control as "\u00NN"
// (or "\xNN" when it stands as a lone byte outside UTF-8); other bytes as they are.
std::string PrintableText(std::string_view text);

}  // namespace ulvek::cli
