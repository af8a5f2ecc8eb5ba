#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>

namespace ulvek::platform {

enum class TcpConnectError { kNone, kRefused, kTimedOut, kCancelled, kOther };

struct TcpConnectResult {
  curl_socket_t socket = CURL_SOCKET_BAD;  // connected, non-blocking; CURL_SOCKET_BAD on failure
  TcpConnectError error = TcpConnectError::kNone;
};

// Opens a socket for `address` (as the FTP client hands it over) and connects it, waiting at most
// `timeout` and giving up soon after `cancel` rises. Only the TCP handshake is bounded here: the
// server's greeting and login replies have limits of their own.
TcpConnectResult ConnectTcpSocket(const curl_sockaddr& address, std::chrono::milliseconds timeout,
                                  const std::atomic<bool>* cancel);

// Opens a socket for `address` without connecting it (curl's own sockets, such as the one it
// listens on for an active-mode data connection).
curl_socket_t OpenTcpSocket(const curl_sockaddr& address);

// Closes a socket that ConnectTcpSocket returned.
void CloseTcpSocket(curl_socket_t socket);

// The port an address of the FTP client names (0 for a local address to listen on).
unsigned SocketAddressPort(const curl_sockaddr& address);

// Whether the FTP client may be handed a socket that ConnectTcpSocket connected. Debian's curl
// 7.88 calls connect() again on a socket it is handed connected; Windows refuses that
// (WSAEISCONN), and curl takes it for a failed connect. There the handshake only proves the
// dispenser answers within the short limit; curl then connects a socket of its own, bounded
// together with the login.
bool ClientTakesConnectedSocket();

}  // namespace ulvek::platform
