#pragma once

#include <cstdio>
#include <string>

namespace ulvek::testing {

// A FILE* that collects what is written to it, for code that prints to a stream. A temporary
// file (binary, so line ends stay as written) works on every platform.
class CapturedStream {
 public:
  CapturedStream() : stream_(std::tmpfile()) {}
  ~CapturedStream() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* get() const { return stream_; }
  std::string text() {
    std::string collected;
    if (stream_ == nullptr) return collected;
    std::fflush(stream_);
    std::rewind(stream_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0;) {
      collected.append(buffer, n);
    }
    std::fseek(stream_, 0, SEEK_END);
    return collected;
  }

 private:
  std::FILE* stream_;
};

}  // namespace ulvek::testing
