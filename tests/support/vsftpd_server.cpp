#include "tests/support/vsftpd_server.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/reserved_port.h"

namespace ulvek::testing {
namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
// The folder vsftpd insists on for its unprivileged pre-login process: empty and owned by root.
constexpr const char* kSecureChrootFolder = "/var/run/vsftpd/empty";
// The account anonymous sessions run as. vsftpd enters its home folder before the served root,
// so the home must exist: Debian's vsftpd package creates "ftp" with one.
constexpr const char* kSessionUser = "ftp";

void WriteConfig(const std::filesystem::path& file, const std::filesystem::path& root,
                 unsigned short port) {
  std::ofstream out(file, std::ios::trunc);
  out << "background=NO\n"
         "listen=YES\n"
         "listen_ipv6=NO\n"
         "listen_address=127.0.0.1\n"
         "listen_port="
      << port
      << "\n"
         "connect_from_port_20=NO\n"
         "port_enable=YES\n"
         "pasv_enable=YES\n"
         "anonymous_enable=YES\n"
         "local_enable=NO\n"
         "write_enable=YES\n"
         "anon_upload_enable=YES\n"
         "anon_mkdir_write_enable=YES\n"
         "anon_other_write_enable=YES\n"
         // Uploads stay readable, so the test can fetch them back.
         "anon_umask=022\n"
         "anon_root="
      << root.string()
      << "\n"
         "force_dot_files=YES\n"
         "seccomp_sandbox=NO\n"
         // Namespaces may be unavailable in a container.
         "isolate=NO\n"
         "isolate_network=NO\n"
         "secure_chroot_dir="
      << kSecureChrootFolder
      << "\n"
         "ftp_username="
      << kSessionUser
      << "\n"
         "xferlog_enable=NO\n"
         "syslog_enable=NO\n"
         "dual_log_enable=NO\n";
  if (!out) throw std::runtime_error("cannot write the vsftpd configuration");
}

}  // namespace

std::string VsftpdServer::UnavailableReason() {
  if (geteuid() != 0) return "vsftpd must be started as root";
  if (access(kVsftpd, X_OK) != 0) return "vsftpd is not installed";
  if (getpwnam(kSessionUser) == nullptr) return std::string("no user ") + kSessionUser;
  return {};
}

VsftpdServer::VsftpdServer() : root_(scratch_ / "root") {
  if (auto reason = UnavailableReason(); !reason.empty()) throw std::runtime_error(reason);
  namespace fs = std::filesystem;
  fs::create_directories(kSecureChrootFolder);
  fs::permissions(kSecureChrootFolder, fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
  fs::create_directories(root_ / "upload");
  // The session may not write into its root, but anyone may write into "upload".
  fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  fs::permissions(root_ / "upload", fs::perms::all);

  std::string lastFailure;
  for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
    // vsftpd takes its port from the configuration, so the port is chosen here and held until
    // vsftpd listens on it (vsftpd binds with SO_REUSEADDR beside the reservation); a start that
    // fails all the same is retried.
    const ReservedLoopbackPort reserved(ReservedLoopbackPort::Sharing::kReuseAddress);
    const unsigned short port = reserved.port();
    const fs::path config = scratch_ / "vsftpd.conf";
    WriteConfig(config, root_, port);
    try {
      process_ =
          std::make_unique<ServerProcess>(std::vector<std::string>{kVsftpd, config.string()}, port);
    } catch (const std::runtime_error& error) {
      lastFailure = error.what();
    }
  }
  if (!process_) throw std::runtime_error(lastFailure);
}

VsftpdServer::~VsftpdServer() {
  process_.reset();
  // Uploads belong to the session user; the scratch folder's owner removes them all the same.
  std::error_code ignored;
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
}

}  // namespace ulvek::testing
