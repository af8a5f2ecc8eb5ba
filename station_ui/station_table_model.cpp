/*
 * Feeds a Qt table view from two parallel stores: table_ holds the text cells of the station file
 * and states_ the live state of each row, and one row number must mean the same dispenser in both.
 * Edits arrive through setData and change only table_; the news of a run arrive through Apply,
 * SetPhase and OfferReset and change only states_. Each change is announced by a model signal,
 * upon which the view reads back through data() and the window refreshes its buttons. A row's
 * phase also locks it: a queued or running row can be neither edited nor removed.
 */
#include "station_ui/station_table_model.h"

#include <QBrush>
#include <QColor>

#include "station_ui/station_texts.h"
#include "ui/dialog_common.h"
#include "ui/ui_texts.h"

namespace ulvek {
namespace text = station_text;

namespace {

// The cast needs the first six values of Column to keep the order of station::StationColumn;
// callers check IsFileColumn first.
station::StationColumn FileColumn(int column) {
  return static_cast<station::StationColumn>(column);
}

bool IsFileColumn(int column) { return column >= 0 && column < StationTableModel::kStage; }

// The colours of a result: well, failed, stopped; and of a cell that cannot stand.
const QColor kSucceededColour(0xc6, 0xef, 0xce);
const QColor kFailedColour(0xff, 0xc7, 0xce);
const QColor kStoppedColour(0xff, 0xeb, 0x9c);
const QColor kRefusedColour(0xff, 0xa8, 0xa8);

// Only the counts are compared, so the captions must be kept in the order of Column by hand.
static_assert(text::kColumns.size() == StationTableModel::kColumnCount, "a caption per column");

}  // namespace

StationTableModel::StationTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int StationTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(table_.size());
}

int StationTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant StationTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= kColumnCount) return {};
  return Tr(text::kColumns[static_cast<std::size_t>(section)]);
}

Qt::ItemFlags StationTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A dispenser's values stay as they are while a run drives it.
  if (IsFileColumn(index.column()) && !State(index.row()).busy()) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant StationTableModel::data(const QModelIndex& index, int role) const {
  // State() throws on a row out of range, so such an index has to leave here.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int column = index.column();
  const RowState& state = State(index.row());
  if (IsFileColumn(column)) {
    const std::string& cell =
        table_.rows()[static_cast<std::size_t>(index.row())].Cell(FileColumn(column));
    if (role == Qt::EditRole) return ToQString(cell);
    if (role == Qt::DisplayRole) {
      switch (column) {
        case kType:
          return cell.empty()
                     ? Tr(text::kTypeFromSettings)
                     : Tr(ui_text::kDispenserTypes.at(static_cast<std::size_t>(cell[0] - '0')));
        case kActivation:
          return cell.empty() ? Tr(text::kActivateNow) : ToQString(cell);
        case kReset:
          // Any text other than exactly "manual", an empty one too, shows as automatic.
          return Tr(text::kResetModes[cell == "manual" ? 1 : 0]);
        default:
          return ToQString(cell);
      }
    }
    // Refused calls data() again, but with EditRole, which has returned above, so the recursion
    // ends after one step.
    const QString refused = Refused(index);
    if (role == Qt::BackgroundRole && !refused.isEmpty()) return QBrush(kRefusedColour);
    if (role == Qt::ToolTipRole && !refused.isEmpty()) return refused;
    return {};
  }
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (column) {
      case kStage:
        return state.status;
      case kProgress:
        return state.progress;
      case kWaiting:
        return state.waiting;
      case kResult:
        return state.result;
      default:
        return {};
    }
  }
  // Idle, queued and running rows keep the view's own background.
  if (role == Qt::BackgroundRole && (column == kResult || column == kStage)) {
    switch (state.phase) {
      case RowPhase::kSucceeded:
        return QBrush(kSucceededColour);
      case RowPhase::kFailed:
        return QBrush(kFailedColour);
      case RowPhase::kStopped:
        return QBrush(kStoppedColour);
      default:
        return {};
    }
  }
  return {};
}

QString StationTableModel::Refused(const QModelIndex& index, const QString& text) const {
  if (!index.isValid() || !IsFileColumn(index.column())) return {};
  return ToQString(table_.CellRefused(static_cast<std::size_t>(index.row()),
                                      FileColumn(index.column()), text.toStdString()));
}

QString StationTableModel::Refused(const QModelIndex& index) const {
  if (!index.isValid() || !IsFileColumn(index.column())) return {};
  return Refused(index, data(index, Qt::EditRole).toString());
}

// A refused text is stored all the same: the cell then turns red with the reason as its tooltip,
// and StartRun will not start a run with that row.
bool StationTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  table_.SetCell(static_cast<std::size_t>(index.row()), FileColumn(index.column()),
                 value.toString().toStdString());
  // A name or an address may now clash with another row's, or no longer.
  emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, kReset));
  return true;
}

// Runs address their dispensers by row number, so the caller must see that none is active; the
// logs and phases of the old rows go with them.
QString StationTableModel::Load(const std::filesystem::path& path) {
  station::StationTable loaded;
  const std::string error = loaded.Load(path);
  if (!error.empty()) return ToQString(error);
  beginResetModel();
  table_ = std::move(loaded);
  states_.assign(table_.size(), RowState());
  endResetModel();
  return {};
}

// The new row goes to the end, so rows driven by a run keep their numbers. With three rows
// present, both insert bounds are 3.
int StationTableModel::AddRow() {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  table_.AddRow();
  states_.emplace_back();
  endInsertRows();
  return row;
}

void StationTableModel::RemoveRow(int row) {
  if (row < 0 || row >= rowCount() || State(row).busy()) return;
  beginRemoveRows(QModelIndex(), row, row);
  table_.RemoveRow(static_cast<std::size_t>(row));
  states_.erase(states_.begin() + row);
  endRemoveRows();
  // The removed row may have clashed with one that stays, so the file cells are drawn again; an
  // empty table has no last row to name.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kReset));
}

// The order of the parts counts: a status in the same news replaces the general running words, and
// an outcome, taken last, clears the wait.
void StationTableModel::Apply(int row, RowNews news, Language language) {
  if (row < 0 || row >= rowCount()) return;
  RowState& state = states_[static_cast<std::size_t>(row)];
  if (news.started) {
    state.phase = RowPhase::kRunning;
    state.status = ToQString(Pick(text::kRunning, language));
  }
  // Lines are only appended, since TakeNews notes the log's length before this call and shows what
  // lies beyond it.
  for (std::string& line : news.logLines) state.log.append(ToQString(line));
  if (news.status) state.status = ToQString(*news.status);
  if (news.progress) {
    state.progress = ToQString(Pick(ui_text::kUploadProgress, language))
                         .arg(ToQString(news.progress->name))
                         .arg(news.progress->sent)
                         .arg(news.progress->total);
  }
  if (news.wait) {
    state.waiting = news.wait->awaiting ? ToQString(news.wait->text) : QString();
    if (news.wait->connectionLost) {
      state.waiting += ToQString(Pick(ui_text::kWaitConnectionLost, language));
    }
  }
  if (news.outcome) {
    using station::DispenserResult;
    const DispenserResult result = news.outcome->result;
    // Success is asked first; of the other results, only an interrupted or terminated one counts
    // as stopped.
    state.phase =
        news.outcome->succeeded() ? RowPhase::kSucceeded
        : result == DispenserResult::kInterrupted || result == DispenserResult::kTerminated
            ? RowPhase::kStopped
            : RowPhase::kFailed;
    state.result = ToQString(news.outcome->text);
    state.log.append(state.result);
    state.waiting.clear();
  }
  RowChanged(row);
}

void StationTableModel::SetPhase(int row, RowPhase phase) {
  if (row < 0 || row >= rowCount()) return;
  RowState& state = states_[static_cast<std::size_t>(row)];
  // The new state is built in full, with the log moved into it, before it replaces the old one;
  // its values follow the field order of RowState.
  if (phase == RowPhase::kQueued) {
    // A new run: the row keeps its log and starts its live columns afresh.
    state = RowState{phase, Tr(text::kWaitingTurn), {}, {}, {}, std::move(state.log), false};
  } else {
    state.phase = phase;
  }
  RowChanged(row);
}

// Called after Apply at the end of a run, because an offer overwrites the status; withdrawing it
// leaves the status alone.
void StationTableModel::OfferReset(int row, bool offered) {
  if (row < 0 || row >= rowCount()) return;
  RowState& state = states_[static_cast<std::size_t>(row)];
  state.resetOffered = offered;
  if (offered) state.status = Tr(text::kResetOffered);
  RowChanged(row);
}

void StationTableModel::RowChanged(int row) {
  emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

}  // namespace ulvek
