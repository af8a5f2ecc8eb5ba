#include "ui/dialog_common.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <memory>

#include "ui/ui_texts.h"

// Resources compiled into a static library must be registered by hand.
static void RegisterResources() { Q_INIT_RESOURCE(resources); }

namespace ulvek {

QIcon ApplicationIcon() {
  static const bool registered = (RegisterResources(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/icons/app_icon.png"));
}

void UseQtTexts(Language language) {
  // One translator for the whole program; the language may change while the login dialog is open.
  static QTranslator* installed = nullptr;
  if (installed != nullptr) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (language != kChinese || QCoreApplication::instance() == nullptr) {
    return;
  }
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Where Qt's installation keeps them, or a translations folder beside the program.
  const QString folders[] = {
      QLibraryInfo::path(QLibraryInfo::TranslationsPath),
      QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
  for (const QString& folder : folders) {
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
      QCoreApplication::installTranslator(translator);
      installed = translator;
      return;
    }
  }
  delete translator;
}

namespace {

QMessageBox* NewMessageBox(QWidget* parent, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, ToQString(ui_text::kAppName), text,
                              QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

void ShowMessageBox(QWidget* parent, const QString& text) {
  const std::unique_ptr<QMessageBox> box(NewMessageBox(parent, text));
  box->exec();
}

void OpenMessageBox(QWidget* parent, const QString& text) {
  QMessageBox* box = NewMessageBox(parent, text);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace ulvek
