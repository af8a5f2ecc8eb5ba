/*
 * Makes the same bounded connect with Winsock: a non-blocking handshake watched by select in
 * slices of at most 100 ms, with the cancel flag and the deadline checked before each slice.
 * Errors come from WSAGetLastError rather than errno. Once the socket is open, the failure paths
 * go through one lambda that closes it, so a result carries either a connected socket or an error.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "platform/tcp_connect.h"

namespace ulvek::platform {
namespace {

constexpr long kCancelPollMs = 100;

}  // namespace

TcpConnectResult ConnectTcpSocket(const curl_sockaddr& address, std::chrono::milliseconds timeout,
                                  const std::atomic<bool>* cancel) {
  const SOCKET s = ::socket(address.family, address.socktype, address.protocol);
  if (s == INVALID_SOCKET) return {CURL_SOCKET_BAD, TcpConnectError::kOther};
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);

  auto fail = [s](TcpConnectError error) {
    ::closesocket(s);
    return TcpConnectResult{CURL_SOCKET_BAD, error};
  };
  if (::connect(s, &address.addr, static_cast<int>(address.addrlen)) == 0) {
    return {s, TcpConnectError::kNone};
  }
  const int started = ::WSAGetLastError();
  // A non-blocking connect under Winsock normally reports WSAEWOULDBLOCK while the handshake goes
  // on.
  if (started != WSAEWOULDBLOCK && started != WSAEINPROGRESS) {
    return fail(started == WSAECONNREFUSED ? TcpConnectError::kRefused : TcpConnectError::kOther);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (cancel != nullptr && cancel->load()) return fail(TcpConnectError::kCancelled);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(TcpConnectError::kTimedOut);
    const long waitMs = std::min<long>(static_cast<long>(left.count()), kCancelPollMs);
    fd_set writable;
    // Winsock reports a failed connect in the exception set, not the writable one; without this
    // set a refusal would be noticed only as a timeout.
    fd_set failed;
    // Both sets are filled anew on each pass because select overwrites them with its results.
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // Split into seconds and microseconds: 100 ms becomes 0 and 100000.
    timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return fail(TcpConnectError::kOther);
    if (ready > 0) break;
  }
  // Either set may have ended the wait, so SO_ERROR tells a connected socket from a refused one.
  int socketError = 0;
  int length = sizeof socketError;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError), &length) != 0 ||
      socketError != 0) {
    return fail(socketError == WSAECONNREFUSED ? TcpConnectError::kRefused
                                               : TcpConnectError::kOther);
  }
  return {s, TcpConnectError::kNone};
}

curl_socket_t OpenTcpSocket(const curl_sockaddr& address) {
  const SOCKET s = ::socket(address.family, address.socktype, address.protocol);
  return s == INVALID_SOCKET ? CURL_SOCKET_BAD : s;
}

void CloseTcpSocket(curl_socket_t socket) {
  if (socket != CURL_SOCKET_BAD) ::closesocket(socket);
}

unsigned SocketAddressPort(const curl_sockaddr& address) {
  if (address.family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address.addr)->sin_port);
  }
  if (address.family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.addr)->sin6_port);
  }
  return 0;
}

bool ClientTakesConnectedSocket() { return false; }

}  // namespace ulvek::platform
