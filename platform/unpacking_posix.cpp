#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

#include "platform/unpacking.h"

namespace ulvek::platform {
namespace {

namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// A folder that only this user can reach: a real directory (not a link), ours, closed to others.
bool IsPrivateFolder(const fs::path& folder, bool followLink) {
  struct stat info {};
  const int result = followLink ? ::stat(folder.c_str(), &info) : ::lstat(folder.c_str(), &info);
  return result == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The per-user runtime folder when the session has a usable one, else the system's temporary
// folder; the plain archive is only ever written below a folder of mode 0700 of our own.
fs::path TemporaryFolder() {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error || temporary.empty()) temporary = "/tmp";
  return temporary;
}

std::optional<fs::path> PrivateRuntimeFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
    const fs::path folder(runtime);
    if (folder.is_absolute() && IsPrivateFolder(folder, true)) return folder;
  }
  return std::nullopt;
}

fs::path ScratchParent() { return PrivateRuntimeFolder().value_or(TemporaryFolder()); }

constexpr std::string_view kScratchPrefix = "ulvek-ztemp-";

// The unpacker needs none of our sockets or pipes; a pipe held open by a leftover child could
// otherwise keep a reader of ours waiting.
bool CloseInheritedFiles(posix_spawn_file_actions_t& actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
#else
  (void)actions;
  return true;
#endif
}

// Runs "/bin/sh <script>" directly: the path is one argument, never shell text. The script
// leads its own process group so that a timeout takes the unpacker it started down with it.
pid_t Start(const fs::path& scriptPath, const fs::path& workFolder) {
  std::error_code error;
  // The child changes folder before it opens the script, so name the script absolutely.
  const fs::path script = fs::absolute(scriptPath, error);
  if (error) return -1;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }

  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaultSignals;
  sigemptyset(&defaultSignals);
  for (int number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM}) {
    sigaddset(&defaultSignals, number);
  }

  const bool ready =
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
      posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str()) == 0 &&
      CloseInheritedFiles(actions) && posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
      posix_spawnattr_setsigmask(&attributes, &noSignals) == 0 &&
      posix_spawnattr_setsigdefault(&attributes, &defaultSignals) == 0 &&
      posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

  pid_t child = -1;
  if (ready) {
    std::string shell = "/bin/sh";
    std::string scriptText = script.string();
    char* arguments[] = {shell.data(), scriptText.data(), nullptr};
    if (posix_spawn(&child, "/bin/sh", &actions, &attributes, arguments, environ) != 0) {
      child = -1;
    }
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

void StopGroup(pid_t child) {
  ::kill(-child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string_view UnpackerBatchName() { return "rar.sh"; }

std::string UnpackScriptName() { return "shell.sh"; }

std::string UnpackScriptText(const fs::path& scratchFolder) {
  return PosixUnpackScriptText(scratchFolder);
}

fs::path PrepareScratchFolder(const fs::path& current) {
  if (!current.empty() && IsPrivateFolder(current, false)) return current;
  std::string pattern = (ScratchParent() / (std::string(kScratchPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  ::chmod(pattern.c_str(), S_IRWXU);  // mkdtemp already asks for 0700; make it certain
  return pattern;
}

ScriptEnd RunUnpackScript(const fs::path& scriptPath, const fs::path& workFolder,
                          std::chrono::milliseconds timeout, const std::atomic<bool>* cancel) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const pid_t child = Start(scriptPath, workFolder);
  if (child <= 0) return ScriptEnd::kNotStarted;

  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ScriptEnd::kSucceeded
                                                           : ScriptEnd::kFailed;
    }
    if (done < 0 && errno != EINTR) {
      StopGroup(child);
      return ScriptEnd::kStopped;
    }
    if ((cancel != nullptr && cancel->load()) || std::chrono::steady_clock::now() >= deadline) {
      StopGroup(child);
      return ScriptEnd::kStopped;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::vector<fs::path> PossibleScratchFolders(std::string_view runFolderPrefix) {
  std::vector<std::pair<fs::path, std::string>> places = {
      {TemporaryFolder(), std::string(kScratchPrefix)},
      {TemporaryFolder(), std::string(runFolderPrefix) + "-"}};
  if (const std::optional<fs::path> runtime = PrivateRuntimeFolder()) {
    places.emplace_back(*runtime, std::string(kScratchPrefix));
  }
  std::vector<fs::path> found;
  for (const auto& [parent, prefix] : places) {
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    }
  }
  return found;
}

}  // namespace ulvek::platform
