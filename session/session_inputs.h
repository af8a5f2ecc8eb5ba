#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/dispenser_type.h"
#include "session/upgrade_stage.h"

// What the operator hands a dispenser session, parsed and checked once where it is entered (the
// dialog's controls, the command line's options, a station file).
namespace ulvek {

// Where a dispenser's FTP server listens.
struct Endpoint {
  std::string host;  // dotted IPv4 text
  // The port connected to; empty when the text it came from names no possible port, which the
  // connect then reports as a failure like any other.
  std::optional<unsigned> port;
};

// The one port rule: the leading digits of `portText`, none or 0 meaning the FTP port.
Endpoint EndpointOf(std::string host, std::string_view portText);

// How the session logs in: the service account of the dispenser type, or, with a dynamic
// password, the first service account with that password (never logged).
struct Credentials {
  std::optional<std::string> dynamicPassword;
};

struct ConnectRequest {
  Endpoint endpoint;
  std::optional<DispenserType> type;  // empty: no type selected, and no login is tried
  Credentials credentials;
};

// When the dispenser installs an activated version.
struct Activation {
  bool delayed = false;
  std::string timeText;  // "yyyy/MM/dd HH:mm:ss", for a delayed activation
};

// The activation and reset lists keep their choices in this order, and conn.ini stores the place:
// the first entry is "immediate" and "automatic"; any other place (or none) the second one.
inline Activation ActivationAt(int listIndex, std::string timeText) {
  return Activation{listIndex != 0, std::move(timeText)};
}
inline ResetMode ResetModeAt(int listIndex) {
  return listIndex == 0 ? ResetMode::kAutomatic : ResetMode::kManual;
}
inline int ListIndexOf(ResetMode mode) { return mode == ResetMode::kAutomatic ? 0 : 1; }
inline int ListIndexOf(const Activation& activation) { return activation.delayed ? 1 : 0; }

}  // namespace ulvek
