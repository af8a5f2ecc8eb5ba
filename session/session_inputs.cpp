/*
 * Pairs a host, taken unchecked, with the port PortOfText reads from text.
 */
#include "session/session_inputs.h"

#include <utility>

#include "ftp/port_text.h"

namespace ulvek {

Endpoint EndpointOf(std::string host, std::string_view portText) {
  return Endpoint{std::move(host), PortOfText(portText)};
}

}  // namespace ulvek
