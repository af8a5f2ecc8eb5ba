#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ftp/ftp_connection.h"
#include "settings/deploy_settings.h"
#include "tests/support/reserved_port.h"
#include "tests/support/server_process.h"

namespace ulvek::testing {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string content;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!in || error) return content;
  content.resize(size);
  in.read(content.data(), static_cast<std::streamsize>(size));
  content.resize(static_cast<size_t>(in.gcount()));
  return content;
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The demo dispenser account of the example deployment file.
inline FtpEndpoint DemoEndpoint(unsigned short port) {
  auto loaded = LoadDeploySettings(std::filesystem::path(ULVEK_SOURCE_DIR) / "deploy.example.ini");
  if (!loaded.settings) throw std::runtime_error(loaded.error);
  return {"127.0.0.1", port, loaded.settings->firstServiceUser, loaded.settings->passwordA};
}

// tests/support/plain_ftp_server.py serving `root` to the endpoint's account.
// `maxRate`: bytes per second a data connection may move (0: no limit).
inline std::unique_ptr<ServerProcess> StartPlainFtpServer(const std::filesystem::path& root,
                                                          const FtpEndpoint& account,
                                                          unsigned maxRate = 0) {
  return std::make_unique<ServerProcess>(std::vector<std::string>{
      ULVEK_SYSTEM_PYTHON, std::string(ULVEK_SOURCE_DIR) + "/tests/support/plain_ftp_server.py",
      "--root", root.string(), "--user", account.user, "--password", account.password, "--port",
      "0", "--max-rate", std::to_string(maxRate)});
}

// Short enough that a test of a dead or silent peer ends within seconds.
inline FtpTimeouts QuickTimeouts() {
  using std::chrono::milliseconds;
  return {milliseconds(1000), milliseconds(1000), milliseconds(2000), milliseconds(2000)};
}

// A TCP listener on 127.0.0.1 that never accepts and never answers: the kernel completes the
// handshake, and the client then waits for a greeting that does not come.
class SilentListener {
 public:
  SilentListener() {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket_, 8) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot open a silent listener");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(socket_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  unsigned short port() const { return port_; }

 private:
  int socket_ = -1;
  unsigned short port_ = 0;
};

}  // namespace ulvek::testing
