// The station window on a small laptop screen: 1366 x 768 pixels at 125 % scaling (the test
// program runs on such a screen, tests/ui/laptop_screen.json).
#include <QAbstractButton>
#include <QComboBox>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QWindow>

#include "settings/language.h"
#include "station_ui/station_window.h"
#include "tests/support/upgrade_work_folder.h"
#include "tests/ui/gui_test_support.h"

namespace ulvek::testing {
namespace {

TEST_F(GuiTest, TheStationWindowFitsALaptopScreenAt125Percent) {
  UpgradeWorkFolder folder;
  for (const Language language : {kChinese, kEnglish}) {
    SCOPED_TRACE(language == kChinese ? "Chinese" : "English");
    g_language = language;
    StationWindow window(folder.Options("fit"), folder.path() / "history.db");
    window.show();
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.geometry()));
    EXPECT_LE(window.minimumSizeHint().width(), screen.width());
    EXPECT_LE(window.minimumSizeHint().height(), screen.height());
    // Every control whole inside the window, the table with room for a few rows.
    for (QWidget* control : window.findChildren<QWidget*>()) {
      if (!control->isVisibleTo(&window) || control->objectName().isEmpty() ||
          control->objectName().startsWith("qt_")) {
        continue;
      }
      if (qobject_cast<QAbstractButton*>(control) == nullptr &&
          qobject_cast<QComboBox*>(control) == nullptr &&
          qobject_cast<QSpinBox*>(control) == nullptr) {
        continue;
      }
      SCOPED_TRACE(control->objectName().toStdString());
      const QRect place(control->mapTo(&window, QPoint(0, 0)), control->size());
      EXPECT_TRUE(window.rect().contains(place));
      EXPECT_GE(control->width(), control->minimumSizeHint().width());
    }
    EXPECT_GE(window.findChild<QTableView*>("stationTable")->height(), 150);
  }
}

}  // namespace
}  // namespace ulvek::testing
