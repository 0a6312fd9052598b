// The extraction window as a user works it: choosing reports, extracting on
// the worker, answering the session questions and the save dialog, closing.
// What "保存" writes is checked against koral-cli for the same reports,
// options and session answers.

#include "ui/extraction_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <filesystem>
#include <map>

#include "core/text_file.h"
#include "fake_dialogs.h"
#include "support/run_cli.h"
#include "ui/main_form.h"
#include "vectors/import_baselines.h"

namespace koral {
namespace {

// Paths start at the source directory fixed at build time, so the tests do not depend on the
// directory they are run from.
std::string Fixture(const std::string& name) {
  return std::string(KORAL_SOURCE_DIR) + "/tests/extract/data/" + name;
}

std::string Sample(const std::string& name) {
  return std::string(KORAL_SOURCE_DIR) + "/data/imports/" + name;
}

// The dialogs with the session question answered per report, and what the
// window showed while the worker waited on it.
class SessionDialogs : public FakeDialogs {
 public:
  // Answers by prompt, which for the session question is the report's path. A report without an
  // entry gets no value, the same as a cancelled question. The answer is copied to a local before
  // the callback runs, because the callback may destroy this object and its map.
  std::optional<QString> AskText(const QString& caption, const QString& prompt,
                                 const QString& initial) override {
    asked.push_back({caption, prompt, initial});
    std::optional<QString> answer;
    if (const auto it = sessions.find(prompt); it != sessions.end()) answer = it->second;
    // The user's look at the window may close the application, these
    // dialogs with it: nothing of them is touched afterwards.
    if (const auto during = duringQuestion) during(prompt);
    return answer;
  }

  struct Asked {
    QString caption, prompt, initial;
  };
  std::map<QString, QString> sessions;
  std::vector<Asked> asked;
  // Called from inside AskText, while the worker is still waiting for the answer. AskText runs a
  // copy, so the callable outlives this member if the callback destroys the dialogs.
  std::function<void(const QString&)> duringQuestion;
};

// Gives each test its own main form, temporary folder and scripted dialogs. The form owns the
// dialogs; the fixture keeps a plain pointer to queue answers and read what was shown, usable only
// while form_ lives.
class ExtractionWindowTest : public ::testing::Test {
 protected:
  ExtractionWindowTest() {
    auto dialogs = std::make_unique<SessionDialogs>();
    // The pointer is taken before the move below, which leaves the local unique_ptr null.
    dialogs_ = dialogs.get();
    form_ = std::make_unique<TMainForm>(std::move(dialogs));
    form_->resize(1200, 800);
  }

  Tfetchvector* Open() { return ShowExtractionWindow(*form_); }
  std::string Path(const char* name) const {
    return dir_.filePath(QString::fromUtf8(name)).toStdString();
  }

  // Replaces the whole list with one path per line. An empty string among the paths becomes an
  // empty line, and {""} alone gives an empty list; the failure cases use both.
  static void SetList(Tfetchvector* w, const std::vector<std::string>& paths) {
    QStringList lines;
    for (const std::string& p : paths) lines << QString::fromStdString(p);
    w->FileList()->setPlainText(lines.join(QLatin1Char('\n')));
  }
  // Runs an extraction to its end, the save dialog included; true when it
  // completed.
  static bool Extract(Tfetchvector* w, const std::function<void()>& start = {}) {
    // The spy has to exist before the run starts, or a run that ends inside start() would go
    // unnoticed. For the same reason wait() is called only when nothing has been recorded yet.
    QSignalSpy finished(w, &Tfetchvector::extractionFinished);
    start ? start() : w->Extract();
    // Waiting spins the event loop, which lets the window answer the worker's questions and show
    // the save dialog. After ten seconds without the signal the test is marked as failed.
    if (finished.isEmpty() && !finished.wait(10000)) {
      ADD_FAILURE() << "the extraction did not end";
      return false;
    }
    return finished.front().front().toBool();
  }
  // The pane as koral-cli prints it: red lines marked "! ".
  std::string PaneText(std::size_t from = 0) const {
    // The pane keeps growing over a test, so "from" lets a caller compare only the lines of the
    // latest run.
    std::string text;
    const auto& lines = form_->InfoLog().Lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      text += (lines[i].colour == kRed ? "! " : "") + lines[i].text + "\n";
    }
    return text;
  }
  // Lists the file dialogs in the order shown. The questions about unsaved changes are recorded
  // apart, in saveQuestions.
  std::vector<FileDialogMode> DialogModes() const {
    std::vector<FileDialogMode> modes;
    for (const auto& shown : dialogs_->shown) modes.push_back(shown.mode);
    return modes;
  }
  QStringList Captions() const {
    QStringList captions;
    for (QMdiSubWindow* sub : form_->ChildArea()->subWindowList()) captions << sub->windowTitle();
    return captions;
  }

  // Declared before the form, so the folder is removed only after the form has been destroyed.
  QTemporaryDir dir_;
  SessionDialogs* dialogs_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(ExtractionWindowTest, OpensWithTheLayoutAndDefaults) {
  Tfetchvector* w = Open();
  form_->show();
  // The window must really be on screen for the last check of this test: isVisible() is false for
  // every child of a hidden form, so the hidden progress bar would prove nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  EXPECT_EQ(w->windowTitle(), "提取O文件数据");
  EXPECT_FALSE(w->Saved());

  QStringList types;
  for (int i = 0; i < w->TypeBox()->count(); ++i) types << w->TypeBox()->itemText(i);
  EXPECT_EQ(types, (QStringList{"O-file 向量report文件", "Pinnacle 向量report文件", "Trimble ASC",
                                "DynaML", "GNU Gama"}));
  EXPECT_EQ(w->TypeBox()->currentIndex(), 1);
  EXPECT_EQ(w->TypeBox()->accessibleName(), "向量文件类型");

  struct Button {
    QPushButton* button;
    const char* caption;
    const char* hint;
  } buttons[] = {
      {w->ChooseButton(), "选择文件名&S", "选择由GPS随机软件解算的基线向量数据文件名"},
      {w->ExtractButton(), "提取&F", "提取向量数据"},
      {w->OpenButton(), "打开向量文件&O", "打开已经提取的向量文件，可以与将要提取的数据合并"},
  };
  for (const Button& b : buttons) {
    EXPECT_EQ(b.button->text(), QString::fromUtf8(b.caption));
    EXPECT_EQ(b.button->statusTip(), QString::fromUtf8(b.hint));
    // The captions carry "&" to mark the shortcut letter; the accessible name must come without
    // it, since it is meant to be read out.
    EXPECT_FALSE(b.button->accessibleName().contains('&'));
  }

  EXPECT_EQ(w->QualityGroup()->title(), "Pinnacle数据指标检查");
  for (QCheckBox* box : {w->FixedCheck(), w->SigmaCheck(), w->RdopCheck(), w->RatioCheck()}) {
    EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    EXPECT_EQ(box->accessibleName(), box->text());
  }
  EXPECT_EQ(w->FixedCheck()->text(), "固定解(Fixed)");
  EXPECT_EQ(w->SigmaCheck()->text(), "基线标准差");
  EXPECT_EQ(w->RdopCheck()->text(), "RDOP <0.4");
  EXPECT_EQ(w->RatioCheck()->text(), "Ratio >90%");
  EXPECT_EQ(w->FixedErrorBox()->text(), "3");
  EXPECT_EQ(w->ScaleErrorBox()->text(), "1");
  EXPECT_EQ(w->FixedErrorBox()->toolTip(), "接收机标称精度固定误差mm");
  EXPECT_EQ(w->ScaleErrorBox()->toolTip(), "接收机标称精度比例误差ppm");
  for (QLineEdit* box : {w->FixedErrorBox(), w->ScaleErrorBox()}) {
    EXPECT_EQ(box->maxLength(), 2);
    // Each box starts with one character and holds at most two, so typing three digits must still
    // leave exactly two.
    QTest::keyClicks(box, "123");
    EXPECT_EQ(box->text().size(), 2);
  }

  EXPECT_EQ(w->Splitter()->orientation(), Qt::Horizontal);
  EXPECT_EQ(w->Splitter()->widget(1), w->ResultText());
  // The left pane is a container around the list, not the list itself, so ancestry is checked
  // instead of equality.
  EXPECT_TRUE(w->Splitter()->widget(0)->isAncestorOf(w->FileList()));
  EXPECT_EQ(w->ResultText()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(w->ResultText()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(w->ResultText()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(w->Progress()->isVisible());
}

TEST_F(ExtractionWindowTest, QualityGroupShowsForPinnacleOnly) {
  Tfetchvector* w = Open();
  for (int type = 0; type < w->TypeBox()->count(); ++type) {
    w->TypeBox()->setCurrentIndex(type);
    // The form is never shown here, so isVisible() would be false for all types. isVisibleTo(w)
    // tells whether the group would appear if the window did.
    EXPECT_EQ(w->QualityGroup()->isVisibleTo(w), type == 1) << type;
  }
}

TEST_F(ExtractionWindowTest, MenuJoinsBetweenToolsAndWindowWhileActive) {
  Tfetchvector* w = Open();
  auto titles = [&] {
    QStringList shown;
    for (QAction* a : form_->menuBar()->actions()) {
      // Hidden actions are skipped, because a menu may stay in the bar's action list while it is
      // not shown.
      if (a->isVisible()) shown << a->text();
    }
    return shown;
  };
  const QStringList bar = titles();
  const auto tools = bar.indexOf("&T工具");
  // indexOf gives -1 for a missing title, and the checks below would then look at the first menus
  // of the bar instead of the neighbours of the tools menu.
  ASSERT_GE(tools, 0);
  EXPECT_EQ(bar.value(tools + 1), "&Q提取向量");
  EXPECT_EQ(bar.value(tools + 2), "&W窗口");

  QStringList items;
  QStringList hints;
  for (QAction* a : w->ExtractMenu()->actions()) {
    items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Separators are left out of the hints, so nine menu entries give six hints. Other tests pick
    // commands by position in the full list, separators counted: 2 chooses files and 6 opens
    // existing data.
    if (!a->isSeparator()) hints << a->statusTip();
  }
  EXPECT_EQ(items,
            (QStringList{"&A打开+提取+保存", "-", "&T选择文件名", "&G提取向量及协因素阵",
                         "&S保存向量及协因素阵", "-", "&L打开既有数据", "-", "&E关闭提取窗口"}));
  EXPECT_EQ(hints, (QStringList{"", "选择O文件名", "提取基线向量及协因素阵",
                                "将提取的谢因素阵保存起来", "", "关闭窗口推出."}));

  // Another window active: the menu leaves the bar.
  form_->NewTextFile();
  EXPECT_FALSE(titles().contains("&Q提取向量"));
}

TEST_F(ExtractionWindowTest, ExtractDataTwiceShowsOneWindow) {
  QAction* command = nullptr;
  for (QAction* a : form_->MenuOf(TMainForm::Menu::Tools)->actions()) {
    if (a->text() == "提取数据") command = a;
  }
  ASSERT_NE(command, nullptr);
  // The tool bar holds the same action object as the menu, so triggering it once stands for both
  // ways of giving the command.
  EXPECT_TRUE(form_->ToolBar()->actions().contains(command));
  command->trigger();
  // A text window takes the active place in between, so the second trigger has to bring the
  // extraction window to the front again, not merely avoid making another.
  form_->NewTextFile();
  command->trigger();
  EXPECT_EQ(Captions().count("提取O文件数据"), 1);
  EXPECT_EQ(form_->ChildArea()->currentSubWindow()->windowTitle(), "提取O文件数据");
}

// The dialog of each way of choosing files, and the list it leaves.
TEST_F(ExtractionWindowTest, ChoosingFilesUsesTheDialogOfTheCommand) {
  // The button takes its title and proposed name from the report type. The menu command uses the
  // O-file title with "*.*" whatever the type, which is why it is tried under two types.
  struct Case {
    const char* what;
    int type;
    bool menu;  // "&T选择文件名" instead of the button
    const char* title;
    const char* proposed;
  } cases[] = {
      {"O-file button", 0, false, "选择一个或多个O文件名:", "o*.*"},
      {"Pinnacle button", 1, false, "选择一个或多个Pinnacle向量数据report文件名:", "*.*"},
      {"menu while Pinnacle", 1, true, "选择一个或多个O文件名:", "*.*"},
      {"menu while O-file", 0, true, "选择一个或多个O文件名:", "*.*"},
      {"ASC button", 2, false, "选择一个或多个Trimble ASC文件名:", "*.asc"},
      {"DynaML button", 3, false, "选择一个或多个DynaML文件名:", "*.xml"},
      {"Gama button", 4, false, "选择一个或多个GNU Gama文件名:", "*.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tfetchvector* w = Open();
    w->TypeBox()->setCurrentIndex(c.type);
    // The typed line has no line break at its end; the chosen files must still start on a line of
    // their own.
    w->FileList()->setPlainText("typed.txt");
    // The cancelled click at the end of each round records a dialog too, so the list is emptied
    // before the next count.
    dialogs_->shown.clear();
    dialogs_->files.push_back({"/r/a.txt", "/r/b.txt"});
    if (c.menu) {
      w->ExtractMenu()->actions()[2]->trigger();
    } else {
      w->ChooseButton()->click();
    }
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].mode, FileDialogMode::OpenMany);
    EXPECT_EQ(dialogs_->shown[0].state.title, c.title);
    EXPECT_EQ(dialogs_->shown[0].state.fileName, c.proposed);
    EXPECT_EQ(w->FileList()->toPlainText(), "typed.txt\n/r/a.txt\n/r/b.txt");
    // A cancelled dialog leaves the list as it was.
    w->ChooseButton()->click();
    EXPECT_EQ(w->FileList()->toPlainText(), "typed.txt\n/r/a.txt\n/r/b.txt");
  }
}

TEST_F(ExtractionWindowTest, DroppedFilesAreAppendedToTheList) {
  Tfetchvector* w = Open();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  // With a line break already at the end, the drop must not leave a blank line between the old and
  // the new paths.
  w->FileList()->setPlainText("first.txt\n");
  QMimeData data;
  // The web address sits between two local files to show that it is skipped without stopping the
  // rest.
  data.setUrls({QUrl::fromLocalFile("/data/报表 1.txt"), QUrl("https://example.org/x"),
                QUrl::fromLocalFile("/data/p2.txt")});
  // A scrolling text widget gets its drag and drop events through its viewport, so they are sent
  // there and not to the list itself.
  QWidget* target = w->FileList()->viewport();
  const QPointF at(5, 5);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(w->FileList()->toPlainText(), "first.txt\n/data/报表 1.txt\n/data/p2.txt");
}

// The Pinnacle report twice without saving in between: both results stay,
// and the save writes them both, as the command line writes the same report
// given twice.
TEST_F(ExtractionWindowTest, TwoPinnacleExtractionsKeepBothResults) {
  const std::string report = Fixture("p_two_blocks.txt");
  dialogs_->sessions[QString::fromStdString(report)] = "S1";
  Tfetchvector* w = Open();
  SetList(w, {report});
  EXPECT_TRUE(Extract(w));  // its save dialog cancelled
  EXPECT_EQ(w->ResultLines().size(), 2u);
  // The save dialog opens within the run, so its answer must be queued before Extract is called.
  dialogs_->files.push_back({QString::fromStdString(Path("both.vct"))});
  EXPECT_TRUE(Extract(w));
  // The report gives two lines a run, and the first run's lines stay although their save was
  // cancelled: 2 + 2 = 4.
  EXPECT_EQ(w->ResultLines().size(), 4u);
  EXPECT_TRUE(w->Saved());

  // The session question comes once in each run; an answer from the first run is not reused.
  ASSERT_EQ(dialogs_->asked.size(), 2u);
  EXPECT_EQ(dialogs_->asked[0].caption, "输入数据文件所对应的时段号:对应于文件");
  EXPECT_EQ(dialogs_->asked[0].prompt.toStdString(), report);

  const std::string cli = Path("cli.vct");
  // One --session entry serves both mentions of the report, as the single map entry does for the
  // two questions in the window.
  const auto run = testing_support::RunCli("extract --pinnacle " + report + " " + report +
                                           " --session " + report + "=S1 -o " + cli);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadFileBytes(Path("both.vct")), ReadFileBytes(cli));
}

// Reports, options and session answers given to the window and to the
// command line give the same file and the same information lines.
TEST_F(ExtractionWindowTest, SavedFileEqualsTheCommandLinesByteForByte) {
  // One comparison: the reports, the session answers, and the same settings expressed twice, as
  // changes to the window's controls and as command line options. The two forms must be kept in
  // step when a case is edited.
  struct Case {
    const char* what;
    ReportType type;
    std::vector<std::string> reports;
    std::vector<std::pair<std::string, std::string>> sessions;
    std::function<void(Tfetchvector*)> options;
    std::string cliOptions;
    bool samePane;  // the information lines too
  };
  const std::string two = Fixture("p_two_blocks.txt"), three = Fixture("p_three_blocks.txt");
  const std::string precision = Fixture("p_precision.txt"), partial = Fixture("p_partial.txt");
  const Case cases[] = {
      {"Pinnacle, sessions per report",
       ReportType::Pinnacle,
       {two, three},
       {{two, "S1"}, {three, "B"}},
       [](Tfetchvector*) {},
       "--pinnacle",
       true},
      {"Pinnacle, a report without an answer",
       ReportType::Pinnacle,
       {precision, partial},
       {{precision, "7"}},
       [](Tfetchvector*) {},
       "--pinnacle",
       true},
      {"Pinnacle, checks changed",
       ReportType::Pinnacle,
       {precision, partial},
       {},
       [](Tfetchvector* w) {
         // Each change has its option below: the two unchecked boxes match --no-fixed-check and
         // --no-ratio-check, and the values 5 and 2 match -a 5 and -b 2.
         w->FixedCheck()->setChecked(false);
         w->RatioCheck()->setChecked(false);
         w->FixedErrorBox()->setText("5");
         w->ScaleErrorBox()->setText("2");
       },
       "--pinnacle --no-fixed-check --no-ratio-check -a 5 -b 2",
       true},
      {"Pinnacle, RDOP and sigma checks off",
       ReportType::Pinnacle,
       {Fixture("p_rdop_04.txt"), precision},
       {},
       [](Tfetchvector* w) {
         w->RdopCheck()->setChecked(false);
         w->SigmaCheck()->setChecked(false);
       },
       "--pinnacle --no-rdop-check --no-sigma-check",
       true},
      {"O-files",
       ReportType::OFile,
       {Fixture("o_basic.txt"), Fixture("o_second.txt"), Fixture("o_no_known_station.txt")},
       {},
       [](Tfetchvector*) {},
       "--ofile",
       true},
      {"O-files with one lacking its precision",
       ReportType::OFile,
       {Fixture("o_no_sigma.txt"), Fixture("o_chinese.txt")},
       {},
       [](Tfetchvector*) {},
       "--ofile",
       true},
      {"Data Exchange ASCII",
       ReportType::TrimbleAsc,
       {Sample("trimble-asc/skiasciisample.asc")},
       {},
       [](Tfetchvector*) {},
       "import --format asc",
       false},
      {"GNU Gama",
       ReportType::Gama,
       {Sample("gama/ghilani-gnss-v1.xml")},
       {},
       [](Tfetchvector*) {},
       "import --format gama",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases have already written to the pane; only lines from this index on belong to the
    // case.
    const std::size_t paneStart = form_->InfoLog().Lines().size();
    dialogs_->sessions.clear();
    std::string args =
        c.cliOptions.starts_with("import") ? c.cliOptions : "extract " + c.cliOptions;
    for (const std::string& r : c.reports) args += " " + r;
    // The same pairs feed both sides. A report without a pair has its question cancelled in the
    // window and gets no --session option on the command line.
    for (const auto& [file, label] : c.sessions) {
      dialogs_->sessions[QString::fromStdString(file)] = QString::fromStdString(label);
      args += " --session " + file + "=" + label;
    }
    const std::string cli = Path("cli.vct"), window = Path("window.vct");
    const auto run = testing_support::RunCli(args + " -o " + cli);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    Tfetchvector* w = Open();
    w->SetType(c.type);
    c.options(w);
    SetList(w, c.reports);
    // Pinnacle runs and imports add to the text already there, so lines left by an earlier case
    // would end up in this case's file.
    w->SetResultLines({});
    dialogs_->files.push_back({QString::fromStdString(window)});
    ASSERT_TRUE(Extract(w));
    ASSERT_TRUE(w->Saved());
    EXPECT_EQ(ReadFileBytes(window), ReadFileBytes(cli));
    if (c.samePane) {
      // The command line says where it saved under its own name.
      std::string expected = run.out;
      const std::size_t at = expected.find(cli);
      // Without this stop, replace() would be called with npos and throw.
      ASSERT_NE(at, std::string::npos);
      expected.replace(at, cli.size(), window);
      EXPECT_EQ(PaneText(paneStart), expected);
    }
    // The companion files are compared only when the command line wrote them, as not all reports
    // lead to one.
    if (FileExists(NamesFilePath(cli))) {
      EXPECT_EQ(ReadFileBytes(NamesFilePath(window)), ReadFileBytes(NamesFilePath(cli)));
    }
    if (FileExists(ControlFilePath(cli))) {
      EXPECT_EQ(ReadFileBytes(ControlFilePath(window)), ReadFileBytes(ControlFilePath(cli)));
    }
    // All cases share these two names; removing the files keeps a later case from being compared
    // with this one's output.
    std::filesystem::remove(cli);
    std::filesystem::remove(window);
  }
}

TEST_F(ExtractionWindowTest, CancelledSaveIsToldAndClosingAsksAgain) {
  Tfetchvector* w = Open();
  QPointer<Tfetchvector> alive(w);
  SetList(w, {Fixture("p_one_block.txt")});
  // The count is taken before the run, so that the check below sees exactly one beep for the
  // cancelled save.
  const int beeps = form_->InfoLog().BeepCount();
  EXPECT_TRUE(Extract(w));
  ASSERT_EQ(DialogModes(), std::vector<FileDialogMode>{FileDialogMode::Save});
  EXPECT_EQ(dialogs_->shown[0].state.title, "保存提取的基线向量数据");
  EXPECT_EQ(form_->InfoLog().Lines().back(), (LogLine{kRed, "提取的基线向量数据未保存"}));
  EXPECT_EQ(form_->InfoLog().BeepCount(), beeps + 1);
  EXPECT_FALSE(w->Saved());

  // Closing asks about the unsaved lines: a save whose dialog is cancelled
  // keeps the window, as 取消 does; 不保存 lets it go.
  dialogs_->saveChoices = {SaveChoice::Save, SaveChoice::Cancel, SaveChoice::Discard};
  QMdiSubWindow* frame = form_->ChildArea()->currentSubWindow();
  frame->close();
  ASSERT_EQ(dialogs_->saveQuestions.size(), 1u);
  EXPECT_EQ(dialogs_->saveQuestions[0], "“提取O文件数据”已经修改。\n要保存修改吗？");
  EXPECT_EQ(DialogModes(),
            (std::vector<FileDialogMode>{FileDialogMode::Save, FileDialogMode::Save}));
  frame->close();
  // Carries out any pending deletion first, so the window would already be gone here if the close
  // had wrongly gone through.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive.isNull());
  EXPECT_EQ(DialogModes().size(), 2u);
  frame->close();
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(dialogs_->saveQuestions.size(), 3u);
}

TEST_F(ExtractionWindowTest, ClosingAfterASaveAsksNothing) {
  Tfetchvector* w = Open();
  SetList(w, {Fixture("p_one_block.txt")});
  dialogs_->files.push_back({QString::fromStdString(Path("one.vct"))});
  EXPECT_TRUE(Extract(w));
  EXPECT_TRUE(w->Saved());
  EXPECT_EQ(form_->InfoLog().Lines().back(),
            (LogLine{kBlack, "提取的基线向量数据已保存到:" + Path("one.vct")}));
  form_->ChildArea()->currentSubWindow()->close();
  // The one dialog is the save at the end of the extraction; closing added none.
  EXPECT_EQ(DialogModes().size(), 1u);
}

TEST_F(ExtractionWindowTest, EditingTheResultTextAsksForASaveOnClose) {
  Tfetchvector* w = Open();
  form_->show();
  SetList(w, {Fixture("p_one_block.txt")});
  dialogs_->files.push_back({QString::fromStdString(Path("one.vct"))});
  EXPECT_TRUE(Extract(w));
  ASSERT_TRUE(w->Saved());
  // A single typed character is enough to turn the saved state off again.
  QTest::keyClicks(w->ResultText(), "x");
  EXPECT_FALSE(w->Saved());
  dialogs_->saveChoices = {SaveChoice::Save};
  // The extraction has used up the first queued file, so this one goes to the save made on
  // closing.
  dialogs_->files.push_back({QString::fromStdString(Path("edited.vct"))});
  form_->ChildArea()->currentSubWindow()->close();
  // The question names the file the lines were saved to.
  EXPECT_EQ(dialogs_->saveQuestions,
            std::vector<QString>{"“" + QString::fromStdString(Path("one.vct")) +
                                 "”已经修改。\n要保存修改吗？"});
  EXPECT_EQ(DialogModes().size(), 2u);
  EXPECT_TRUE(FileExists(Path("edited.vct")));
}

TEST_F(ExtractionWindowTest, CloseCommandClosesWithoutAsking) {
  Tfetchvector* w = Open();
  QPointer<Tfetchvector> alive(w);
  SetList(w, {Fixture("p_one_block.txt")});
  // The save is cancelled, so the lines are still unsaved when the close command runs, and even so
  // no file dialog may appear.
  EXPECT_TRUE(Extract(w));
  dialogs_->shown.clear();
  QAction* close = w->ExtractMenu()->actions().back();
  ASSERT_EQ(close->text(), "&E关闭提取窗口");
  close->trigger();
  // Still there until the command has returned to the event loop.
  EXPECT_FALSE(alive.isNull());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(dialogs_->shown.empty());
  EXPECT_FALSE(Captions().contains("提取O文件数据"));
}

TEST_F(ExtractionWindowTest, ClosingAnEmptyWindowAsksNothing) {
  // An empty window is not marked as saved either, so closing must look at whether there are
  // lines, not at Saved() alone.
  QPointer<Tfetchvector> alive(Open());
  form_->ChildArea()->currentSubWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(DialogModes().empty());
  EXPECT_TRUE(dialogs_->saveQuestions.empty());
}

// A run that stops offers no save; the text keeps what came before the
// error.
TEST_F(ExtractionWindowTest, FailedExtractionKeepsItsLinesAndOffersNoSave) {
  // linesKept counts what was added before the run stopped. The good report in front gives one
  // line, which stays; the imports fail with nothing added.
  struct Case {
    const char* what;
    ReportType type;
    std::vector<std::string> reports;
    std::size_t linesKept;
  } cases[] = {
      {"a bad sigma after a good report",
       ReportType::Pinnacle,
       {Fixture("p_one_block.txt"), Fixture("p_bad_sigma.txt")},
       1},
      {"an empty line in a Pinnacle list",
       ReportType::Pinnacle,
       {Fixture("p_one_block.txt"), ""},
       1},
      {"a truncated O-file",
       ReportType::OFile,
       {Fixture("o_basic.txt"), Fixture("o_truncated_heights.txt")},
       1},
      {"an unreadable exchange file", ReportType::DynaMl, {Fixture("p_one_block.txt")}, 0},
      {"an empty list to import", ReportType::Gama, {""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tfetchvector* w = Open();
    w->SetType(c.type);
    w->SetResultLines({});
    SetList(w, c.reports);
    dialogs_->shown.clear();
    EXPECT_FALSE(Extract(w));
    EXPECT_TRUE(dialogs_->shown.empty());
    EXPECT_EQ(w->ResultLines().size(), c.linesKept);
    EXPECT_EQ(form_->InfoLog().Lines().back().text, "提取基线数据出错！");
    // A failed run must unlock the window just as a completed one does, or the user could not
    // correct the list and try again.
    EXPECT_TRUE(w->ExtractButton()->isEnabled());
    EXPECT_FALSE(w->ResultText()->isReadOnly());
  }
}

// An opened vector file is the start of the result: Pinnacle reports and
// imports add to it, an O-file extraction starts anew.
TEST_F(ExtractionWindowTest, OpenedVectorFileIsMergedWithPinnacleButNotOFile) {
  const std::string existing = Path("existing.vct");
  WriteTextLines(existing, {"P1 P2 1 2 3 0.1 0.1 0.1 0 0 0 A"});
  // The open dialog is expected to start in the application's working directory, so it is pointed
  // at the test's folder first.
  form_->App().workingDirectory = dir_.path().toStdString();
  Tfetchvector* w = Open();
  dialogs_->files.push_back({QString::fromStdString(existing)});
  w->OpenButton()->click();
  ASSERT_FALSE(dialogs_->shown.empty());
  EXPECT_EQ(dialogs_->shown.back().state.title, "打开既有基线向量数据");
  EXPECT_EQ(dialogs_->shown.back().state.initialDir, dir_.path());
  EXPECT_EQ(w->ResultLines(), std::vector<std::string>{"P1 P2 1 2 3 0.1 0.1 0.1 0 0 0 A"});
  // Opened lines count as unsaved, although they match the file they came from.
  EXPECT_FALSE(w->Saved());

  SetList(w, {Fixture("p_two_blocks.txt")});
  EXPECT_TRUE(Extract(w));
  // The opened line plus two from the report, with the opened one still first.
  ASSERT_EQ(w->ResultLines().size(), 3u);
  EXPECT_EQ(w->ResultLines()[0], "P1 P2 1 2 3 0.1 0.1 0.1 0 0 0 A");

  w->SetType(ReportType::TrimbleAsc);
  SetList(w, {Sample("trimble-asc/skiasciisample.asc")});
  EXPECT_TRUE(Extract(w));
  EXPECT_GT(w->ResultLines().size(), 3u);
  EXPECT_EQ(w->ResultLines()[0], "P1 P2 1 2 3 0.1 0.1 0.1 0 0 0 A");

  w->SetType(ReportType::OFile);
  SetList(w, {Fixture("o_basic.txt")});
  EXPECT_TRUE(Extract(w));
  // The baseline and the line holding one blank.
  ASSERT_EQ(w->ResultLines().size(), 2u);
  EXPECT_EQ(w->ResultLines()[1], " ");

  // A file that cannot be read leaves the text as it was.
  dialogs_->files.push_back({QString::fromStdString(Path("missing.vct"))});
  // Entry 6 is the command for opening existing data, separators counted. The file was never
  // written, so reading it fails with one message.
  w->ExtractMenu()->actions()[6]->trigger();
  EXPECT_EQ(w->ResultLines().size(), 2u);
  EXPECT_EQ(dialogs_->messages.size(), 1u);
}

// While the worker waits on a session question the window shows how far it
// is and takes no command that would change its texts.
TEST_F(ExtractionWindowTest, WorkerWaitsOnTheSessionQuestionsInOrder) {
  const std::string one = Fixture("p_one_block.txt"), two = Fixture("p_two_blocks.txt");
  Tfetchvector* w = Open();
  form_->show();
  SetList(w, {one, two});
  // A snapshot of the window taken during a question. The checks are made after the run, when the
  // live controls have already changed back.
  struct Seen {
    QString prompt;
    bool extractEnabled;
    bool textReadOnly;
    QString progress;
    int value;
    std::size_t resultLines;
  };
  std::vector<Seen> seen;
  dialogs_->duringQuestion = [&](const QString& prompt) {
    seen.push_back({prompt, w->ExtractButton()->isEnabled(), w->ResultText()->isReadOnly(),
                    w->ProgressLabel()->text(), w->Progress()->value(), w->ResultLines().size()});
    // The user tries again meanwhile: nothing starts.
    w->Extract();
  };
  // Only the first report has an answer, so the second shows what a cancelled question leads to.
  dialogs_->sessions[QString::fromStdString(one)] = "X";
  EXPECT_TRUE(Extract(w));
  // Exactly two questions also proves that the Extract calls made inside the callback started no
  // second run.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].prompt.toStdString(), one);
  EXPECT_EQ(seen[1].prompt.toStdString(), two);
  for (const Seen& s : seen) {
    EXPECT_FALSE(s.extractEnabled);
    EXPECT_TRUE(s.textReadOnly);
    // Still zero at the second question, although the first report is done: the lines do not reach
    // the text while the run is going on.
    EXPECT_EQ(s.resultLines, 0u);
  }
  EXPECT_EQ(seen[0].progress, "第 1/2 个报表: p_one_block.txt");
  // The label counts the report in hand, starting at 1, while the bar counts finished reports, so
  // it stands at 1 during the second question.
  EXPECT_EQ(seen[1].value, 1);
  EXPECT_FALSE(w->Progress()->isVisible());
  const std::vector<std::string> lines = w->ResultLines();
  // One line from the first report and two from the second, in list order, each ending in its
  // session label.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with("  X"));
  EXPECT_TRUE(lines[2].ends_with("  A"));  // cancelled: the default
}

// Closing the main window while the worker waits on a question: the
// question is dropped, the run ends, nothing is asked.
TEST_F(ExtractionWindowTest, MainWindowClosingDuringARunEndsIt) {
  Tfetchvector* w = Open();
  SetList(w, {Fixture("p_one_block.txt")});
  bool deleted = false;
  dialogs_->duringQuestion = [&](const QString&) {
    if (deleted) return;
    // Set before the form goes, so that another call of this callback would return at once and not
    // touch the deleted dialogs.
    deleted = true;
    // Has to come before the reset: the form owns the dialogs, and dialogs_ points at nothing
    // valid afterwards.
    dialogs_->shown.clear();
    // Destroys the window and the dialogs from inside their own AskText call, while the worker is
    // still waiting for its answer.
    form_.reset();
  };
  // Called directly and not through the fixture's Extract, which would go on waiting for a signal
  // from a window that is deleted during the run. After that, w must not be used.
  w->Extract();
  QTRY_VERIFY_WITH_TIMEOUT(deleted, 10000);
}

}  // namespace
}  // namespace koral
