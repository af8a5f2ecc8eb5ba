/*
 * Makes the editors for the station table's cells and carries values between them and the model.
 * Type and reset get a list whose entries carry the station file's spelling as data; other columns
 * get a text field. The later steps tell the two apart by the editor's class. Typed text is
 * checked against the model at each change without being stored, and is stored when the editor
 * commits.
 */
#include "station_ui/station_cell_delegate.h"

#include <QComboBox>
#include <QLineEdit>

#include "station_ui/station_table_model.h"
#include "station_ui/station_texts.h"
#include "ui/dialog_common.h"
#include "ui/ui_texts.h"

namespace ulvek {

namespace {

// What each entry of the reset list puts in the cell ("": the file leaves it out, automatic).
const char* const kResetValues[] = {"auto", "manual"};

}  // namespace

// The model is held by reference and has to outlive the delegate.
StationCellDelegate::StationCellDelegate(const StationTableModel& model,
                                         std::function<void(const QString&)> explain,
                                         QObject* parent)
    : QStyledItemDelegate(parent), model_(model), explain_(std::move(explain)) {}

QWidget* StationCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  (void)option;
  if (index.column() == StationTableModel::kType) {
    auto* list = new QComboBox(parent);
    list->addItem(Tr(station_text::kTypeFromSettings), QString());
    for (std::size_t type = 0; type < ui_text::kDispenserTypes.size(); ++type) {
      list->addItem(Tr(ui_text::kDispenserTypes[type]), QString::number(type));
    }
    return list;
  }
  if (index.column() == StationTableModel::kReset) {
    auto* list = new QComboBox(parent);
    // Labels and kResetValues are paired by index, so both need the same length and order.
    for (std::size_t mode = 0; mode < station_text::kResetModes.size(); ++mode) {
      list->addItem(Tr(station_text::kResetModes[mode]), QString::fromLatin1(kResetValues[mode]));
    }
    return list;
  }
  auto* edit = new QLineEdit(parent);
  if (index.column() == StationTableModel::kActivation) {
    edit->setPlaceholderText(ToQString(ui_text::kActivationTimeFormat));
  }
  // textEdited fires for typing but not for setText, which is why setEditorData calls Check
  // itself. With `edit` as context the connection ends with the editor.
  connect(edit, &QLineEdit::textEdited, edit,
          [this, edit, index](const QString& text) { Check(edit, index, text); });
  return edit;
}

void StationCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString value = index.data(Qt::EditRole).toString();
  if (auto* list = qobject_cast<QComboBox*>(editor)) {
    const QString chosen = index.column() == StationTableModel::kReset && value.isEmpty()
                               ? QStringLiteral("auto")
                               : value;
    // A value that no entry carries, such as type "7", gives -1 and so shows the first entry.
    list->setCurrentIndex(std::max(0, list->findData(chosen)));
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(value);
    Check(edit, index, value);
  }
}

void StationCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
  if (auto* list = qobject_cast<QComboBox*>(editor)) {
    QString chosen = list->currentData().toString();
    // An automatic reset the file left out stays left out.
    if (index.column() == StationTableModel::kReset && chosen == QStringLiteral("auto") &&
        index.data(Qt::EditRole).toString().isEmpty()) {
      chosen.clear();
    }
    model->setData(index, chosen, Qt::EditRole);
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    model->setData(index, edit->text(), Qt::EditRole);
    // Refused text is stored too, so the reason is asked again for the cell as the model now holds
    // it.
    explain_(model_.Refused(index));
  }
}

void StationCellDelegate::Check(QWidget* editor, const QModelIndex& index,
                                const QString& text) const {
  // Passes the text along because the model still has the old value while the user types.
  const QString refused = model_.Refused(index, text);
  editor->setStyleSheet(refused.isEmpty() ? QString()
                                          : QStringLiteral("background-color: #ffa8a8;"));
  editor->setToolTip(refused);
  explain_(refused);
}

}  // namespace ulvek
