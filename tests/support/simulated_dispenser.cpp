/*
 * Runs the simulator script as a server process and reads back what it did from its events file
 * and its output. The command line comes from the options and a scratch folder, both of which
 * outlive a restart. Each query reads the events file afresh, splits it into complete lines and
 * parses them as flat JSON objects, which the queries by kind then filter. The wait methods repeat
 * such queries until they hold or time runs out.
 */
#include "tests/support/simulated_dispenser.h"

#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/json_string_reader.h"

namespace ulvek::testing {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::string DecimalText(double value) {
  // The test process may run under a locale that writes a decimal comma.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  // The stream's default precision keeps six significant digits: 0.25 stays 0.25, and 0.12345678
  // becomes 0.123457.
  text << value;
  return text.str();
}

// Reads a flat JSON object; enough for the events file, which holds nothing nested.
class EventReader {
 public:
  explicit EventReader(std::string_view text) : text_(text) {}

  // Accepts one whole object and nothing after it but blanks; a nested value or a missing brace
  // gives nothing. From {"name": "open", "count": 2} come the fields name = open and count = 2,
  // the number kept as text.
  std::optional<SimulatorEvent> Read() {
    SimulatorEvent event;
    SkipBlanks();
    if (!Take('{')) return std::nullopt;
    SkipBlanks();
    if (Take('}')) return AtEnd() ? std::optional(event) : std::nullopt;
    for (;;) {
      SkipBlanks();
      auto name = ReadString();
      SkipBlanks();
      if (!name || !Take(':')) return std::nullopt;
      SkipBlanks();
      auto value = Peek() == '"' ? ReadString() : ReadBareValue();
      if (!value) return std::nullopt;
      // A name that occurs twice keeps its last value.
      event.fields[*name] = *value;
      SkipBlanks();
      if (Take('}')) return AtEnd() ? std::optional(event) : std::nullopt;
      if (!Take(',')) return std::nullopt;
    }
  }

 private:
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  bool AtEnd() {
    SkipBlanks();
    return at_ == text_.size();
  }

  std::optional<std::string> ReadString() { return ReadJsonString(text_, at_); }

  std::optional<std::string> ReadBareValue() {
    size_t start = at_;
    // Stops before the comma, brace or blank, which Read then handles itself. Text such as 12,
    // true or null is kept as written; an opening bracket or a quote inside it fails the whole
    // line.
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ' ') {
      if (text_[at_] == '{' || text_[at_] == '[' || text_[at_] == '"') return std::nullopt;
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    return std::string(text_.substr(start, at_ - start));
  }

  std::string_view text_;
  size_t at_ = 0;
};

std::vector<std::string> CommandLine(const SimulatorOptions& options,
                                     const std::filesystem::path& scratch,
                                     const std::filesystem::path& root,
                                     const std::filesystem::path& eventsFile) {
  const std::filesystem::path source = ULVEK_SOURCE_DIR;
  // With port 0 no number is fixed here: ServerProcess takes the real one from the announcement,
  // and restart() appends it as a second --port.
  std::vector<std::string> argv = {ULVEK_SYSTEM_PYTHON,
                                   (source / "tools" / "dispenser_sim.py").string(),
                                   "--port",
                                   "0",
                                   "--root",
                                   root.string(),
                                   "--events",
                                   eventsFile.string(),
                                   "--deploy",
                                   (source / "deploy.example.ini").string(),
                                   "--type",
                                   std::to_string(options.type),
                                   "--reply-delay",
                                   DecimalText(options.replyDelaySeconds)};
  if (options.dynamicPassword) {
    // Handed over in a file, so it never shows in a process listing.
    const auto passwordFile = scratch / "dynamic-password";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the program starts. Binary mode and no added line end keep the password byte for byte.
    std::ofstream(passwordFile, std::ios::binary) << *options.dynamicPassword;
    std::filesystem::permissions(
        passwordFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    argv.insert(argv.end(), {"--dynamic-password-file", passwordFile.string()});
  }
  argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
  return argv;
}

template <typename Condition>
bool PollUntil(std::chrono::milliseconds timeout, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so the condition is tried at least once even with a zero timeout,
    // and once more after the last sleep.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

std::string SimulatorEvent::field(std::string_view name) const {
  auto found = fields.find(std::string(name));
  // An absent field and an empty one look the same here; search fields directly to tell them
  // apart.
  return found == fields.end() ? std::string() : found->second;
}

std::optional<SimulatorEvent> ParseSimulatorEvent(std::string_view line) {
  return EventReader(line).Read();
}

// root_ and eventsFile_ are built from scratch_, so scratch_ must be declared before them in the
// class.
SimulatedDispenser::SimulatedDispenser(SimulatorOptions options)
    : options_(std::move(options)),
      root_(scratch_ / "root"),
      eventsFile_(scratch_ / "events.jsonl") {
  process_ =
      std::make_unique<ServerProcess>(CommandLine(options_, scratch_.path(), root_, eventsFile_));
}

void SimulatedDispenser::restart() {
  // Read before the stop and handed to the new process, so that clients find the simulator at the
  // same address. The old process has to end first, or the port would still be taken.
  const unsigned short port = process_->port();
  process_->stop();
  process_.reset();
  auto argv = CommandLine(options_, scratch_.path(), root_, eventsFile_);
  // The last --port wins.
  argv.insert(argv.end(), {"--port", std::to_string(port)});
  process_ = std::make_unique<ServerProcess>(std::move(argv));
}

std::vector<std::string> SimulatedDispenser::events() const {
  // A file that does not exist yet reads as empty text and gives an empty list, so the wait
  // methods can poll before the first event.
  std::ifstream stream(eventsFile_, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  // A line still being written has no line end yet; it is left for the next call.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::vector<SimulatorEvent> SimulatedDispenser::parsedEvents() const {
  std::vector<SimulatorEvent> parsed;
  for (const auto& line : events()) {
    auto event = ParseSimulatorEvent(line);
    // One unreadable line fails the whole call, and the exception also passes through PollUntil
    // and ends a waitForEvent.
    if (!event) throw std::runtime_error("simulator wrote an unreadable event: " + line);
    parsed.push_back(std::move(*event));
  }
  return parsed;
}

std::vector<SimulatorEvent> SimulatedDispenser::eventsOfKind(std::string_view kind) const {
  std::vector<SimulatorEvent> matching;
  for (auto& event : parsedEvents()) {
    if (event.kind() == kind) matching.push_back(std::move(event));
  }
  return matching;
}

std::vector<std::string> SimulatedDispenser::commandsReceived() const {
  std::vector<std::string> names;
  for (const auto& event : parsedEvents()) {
    // Both kinds count, in the order of the file, so a rejected command is listed among those
    // received.
    if (event.kind() == "command" || event.kind() == "rejected")
      names.push_back(event.field("name"));
  }
  return names;
}

bool SimulatedDispenser::waitForFile(const std::filesystem::path& relative,
                                     std::chrono::milliseconds timeout) const {
  // relative_path() drops a leading slash. Joined as it stands, an absolute path such as
  // /data/list.txt would replace root_ instead of going below it.
  const auto path = root_ / relative.relative_path();
  return PollUntil(timeout, [&] {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
  });
}

bool SimulatedDispenser::waitForEvent(std::string_view kind, std::chrono::milliseconds timeout,
                                      std::size_t count) const {
  // count is a minimum over the whole file, not over events since the call: with two already
  // recorded, a count of 2 returns at once. To wait for a new event, ask for one more than the
  // number already there.
  return PollUntil(timeout, [&] { return eventsOfKind(kind).size() >= count; });
}

bool SimulatedDispenser::waitForOutput(std::string_view text,
                                       std::chrono::milliseconds timeout) const {
  // The output is searched from its start on each try, so text printed before the call counts too.
  return PollUntil(timeout, [&] { return output().find(text) != std::string::npos; });
}

}  // namespace ulvek::testing
