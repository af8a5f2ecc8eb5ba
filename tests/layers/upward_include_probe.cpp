// Compiled as the FTP layer is (tests/layers/CMakeLists.txt). The session is a layer above the FTP
// layer: this include must not find its header, so this file must not compile.
#include "session/dispenser_session.h"

namespace ulvek {

int UpwardIncludeProbe() { return 0; }

}  // namespace ulvek
