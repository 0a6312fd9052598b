#pragma once
// A working table as Qt sees it: the grid columns of the table's schema over
// the engine's own rows, read in place. The display role is the cell as the
// grid shows it (the field's display pattern), the edit role the stored
// text. An edit goes through the table; when the table refuses it, its
// message is shown and the cell keeps its value.
//
// The engine refills tables by itself; whoever ran the engine command calls
// Refresh afterwards. While another thread works on the table the model is
// frozen and shows no rows, so that no cell is read while it is written.

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <functional>
#include <optional>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

#include "core/prompts.h"
#include "project/table.h"

namespace koral {

// How a row stands out from the others: the colour of its text, a status
// shown in place of an empty cell of the marker's status column, and the
// tooltip of its cells.
struct RowMark {
  QColor colour;
  QString status;
  QString tip;
};

class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using RowMarker = std::function<std::optional<RowMark>(std::size_t row)>;

  // Refusals of edits are shown through `prompts`.
  TableModel(Table& table, Prompts& prompts, QObject* parent = nullptr);

  Table& GetTable() const { return table_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Rows are appended at the end only, as the table keeps them.
  bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
  bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

  const GridColumn& Column(int column) const;
  // The column of the grid that shows the field, -1 when none does.
  int ColumnOfField(std::string_view field) const;
  // Hidden as the schema says until a column choice shows or hides it.
  bool IsHidden(int column) const { return hidden_[static_cast<std::size_t>(column)]; }
  void SetHidden(int column, bool hidden);

  // What the cell editor offers: the schema's pick list unless replaced.
  QStringList PickList(int column) const;
  int DropDownRows(int column) const;
  void SetPickList(int column, const QStringList& items, int dropDownRows = kDefaultDropDownRows);

  // The marks of the rows, asked for each cell shown; none unmarks.
  void SetRowMarker(RowMarker marker, int statusColumn = -1);

  // The engine has filled, emptied or opened the table.
  void Refresh();
  void Freeze(bool frozen);
  bool IsFrozen() const { return frozen_; }

  static constexpr int kDefaultDropDownRows = 7;

 signals:
  // A column was shown or hidden.
  void columnsChanged();

 private:
  std::size_t FieldAt(int column) const { return fields_[static_cast<std::size_t>(column)]; }
  bool HasCell(const QModelIndex& index) const;

  Table& table_;
  Prompts& prompts_;
  std::vector<std::size_t> fields_;  // field index of each grid column
  struct Pick {
    QStringList items;
    int dropDownRows = kDefaultDropDownRows;
  };
  std::vector<Pick> picks_;
  std::vector<bool> hidden_;  // per grid column
  RowMarker marker_;
  int statusColumn_ = -1;
  int rows_ = 0;              // as of the last refresh
  bool frozen_ = false;
  bool refusing_ = false;  // a refusal is being shown
};

// Edits a cell in a drop-down of its column's pick list (free text allowed,
// as in the grid's own editor), or in a plain line otherwise.
class PickListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};

// The grid of a working table: hidden columns hidden, pick lists as
// drop-downs, rows of one height so that a large table costs only the rows
// in sight. Arrow down on the last row appends a row, which goes again when
// it is left without a value in it.
class TableGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TableGrid(TableModel* model, QWidget* parent = nullptr);

  TableModel* Model() const { return model_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyColumns();
  void FitColumns();
  bool IsUntouched(int row) const;
  void DropUntouchedRow(int leftRow);

  TableModel* model_;
  int appendedRow_ = -1;  // the row arrow down appended, until it is left
  bool widthsPending_ = false;
};

}  // namespace koral
