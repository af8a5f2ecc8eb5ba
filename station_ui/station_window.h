#pragma once

#include <QSize>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/dispenser_session.h"

namespace Ui {
class StationWindow;
}

namespace ulvek {

// The station window: the station table with a live row per dispenser on one tab, the service
// history on the other. It runs in the interface language g_language.
class StationWindow : public QWidget {
 public:
  // `common` holds what every dispenser's session shares (deployment settings, download and
  // unpacker folders). The service history lies at `historyPath` (beside conn.ini).
  explicit StationWindow(SessionOptions common,
                         std::filesystem::path historyPath = DefaultHistoryPath(),
                         QWidget* parent = nullptr);
  ~StationWindow() override;

  static std::filesystem::path DefaultHistoryPath();

  // Lines for the window's own log (shown while no dispenser row is chosen).
  void ShowStartupNotices(const std::vector<std::string>& notices);

  // The empty page of the history tab, for the history's own widget.
  QWidget* HistoryPage() const;

  // The size the window opens at where the screen has room for it.
  QSize DesignSize() const { return designSize_; }

  void setVisible(bool visible) override;

 private:
  void ApplyTexts();
  void FillPackageList();

  void AppendWindowLog(const std::string& line);

  std::unique_ptr<Ui::StationWindow> ui_;
  SessionOptions common_;
  std::filesystem::path historyPath_;
  QSize designSize_;
  bool placedOnScreen_ = false;
};

}  // namespace ulvek
