/*
 * Puts a TableModel, and in some tests a TableGrid, over real Table objects and checks both ends:
 * what is shown and what the table then holds. Rows reach the table directly or through edits in
 * the model. The model does not follow rows added behind its back, so the tests fill a table
 * before building the model, or call Refresh or thaw it afterwards. Messages are recorded by the
 * prompts object, which lets a refused edit be checked by wording and by count.
 */
#include "ui/table_model.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include "project/working_tables.h"

namespace koral {
namespace {

// Goes through the columns by number, so hidden ones are listed too, in their place.
QStringList Titles(const TableModel& model) {
  QStringList titles;
  for (int c = 0; c < model.columnCount(); ++c) {
    titles << model.headerData(c, Qt::Horizontal).toString();
  }
  return titles;
}

// A message box takes the focus from whatever had it, as a real one does.
class FocusTakingPrompts : public ScriptedPrompts {
 public:
  // Records first, then moves the focus. Running the event loop before returning makes an open
  // cell editor lose the focus while its refusal is still being reported.
  void Message(const std::string& text) override {
    ScriptedPrompts::Message(text);
    if (thief) thief->setFocus();
    QApplication::processEvents();
  }
  // Not owned. While it is null, messages are recorded and the focus stays where it is.
  QWidget* thief = nullptr;
};

// The models are locals of the test bodies, so they are destroyed before the table and the prompts
// they were built on.
class TableModelTest : public ::testing::Test {
 protected:
  TableModelTest() { vectors.Open(""); }

  // A vector row with its components; returns the row.
  std::size_t AddVector(const char* from, const char* to, double dx) {
    // The remaining fields stay unset; the display test relies on DY being blank.
    const std::size_t row = vectors.AppendRow();
    vectors.SetText(row, "起点", from);
    vectors.SetText(row, "终点", to);
    vectors.SetNumber(row, "DX", dx);
    return row;
  }

  Table vectors{SchemaOf(TableId::ADOvector)};
  FocusTakingPrompts prompts;
};

TEST_F(TableModelTest, ColumnsFollowTheGridWithTheirTitlesAndHiddenColumns) {
  TableModel model(vectors, prompts);
  EXPECT_EQ(Titles(model),
            (QStringList{"起点", "终点", "DX", "DY", "DZ", "观测时段", "删除状态", "Vdx", "Vdy",
                         "Vdz", "Dxx", "Dyy", "Dzz", "Dxy", "Dxz", "Dyz"}));
  // The lookup goes by field name, not by title: this field stands under the title 删除状态, the
  // seventh, hence 6.
  EXPECT_EQ(model.ColumnOfField("数据状态"), 6);
  EXPECT_EQ(model.ColumnOfField("nothing"), -1);
  // There is no row yet, so the cell does not exist and the answer is an empty value instead of an
  // alignment.
  EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole), QVariant());

  Table coordinates(SchemaOf(TableId::ADOconstructcoor));
  TableModel independent(coordinates, prompts);
  EXPECT_EQ(Titles(independent),
            (QStringList{"序号", "点名", "x", "Mx", "y", "My", "Mp", "点类型", "备注"}));
  // A hidden column still counts in the numbering: with 序号 at 0, 点类型 is column 7, which is where
  // the pick list is asked for below.
  EXPECT_TRUE(independent.IsHidden(0));
  EXPECT_FALSE(independent.IsHidden(1));
  EXPECT_EQ(independent.PickList(7), (QStringList{"木桩", "砼铁心", "砼桩", "刻十", "刻石"}));
  EXPECT_TRUE(independent.PickList(2).isEmpty());
  // A table never opened shows no rows.
  EXPECT_EQ(independent.rowCount(), 0);

  Table distances(SchemaOf(TableId::ADODistazim));
  EXPECT_EQ(Titles(TableModel(distances, prompts)),
            (QStringList{"后视", "测站", "前视", "距离", "角度"}));
}

TEST_F(TableModelTest, DisplayIsThePatternAndEditIsTheStoredText) {
  const std::size_t row = AddVector("GP01", "GP02", -1492.6728);
  vectors.SetNumber(row, "Vdx", 0.5);
  // The display pattern keeps five decimals and drops the leading zero, so this shows as -.00061,
  // while the edit role must give back all the stored digits.
  vectors.SetNumber(row, "Vdy", -0.000611111111048659);
  TableModel model(vectors, prompts);
  ASSERT_EQ(model.rowCount(), 1);
  struct Case {
    const char* field;
    const char* shown;
    const char* stored;
  };
  for (const Case& c : {Case{"起点", "GP01", "GP01"}, Case{"DX", "-1492.6728", "-1492.6728"},
                        Case{"Vdx", ".5", "0.5"}, Case{"Vdy", "-.00061", "-0.000611111111048659"},
                        Case{"DY", "", ""}}) {
    const QModelIndex cell = model.index(0, model.ColumnOfField(c.field));
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QString::fromUtf8(c.shown)) << c.field;
    EXPECT_EQ(cell.data(Qt::EditRole).toString(), QString::fromUtf8(c.stored)) << c.field;
    EXPECT_EQ(cell.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter)) << c.field;
  }

  Table gauss(SchemaOf(TableId::ADOgauscoor));
  gauss.Open("");
  // Shown with six significant digits instead of a fixed number of decimals: 12.34567 becomes
  // 12.3457, and the small Mx below keeps 0.00165563.
  gauss.SetNumber(gauss.AppendRow(), "x", 12.34567);
  gauss.SetNumber(0, "Mx", 0.00165563010856893);
  TableModel gaussModel(gauss, prompts);
  EXPECT_EQ(gaussModel.index(0, gaussModel.ColumnOfField("x")).data().toString(), "12.3457");
  EXPECT_EQ(gaussModel.index(0, gaussModel.ColumnOfField("Mx")).data().toString(), "0.00165563");
  EXPECT_EQ(gaussModel.index(0, gaussModel.ColumnOfField("x")).data(Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignLeft | Qt::AlignVCenter));
}

TEST_F(TableModelTest, EditsGoThroughTheTableAndARefusalLeavesTheCell) {
  AddVector("GP01", "GP02", 1.25);
  TableModel model(vectors, prompts);
  const QModelIndex dx = model.index(0, model.ColumnOfField("DX"));
  const QModelIndex from = model.index(0, model.ColumnOfField("起点"));
  struct Case {
    QModelIndex cell;
    const char* typed;
    bool taken;
    const char* stored;
  };
  // The cases run on the same row, in order: the refused "abc" leaves 1.25, " 2.5 " is trimmed and
  // stored, and an empty text clears the number. The eleven characters typed into 起点 are cut to
  // ten without a message.
  for (const Case& c :
       {Case{dx, "abc", false, "1.25"}, Case{dx, " 2.5 ", true, "2.5"}, Case{dx, "", true, ""},
        Case{from, "一二三四五六七八九十一", true, "一二三四五六七八九十"}}) {
    // The recorder is not cleared between cases, so the growth is compared: one message for a
    // refusal, none for an accepted edit.
    const auto before = prompts.Messages().size();
    EXPECT_EQ(model.setData(c.cell, QString::fromUtf8(c.typed)), c.taken) << c.typed;
    EXPECT_EQ(c.cell.data(Qt::EditRole).toString(), QString::fromUtf8(c.stored)) << c.typed;
    EXPECT_EQ(prompts.Messages().size(), before + (c.taken ? 0 : 1)) << c.typed;
  }
  EXPECT_EQ(prompts.Messages().front(), "'abc' is not a valid floating point value for field 'DX'");
}

TEST_F(TableModelTest, ARefusedEditInTheGridIsToldOnceAndTheCellKeepsItsValue) {
  AddVector("GP01", "GP02", 1.25);
  TableModel model(vectors, prompts);
  QWidget window;
  // The window owns the grid and the line edit. It is declared after the model, so the grid is
  // gone before the model is.
  auto* grid = new TableGrid(&model, &window);
  auto* elsewhere = new QLineEdit(&window);
  elsewhere->move(0, 300);
  window.resize(600, 400);
  window.show();
  // Keyboard focus needs an active window; without it the editor could not be found through
  // focusWidget() below.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // From here on a message pulls the focus out of the cell editor, which could commit the same bad
  // text a second time.
  prompts.thief = elsewhere;

  grid->setFocus();
  grid->setCurrentIndex(model.index(0, model.ColumnOfField("DX")));
  QTest::keyClick(grid, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "1.2.3");
  QTest::keyClick(editor, Qt::Key_Return);
  // Lets whatever the key press queued run first, so that a late second message would be counted
  // as well.
  QApplication::processEvents();
  EXPECT_EQ(prompts.Messages(),
            std::vector<std::string>{"'1.2.3' is not a valid floating point value for field 'DX'"});
  EXPECT_EQ(vectors.Text(0, "DX"), "1.25");
}

TEST_F(TableModelTest, APickListIsOfferedAsADropDownOfItsColumn) {
  Table distances(SchemaOf(TableId::ADODistazim));
  distances.Open("");
  distances.AppendRow();
  TableModel model(distances, prompts);
  // The last argument comes back below as the number of entries the open list shows at once, not
  // as a limit on its items.
  model.SetPickList(0, {"GP01", "GP02", "GP03"}, 10);
  QWidget window;
  auto* grid = new TableGrid(&model, &window);
  window.resize(600, 300);
  window.show();

  grid->setCurrentIndex(model.index(0, 0));
  grid->edit(model.index(0, 0));
  auto* box = grid->findChild<QComboBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isEditable());
  EXPECT_EQ(box->count(), 3);
  EXPECT_EQ(box->maxVisibleItems(), 10);
  box->setCurrentIndex(1);
  // Calls the delegate directly, as the view would on closing the editor, so the choice travels
  // through the model into the table.
  grid->itemDelegate()->setModelData(box, &model, model.index(0, 0));
  EXPECT_EQ(distances.Text(0, "backsight"), "GP02");

  // A column without a pick list edits in a plain line.
  std::unique_ptr<QWidget> plain(
      grid->itemDelegate()->createEditor(&window, QStyleOptionViewItem(), model.index(0, 3)));
  EXPECT_NE(qobject_cast<QLineEdit*>(plain.get()), nullptr);
}

TEST_F(TableModelTest, TheGridHidesHiddenColumnsAndKeepsRowsOfOneHeight) {
  Table coordinates(SchemaOf(TableId::ADOconstructcoor));
  TableModel model(coordinates, prompts);
  TableGrid grid(&model);
  EXPECT_TRUE(grid.isColumnHidden(0));
  EXPECT_FALSE(grid.isColumnHidden(1));
  EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

  // The engine opens and fills the table; the grid shows it after a refresh,
  // with the hidden column still hidden.
  coordinates.Open("");
  coordinates.SetText(coordinates.AppendRow(), "点名", "GP01");
  // The row is in the table already, but the model keeps its old count until it is refreshed.
  EXPECT_EQ(model.rowCount(), 0);
  model.Refresh();
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_TRUE(grid.isColumnHidden(0));
}

TEST_F(TableModelTest, AFrozenModelReadsNothingUntilThawed) {
  AddVector("GP01", "GP02", 1.25);
  TableModel model(vectors, prompts);
  model.Freeze(true);
  // The table holds a row at this point; a frozen model reports none, so views have nothing to
  // read.
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.setData(model.index(0, 0), "X"));
  vectors.DeleteAllRows();  // the worker refills the table meanwhile
  AddVector("A", "B", 1);
  AddVector("B", "C", 2);
  model.Freeze(false);
  EXPECT_EQ(model.rowCount(), 2);
  // Row 1 is the second of the new rows, which shows that thawing took up the new contents along
  // with the new count.
  EXPECT_EQ(model.index(1, 0).data().toString(), "B");
}

TEST_F(TableModelTest, ArrowDownOnTheLastRowAppendsARowThatGoesAgainWhenLeftEmpty) {
  AddVector("GP01", "GP02", 1.25);
  TableModel model(vectors, prompts);
  TableGrid grid(&model);
  grid.resize(600, 300);
  grid.show();
  grid.setCurrentIndex(model.index(0, 0));

  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(vectors.RowCount(), 2u);
  EXPECT_EQ(grid.currentIndex().row(), 1);
  // Nothing was entered in the appended row, so leaving it upwards removes it from the table and
  // the model alike.
  QTest::keyClick(&grid, Qt::Key_Up);
  EXPECT_EQ(vectors.RowCount(), 1u);
  EXPECT_EQ(model.rowCount(), 1);

  QTest::keyClick(&grid, Qt::Key_Down);
  // One filled field is enough to make the row stay when the selection moves up again.
  ASSERT_TRUE(model.setData(model.index(1, 0), "GP03"));
  QTest::keyClick(&grid, Qt::Key_Up);
  EXPECT_EQ(vectors.RowCount(), 2u);
  EXPECT_EQ(vectors.Text(1, "起点"), "GP03");

  // A table that is not open takes no rows.
  Table closed(SchemaOf(TableId::ADOwgs84));
  TableModel closedModel(closed, prompts);
  TableGrid closedGrid(&closedModel);
  closedGrid.show();
  QTest::keyClick(&closedGrid, Qt::Key_Down);
  EXPECT_FALSE(closed.IsOpen());
}

}  // namespace
}  // namespace koral
