/*
 * Finds the executable through the /proc/self/exe link, makes the scratch folder with mkdtemp and
 * installs the stop handler with sigaction.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "platform/process.h"

namespace ulvek::platform {

namespace fs = std::filesystem;

fs::path RunningExecutable() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : executable;
}

fs::path MakePrivateTempFolder(std::string_view prefix) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so afterwards the pattern holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  chmod(pattern.c_str(), S_IRWXU);  // mkdtemp already asks for 0700; make it certain
  return pattern;
}

void OnStopRequest(void (*handler)(int)) {
  // The flags stay zero: without SA_RESTART, a blocking call may return with EINTR when a stop
  // signal arrives.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace ulvek::platform
