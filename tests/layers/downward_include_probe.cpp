// Compiled as the FTP layer is (tests/layers/CMakeLists.txt), beside upward_include_probe.cpp: the
// FTP layer's own headers and those of the layers below it are found, so this file compiles.
#include "crypto/base64.h"
#include "ftp/ftp_connection.h"
#include "platform/tcp_connect.h"
#include "settings/language.h"

namespace ulvek {

int DownwardIncludeProbe() { return 0; }

}  // namespace ulvek
