/*
 * Holds a TCP port on the loopback address by binding a socket and never listening on it. The
 * constructor lets the kernel choose the port and reads the number back; closing the socket in the
 * destructor gives it up.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/reserved_port.h"

namespace ulvek::testing {

ReservedLoopbackPort::ReservedLoopbackPort(Sharing sharing) {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error("cannot open a socket");
  const int on = 1;
  // The sharing options must be set before bind, which is where the kernel judges conflicts over
  // the port.
  if (sharing == Sharing::kReusePort) setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  if (sharing == Sharing::kReuseAddress) {
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still zero here, so bind picks a free port and getsockname writes the real one
  // into address.
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(socket_);
    throw std::runtime_error("cannot reserve a loopback port");
  }
  port_ = ntohs(address.sin_port);
}

ReservedLoopbackPort::~ReservedLoopbackPort() { close(socket_); }

}  // namespace ulvek::testing
