#include <QApplication>

#include "app/ulvek_ftp_tool_app.h"
#include "ui/dialog_common.h"
#include "ui/ui_texts.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(ulvek::ToQString(ulvek::ui_text::kAppName));
  application.setWindowIcon(ulvek::ApplicationIcon());
  // The dialogs run one after the other; closing the login must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  CUlvekFtpToolApp program;
  return program.InitInstance();
}
