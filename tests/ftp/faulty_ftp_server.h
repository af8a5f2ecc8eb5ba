#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace ulvek::testing {

// What the peer does once the client asks for data in active mode.
enum class DataFault {
  kNeverConnect,     // answers "150" but never opens the data connection
  kConnectAndStall,  // opens the data connection and then sends nothing
};

// A one-session FTP peer on 127.0.0.1, run by a thread: it logs anyone in, answers the commands a
// client sends before a transfer, and then misbehaves on the data connection as chosen.
class FaultyFtpServer {
 public:
  explicit FaultyFtpServer(DataFault fault) : fault_(fault) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot open the faulty server's socket");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~FaultyFtpServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  FaultyFtpServer(const FaultyFtpServer&) = delete;
  FaultyFtpServer& operator=(const FaultyFtpServer&) = delete;

  unsigned short port() const { return port_; }

 private:
  // Waits up to 100 ms for `fd` to be readable; false when the server is stopping.
  bool WaitReadable(int fd) const {
    while (!stop_) {
      pollfd watch{fd, POLLIN, 0};
      if (poll(&watch, 1, 100) > 0) return true;
    }
    return false;
  }

  static void Send(int fd, const std::string& text) {
    ssize_t ignored = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    (void)ignored;
  }

  void Serve() {
    if (!WaitReadable(listener_)) return;
    const int control = accept(listener_, nullptr, nullptr);
    if (control < 0) return;
    int data = -1;
    unsigned short dataPort = 0;
    Send(control, "220 ready\r\n");
    std::string pending;
    char buffer[512];
    while (WaitReadable(control)) {
      const ssize_t count = recv(control, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      pending.append(buffer, static_cast<size_t>(count));
      for (size_t end = pending.find("\r\n"); end != std::string::npos;
           end = pending.find("\r\n")) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        const std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") {
          Send(control, "331 password please\r\n");
        } else if (verb == "PASS") {
          Send(control, "230 logged in\r\n");
        } else if (verb == "PWD") {
          Send(control, "257 \"/\" is the current folder\r\n");
        } else if (verb == "CWD" || verb == "TYPE") {
          Send(control, "250 ok\r\n");
        } else if (verb == "EPRT") {
          // "EPRT |1|127.0.0.1|<port>|"
          const size_t last = line.rfind('|');
          const size_t before = line.rfind('|', last - 1);
          dataPort =
              static_cast<unsigned short>(std::stoi(line.substr(before + 1, last - before - 1)));
          Send(control, "200 ok\r\n");
        } else if (verb == "LIST" || verb == "MLSD" || verb == "RETR" || verb == "STOR") {
          Send(control, "150 opening the data connection\r\n");
          if (fault_ == DataFault::kConnectAndStall) data = ConnectBack(dataPort);
        } else if (verb == "QUIT") {
          Send(control, "221 bye\r\n");
        } else {
          Send(control, "502 not implemented\r\n");
        }
      }
    }
    if (data >= 0) close(data);
    close(control);
  }

  static int ConnectBack(unsigned short port) {
    const int data = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection shows in the transfer that follows, which is what the test watches.
    static_cast<void>(connect(data, reinterpret_cast<sockaddr*>(&address), sizeof address));
    return data;
  }

  const DataFault fault_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ulvek::testing
