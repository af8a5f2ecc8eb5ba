// Upload and download of a 20 MiB file through FtpConnection, against the curl command line in
// active mode, on the same local FTP server in the same run.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "ftp/ftp_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/server_process.h"

namespace ulvek::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileSize = 20 * 1024 * 1024;
constexpr int kRounds = 21;

std::string RandomText(std::mt19937_64& random, int length) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (int i = 0; i < length; ++i) text += kLetters[random() % (sizeof kLetters - 1)];
  return text;
}

void WriteRandomFile(const fs::path& path, std::mt19937_64& random) {
  std::vector<std::uint64_t> words(kFileSize / sizeof(std::uint64_t));
  for (auto& word : words) word = random();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(kFileSize));
}

void ExpectSize(const fs::path& path) {
  std::error_code error;
  if (fs::file_size(path, error) != kFileSize) Fail(path.string() + " arrived incomplete");
}

// curl's own measure of the transfer, connect and login included, without the time it takes to
// start and end the process.
double CurlOwnMilliseconds(const testing::ChildResult& curl) {
  try {
    return std::stod(curl.out) * 1000.0;
  } catch (const std::exception&) {
    Fail("curl printed no time: " + curl.out);
  }
}

double MiBPerSecond(double milliseconds) {
  return (static_cast<double>(kFileSize) / (1024.0 * 1024.0)) / (milliseconds / 1000.0);
}

int Run() {
  testing::ScratchFolder scratch;
  const fs::path serverRoot = scratch / "server";
  fs::create_directories(serverRoot);
  std::mt19937_64 random(std::random_device{}());
  const fs::path payload = scratch / "payload.bin";
  WriteRandomFile(payload, random);

  // A throwaway account, handed to curl through a netrc file rather than its arguments.
  const std::string user = "bench" + RandomText(random, 6);
  const std::string password = RandomText(random, 16);
  const fs::path netrc = scratch / "netrc";
  std::ofstream(netrc) << "machine 127.0.0.1 login " << user << " password " << password << "\n";
  chmod(netrc.c_str(), 0600);

  testing::ServerProcess server(
      {ULVEK_SYSTEM_PYTHON, (SourceDir() / "tests" / "support" / "plain_ftp_server.py").string(),
       "--root", serverRoot.string(), "--user", user, "--password", password, "--port", "0"});
  const std::string base = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
  const FtpEndpoint endpoint{"127.0.0.1", server.port(), user, password};

  std::vector<double> oursUp, curlUp, oursDown, curlDown, curlUpWall, curlDownWall;
  // Each side opens its own connection and logs in; ours is timed like curl's own figure, from
  // the connect to the end of the transfer.
  const auto oursUpload = [&] {
    FtpConnection connection;
    const auto start = Clock::now();
    if (!connection.Connect(endpoint)) Fail("FtpConnection cannot log in");
    const FtpResult put = connection.PutFile(payload, "ours.bin");
    oursUp.push_back(Milliseconds(Clock::now() - start));
    if (!put) Fail("FtpConnection upload: " + put.detail);
    ExpectSize(serverRoot / "ours.bin");
  };
  const auto curlUpload = [&] {
    const testing::ChildResult curl =
        testing::RunChild({"/usr/bin/curl", "-sS", "-P", "-", "--netrc-file", netrc.string(), "-w",
                           "%{time_total}", "-T", payload.string(), base + "curl.bin"},
                          scratch.path());
    if (curl.exitStatus != 0) Fail("curl upload: " + curl.err);
    curlUp.push_back(CurlOwnMilliseconds(curl));
    curlUpWall.push_back(static_cast<double>(curl.ran.count()));
    ExpectSize(serverRoot / "curl.bin");
  };
  // Each download makes a new local file. Replacing an existing one costs FtpConnection more than
  // curl (on ext4 a rename over a file starts writing the new one out at once), which is the price
  // of never leaving a half-fetched file; that is not what this figure is about.
  const auto oursDownload = [&] {
    fs::remove(scratch / "ours.down");
    FtpConnection connection;
    const auto start = Clock::now();
    if (!connection.Connect(endpoint)) Fail("FtpConnection cannot log in");
    const FtpResult get = connection.GetFile("ours.bin", scratch / "ours.down");
    oursDown.push_back(Milliseconds(Clock::now() - start));
    if (!get) Fail("FtpConnection download: " + get.detail);
    ExpectSize(scratch / "ours.down");
  };
  const auto curlDownload = [&] {
    fs::remove(scratch / "curl.down");
    const testing::ChildResult curl = testing::RunChild(
        {"/usr/bin/curl", "-sS", "-P", "-", "--netrc-file", netrc.string(), "-w", "%{time_total}",
         "-o", (scratch / "curl.down").string(), base + "curl.bin"},
        scratch.path());
    if (curl.exitStatus != 0) Fail("curl download: " + curl.err);
    curlDown.push_back(CurlOwnMilliseconds(curl));
    curlDownWall.push_back(static_cast<double>(curl.ran.count()));
    ExpectSize(scratch / "curl.down");
  };
  for (int round = 0; round < kRounds; ++round) {
    // Who goes first alternates, so neither side always finds the server or the caches warm.
    if (round % 2 == 0) {
      oursUpload();
      curlUpload();
      oursDownload();
      curlDownload();
    } else {
      curlUpload();
      oursUpload();
      curlDownload();
      oursDownload();
    }
  }

  const auto report = [](const char* direction, const std::vector<double>& ours,
                         const std::vector<double>& curl, const std::vector<double>& curlWall) {
    const double oursRate = MiBPerSecond(Median(ours));
    const double curlRate = MiBPerSecond(Median(curl));
    // Each round's two transfers run back to back, so comparing them pairwise keeps the load of
    // the machine at that moment out of the ratio.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(curl[i] / ours[i]);
    const double ratio = Median(ratios);
    std::printf(
        "ftp %-8s FtpConnection %6.1f MiB/s   curl -P - %6.1f MiB/s (%.1f with process start)   "
        "ratio %.2f   (target >= 0.95: %s)\n",
        direction, oursRate, curlRate, MiBPerSecond(Median(curlWall)), ratio, Meets(ratio >= 0.95));
  };
  std::printf(
      "20 MiB through a local FTP server (pyftpdlib), active mode, median of %d rounds, "
      "connect and login included on both sides; ratio = median of the rounds' "
      "throughput ratios:\n",
      kRounds);
  report("upload", oursUp, curlUp, curlUpWall);
  report("download", oursDown, curlDown, curlDownWall);
  return 0;
}

}  // namespace
}  // namespace ulvek::bench

int main() { return ulvek::bench::Run(); }
