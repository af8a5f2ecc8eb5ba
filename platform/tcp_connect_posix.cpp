/*
 * Connects a TCP socket within a time limit: the socket is made non-blocking, the handshake is
 * started, and short polls wait for it so that the cancel flag is read between them. The socket's
 * pending error then decides the outcome. The caller owns the socket only on success; a failure
 * after it was opened closes it first.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/tcp_connect.h"

namespace ulvek::platform {
namespace {

constexpr int kCancelPollMs = 100;

}  // namespace

TcpConnectResult ConnectTcpSocket(const curl_sockaddr& address, std::chrono::milliseconds timeout,
                                  const std::atomic<bool>* cancel) {
  const int fd = ::socket(address.family, address.socktype, address.protocol);
  if (fd < 0) return {CURL_SOCKET_BAD, TcpConnectError::kOther};
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  auto fail = [fd](TcpConnectError error) {
    ::close(fd);
    return TcpConnectResult{CURL_SOCKET_BAD, error};
  };
  if (::connect(fd, &address.addr, address.addrlen) == 0) return {fd, TcpConnectError::kNone};
  // EINPROGRESS is the normal answer of a non-blocking connect; another code settles the attempt
  // at once.
  if (errno != EINPROGRESS) {
    return fail(errno == ECONNREFUSED ? TcpConnectError::kRefused : TcpConnectError::kOther);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (cancel != nullptr && cancel->load()) return fail(TcpConnectError::kCancelled);
    // The time left is worked out afresh on each pass, so an early wake-up does not extend the
    // limit: a timeout of 250 ms gives waits of about 100, 100 and 50 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(TcpConnectError::kTimedOut);
    pollfd waiting{fd, POLLOUT, 0};
    const int ready =
        ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), kCancelPollMs)));
    if (ready < 0 && errno != EINTR) return fail(TcpConnectError::kOther);
    if (ready > 0) break;
  }
  // Poll also wakes for a handshake that failed, so readiness alone proves nothing; SO_ERROR holds
  // the real result, 0 when connected.
  int socketError = 0;
  socklen_t length = sizeof socketError;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0 || socketError != 0) {
    return fail(socketError == ECONNREFUSED ? TcpConnectError::kRefused : TcpConnectError::kOther);
  }
  return {fd, TcpConnectError::kNone};
}

curl_socket_t OpenTcpSocket(const curl_sockaddr& address) {
  const int fd = ::socket(address.family, address.socktype, address.protocol);
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

void CloseTcpSocket(curl_socket_t socket) {
  if (socket != CURL_SOCKET_BAD) ::close(socket);
}

// The port is stored in network byte order, so port 21 lies in memory as the bytes 00 15 until
// ntohs turns it round.
unsigned SocketAddressPort(const curl_sockaddr& address) {
  if (address.family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address.addr)->sin_port);
  }
  if (address.family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.addr)->sin6_port);
  }
  return 0;
}

bool ClientTakesConnectedSocket() { return true; }

}  // namespace ulvek::platform
