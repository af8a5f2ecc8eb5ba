#pragma once

// The program: loads the deployment settings, runs the login dialog and, after a passed account
// check, the main dialog. There is no event loop beyond the two modal dialogs.
class CUlvekFtpToolApp {
 public:
  // Needs a QApplication. Returns the program's exit code: 1 when the deployment settings
  // cannot be loaded, 0 otherwise.
  int InitInstance();
};
