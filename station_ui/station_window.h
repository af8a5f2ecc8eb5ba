#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/dispenser_session.h"

class QModelIndex;

namespace Ui {
class StationWindow;
}

namespace ulvek {

namespace history {
class HistoryStore;
}
class StationTableModel;
struct RowNews;

// The station window: the station table with a live row per dispenser on one tab, the service
// history on the other. It runs in the interface language g_language. Each upgrade (all rows, the
// selected ones, a manual reset) is a station run of its own, several at once on different rows.
class StationWindow : public QWidget {
 public:
  // The history's name for who ran an attempt from this window.
  static constexpr const char* kFrontEndName = "station-window";

  // `common` holds what every dispenser's session shares (deployment settings, download and
  // unpacker folders). The service history lies at `historyPath` (beside conn.ini, as the command
  // line keeps it).
  explicit StationWindow(SessionOptions common,
                         std::filesystem::path historyPath = DefaultHistoryPath(),
                         QWidget* parent = nullptr);
  // Stops every run and waits for them.
  ~StationWindow() override;

  static std::filesystem::path DefaultHistoryPath();

  // Lines for the window's own log (shown while no dispenser row is chosen).
  void ShowStartupNotices(const std::vector<std::string>& notices);

  // The empty page of the history tab, for the history's own widget.
  QWidget* HistoryPage() const;

  // What the open and save buttons do once a file is chosen; the reason when it cannot be done.
  QString OpenStationFile(const std::filesystem::path& path);
  QString SaveStationFile(const std::filesystem::path& path);

  // How often the dispensers' replies are looked for (the command line's --poll).
  void SetPollPeriod(std::chrono::milliseconds period) { pollPeriod_ = period; }
  // True while any run drives a dispenser.
  bool Running() const;
  StationTableModel& Model() const { return *model_; }

  // The size the window opens at where the screen has room for it.
  QSize DesignSize() const { return designSize_; }

  void setVisible(bool visible) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct ActiveRun;

  void ApplyTexts();
  void FillPackageList();
  void ConnectHandlers();
  void AppendWindowLog(const std::string& line);

  void OnOpen();
  void OnSave();
  void OnAdd();
  void OnRemove();
  void OnUpgradeAll();
  void OnUpgradeSelected();
  void OnStop();
  void OnStopAll();
  void OnReset();
  void OnCurrentRowChanged(const QModelIndex& current);
  void UpdateButtons();

  std::vector<int> SelectedRows() const;
  // Starts a run over `rows`: their upgrade, or their reset alone. False (with the reason said)
  // when it cannot start.
  bool StartRun(std::vector<int> rows, bool resetOnly);
  void TakeNews(ActiveRun& run, std::vector<std::pair<std::size_t, RowNews>> news);
  void EndRun(ActiveRun* run);
  // Says `text` in the status line and in a message box that does not hold the window.
  void Tell(const QString& text);
  void ShowLogOf(int row);
  void FitColumns();

  std::unique_ptr<Ui::StationWindow> ui_;
  StationTableModel* model_ = nullptr;
  SessionOptions common_;
  std::filesystem::path historyPath_;
  std::unique_ptr<history::HistoryStore> history_;
  std::string stationFileName_;  // of the station file last opened or saved
  std::chrono::milliseconds pollPeriod_{2000};
  std::vector<std::unique_ptr<ActiveRun>> runs_;
  QStringList windowLog_;
  int shownLogRow_ = -1;  // -1: the window's own log
  QSize designSize_;
  bool placedOnScreen_ = false;
};

}  // namespace ulvek
