#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "history/history_reader.h"
#include "settings/language.h"

class QTemporaryDir;
class QUrl;

namespace Ui {
class HistoryTab;
}

namespace ulvek {

// The service history at hand: the attempts of a history file, filtered by dispenser, start date
// and result as `ulvek-upgrade history` filters them; the printable report of one attempt or of
// its whole visit, opened in the default browser; the listed attempts exported as the command
// line's CSV. It only reads, so a history nobody may write to lists and prints as well.
class HistoryTab : public QWidget {
  Q_OBJECT

 public:
  HistoryTab(Language language, std::filesystem::path historyFile, QWidget* parent = nullptr);
  ~HistoryTab() override;

  // Reads the history again with the filters as they are set.
  void Reload();

  // The attempts listed now, in their order.
  const std::vector<history::AttemptRecord>& attempts() const { return attempts_; }
  // The filter the list was read with.
  const history::HistoryFilter& filter() const { return filter_; }

  // Writes the listed attempts as CSV to `path`; false (and says so) when it cannot.
  bool ExportCsv(const std::filesystem::path& path);
  // Writes the report of the selected attempt (or of its visit) to a file of its own and opens it;
  // the file, or nothing when there was none to write or it could not be written.
  std::optional<std::filesystem::path> OpenReport(bool visit);

  // What opens a report's page; the default browser unless a test sets another.
  void SetPageOpener(std::function<bool(const QUrl&)> open);

 private:
  void ApplyTexts();
  void FillDispensers(const std::vector<history::AttemptRecord>& all);
  history::HistoryFilter ChosenFilter() const;
  void FillTable();
  void UpdateButtons();
  void ChooseCsvFile();
  void ShowStatus(const QString& text, bool trouble);
  std::optional<std::int64_t> SelectedAttempt() const;

  std::unique_ptr<Ui::HistoryTab> ui_;
  Language language_;
  std::filesystem::path historyFile_;
  history::HistoryFilter filter_;
  std::vector<history::AttemptRecord> attempts_;
  bool readable_ = false;
  bool reloading_ = false;
  // Reports are written here (a private folder) and stay while the program runs, for the browser
  // to read and print.
  std::unique_ptr<QTemporaryDir> reportFolder_;
  std::function<bool(const QUrl&)> openPage_;
};

}  // namespace ulvek
