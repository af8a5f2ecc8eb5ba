#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "session/session_events.h"

namespace ulvek {

// Which conn.ini keys a front end remembers. The dialog remembers all of them; the command line
// only those its options set, so that it leaves the dialog's own choices alone.
struct RememberedKeys {
  bool address = true;         // "IP" and "port"
  bool type = true;            // "type"
  bool activationType = true;  // "activatetype"
  bool resetType = true;       // "resettype"
};

// What the main dialog remembers in conn.ini of the operator's choices, and when: the address,
// port and type after each connect attempt, the activation type after an activation command, the
// reset type after a reset command (unless a local file error stopped it). The session itself
// keeps no settings; a front end that remembers them listens with this.
class SettingsMemory : public SessionEvents {
 public:
  explicit SettingsMemory(std::filesystem::path settingsPath, RememberedKeys keys = {});

  // A connect is asked for with these texts as the operator entered them (the port is kept as
  // typed) and this place in the type list. Called before the connect command is given; each
  // connect step that ends takes the oldest.
  void ConnectAsked(std::string ipText, std::string portText, int typeIndex);

  void CommandDelivered(const CommandDelivery& delivery) override;
  void StepFinished(const StepReport& report) override;

 private:
  struct AskedConnect {
    std::string ipText;
    std::string portText;
    int typeIndex = 0;
  };

  std::filesystem::path settingsPath_;
  RememberedKeys keys_;
  std::mutex mutex_;
  std::deque<AskedConnect> asked_;
};

}  // namespace ulvek
