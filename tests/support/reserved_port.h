#pragma once

namespace ulvek::testing {

// A port on 127.0.0.1 held for the life of the object: bound, never listened on. Connecting to it
// is refused, and no other program, nor another test running at the same time, is given it, as
// a port that was merely free a moment ago could be.
class ReservedLoopbackPort {
 public:
  enum class Sharing {
    kNone,          // nothing else may bind the port
    kReusePort,     // a program the test starts may bind it with SO_REUSEPORT (and only such one)
    kReuseAddress,  // a server that binds with SO_REUSEADDR (vsftpd) may bind it
  };

  explicit ReservedLoopbackPort(Sharing sharing = Sharing::kNone);  // throws when it cannot
  ~ReservedLoopbackPort();
  ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
  ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;

  unsigned short port() const { return port_; }

 private:
  int socket_ = -1;
  unsigned short port_ = 0;
};

}  // namespace ulvek::testing
