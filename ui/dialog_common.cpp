#include "ui/dialog_common.h"

#include <QMessageBox>

#include "ui/ui_texts.h"

// Resources compiled into a static library must be registered by hand.
static void RegisterResources() { Q_INIT_RESOURCE(resources); }

namespace ulvek {

QIcon ApplicationIcon() {
  static const bool registered = (RegisterResources(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/icons/app_icon.png"));
}

void ShowMessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ToQString(ui_text::kAppName), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace ulvek
