#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace ulvek {

class StationTableModel;

// Edits the station table's cells: the dispenser type and the reset from lists, the other values
// as text checked with the station file's rules at every key, the editor marked and the reason
// said while the text cannot stand.
class StationCellDelegate final : public QStyledItemDelegate {
 public:
  // `explain` hears the reason the text being typed cannot stand, or an empty text when it can.
  StationCellDelegate(const StationTableModel& model, std::function<void(const QString&)> explain,
                      QObject* parent = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 private:
  void Check(QWidget* editor, const QModelIndex& index, const QString& text) const;

  const StationTableModel& model_;
  std::function<void(const QString&)> explain_;
};

}  // namespace ulvek
