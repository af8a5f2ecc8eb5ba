#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the shell and COM headers rely on its types.
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <system_error>

#include "platform/unpacking.h"

#if defined(_MSC_VER)
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "ole32.lib")
#endif

namespace ulvek::platform {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kWaitSliceMilliseconds = 20;
constexpr DWORD kTerminateWaitMilliseconds = 5000;

// The shell may hand the verb to COM handlers; it asks for an initialised apartment on the
// calling thread. Undone only when this call did the initialising.
class ComApartment {
 public:
  ComApartment()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A job holds the batch and every program it starts, so that stopping it on a timeout also stops
// the unpacker it called. Null when the system refuses (the script is then stopped on its own).
HANDLE JobFor(HANDLE process) {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  if (!AssignProcessToJobObject(job, process)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

std::string_view UnpackerBatchName() { return "rar.bat"; }

std::string UnpackScriptName() { return "shell.bat"; }

std::string UnpackScriptText(const fs::path&) { return WindowsUnpackScriptText(); }

fs::path PrepareScratchFolder(const fs::path&) {
  CreateDirectoryA("C:/ZTEMP/", nullptr);  // fails harmlessly when it already exists
  const DWORD attributes = GetFileAttributesA("C:\\ZTEMP");
  // A junction or link planted under the fixed name would send the plain archive elsewhere.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return {};
  }
  return fs::path("C:\\ZTEMP");
}

ScriptEnd RunUnpackScript(const fs::path& scriptPath, const fs::path& workFolder,
                          std::chrono::milliseconds timeout, const std::atomic<bool>* cancel) {
  // Wide names: the tool's folder may have a name the ANSI code page cannot spell.
  std::error_code error;
  const std::wstring file = fs::absolute(scriptPath, error).wstring();
  if (error) return ScriptEnd::kNotStarted;
  const std::wstring directory = fs::absolute(workFolder, error).wstring();
  if (error) return ScriptEnd::kNotStarted;

  ComApartment apartment;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = directory.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return ScriptEnd::kNotStarted;
  const Handle process(info.hProcess);
  const Handle job(JobFor(process.get()));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool finished = false;
  for (;;) {
    const DWORD wait = WaitForSingleObject(process.get(), kWaitSliceMilliseconds);
    if (wait == WAIT_OBJECT_0) {
      finished = true;
      break;
    }
    if (wait == WAIT_FAILED || (cancel != nullptr && cancel->load()) ||
        std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }

  if (!finished) {
    if (job.get() != nullptr) TerminateJobObject(job.get(), 1);
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), kTerminateWaitMilliseconds);
    return ScriptEnd::kStopped;
  }
  DWORD exitCode = 1;
  if (!GetExitCodeProcess(process.get(), &exitCode)) return ScriptEnd::kFailed;
  return exitCode == 0 ? ScriptEnd::kSucceeded : ScriptEnd::kFailed;
}

std::vector<fs::path> PossibleScratchFolders(std::string_view runFolderPrefix) {
  std::vector<fs::path> found;
  std::error_code error;
  if (fs::exists(fs::path("C:\\ZTEMP"), error)) found.emplace_back("C:\\ZTEMP");
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return found;
  const std::wstring prefix = fs::path(std::string(runFolderPrefix) + "-").wstring();
  for (fs::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().wstring().starts_with(prefix)) found.push_back(it->path());
  }
  return found;
}

}  // namespace ulvek::platform
