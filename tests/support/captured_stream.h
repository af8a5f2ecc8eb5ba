#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ulvek::testing {

// A FILE* that collects what is written to it, for code that prints to a stream. In memory where
// the C library can (so a test that limits file sizes still sees all of it), otherwise in a
// temporary file, binary, so line ends stay as written.
class CapturedStream {
 public:
#ifdef _WIN32
  CapturedStream() : stream_(std::tmpfile()) {}
#else
  CapturedStream() : stream_(open_memstream(&buffer_, &size_)) {}
#endif
  ~CapturedStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(buffer_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* get() const { return stream_; }
  std::string text() {
    if (stream_ == nullptr) return {};
    std::fflush(stream_);
#ifdef _WIN32
    std::string collected;
    std::rewind(stream_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0;) {
      collected.append(buffer, n);
    }
    std::fseek(stream_, 0, SEEK_END);
    return collected;
#else
    return std::string(buffer_, size_);
#endif
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

}  // namespace ulvek::testing
