#include "ftp/ftp_connection.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "ftp/ftp_listing.h"
#include "ftp/ftp_names.h"
#include "ftp/secret_mask.h"
#include "platform/open_file.h"
#include "platform/system_text.h"
#include "platform/tcp_connect.h"
#include "platform/utf8_path.h"

namespace ulvek {
namespace {

// Large blocks on both sides of a transfer: the dispenser link is a LAN, and small reads and writes
// cost more than the network does.
constexpr long kTransferBufferSize = 512 * 1024;
// How often a wait looks at the cancel flag.
constexpr int kCancelPollMs = 100;
// Replies a login waits for after the TCP handshake: greeting, USER, PASS, PWD, and one spare.
constexpr int kLoginReplies = 5;

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long WholeSecondsAtLeastOne(std::chrono::milliseconds duration) {
  return std::max<long>(1, static_cast<long>((duration.count() + 999) / 1000));
}

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsBadRemoteName(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
         HoldsLineBreakOrNul(name);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string TrimLineEnd(const char* data, size_t size) {
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// The system's words for an error number, for a detail that names the local cause (a full disk,
// no permission).
std::string SystemErrorText(int number) { return std::generic_category().message(number); }

// Which local file a transfer reads or writes, and who hears of its progress.
struct TransferState {
  std::FILE* file = nullptr;
  std::string* text = nullptr;  // a listing is collected here instead of a file
  bool upload = false;
  bool localFileFailed = false;
  int localError = 0;  // the error number of the local failure, 0 when unknown
  // A download stops once it would pass this many bytes (a listing keeps what came up to it).
  std::optional<uint64_t> limit;
  uint64_t received = 0;
  bool overLimit = false;
  const FtpProgress* progress = nullptr;
  std::optional<uint64_t> lastReported;
  const std::atomic<bool>* cancel = nullptr;

  void Report(uint64_t done, uint64_t total) {
    if (progress == nullptr || !*progress || lastReported == done) return;
    lastReported = done;
    (*progress)(done, total);
  }
};

size_t WriteToTarget(char* data, size_t size, size_t count, void* userdata) {
  auto* state = static_cast<TransferState*>(userdata);
  const size_t bytes = size * count;
  if (state->limit && bytes > *state->limit - state->received) {
    state->overLimit = true;
    if (state->text != nullptr) {
      state->text->append(data, static_cast<size_t>(*state->limit - state->received));
    }
    state->received = *state->limit;
    return 0;  // stops the transfer
  }
  state->received += bytes;
  if (state->text != nullptr) {
    state->text->append(data, bytes);
    return bytes;
  }
  if (state->file == nullptr) return bytes;
  errno = 0;
  if (std::fwrite(data, 1, bytes, state->file) != bytes) {
    state->localFileFailed = true;
    state->localError = errno;
    return 0;  // makes the transfer fail with a write error
  }
  return bytes;
}

size_t ReadFromSource(char* buffer, size_t size, size_t count, void* userdata) {
  auto* state = static_cast<TransferState*>(userdata);
  errno = 0;
  const size_t read = std::fread(buffer, 1, size * count, state->file);
  if (read == 0 && std::ferror(state->file)) {
    state->localFileFailed = true;
    state->localError = errno;
    return CURL_READFUNC_ABORT;
  }
  return read;
}

int OnProgress(void* userdata, curl_off_t downloadTotal, curl_off_t downloaded,
               curl_off_t uploadTotal, curl_off_t uploaded) {
  auto* state = static_cast<TransferState*>(userdata);
  if (state->cancel != nullptr && state->cancel->load()) return 1;
  if (state->upload) {
    state->Report(static_cast<uint64_t>(uploaded), static_cast<uint64_t>(uploadTotal));
  } else {
    state->Report(static_cast<uint64_t>(downloaded), static_cast<uint64_t>(downloadTotal));
  }
  return 0;
}

FtpResult Failure(FtpError error, std::string detail) {
  return FtpResult{error, std::move(detail)};
}

// A local file that closes itself on every path out of a transfer.
class LocalFile {
 public:
  LocalFile(const std::filesystem::path& path, const char* mode) {
    file_ = platform::OpenFile(path, mode);
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, kTransferBufferSize);
  }
  ~LocalFile() { Close(); }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  std::FILE* get() const { return file_; }
  // False when buffered data could not be written out; `error` then holds the error number.
  bool Close(int* error = nullptr) {
    if (file_ == nullptr) return true;
    errno = 0;
    bool ok = std::fclose(file_) == 0;
    if (!ok && error != nullptr) *error = errno;
    file_ = nullptr;
    return ok;
  }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace

struct FtpConnection::Impl {
  FtpTimeouts timeouts;
  const std::atomic<bool>* cancel = nullptr;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  bool open = false;
  bool featuresKnown = false;  // the FEAT reply has been read (at the first listing)
  std::string baseUrl;         // "ftp://host:port"
  std::string user;            // kept only to keep it out of diagnostics
  std::string password;        // likewise
  std::string currentFolder = "/";
  std::string entryFolder = "/";  // where the login put us

  // Control connections this connection has handed to curl already connected (see OpenSocket).
  std::set<curl_socket_t> preConnected;
  platform::TcpConnectError lastTcpError = platform::TcpConnectError::kNone;

  // What the server said during the running request.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string lastReply;
  bool anyReply = false;
  FeatureReplyReader features;  // what the FEAT reply offered
  // While Stat runs: the verb of the command sent last, and the code of the final reply to each
  // command, so that a refused MDTM or SIZE can be told from one the server does not offer.
  bool watchCommands = false;
  std::string lastCommand;
  std::map<std::string, int, std::less<>> replyCodes;

  explicit Impl(FtpTimeouts t) : timeouts(t) {}

  bool Cancelled() const { return cancel != nullptr && cancel->load(); }

  static size_t OnReplyLine(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    const size_t bytes = size * count;
    std::string line = TrimLineEnd(data, bytes);
    self->anyReply = true;
    self->features.ReadLine(line);
    // "213 ..." ends a reply; "213-..." starts a longer one.
    if (self->watchCommands && !self->lastCommand.empty() && line.size() >= 4 && line[3] == ' ' &&
        IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2])) {
      self->replyCodes[self->lastCommand] =
          (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    }
    if (!line.empty()) self->lastReply = std::move(line);
    return bytes;
  }

  // Commands curl sends reach this as outgoing headers: only their verb is kept (never a
  // password's argument).
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (type != CURLINFO_HEADER_OUT || !self->watchCommands) return 0;
    std::string verb;
    for (size_t i = 0; i < size && data[i] != ' ' && data[i] != '\r' && data[i] != '\n'; ++i) {
      verb += static_cast<char>(std::toupper(static_cast<unsigned char>(data[i])));
    }
    self->lastCommand = std::move(verb);
    return 0;
  }

  // curl bounds a new connection's TCP handshake and login together. The handshake is done here
  // instead, with its own short limit, so that the login's replies each get the reply limit: a
  // slow but answering dispenser can still be logged in to. Only control connections (to the
  // server's port) are connected here; the active-mode listening socket has port 0.
  static curl_socket_t OpenSocket(void* userdata, curlsocktype purpose, curl_sockaddr* address) {
    auto* self = static_cast<Impl*>(userdata);
    if (purpose != CURLSOCKTYPE_IPCXN || platform::SocketAddressPort(*address) == 0) {
      return platform::OpenTcpSocket(*address);
    }
    const platform::TcpConnectResult connected =
        platform::ConnectTcpSocket(*address, self->timeouts.connect, self->cancel);
    self->lastTcpError = connected.error;
    if (!platform::ClientTakesConnectedSocket()) {
      if (connected.socket == CURL_SOCKET_BAD) return CURL_SOCKET_BAD;
      platform::CloseTcpSocket(connected.socket);
      return platform::OpenTcpSocket(*address);
    }
    if (connected.socket != CURL_SOCKET_BAD) self->preConnected.insert(connected.socket);
    return connected.socket;
  }

  static int SetSocketOptions(void* userdata, curl_socket_t socket, curlsocktype) {
    auto* self = static_cast<Impl*>(userdata);
    return self->preConnected.erase(socket) > 0 ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
  }

  bool SetUpHandles() {
    InitialiseCurlOnce();
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (multi == nullptr || easy == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnReplyLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Impl::OnDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    // Active mode on the address of the control connection: EPRT, or PORT where EPRT is refused.
    curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPRT, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kTransferBufferSize);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kTransferBufferSize);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::OpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Impl::SetSocketOptions);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    // The handshake is bounded in OpenSocket; what curl bounds as "connecting" is the login.
    const auto loginTime = timeouts.connect + kLoginReplies * timeouts.response;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(loginTime.count()));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     WholeSecondsAtLeastOne(timeouts.response));
    curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(timeouts.accept.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, WholeSecondsAtLeastOne(timeouts.stall));
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    return true;
  }

  void TearDown() {
    // Cleaning up the multi handle closes the cached control connection, with QUIT.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    easy = nullptr;
    multi = nullptr;
    open = false;
    features = {};
    featuresKnown = false;
    user.clear();
    password.clear();
    currentFolder = "/";
    entryFolder = "/";
  }

  // The folder's URL: "%2F" makes the path absolute, so curl sends one "CWD /abs/path".
  std::string FolderUrl(std::string_view folder) const {
    std::string url = baseUrl + "/%2F";
    for (const auto& segment : SplitFolderPath(folder)) url += Escape(segment) + "/";
    return url;
  }

  // A file in the login folder is addressed relative to it: curl then needs no CWD on a fresh
  // connection, and returns to the login folder by itself after requests elsewhere.
  std::string FileUrl(std::string_view folder, std::string_view name) const {
    if (folder == entryFolder) return baseUrl + "/" + Escape(name);
    return FolderUrl(folder) + Escape(name);
  }

  // Names go to the server in the system's code page, as the tool has always named its uploads
  // there (a package's name is part of its firmware files' names); a name that code page cannot
  // spell goes as UTF-8.
  std::string Escape(std::string_view utf8Text) const {
    const std::string text = platform::ToSystemCodePage(utf8Text).value_or(std::string(utf8Text));
    char* escaped = curl_easy_escape(easy, text.data(), static_cast<int>(text.size()));
    std::string result = escaped != nullptr ? escaped : "";
    curl_free(escaped);
    return result;
  }

  // Sets what every request decides afresh, so nothing carries over from the previous one.
  void PrepareRequest(const std::string& url, TransferState& state) {
    state.cancel = cancel;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_FILETIME, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToTarget);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadFromSource);
    curl_easy_setopt(easy, CURLOPT_READDATA, &state);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
  }

  // Runs the prepared request to its end, looking at the cancel flag between socket events.
  CURLcode Perform() {
    errorBuffer[0] = '\0';
    lastTcpError = platform::TcpConnectError::kNone;
    preConnected.clear();
    lastReply.clear();
    anyReply = false;
    features.EndRequest();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      bool finished = false;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          result = message->data.result;
          finished = true;
        }
      }
      if (finished) break;
      if (Cancelled()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      curl_multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr);
    }
    // Removing a handle whose transfer did not finish closes its connection; the next request
    // opens a new one.
    curl_multi_remove_handle(multi, easy);
    return result;
  }

  bool ReachedServer() const {
    if (anyReply) return true;
    curl_off_t connectTime = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
    return connectTime > 0;
  }

  FtpError Classify(CURLcode code, const TransferState& state) const {
    if (state.overLimit || code == CURLE_FILESIZE_EXCEEDED) return FtpError::kTooLarge;
    if (Cancelled() || code == CURLE_ABORTED_BY_CALLBACK) {
      return state.localFileFailed ? FtpError::kLocalFile : FtpError::kCancelled;
    }
    if (state.localFileFailed) return FtpError::kLocalFile;
    switch (code) {
      case CURLE_LOGIN_DENIED:
      case CURLE_FTP_WEIRD_PASS_REPLY:
        return FtpError::kLoginRejected;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
        return FtpError::kUnreachable;
      case CURLE_OPERATION_TIMEDOUT:
        return ReachedServer() ? FtpError::kTimeout : FtpError::kUnreachable;
      case CURLE_FTP_ACCEPT_TIMEOUT:
        return FtpError::kTimeout;
      case CURLE_REMOTE_ACCESS_DENIED:
      case CURLE_REMOTE_FILE_NOT_FOUND:
      case CURLE_FTP_COULDNT_RETR_FILE:
      case CURLE_UPLOAD_FAILED:
      case CURLE_QUOTE_ERROR:
      case CURLE_FTP_COULDNT_SET_TYPE:
      case CURLE_REMOTE_DISK_FULL:
        return FtpError::kRemote;
      case CURLE_URL_MALFORMAT:
        return FtpError::kBadName;
      case CURLE_READ_ERROR:
      case CURLE_WRITE_ERROR:
        return FtpError::kLocalFile;
      default:
        return FtpError::kTransfer;
    }
  }

  FtpResult Outcome(CURLcode code, const TransferState& state) const {
    if (code == CURLE_OK && !state.localFileFailed && !state.overLimit) return {};
    const FtpError error = Classify(code, state);
    if (error == FtpError::kTooLarge && state.limit) {
      return Failure(error, "larger than " + std::to_string(*state.limit) + " bytes");
    }
    if (state.localFileFailed) {
      // The local cause is what the operator can act on (a full disk, no permission).
      std::string detail =
          state.upload ? "cannot read the local file" : "cannot write the local file";
      if (state.localError != 0) detail += ": " + SystemErrorText(state.localError);
      return Failure(error, std::move(detail));
    }
    // The server's last reply says most; without one, curl's own message tells how the
    // connection failed.
    std::string detail = curl_easy_strerror(code);
    if (lastTcpError == platform::TcpConnectError::kTimedOut) {
      detail = "no TCP connection within " + std::to_string(timeouts.connect.count()) + " ms";
    } else if (lastTcpError == platform::TcpConnectError::kRefused) {
      detail = "connection refused";
    }
    if (!lastReply.empty()) {
      // Servers may echo the account ("331 Password required for ..."), or worse, the password,
      // also inside other words. curl's own texts never hold either.
      detail += " (server: " + MaskSecrets(MaskWholeWords(lastReply, user), {password}) + ")";
    } else if (errorBuffer[0] != '\0') {
      detail += ": " + std::string(errorBuffer);
    }
    return Failure(error, std::move(detail));
  }
};

FtpConnection::FtpConnection(FtpTimeouts timeouts) : impl_(std::make_unique<Impl>(timeouts)) {}

FtpConnection::~FtpConnection() { Close(); }

void FtpConnection::SetCancelFlag(const std::atomic<bool>* cancel) { impl_->cancel = cancel; }

FtpResult FtpConnection::Connect(const FtpEndpoint& endpoint) {
  Close();
  const std::optional<std::string> host = FtpUrlHost(endpoint.host);
  if (!host) {
    return Failure(FtpError::kUnreachable,
                   HasLeadingZeros(endpoint.host)
                       ? "the address has leading zeros, which are read as octal by some systems"
                       : "the host is neither an IPv4 address nor a host name");
  }
  const unsigned port = endpoint.port == 0 ? 21 : endpoint.port;
  if (port > 65535) return Failure(FtpError::kUnreachable, "the port is out of range");

  Impl& self = *impl_;
  if (!self.SetUpHandles()) {
    self.TearDown();
    return Failure(FtpError::kTransfer, "cannot set up the FTP client");
  }
  self.baseUrl = "ftp://" + *host + ":" + std::to_string(port);
  self.user = endpoint.user;
  self.password = endpoint.password;
  curl_easy_setopt(self.easy, CURLOPT_USERNAME, endpoint.user.c_str());
  curl_easy_setopt(self.easy, CURLOPT_PASSWORD, endpoint.password.c_str());

  // Log in (a request without a body on the server's URL).
  TransferState state;
  self.PrepareRequest(self.baseUrl + "/", state);
  curl_easy_setopt(self.easy, CURLOPT_NOBODY, 1L);
  FtpResult result = self.Outcome(self.Perform(), state);
  if (!result) {
    self.TearDown();
    return result;
  }
  const char* entryPath = nullptr;
  curl_easy_getinfo(self.easy, CURLINFO_FTP_ENTRY_PATH, &entryPath);
  self.currentFolder =
      entryPath != nullptr && entryPath[0] == '/' ? NormalFolderPath(entryPath) : "/";
  self.entryFolder = self.currentFolder;
  self.open = true;
  return {};
}

void FtpConnection::Close() { impl_->TearDown(); }

bool FtpConnection::IsOpen() const { return impl_->open; }

FtpResult FtpConnection::PutFile(const std::filesystem::path& localPath,
                                 std::string_view remoteName, const FtpProgress& progress) {
  Impl& self = *impl_;
  if (!self.open) return Failure(FtpError::kNotConnected, "not connected");
  if (IsBadRemoteName(remoteName)) {
    return Failure(FtpError::kBadName, "the remote name is not a plain file name");
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(localPath, error);
  LocalFile source(localPath, "rb");
  if (error || source.get() == nullptr) {
    return Failure(FtpError::kLocalFile, "cannot read " + localPath.string());
  }

  TransferState state;
  state.file = source.get();
  state.upload = true;
  state.progress = &progress;
  self.PrepareRequest(self.FileUrl(self.currentFolder, remoteName), state);
  curl_easy_setopt(self.easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(self.easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  FtpResult result = self.Outcome(self.Perform(), state);
  if (result) state.Report(size, size);
  return result;
}

FtpResult FtpConnection::GetFile(std::string_view remoteName,
                                 const std::filesystem::path& localPath,
                                 const FtpProgress& progress,
                                 std::optional<std::uint64_t> maxBytes) {
  Impl& self = *impl_;
  if (!self.open) return Failure(FtpError::kNotConnected, "not connected");
  if (IsBadRemoteName(remoteName)) {
    return Failure(FtpError::kBadName, "the remote name is not a plain file name");
  }

  // The file arrives under a temporary name beside its place and replaces the local file only
  // once it is whole, so a failed fetch leaves the old file (or none) behind, never a part.
  const std::filesystem::path folder =
      localPath.has_parent_path() ? localPath.parent_path() : std::filesystem::path(".");
  std::filesystem::path partPath;
  std::optional<LocalFile> target;
  int openError = 0;
  for (int attempt = 0; attempt < 100 && (!target || target->get() == nullptr); ++attempt) {
    partPath = folder / platform::Utf8Path("." + platform::Utf8Name(localPath.filename()) +
                                           ".part" + (attempt == 0 ? "" : std::to_string(attempt)));
    errno = 0;
    target.emplace(partPath, "wbx");
    openError = errno;
    if (openError != EEXIST) break;
  }
  if (!target || target->get() == nullptr) {
    std::string detail = "cannot write in " + folder.string();
    if (openError != 0) detail += ": " + SystemErrorText(openError);
    return Failure(FtpError::kLocalFile, detail);
  }

  TransferState state;
  state.file = target->get();
  state.progress = &progress;
  state.limit = maxBytes;
  self.PrepareRequest(self.FileUrl(self.currentFolder, remoteName), state);
  if (maxBytes) {
    // curl then refuses a file whose size SIZE or the transfer's start announce as larger.
    curl_easy_setopt(self.easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*maxBytes));
  }
  FtpResult result = self.Outcome(self.Perform(), state);
  int closeError = 0;
  const bool written = target->Close(&closeError);
  std::error_code error;
  if (result && !written) {
    std::string detail = "cannot write the local file";
    if (closeError != 0) detail += ": " + SystemErrorText(closeError);
    result = Failure(FtpError::kLocalFile, detail);
  }
  if (result) {
    const auto size = std::filesystem::file_size(partPath, error);
    std::filesystem::rename(partPath, localPath, error);
    if (error) {
      result = Failure(FtpError::kLocalFile, "cannot replace " + localPath.string());
    } else {
      state.Report(size, size);
      return result;
    }
  }
  std::filesystem::remove(partPath, error);
  return result;
}

FtpResult FtpConnection::Stat(std::string_view remoteName, FtpFileFacts& facts) {
  facts = {};
  Impl& self = *impl_;
  if (!self.open) return Failure(FtpError::kNotConnected, "not connected");
  if (IsBadRemoteName(remoteName)) {
    return Failure(FtpError::kBadName, "the remote name is not a plain file name");
  }
  // A request without a body on a file's URL asks MDTM and SIZE and transfers nothing. curl
  // passes over a refused MDTM or SIZE as if the server lacked the command, so the replies are
  // looked at here (commands are watched through curl's debug hook, which needs VERBOSE).
  TransferState state;
  self.PrepareRequest(self.FileUrl(self.currentFolder, remoteName), state);
  curl_easy_setopt(self.easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(self.easy, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(self.easy, CURLOPT_VERBOSE, 1L);
  self.watchCommands = true;
  self.lastCommand.clear();
  self.replyCodes.clear();
  FtpResult result = self.Outcome(self.Perform(), state);
  self.watchCommands = false;
  curl_easy_setopt(self.easy, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(self.easy, CURLOPT_FILETIME, 0L);
  if (!result) return result;
  for (const char* command : {"MDTM", "SIZE"}) {
    const auto reply = self.replyCodes.find(std::string_view(command));
    if (reply == self.replyCodes.end()) continue;  // not asked
    const int code = reply->second;
    // 500, 502 and 504: the server does not know or offer the command, so never gives the fact.
    if (code == 213 || code == 500 || code == 502 || code == 504) continue;
    return Failure(FtpError::kRemote,
                   std::string(command) + " was refused (server: " + std::to_string(code) + ")");
  }
  curl_off_t size = -1;
  curl_off_t modified = -1;
  curl_easy_getinfo(self.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  curl_easy_getinfo(self.easy, CURLINFO_FILETIME_T, &modified);
  if (size >= 0) facts.size = static_cast<std::uint64_t>(size);
  if (modified >= 0) facts.modified = std::to_string(modified);
  return result;
}

bool FtpConnection::ListsWithFacts() const {
  return impl_->featuresKnown && impl_->features.offersMlsd();
}

std::string FtpConnection::CurrentFolder() const { return impl_->currentFolder; }

FtpResult FtpConnection::ChangeFolder(std::string_view absolutePath) {
  Impl& self = *impl_;
  if (!self.open) return Failure(FtpError::kNotConnected, "not connected");
  if (!absolutePath.starts_with('/') || HoldsLineBreakOrNul(absolutePath)) {
    return Failure(FtpError::kBadName, "not an absolute folder path");
  }
  const std::string folder = NormalFolderPath(absolutePath);
  TransferState state;
  curl_slist* commands = nullptr;
  if (folder == self.currentFolder) {
    // curl leaves out its CWD when a request addresses the folder of the one before, which would
    // let a folder that vanished in the meantime pass as entered; so the CWD is sent explicitly.
    // (A refused explicit command costs a new login, hence only here.)
    self.PrepareRequest(self.baseUrl + "/", state);
    commands = curl_slist_append(nullptr, ("CWD " + folder).c_str());
    curl_easy_setopt(self.easy, CURLOPT_QUOTE, commands);
  } else {
    // A request without a body on the folder's URL is a bare CWD into it.
    self.PrepareRequest(self.FolderUrl(folder), state);
  }
  curl_easy_setopt(self.easy, CURLOPT_NOBODY, 1L);
  FtpResult result = self.Outcome(self.Perform(), state);
  curl_easy_setopt(self.easy, CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(commands);
  if (result) self.currentFolder = folder;
  return result;
}

FtpResult FtpConnection::List(std::vector<FtpEntry>& entries, bool* cut) {
  entries.clear();
  if (cut != nullptr) *cut = false;
  Impl& self = *impl_;
  if (!self.open) return Failure(FtpError::kNotConnected, "not connected");
  if (!self.featuresKnown) {
    // Whether the server lists with MLSD is asked once, before the first listing, so that
    // connecting and transferring files cost no extra command. "*" lets a server without FEAT
    // pass (it then lists with LIST).
    TransferState ask;
    self.PrepareRequest(self.FolderUrl(self.currentFolder), ask);
    curl_slist* commands = curl_slist_append(nullptr, "*FEAT");
    curl_easy_setopt(self.easy, CURLOPT_QUOTE, commands);
    curl_easy_setopt(self.easy, CURLOPT_NOBODY, 1L);
    FtpResult asked = self.Outcome(self.Perform(), ask);
    curl_easy_setopt(self.easy, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(commands);
    if (!asked) return asked;
    self.featuresKnown = true;
  }
  std::string text;
  TransferState state;
  state.text = &text;
  state.limit = kListingByteLimit;
  self.PrepareRequest(self.FolderUrl(self.currentFolder), state);
  if (self.features.offersMlsd()) curl_easy_setopt(self.easy, CURLOPT_CUSTOMREQUEST, "MLSD");
  FtpResult result = self.Outcome(self.Perform(), state);
  bool bytesCut = false;
  if (state.overLimit && !self.Cancelled()) {
    // What came up to the limit is read, without the line it cut in two; the stopped transfer
    // costs the connection, and the next request logs in again.
    bytesCut = true;
    result = {};
    const std::size_t lastLineEnd = text.rfind('\n');
    text.resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
  }
  if (result) {
    bool entriesCut = false;
    entries = self.features.offersMlsd() ? ParseMlsdListing(text, kListingEntryLimit, &entriesCut)
                                         : ParseListListing(text, kListingEntryLimit, &entriesCut);
    if (cut != nullptr) *cut = bytesCut || entriesCut;
  }
  return result;
}

}  // namespace ulvek
