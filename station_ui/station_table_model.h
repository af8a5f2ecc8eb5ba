#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <string>
#include <vector>

#include "settings/language.h"
#include "station/station_table.h"
#include "station_ui/station_front_end.h"

namespace ulvek {

// Where a row's dispenser stands in the window.
enum class RowPhase {
  kIdle,       // not run yet
  kQueued,     // in a run, waiting for its turn
  kRunning,    // its session runs
  kSucceeded,  // the last run ended well
  kFailed,     // the last run ended with a failure
  kStopped,    // the last run was stopped by the operator
};

// What the window shows of one dispenser beside its station file values.
struct RowState {
  RowPhase phase = RowPhase::kIdle;
  QString status;             // stage words, or the last message
  QString progress;           // the upload's progress
  QString waiting;            // what the session waits for and since when, a lost link said
  QString result;             // the outcome in words
  QStringList log;            // the dispenser's own log lines
  bool resetOffered = false;  // a manual reset row whose upgrade succeeded: its reset may go
  bool busy() const { return phase == RowPhase::kQueued || phase == RowPhase::kRunning; }
};

// The station table as the window shows it: the station file's six values of each dispenser,
// edited in place and checked as they are typed, then its live columns (stage, result, progress,
// wait) fed by the runs.
class StationTableModel final : public QAbstractTableModel {
 public:
  enum Column {
    kName,
    kAddress,
    kPort,
    kType,
    kActivation,
    kReset,
    kStage,
    kResult,
    kProgress,
    kWaiting,
    kColumnCount
  };

  explicit StationTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  const station::StationTable& table() const { return table_; }
  // Why the text `text` cannot stand in the cell at `index`; empty when it can.
  QString Refused(const QModelIndex& index, const QString& text) const;
  // Why the cell's present text cannot stand there; empty when it can.
  QString Refused(const QModelIndex& index) const;

  // Replaces the table with a station file's dispensers; the command line's message when the file
  // is refused (the table stays as it was).
  QString Load(const std::filesystem::path& path);
  int AddRow();
  void RemoveRow(int row);

  const RowState& State(int row) const { return states_.at(static_cast<std::size_t>(row)); }
  // Takes the news of a run for row `row`.
  void Apply(int row, RowNews news, Language language);
  // Sets a row's phase, clearing what an earlier run showed when the row is queued again.
  void SetPhase(int row, RowPhase phase);
  void OfferReset(int row, bool offered);

 private:
  void RowChanged(int row);

  station::StationTable table_;
  std::vector<RowState> states_;
};

}  // namespace ulvek
