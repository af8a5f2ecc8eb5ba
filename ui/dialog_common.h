#pragma once

#include <QIcon>
#include <QString>
#include <string_view>

#include "settings/language.h"

class QWidget;

// Small pieces both dialogs share.
namespace ulvek {

inline QString ToQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// `text` in the interface language of the run.
inline QString Tr(const Text& text) { return ToQString(Pick(text, g_language)); }

// The application icon (icon 128).
QIcon ApplicationIcon();

// Qt's own texts (standard buttons, edit menus) in the interface language `language`: the
// Chinese interface loads Qt's Chinese translations, the English one removes them again.
void UseQtTexts(Language language);

// A modal message box with one OK button and the application's name as title; returns when the
// operator has closed it.
void ShowMessageBox(QWidget* parent, const QString& text);
// The same box, modal to `parent`'s window, opened without waiting for it to close.
void OpenMessageBox(QWidget* parent, const QString& text);

}  // namespace ulvek
