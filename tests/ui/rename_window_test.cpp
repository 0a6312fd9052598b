/*
 * Works the file renaming window with mouse and keyboard as a user does, on a folder of small
 * files made for each test. Four rows pair a receiver number with a point name, two lists choose
 * the day and the session, and the button renames the matching files. Tests compare the folder
 * before and after, the names listed in the window, and the messages recorded in dialogs_. Each
 * file starts out containing its own name, so its content tells later where it came from.
 */
#include "ui/rename_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "form_fixture.h"
#include "rename/raw_files.h"

namespace koral {
namespace {

class RenameWindowTest : public FormTest {
 protected:
  // A folder of its own below dir_, so OnDisk() sees nothing but the files of the test. dir_
  // belongs to the base class and is ready before folder_ is set from it.
  RenameWindowTest() : folder_(dir_.filePath(QStringLiteral("raw"))) { QDir().mkpath(folder_); }

  void Files(std::initializer_list<const char*> names) {
    for (const char* n : names) WriteGbk(folder_ + QLatin1Char('/') + QString::fromUtf8(n), n);
  }
  QStringList OnDisk() const {
    // Folders are listed too, since one can stand in the way of a new name. The sort puts digits
    // before capitals and capitals before small letters.
    QStringList names = QDir(folder_).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  }

  // The window as the user opens it from the tools menu, on the folder.
  Tfrmrenfile* Open() {
    // Keyboard input needs an active window, so the form is shown and awaited before the menu item
    // is triggered.
    form_->show();
    QApplication::setActiveWindow(form_.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    for (QAction* a : form_->MenuOf(TMainForm::Menu::Tools)->actions()) {
      if (a->text() == "修改文件名") a->trigger();
    }
    QMdiSubWindow* sub = form_->ChildArea()->currentSubWindow();
    auto* window = sub ? qobject_cast<Tfrmrenfile*>(sub->widget()) : nullptr;
    EXPECT_NE(window, nullptr);
    if (window) {
      EXPECT_TRUE(window->SetFolder(folder_));
    }
    return window;
  }
  template <typename W = QLineEdit>
  W* Get(Tfrmrenfile* w, const char* name) {
    W* widget = w->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void Type(Tfrmrenfile* w, const char* edit, const QString& text) {
    QLineEdit* box = Get(w, edit);
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, text);
  }
  // Picks an item of a drop-down list by its text with the keyboard.
  void Choose(Tfrmrenfile* w, const char* list, const QString& item) {
    auto* box = Get<QComboBox>(w, list);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    // Stops after as many steps as there are items, so a missing item ends in the assertion and
    // not in an endless loop.
    for (int i = 0; i < box->count() && box->currentText() != item; ++i) {
      QTest::keyClick(box, Qt::Key_Down);
    }
    ASSERT_EQ(box->currentText(), item) << list;
  }
  static QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
  void Rename(Tfrmrenfile* w) { QTest::mouseClick(Get<QPushButton>(w, "Button1"), Qt::LeftButton); }

  QString folder_;
};

TEST_F(RenameWindowTest, OpensWithItsListsAndRows) {
  Files({"B1109A02.123", "e1125b02.124", "notes.txt", "E1128A02.123"});
  Tfrmrenfile* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "修改文件名");
  EXPECT_EQ(Get<QLabel>(w, "Label4")->text(), QDir(folder_).absolutePath());
  // The text file is filtered out. Small and capital letters are alike to both the filter and the
  // order.
  EXPECT_EQ(w->FileNames(), (QStringList{"B1109A02.123", "e1125b02.124", "E1128A02.123"}));
  auto* filter = Get<QComboBox>(w, "FilterComboBox1");
  EXPECT_EQ(Items(filter), (QStringList{"E/B file", "All files (*.*)"}));
  // The days are the extensions and the sessions the letter three places before the dot, in
  // capitals and each listed once: "b" of e1125b02.124 gives B.
  EXPECT_EQ(Items(Get<QComboBox>(w, "ComboBox1")), (QStringList{"123", "124"}));
  EXPECT_EQ(Items(Get<QComboBox>(w, "ComboBox2")), (QStringList{"A", "B"}));
  const char* receivers[] = {"1109", "1125", "1128", "4218"};
  for (int row = 1; row <= 4; ++row) {
    const QByteArray receiver = "Edit" + QByteArray::number(row);
    const QByteArray point = "Edit" + QByteArray::number(row + 4);
    const QByteArray check = "CheckBox" + QByteArray::number(row);
    EXPECT_EQ(Get(w, receiver.constData())->text(), receivers[row - 1]);
    EXPECT_EQ(Get(w, receiver.constData())->maxLength(), 4);
    EXPECT_EQ(Get(w, point.constData())->text(), "");
    EXPECT_EQ(Get(w, point.constData())->maxLength(), 4);
    EXPECT_TRUE(Get<QCheckBox>(w, check.constData())->isChecked());
    EXPECT_FALSE(Get(w, point.constData())->accessibleName().isEmpty());
  }
  EXPECT_EQ(Get<QPushButton>(w, "Button1")->text(), "&R修改");

  // All files: the text file joins the list and its extension the days.
  filter->setFocus();
  QTest::keyClick(filter, Qt::Key_Down);
  EXPECT_EQ(w->FileNames(),
            (QStringList{"B1109A02.123", "e1125b02.124", "E1128A02.123", "notes.txt"}));
  EXPECT_EQ(Items(Get<QComboBox>(w, "ComboBox1")), (QStringList{"123", "124", "txt"}));
  // "notes.txt" has "t" three places before its dot.
  EXPECT_EQ(Items(Get<QComboBox>(w, "ComboBox2")), (QStringList{"A", "B", "T"}));
}

TEST_F(RenameWindowTest, RenamesTheDayAndSessionAndShowsTheNewNames) {
  // Day 123 and session A pick B1109A02, E1109A02, b1109a03 and B1125A02. B1109B02 has another
  // session, B1109A02.124 another day, and B4218A02 belongs to row 4, which is switched off below.
  Files({"B1109A02.123", "E1109A02.123", "B1109B02.123", "B1109A02.124", "b1109a03.123",
         "B1125A02.123", "B4218A02.123"});
  Tfrmrenfile* w = Open();
  ASSERT_NE(w, nullptr);
  Choose(w, "ComboBox1", "123");
  Choose(w, "ComboBox2", "A");
  // Selecting a file reads the lists again and keeps the choices.
  auto* list = Get<QListWidget>(w, "FileListBox1");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_EQ(Get<QComboBox>(w, "ComboBox1")->currentText(), "123");
  EXPECT_EQ(Get<QComboBox>(w, "ComboBox2")->currentText(), "A");

  Type(w, "Edit5", "GP01");
  Type(w, "Edit6", "GP2");  // three characters: the name is one shorter
  Type(w, "Edit8", "GP04");
  auto* row4 = Get<QCheckBox>(w, "CheckBox4");
  // A check box reacts to its mark and label only, so the click goes near the left edge instead of
  // the centre.
  QTest::mouseClick(row4, Qt::LeftButton, {}, QPoint(8, row4->height() / 2));
  ASSERT_FALSE(row4->isChecked());  // row 4 left out
  Rename(w);
  EXPECT_EQ(dialogs_->messages, std::vector<QString>{kRenameDone});
  // Only the four characters of the receiver change; the rest keeps its letters and their case, so
  // b1109a03 becomes bGP01a03.
  const QStringList expected = {"B1109A02.124", "B1109B02.123", "B4218A02.123", "BGP01A02.123",
                                "BGP2A02.123",  "EGP01A02.123", "bGP01a03.123"};
  EXPECT_EQ(OnDisk(), expected);
  // The list shows the names as they now are.
  QStringList shown = w->FileNames();
  shown.sort();
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(Bytes(folder_ + "/BGP01A02.123"), "B1109A02.123");
}

TEST_F(RenameWindowTest, RefusalsAndFailuresAreMessages) {
  // The third file already has the name that row 1 will ask for.
  Files({"B1109A02.123", "B1125A02.123", "BGP01A02.123"});
  // A folder under the new name: the file system refuses.
  QDir(folder_).mkdir(QStringLiteral("BGP02A02.123"));
  Tfrmrenfile* w = Open();
  ASSERT_NE(w, nullptr);
  Choose(w, "ComboBox1", "123");
  Choose(w, "ComboBox2", "A");
  const QStringList before = OnDisk();

  // Two receiver numbers alike once trimmed: nothing renamed, the numbers
  // shown as they were compared.
  Type(w, "Edit5", "GP01");
  Type(w, "Edit2", " ab1");
  Type(w, "Edit3", "AB1 ");
  Rename(w);
  EXPECT_EQ(dialogs_->messages, std::vector<QString>{kDuplicateReceivers});
  // Both are trimmed and set in capitals, so " ab1" and "AB1 " clash.
  EXPECT_EQ(Get(w, "Edit2")->text(), "AB1");
  EXPECT_EQ(Get(w, "Edit3")->text(), "AB1");
  EXPECT_EQ(OnDisk(), before);

  // A point name that would leave the folder.
  dialogs_->messages.clear();
  // Puts back distinct numbers, so that the point name is the only thing to refuse.
  Type(w, "Edit2", "1125");
  Type(w, "Edit3", "1128");
  Type(w, "Edit5", "../x");
  Rename(w);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_TRUE(dialogs_->messages[0].contains("../x"));
  EXPECT_EQ(OnDisk(), before);

  // An existing file and a folder of the new names: one message each, and
  // the renaming goes on to its end.
  dialogs_->messages.clear();
  Type(w, "Edit5", "GP01");
  Type(w, "Edit6", "GP02");
  Rename(w);
  // Rows report in order under their receiver number, and the closing message comes even though
  // nothing was renamed.
  EXPECT_EQ(dialogs_->messages, (std::vector<QString>{QStringLiteral("1109") + kNotRenamedSuffix,
                                                      QStringLiteral("1125") + kNotRenamedSuffix,
                                                      QString::fromUtf8(kRenameDone)}));
  EXPECT_EQ(OnDisk(), before);
  // The file in the way still contains its own name, so it was not overwritten.
  EXPECT_EQ(Bytes(folder_ + "/BGP01A02.123"), "BGP01A02.123");
}

}  // namespace
}  // namespace koral
