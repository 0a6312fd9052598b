/*
 * Puts a grid over a table's own rows: a model that reads and writes the cells in place, a
 * delegate that edits them, and a view that sizes columns and adds rows. A read maps the grid
 * column to a table field; an edit runs from the delegate through setData to the table, and a
 * refusal comes back as a message. The row count told to Qt is held in rows_ and, once the model
 * is built, changes only between begin and end calls, so whoever changes the table by another way
 * has to call Refresh.
 */
#include "ui/table_model.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

namespace koral {

namespace {

QString ToQ(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// ---------------------------------------------------------------- TableModel

TableModel::TableModel(Table& table, Prompts& prompts, QObject* parent)
    : QAbstractTableModel(parent), table_(table), prompts_(prompts) {
  // fields_, picks_ and hidden_ grow in step, one entry for each schema column, so one grid column
  // number indexes all of them.
  for (const GridColumn& c : table_.Schema().columns) {
    fields_.push_back(table_.FieldIndex(c.field));
    Pick pick;
    for (const std::string& item : c.pickList) pick.items << ToQ(item);
    picks_.push_back(pick);
    hidden_.push_back(c.hidden);
  }
  rows_ = static_cast<int>(table_.RowCount());
}

// The table is flat, so a valid parent, which asks for the children of a cell, gets 0.
int TableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || frozen_ ? 0 : rows_;
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

// The caller must pass 0 to columnCount() - 1: the number is cast and used unchecked, and the -1
// of ColumnOfField would become a huge index.
const GridColumn& TableModel::Column(int column) const {
  return table_.Schema().columns[static_cast<std::size_t>(column)];
}

int TableModel::ColumnOfField(std::string_view field) const {
  const auto& columns = table_.Schema().columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].field == field) return static_cast<int>(i);
  }
  return -1;
}

// If the table shrinks from 10 rows to 7 behind the model, rowCount still says 10; rows 7 to 9
// then read as empty and cannot be edited until Refresh.
bool TableModel::HasCell(const QModelIndex& index) const {
  // The table may have changed since the last refresh; a row it no longer
  // has shows empty until then.
  return index.isValid() && !frozen_ && index.row() < rows_ &&
         static_cast<std::size_t>(index.row()) < table_.RowCount();
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!HasCell(index)) return {};
  const auto row = static_cast<std::size_t>(index.row());
  // The marker is asked only for the roles it can change. The edit role goes past it, so an editor
  // opens with the stored text and not with a status.
  if (marker_ && (role == Qt::ForegroundRole || role == Qt::ToolTipRole ||
                  (role == Qt::DisplayRole && index.column() == statusColumn_))) {
    if (const std::optional<RowMark> mark = marker_(row)) {
      if (role == Qt::ForegroundRole) return mark->colour;
      if (role == Qt::ToolTipRole) return mark->tip;
      const QString shown = ToQ(table_.DisplayText(row, FieldAt(index.column())));
      return shown.trimmed().isEmpty() ? mark->status : shown;
    }
  }
  switch (role) {
    case Qt::DisplayRole:
      return ToQ(table_.DisplayText(row, FieldAt(index.column())));
    case Qt::EditRole:
      return ToQ(table_.Text(row, FieldAt(index.column())));
    case Qt::TextAlignmentRole:
      if (Column(index.column()).centred) return int(Qt::AlignCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

void TableModel::SetRowMarker(RowMarker marker, int statusColumn) {
  marker_ = std::move(marker);
  statusColumn_ = statusColumn;
  if (rowCount() > 0 && columnCount() > 0) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                     {Qt::DisplayRole, Qt::ForegroundRole, Qt::ToolTipRole});
  }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= columnCount()) return {};
    return ToQ(Column(section).title);
  }
  return section + 1;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  if (!HasCell(index)) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !HasCell(index) || refusing_) return false;
  const auto row = static_cast<std::size_t>(index.row());
  const std::size_t field = FieldAt(index.column());
  try {
    table_.SetText(row, field, value.toString().toStdString());
  } catch (const KoralError& e) {
    // The message box takes the focus from the editor, which would commit
    // the same text again.
    refusing_ = true;
    prompts_.Message(e.what());
    refusing_ = false;
    return false;
  }
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

// With 5 rows only row 5 is accepted; a count of 2 then announces rows 5 to 6. rows_ changes
// between the begin and end calls, because Qt expects the old count before the first and the new
// one by the second.
bool TableModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || frozen_ || !table_.IsOpen() || row != rows_ || count < 1) return false;
  beginInsertRows({}, row, row + count - 1);
  for (int i = 0; i < count; ++i) table_.AppendRow();
  rows_ = static_cast<int>(table_.RowCount());
  endInsertRows();
  return true;
}

bool TableModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || frozen_ || row < 0 || count < 1 || row + count > rows_) return false;
  beginRemoveRows({}, row, row + count - 1);
  // The same index is deleted each time because the rows below move up: a count of 2 at row 4
  // takes out the former rows 4 and 5.
  for (int i = 0; i < count; ++i) table_.DeleteRow(static_cast<std::size_t>(row));
  rows_ = static_cast<int>(table_.RowCount());
  endRemoveRows();
  return true;
}

QStringList TableModel::PickList(int column) const {
  return picks_[static_cast<std::size_t>(column)].items;
}

int TableModel::DropDownRows(int column) const {
  return picks_[static_cast<std::size_t>(column)].dropDownRows;
}

// createEditor reads the list when an editor opens, so one already open keeps its items. An empty
// list gives the column a plain line editor.
void TableModel::SetPickList(int column, const QStringList& items, int dropDownRows) {
  picks_[static_cast<std::size_t>(column)] = {items, dropDownRows};
}

void TableModel::SetHidden(int column, bool hidden) {
  const auto i = static_cast<std::size_t>(column);
  if (hidden_[i] == hidden) return;
  hidden_[i] = hidden;
  emit columnsChanged();
}

void TableModel::Refresh() {
  beginResetModel();
  rows_ = static_cast<int>(table_.RowCount());
  endResetModel();
}

// Freezing does not touch the table, but thawing reads its row count, so the other thread must be
// done by then. A repeated call returns early and spares the views a reset, which would clear
// their selection.
void TableModel::Freeze(bool frozen) {
  if (frozen == frozen_) return;
  beginResetModel();
  frozen_ = frozen;
  rows_ = static_cast<int>(frozen ? 0 : table_.RowCount());
  endResetModel();
}

// ---------------------------------------------------------------- PickListDelegate

namespace {

// Null when the view's model is another class, such as a proxy; createEditor then falls back to
// the plain editor.
const TableModel* TableOf(const QModelIndex& index) {
  return qobject_cast<const TableModel*>(index.model());
}

}  // namespace

QWidget* PickListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  const TableModel* model = TableOf(index);
  if (!model || model->PickList(index.column()).isEmpty()) {
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(model->PickList(index.column()));
  box->setMaxVisibleItems(model->DropDownRows(index.column()));
  box->setAccessibleName(model->headerData(index.column(), Qt::Horizontal).toString());
  return box;
}

void PickListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    // Set as text and not as a list position, so a stored value that is not in the pick list shows
    // too.
    box->setEditText(index.data(Qt::EditRole).toString());
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void PickListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, box->currentText(), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

// ---------------------------------------------------------------- TableGrid

TableGrid::TableGrid(TableModel* model, QWidget* parent) : QTableView(parent), model_(model) {
  setModel(model_);
  setItemDelegate(new PickListDelegate(this));
  setObjectName(QString::fromStdString(model_->GetTable().Name()));
  setAccessibleName(QString::fromStdString(model_->GetTable().Name()));
  // One height for every row: the view then lays out only what it shows.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setWordWrap(false);
  ApplyColumns();
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // After a reset the old number may belong to another row, which must not be taken for the
    // appended one.
    appendedRow_ = -1;
    ApplyColumns();
  });
  connect(model_, &TableModel::columnsChanged, this, [this] {
    for (int c = 0; c < model_->columnCount(); ++c) setColumnHidden(c, model_->IsHidden(c));
  });
}

void TableGrid::ApplyColumns() {
  for (int c = 0; c < model_->columnCount(); ++c) setColumnHidden(c, model_->IsHidden(c));
  // A grid in sight measures the rows it shows; one out of sight would
  // measure every row, so it waits until it is shown.
  widthsPending_ = true;
  if (isVisible()) FitColumns();
}

void TableGrid::FitColumns() {
  widthsPending_ = false;
  // The title and the first rows in sight set a column's width; a table
  // of many thousand rows is not read through for it.
  constexpr int kMeasuredRows = 40;
  const QFontMetrics text(font());
  const QFontMetrics title(horizontalHeader()->font());
  // rowAt gives -1 when no row is there, hence the floor of 0. With row 200 on top, rows 200 to
  // 239 are measured.
  const int first = std::max(0, rowAt(0));
  const int last = std::min(model_->rowCount(), first + kMeasuredRows);
  for (int c = 0; c < model_->columnCount(); ++c) {
    int width = title.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString());
    for (int r = first; r < last; ++r) {
      width = std::max(width, text.horizontalAdvance(model_->index(r, c).data().toString()));
    }
    // 16 pixels of room and a floor of 64: a text 30 wide gives 64, one 100 wide gives 116.
    setColumnWidth(c, std::max(width + 16, 64));
  }
}

void TableGrid::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  if (widthsPending_) FitColumns();
}

void TableGrid::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const int last = model_->rowCount() - 1;
  // Without a current cell the key counts as on the last row only in an empty table, where last is
  // -1.
  const bool onLastRow = current.isValid() ? current.row() == last : last < 0;
  if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && onLastRow &&
      state() != EditingState) {
    // A row appended and filled in is a row like any other: the next one
    // can follow it.
    if (appendedRow_ >= 0 && !IsUntouched(appendedRow_)) appendedRow_ = -1;
    // An appendedRow_ still set here is an empty row, so no second one is added under it.
    if (appendedRow_ < 0 && model_->insertRows(last + 1, 1)) {
      appendedRow_ = last + 1;
      setCurrentIndex(model_->index(appendedRow_, current.isValid() ? current.column() : 0));
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void TableGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (appendedRow_ >= 0 && current.row() != appendedRow_) DropUntouchedRow(appendedRow_);
}

// A row past the table's end counts as touched, so nothing is removed for it. All fields of the
// table are looked at, those without a grid column too.
bool TableGrid::IsUntouched(int row) const {
  const Table& table = model_->GetTable();
  if (static_cast<std::size_t>(row) >= table.RowCount()) return false;
  for (std::size_t f = 0; f < table.FieldCount(); ++f) {
    if (!table.IsEmpty(static_cast<std::size_t>(row), f)) return false;
  }
  return true;
}

void TableGrid::DropUntouchedRow(int leftRow) {
  // Cleared before the removal, so that a currentChanged raised while the row goes finds nothing
  // left to drop.
  appendedRow_ = -1;
  if (IsUntouched(leftRow)) model_->removeRows(leftRow, 1);
}

}  // namespace koral
