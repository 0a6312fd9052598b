/*
 * Drives a workbook window through its own controls, runs the network adjustment on a worker
 * thread and checks what the run leaves in the tables, the message pane, the dialogs and the
 * enabled state of the buttons. A test puts its input files in the fixture's directory, fills a
 * workbook with SampleWorkbook, confirms the settings, starts the run by F8 or a button and calls
 * WaitForRun before it reads results. Replies for dialogs are queued in dialogs_ before the action
 * that asks for them, and the onShown hook lets a test act while a question is still open. The
 * small CSV and report readers turn the command-line tool's files into values that can be compared
 * with the window.
 */
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <map>

#include "command/adjustment_command.h"
#include "core/text.h"
#include "datum/bursa_wolf.h"
#include "support/run_cli.h"
#include "ui/controls.h"
#include "ui/info_pane.h"
#include "ui/main_form.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

using testing_support::RunProgram;

// A CSV table as the command-line tool writes it: the header, then rows.
struct Csv {
  std::vector<std::string> header;
  // Cells stand in the order of the header: rows[r][f] belongs to header[f].
  std::vector<std::vector<std::string>> rows;
};

// Splits one line into fields with a single quoted/unquoted state. Starting with one field means
// that an empty line gives one empty field and "a,,b" gives three. The input "x,""y""",z gives the
// two fields x,"y" and z, because the comma and the doubled quotes lie inside the quotes.
std::vector<std::string> CsvRecord(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote has to be tested before the closing quote; otherwise its first half would
      // end the quoted part and a later comma would split the field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Cuts the report at CRLF and keeps blank lines, since the caller compares line by line with the
// pane. "a\r\n\r\nb\r\n" gives a, an empty line and b; the final CRLF adds no fourth line because
// start then equals the size.
std::vector<std::string> ReportLines(const std::string& path) {
  const std::string text = testing_support::TempDir::Read(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // After a last line without CRLF this passes the end of the text, which also ends the loop.
    start = end + 2;
  }
  return lines;
}

// Cuts the text at line feeds before quotes are looked at, so a field must not contain a line
// break. Blank lines after the header give no row.
Csv ReadCsv(const std::string& path) {
  std::string text = testing_support::TempDir::Read(path);
  // Left in place, the byte order mark would become part of the first field name and the lookup of
  // that column by name would fail.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  Csv csv;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    // CsvRecord returns at least one field, so the header is empty only before the first line has
    // been read.
    if (csv.header.empty()) {
      csv.header = CsvRecord(line);
    } else if (!line.empty()) {
      csv.rows.push_back(CsvRecord(line));
    }
  }
  return csv;
}

// The sample project's settings, typed as a loaded project shows them: the
// report echoes the texts of the boxes.
struct Setting {
  const char* control;
  const char* text;
};
// Leading blanks and trailing zeros belong to the texts: the reopening test expects Edit4 to come
// back as "  500.0000", blanks included.
constexpr Setting kSampleSettings[] = {
    {"ComboBox3", "GP01"},      {"Edit1", "-1334998.9000"},   {"Edit2", "5328512.4000"},
    {"Edit11", "3231580.0000"}, {"Edit15", "104.0000000000"}, {"Edit4", "  500.0000"},
    {"Edit16", "650.0000"},     {"Edit17", "-33.0000"},       {"ComboBox4", "GP01"},
    {"Edit13", "10000.0000"},   {"Edit14", "50000.0000"},     {"ComboBox5", "GP01"},
    {"ComboBox6", "GP03"},      {"Edit12", "101.56520000"},
};

class WorkbookRunTest : public WorkbookTest {
 protected:
  // A new workbook on the sample's baselines, set up as the sample project
  // is, through its controls.
  Tfrmworkbook* SampleWorkbook(const char* vectorFile = "sample.vct") {
    Tfrmworkbook* wb = NewWorkbook();
    // The vector file has to be in the test's directory by now, so each test calls CopySample or
    // WriteSpur first. The workbook is returned unconfirmed: a test that starts by F8 clicks
    // ConfirmButton itself.
    ChooseVectorFile(wb, Path(vectorFile));
    Click(wb, "CheckBox2");  // the given central meridian
    Click(wb, "CheckBox1");  // to the independent system
    for (const Setting& s : kSampleSettings) Type(wb, s.control, s.text);
    return wb;
  }

  // The sample with a point GP99 that one baseline reaches: a branch point.
  void WriteSpur() {
    CopySample("sample.vct");
    QFile vct(Path("sample.vct"));
    // A fatal assertion can only stand in a function returning void, so this helper hands nothing
    // back and callers name spur.vct themselves.
    ASSERT_TRUE(vct.open(QIODevice::ReadOnly));
    const QByteArray lines = vct.readAll();
    vct.close();
    // The new record is joined straight onto the sample's bytes, so sample.vct has to end with a
    // line break. GP99 occurs in this one record only, which makes it the sixth point beside the
    // sample's five.
    WriteGbk(Path("spur.vct"),
             lines.toStdString() +
                 "GP05 GP99 100.0 200.0 300.0 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 "
                 "-1.3E-06 5\r\n");
  }

  static QStringList RowOf(const TableModel* model, int row) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) {
      cells << model->index(row, c).data(Qt::EditRole).toString();
    }
    return cells;
  }
};

// Runs the same project twice, once through the command-line tool and once in the window, and
// takes the tool's files as the expected values. Only the sample's inputs and texts are shared, so
// a difference in either path shows up as a cell or line that does not match.
TEST_F(WorkbookRunTest, TheSampleAdjustedInTheWindowFillsEveryPageAsTheCommandLineDoes) {
  CopySample("sample.vct");
  CopySample("sample.KRL");
  const std::string out = Path("cli").toStdString();
  const auto cli = RunProgram(
      KORAL_CLI, "adjust " + Path("sample.KRL").toStdString() + " --out " + out + " >/dev/null");
  ASSERT_EQ(cli.exitCode, 0) << cli.err;

  Tfrmworkbook* wb = SampleWorkbook();
  Click(wb->ConfirmButton());
  ShowPage(wb, "基线向量");
  PressF8(wb->Grid(TableId::ADOvector));
  // The key press starts the run and returns while the worker is still busy; the models may be
  // read only after WaitForRun.
  EXPECT_TRUE(wb->IsRunning());
  WaitForRun(wb);
  EXPECT_TRUE(dialogs_->messages.empty());

  for (TableId id : kAllTables) {
    const TableModel* model = wb->Model(id);
    // The sample has no known points file: the constrained tables stay closed.
    if (!model->GetTable().IsOpen()) continue;
    const std::string name = model->GetTable().Name();
    if (id == TableId::ADOheight) {
      // The sample names no known heights: nothing fitted, nothing written.
      EXPECT_EQ(model->rowCount(), 0);
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out + "/" + name + ".csv")));
      continue;
    }
    const Csv csv = ReadCsv(out + "/" + name + ".csv");
    ASSERT_FALSE(csv.header.empty()) << name;
    // Fatal, because the cell loop below indexes the model by CSV row.
    ASSERT_EQ(model->rowCount(), static_cast<int>(csv.rows.size())) << name;
    for (std::size_t f = 0; f < csv.header.size(); ++f) {
      // Columns are matched by field name, so the grid may order them differently. Model columns
      // that the CSV lacks are not compared.
      const int column = model->ColumnOfField(csv.header[f]);
      ASSERT_GE(column, 0) << name << " " << csv.header[f];
      for (std::size_t r = 0; r < csv.rows.size(); ++r) {
        // Compared as text, so the number of decimals has to agree too, not just the value.
        EXPECT_EQ(model->index(static_cast<int>(r), column).data(Qt::EditRole).toString(),
                  QString::fromStdString(csv.rows[r].at(f)))
            << name << " row " << r << " " << csv.header[f];
      }
    }
  }
  // The grids show what the models hold.
  EXPECT_EQ(wb->Grid(TableId::ADOwgs84)->model()->rowCount(), 5);
  // The pane has the lines the command-line tool printed, in order.
  EXPECT_EQ(form_->Pane()->model()->rowCount(), static_cast<int>(form_->InfoLog().Lines().size()));
  const std::vector<std::string> report = ReportLines(out + "/report.txt");
  const std::vector<std::string> pane = form_->InfoLog().Texts();
  // Fatal, so that report[i] stays in range in the loop below.
  ASSERT_EQ(pane.size(), report.size());
  for (std::size_t i = 0; i < pane.size(); ++i) EXPECT_EQ(pane[i], report[i]) << "line " << i;
  // The station grid offers the points of the run, the datum last.
  const QStringList stations = wb->Model(TableId::ADODistazim)->PickList(0);
  EXPECT_EQ(stations, (QStringList{"GP05", "GP02", "GP03", "GP04", "GP01"}));
  EXPECT_EQ(wb->Model(TableId::ADODistazim)->DropDownRows(0), 10);
  // The loop page shows the loops the search found.
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(wb->Control("Memo1"))->toPlainText(),
            "GP01 1|GP02 1|GP03 1|GP01\nGP02 2|GP03 2|GP04 2|GP02\nGP03 3|GP04 3|GP05 3|GP03");
  EXPECT_GT(wb->LoopLogView()->model()->rowCount(), 0);
  EXPECT_FALSE(form_->BusyLabel()->isVisible());
}

// Saves a filled workbook, opens the file in a second window and compares the settings of both.
// CheckBox3, Edit9 and RadioGroup2 are changed first, so the round trip carries more than the
// sample's own texts.
TEST_F(WorkbookRunTest, SavedAsAndOpenedAgainTheSettingsAreTheSame) {
  CopySample("sample.vct");
  Tfrmworkbook* wb = SampleWorkbook();
  Click(wb, "CheckBox3");
  Type(wb, "Edit9", "8");
  auto* type = Control<RadioGroup>(wb, "RadioGroup2");
  Click(type->Button(1));
  // The reply has no extension, yet the window title below ends in saved.KRL: saving adds it.
  dialogs_->File(Path("saved"));
  form_->SaveActiveAs();
  // A reference into the list of shown dialogs, so it is read only before the next dialog is
  // added.
  const FileDialogState& asked = dialogs_->shown.back().state;
  EXPECT_EQ(asked.title, "KORAL保存文件");
  EXPECT_EQ(asked.fileName, "工作簿-1.KRL");
  EXPECT_EQ(wb->windowTitle(), Path("saved.KRL"));
  EXPECT_TRUE(wb->Book().hasFileName);
  EXPECT_EQ(QFileInfo(Path("saved.KRL")).size(), 488);
  // Both windows go through ReadControls before their settings are taken, so the comparison covers
  // what the boxes show.
  wb->ReadControls();
  const ProjectSettings saved = wb->Book().SettingsFromForm();

  dialogs_->File(Path("saved.KRL"));
  form_->OpenProjectItem()->trigger();
  EXPECT_EQ(dialogs_->shown.back().state.defaultExt, "KRL");
  EXPECT_EQ(dialogs_->shown.back().state.filter, "KRL项目文件|*.krL|所有文件*.*|*.*");
  auto* opened = qobject_cast<Tfrmworkbook*>(form_->ActiveChild());
  ASSERT_NE(opened, wb);
  EXPECT_EQ(opened->windowTitle(), Path("saved.KRL"));
  // The title already shows the path, but the book does not count as having a file name, which is
  // why the Save further down still asks.
  EXPECT_FALSE(opened->Book().hasFileName);
  opened->ReadControls();
  EXPECT_EQ(opened->Book().SettingsFromForm(), saved);
  EXPECT_EQ(Text(opened, "ComboBox3"), "GP01");
  EXPECT_EQ(Text(opened, "Edit4"), "  500.0000");
  EXPECT_TRUE(opened->Control("Edit15")->isEnabled());
  EXPECT_EQ(opened->Model(TableId::ADOvector)->rowCount(), 10);

  // The first Save after opening asks, with the opened path proposed.
  dialogs_->File(QString());
  form_->SaveActive();
  EXPECT_EQ(dialogs_->shown.back().state.fileName, "saved.KRL");
  EXPECT_EQ(dialogs_->shown.back().state.initialDir, dir_.path());
  // A project that cannot be read leaves the new window with its defaults.
  WriteGbk(Path("short.KRL"), "%KORAL");
  // Counted before both attempts on the short file: together they may add one message, not two.
  const auto messages = dialogs_->messages.size();
  dialogs_->File(Path("short.KRL"));
  form_->OpenProject();
  // Windows are numbered as they are made: the first workbook is 1, the opened one 2, and the
  // failed opening still uses up 3.
  EXPECT_EQ(qobject_cast<Tfrmworkbook*>(form_->ActiveChild())->windowTitle(), "工作簿-3");
  form_->OpenProject(Path("short.KRL"), true);
  ASSERT_EQ(dialogs_->messages.size(), messages + 1);
  EXPECT_EQ(dialogs_->messages.back(), "无法读取工程文件 " + Path("short.KRL"));
}

// The group "坐标转换与约束" as a user fills it: the seven boxes with the
// convention, then the local control file chosen with 浏览...; each run
// lists its section and the constrained one fills its page.
TEST_F(WorkbookRunTest, TheDatumGroupCarriesTheRunIntoTheLocalDatum) {
  CopySample("sample.vct");
  Tfrmworkbook* wb = SampleWorkbook();
  const char* boxes[] = {"Edit28", "Edit29", "Edit30", "Edit31", "Edit32", "Edit33", "Edit34"};
  const char* values[] = {"-84.31", "101.22", "-58.07", "-2.5", "1.75", "-3.2", "23.5"};
  for (std::size_t k = 0; k < 7; ++k) Type(wb, boxes[k], values[k]);
  auto* convention = Control<QComboBox>(wb, "ComboBox15");
  ASSERT_EQ(convention->count(), 2);
  // Index 1 is the coordinate-frame convention, as the pane line checked below confirms.
  convention->setCurrentIndex(1);
  Click(wb->AdjustButton());
  WaitForRun(wb);
  EXPECT_TRUE(dialogs_->messages.empty());
  // Searches the whole log for a line equal in full; its position and the number of hits do not
  // matter.
  const auto paneHas = [this](const std::string& text) {
    for (const LogLine& l : form_->InfoLog().Lines()) {
      if (l.text == text) return true;
    }
    return false;
  };
  EXPECT_TRUE(paneHas("{--------坐标转换--------}"));
  EXPECT_TRUE(paneHas("转换参数 (坐标框架(coordinate-frame), 小角度旋转):"));

  // The known points in the local datum, made from the run's WGS-84 table.
  const TableModel* wgs = wb->Model(TableId::ADOwgs84);
  ASSERT_EQ(wgs->rowCount(), 5);
  // The same transformation as typed above, written in the other convention. Coordinate-frame and
  // position-vector differ in the sign of the rotations, so -2.5, 1.75, -3.2 become 2.5, -1.75,
  // 3.2, while shifts and scale stay as they are.
  const SevenParameters toLocal{{-84.31, 101.22, -58.07}, {2.5, -1.75, 3.2}, 23.5};
  std::string local;
  // Three of the five points become known ones, which gives the "3 known, 3 fixed, 0 weighted"
  // line expected below. Each record is a name and X, Y, Z with four decimals.
  for (int row = 0; row < 3; ++row) {
    const QStringList cells = RowOf(wgs, row);
    const Xyz3 x = ApplyBursaWolf(toLocal, RotationConvention::PositionVector, false,
                                  {cells[1].toDouble(), cells[2].toDouble(), cells[3].toDouble()});
    local += cells[0].toStdString() + " " + FormatFixed(x[0], 0, 4) + " " +
             FormatFixed(x[1], 0, 4) + " " + FormatFixed(x[2], 0, 4) + "\r\n";
  }
  WriteGbk(Path("local.txt"), local);
  // The seven parameters go back to zero because a run refuses them together with a local control
  // file; typing 1 into Edit28 later brings that refusal about.
  for (const char* box : boxes) Type(wb, box, "0");
  dialogs_->File(Path("local.txt"));
  Click(wb, "Button7");
  EXPECT_EQ(Text(wb, "Edit35"), Path("local.txt"));
  Click(wb->AdjustButton());
  WaitForRun(wb);
  EXPECT_TRUE(dialogs_->messages.empty());
  EXPECT_TRUE(paneHas("{--------三维约束平差--------}"));
  EXPECT_TRUE(paneHas("已知点3个: 固定3个, 加权0个"));
  ShowPage(wb, "约束平差");
  // The constrained table lists the whole network, not just the three known points.
  EXPECT_EQ(wb->Model(TableId::ADOlocalxyz)->rowCount(), 5);

  // Both at once are refused with the command's one message.
  Type(wb, "Edit28", "1");
  Click(wb->AdjustButton());
  WaitForRun(wb);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_TRUE(dialogs_->messages[0].startsWith(QString::fromUtf8(kAdjustmentCommandFailure)));
  EXPECT_TRUE(dialogs_->messages[0].contains(QString::fromUtf8(kDatumAndLocalTogether)));
  EXPECT_TRUE(paneHas(kDatumAndLocalTogether));
}

// A failed run must leave the window usable: the same workbook, given a valid point, then runs to
// the end. The message count staying at one shows that the second run reported nothing.
TEST_F(WorkbookRunTest, ADatumPointOutsideTheNetworkEndsWithTheFailureAndTheWindowGoesOn) {
  CopySample("sample.vct");
  Tfrmworkbook* wb = SampleWorkbook();
  Type(wb, "ComboBox3", "XX99");
  Click(wb->AdjustButton());  // "平差&J": confirm, then run
  WaitForRun(wb);
  // One box: the failure, ending with what the run found.
  EXPECT_EQ(dialogs_->messages, std::vector<QString>{QString::fromUtf8(kAdjustmentCommandFailure) +
                                                     "\n起算点XX99不是采用的基线向量中的点"});
  EXPECT_EQ(wb->Model(TableId::ADOwgs84)->rowCount(), 0);
  EXPECT_TRUE(wb->ConfirmButton()->isEnabled());
  EXPECT_TRUE(form_->AdjustButton()->isEnabled());

  Type(wb, "ComboBox3", "GP01");
  form_->AdjustButton()->trigger();
  WaitForRun(wb);
  EXPECT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(wb->Model(TableId::ADOwgs84)->rowCount(), 5);
}

TEST_F(WorkbookRunTest, F8StartsTheCommandOnAnyPageWithAnyModifier) {
  CopySample("sample.vct");
  Tfrmworkbook* wb = SampleWorkbook();
  // Confirmed once; the four runs below all start from these settings.
  Click(wb->ConfirmButton());
  struct Case {
    const char* page;
    const char* control;
    Qt::KeyboardModifiers modifiers;
  };
  int runs = 0;
  for (const Case& c : {Case{"设置", "Edit16", {}}, Case{"地心坐标", nullptr, Qt::ShiftModifier},
                        Case{"闭合环", "Memo1", Qt::ControlModifier},
                        Case{"重复测边", "CheckBox9", Qt::AltModifier}}) {
    ShowPage(wb, c.page);
    // Without a named control the key goes to the page widget itself, so F8 is also tried with no
    // input box as its target.
    QWidget* focus = c.control ? wb->Control(c.control) : wb->Pages()->currentWidget();
    PressF8(focus, c.modifiers);
    EXPECT_TRUE(wb->IsRunning()) << c.page;
    WaitForRun(wb);
    ++runs;
    // Each command appends the loops it finds again.
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(wb->Control("Memo1"))->toPlainText().count('\n'),
              3 * runs - 1)
        << c.page;
  }
  EXPECT_EQ(wb->Model(TableId::ADOwgs84)->rowCount(), 5);
}

TEST_F(WorkbookRunTest, TheRunAsksOnTheWindowThreadWhileItsWorkerWaits) {
  WriteSpur();
  Tfrmworkbook* wb = SampleWorkbook("spur.vct");
  Tfrmworkbook* other = SampleWorkbook("spur.vct");
  // The second workbook was made last, so the first is brought back to the front before its run.
  form_->ChildArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(wb->parentWidget()));
  Click(wb->ConfirmButton());

  // Apart from otherStarted, the starting values are the opposite of what is expected, so the test
  // fails if the question never comes up.
  struct Seen {
    bool onWindowThread = false;
    bool settingsEnabled = true;
    bool itemEnabled = true;
    bool otherConfirmEnabled = true;
    bool adjustButtonEnabled = true;
    bool otherStarted = false;
    QString stage;
    std::string lastPaneLine;
    int timerTicks = 0;
  } seen;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++seen.timerTicks; });
  ticker.start(5);
  dialogs_->onShown = [&](const QString& question) {
    if (question != "测网中有支点存在,是否继续平差处理?") return;
    seen.onWindowThread = QThread::currentThread() == qApp->thread();
    seen.settingsEnabled = wb->ConfirmButton()->isEnabled();
    seen.itemEnabled = wb->AdjustItem()->isEnabled();
    seen.otherConfirmEnabled = other->ConfirmButton()->isEnabled();
    seen.adjustButtonEnabled = form_->AdjustButton()->isEnabled();
    // Called directly because the other window's button is disabled by now: the command itself has
    // to refuse a second run while one is going on.
    other->N37Click();
    seen.otherStarted = other->IsRunning();
    seen.stage = form_->BusyLabel()->text();
    seen.lastPaneLine = Last(form_->InfoLog());
    // The window goes on while the question is up.
    QTest::qWait(50);
  };
  dialogs_->yesNo = {false};
  PressF8(wb->Control("Edit16"));
  WaitForRun(wb);

  EXPECT_TRUE(seen.onWindowThread);
  EXPECT_FALSE(seen.settingsEnabled);
  EXPECT_FALSE(seen.itemEnabled);
  EXPECT_FALSE(seen.otherConfirmEnabled);
  EXPECT_FALSE(seen.adjustButtonEnabled);
  EXPECT_FALSE(seen.otherStarted);
  EXPECT_EQ(seen.stage, "组网平差进行中：组网平差");
  EXPECT_EQ(seen.lastPaneLine, "有支点存在:GP99");
  EXPECT_GT(seen.timerTicks, 3);
  // Answered No: the run stopped, no message, the station table emptied all
  // the same, and everything is back.
  EXPECT_TRUE(dialogs_->messages.empty());
  EXPECT_EQ(Last(form_->InfoLog()), "有支点存在:GP99");
  EXPECT_TRUE(wb->Book().GetTable(TableId::ADODistazim).IsOpen());
  EXPECT_TRUE(wb->ConfirmButton()->isEnabled());
  EXPECT_TRUE(other->ConfirmButton()->isEnabled());
  EXPECT_TRUE(form_->AdjustButton()->isEnabled());
  EXPECT_FALSE(form_->BusyLabel()->isVisible());

  // Without the hook the second run goes ahead unrecorded. Answered Yes, it adjusts the sample's
  // five points and GP99, hence six rows.
  dialogs_->onShown = nullptr;
  dialogs_->yesNo = {true};
  PressF8(wb->Control("Edit16"));
  WaitForRun(wb);
  EXPECT_EQ(wb->Model(TableId::ADOwgs84)->rowCount(), 6);
}

TEST_F(WorkbookRunTest, ClosingWhileTheRunGoesOnOffersToWaitOrKeepTheWindow) {
  WriteSpur();
  for (const bool wait : {false, true}) {
    Tfrmworkbook* wb = SampleWorkbook("spur.vct");
    // The guarded pointer turns null when the frame is deleted, which is how the test tells a
    // closed window from a kept one.
    QPointer<QMdiSubWindow> frame = qobject_cast<QMdiSubWindow*>(wb->parentWidget());
    Click(wb->ConfirmButton());
    QString asked;
    bool openWhileRunning = false;
    // Entered twice, one call inside the other: the branch-point question closes the frame, which
    // brings up the close question, and that nested call only records its text. The close question
    // is therefore answered first and takes the first queued reply, wait; the branch-point
    // question gets the second, true.
    dialogs_->onShown = [&](const QString& question) {
      if (question != "测网中有支点存在,是否继续平差处理?") {
        asked = question;
        return;
      }
      frame->close();
      openWhileRunning = !frame.isNull() && frame->isVisible();
    };
    dialogs_->yesNo = {wait, true};  // the close question comes first
    PressF8(wb->Control("Edit16"));
    WaitForRun(wb);
    // Deletion by deleteLater waits for the event loop, so it is forced here; otherwise the frame
    // could still exist when it is checked for null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(asked.startsWith("组网平差正在进行，不能中断。")) << asked.toStdString();
    EXPECT_TRUE(openWhileRunning);
    EXPECT_EQ(frame.isNull(), wait);
    // The hook holds references to this pass's local variables and must be gone before they are.
    dialogs_->onShown = nullptr;
  }
}

TEST_F(WorkbookRunTest, TheMainWindowClosesAfterTheRunWhenTheUserWaits) {
  WriteSpur();
  Tfrmworkbook* wb = SampleWorkbook("spur.vct");
  Click(wb->ConfirmButton());
  // Starts as true so that the test fails if the question never appears and close() is never
  // tried.
  bool closedDuringRun = true;
  dialogs_->onShown = [&](const QString& question) {
    // close() returns false when the window turns the close event down, as it must while the run
    // goes on.
    if (question == "测网中有支点存在,是否继续平差处理?") closedDuringRun = form_->close();
  };
  dialogs_->yesNo = {true, true};
  PressF8(wb->Control("Edit16"));
  WaitForRun(wb);
  EXPECT_FALSE(closedDuringRun);
  // The main window closes by itself some time after the run, so events are handled for up to five
  // seconds until it is hidden.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !form_->isVisible(); }, 5000));
  EXPECT_TRUE(form_->ChildArea()->subWindowList().isEmpty());
}

TEST_F(WorkbookRunTest, AWorkbookDestroyedWhileItsRunGoesOnWaitsForItWithoutAsking) {
  WriteSpur();
  Tfrmworkbook* wb = SampleWorkbook("spur.vct");
  Click(wb->ConfirmButton());
  int shown = 0;
  // Counts every dialog, so the zero below rules out the close question as well as the
  // branch-point one.
  dialogs_->onShown = [&shown](const QString&) { ++shown; };
  PressF8(wb->Control("Edit16"));
  ASSERT_TRUE(wb->IsRunning());
  // No event is taken before the window goes: the branch-point question
  // the run asks meanwhile is never shown, and the run ends.
  form_.reset();
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace koral
