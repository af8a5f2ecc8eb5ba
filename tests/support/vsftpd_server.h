#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tests/support/server_process.h"

namespace ulvek::testing {

// A second, independent FTP server for the tests: the system's vsftpd in the foreground on
// 127.0.0.1 with a configuration of our own. It offers no MLSD, so clients must read LIST output.
// Anonymous login only (user "anonymous", any password). The served root is read-only to the
// session; its folder "upload" takes uploads, replacements and new folders.
class VsftpdServer {
 public:
  // Why the server cannot run here (not root, vsftpd missing); empty when it can.
  static std::string UnavailableReason();

  VsftpdServer();  // throws std::runtime_error when it does not start
  ~VsftpdServer();
  VsftpdServer(const VsftpdServer&) = delete;
  VsftpdServer& operator=(const VsftpdServer&) = delete;

  unsigned short port() const { return process_->port(); }
  // The folder served as "/". Files placed here by the test (as root) are served as they are.
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path uploadFolder() const { return root_ / "upload"; }
  std::string output() const { return process_->output(); }

 private:
  ScratchFolder scratch_;
  std::filesystem::path root_;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace ulvek::testing
