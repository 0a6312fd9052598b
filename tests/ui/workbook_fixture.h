#pragma once
// A workbook window in a main window with scripted dialogs, driven as a
// user drives it: clicks, keys and typed texts.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include "form_fixture.h"
#include "ui/file_lists.h"
#include "ui/table_model.h"
#include "ui/workbook_window.h"

namespace koral {

// The sample project's baselines.
inline QString SampleFile(const char* name) {
  return QStringLiteral(KORAL_SOURCE_DIR "/data/samples/") + QString::fromLatin1(name);
}

class WorkbookTest : public FormTest {
 protected:
  WorkbookTest() {
    form_->resize(1200, 860);
    form_->show();
    QApplication::setActiveWindow(form_.get());
  }

  Tfrmworkbook* NewWorkbook() {
    form_->NewWorkbookItem()->trigger();
    return qobject_cast<Tfrmworkbook*>(form_->ActiveChild());
  }

  template <typename W = QWidget>
  static W* Control(Tfrmworkbook* wb, const char* name) {
    W* w = qobject_cast<W*>(wb->Control(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  static void ShowPage(Tfrmworkbook* wb, const char* caption) {
    QTabWidget* pages = wb->Pages();
    for (int i = 0; i < pages->count(); ++i) {
      if (pages->tabText(i) == QString::fromUtf8(caption)) {
        pages->tabBar()->setCurrentIndex(i);
        return;
      }
    }
    ADD_FAILURE() << "no page " << caption;
  }

  // Replaces the text of a box as a user does: select all, type.
  static void Type(QWidget* box, const QString& text) {
    QWidget* target = box;
    if (auto* combo = qobject_cast<QComboBox*>(box); combo && combo->lineEdit()) {
      target = combo->lineEdit();
    }
    target->setFocus();
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
      QTest::keyClick(target, Qt::Key_Delete);
    } else {
      QTest::keyClicks(target, text);
    }
  }
  static void Type(Tfrmworkbook* wb, const char* control, const char* text) {
    Type(wb->Control(control), QString::fromUtf8(text));
  }

  static void Click(QAbstractButton* button) {
    // A check box or a radio button takes clicks on its mark and its text,
    // not on the room its layout gives it beyond them.
    const bool marked = button->inherits("QCheckBox") || button->inherits("QRadioButton");
    QTest::mouseClick(button, Qt::LeftButton, {},
                      marked ? QPoint(8, button->height() / 2) : button->rect().center());
  }
  static void Click(Tfrmworkbook* wb, const char* control) {
    Click(Control<QAbstractButton>(wb, control));
  }

  static void ClickItem(QListWidget* list, const QString& text, bool twice = false) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    // A list filled anew lays its items out when it next gets to it.
    QApplication::processEvents();
    list->scrollToItem(found.front());
    const QPoint at = list->visualItemRect(found.front()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }

  // Double-clicks the folder's line in the directory list.
  static void OpenListedFolder(Tfrmworkbook* wb, const QString& folder) {
    DirectoryListBox* dirs = wb->DirectoryList();
    for (int i = 0; i < dirs->count(); ++i) {
      if (dirs->item(i)->data(Qt::UserRole).toString() == folder) {
        QApplication::processEvents();
        dirs->scrollToItem(dirs->item(i));
        const QPoint at = dirs->visualItemRect(dirs->item(i)).center();
        QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
        return;
      }
    }
    ADD_FAILURE() << "no folder " << folder.toStdString() << " in the list";
  }

  // Opens the folder in the directory list, from the root down, one
  // double click a level.
  static void OpenFolder(Tfrmworkbook* wb, const QString& path) {
    OpenListedFolder(wb, QStringLiteral("/"));
    QString at;
    for (const QString& part : QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      at += QLatin1Char('/') + part;
      OpenListedFolder(wb, at);
    }
    EXPECT_EQ(wb->DirectoryList()->Directory(), QDir::cleanPath(path));
  }

  // Chooses the file in the file list of its folder.
  static void ChooseVectorFile(Tfrmworkbook* wb, const QString& path) {
    OpenFolder(wb, QFileInfo(path).absolutePath());
    ClickItem(wb->FileList(), QFileInfo(path).fileName());
  }

  static void PressF8(QWidget* focus, Qt::KeyboardModifiers modifiers = {}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_F8, modifiers);
  }

  // Until the run has ended, or its window, closed when it ended, is gone.
  static void WaitForRun(Tfrmworkbook* wb) {
    const QPointer<Tfrmworkbook> window(wb);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->IsRunning(); }, 30000));
    QApplication::processEvents();
  }

  static QString Text(Tfrmworkbook* wb, const char* control) {
    QWidget* w = wb->Control(control);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* box = qobject_cast<QComboBox*>(w)) return box->currentText();
    ADD_FAILURE() << control << " has no text";
    return {};
  }

  static std::string Last(const RichLog& log) {
    return log.Lines().empty() ? std::string() : log.Lines().back().text;
  }

  void CopySample(const char* name) {
    QFile::remove(Path(name));
    QFile::copy(SampleFile(name), Path(name));
    QFile(Path(name)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
};

}  // namespace koral
