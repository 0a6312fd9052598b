/*
 * Clicks and types through the report window as a user does, then unzips the .docx it wrote and
 * checks the text. ReportWindowTest builds the window directly on small fixed data; ReportRunTest
 * opens it from a workbook's menu, so its data comes from the grids of a finished run. A written
 * file goes through DocumentXml, which takes the XML out of the package, and ReadDocument, which
 * turns it into paragraphs and tables to compare. Dialogs are answered by dialogs_, which also
 * records what was asked, so an answer has to be set before the click that needs it.
 */
#include <zip.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QXmlStreamReader>
#include <map>

#include "ui/report_window.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

// The document part of a .docx, unzipped; empty when it is no package.
std::string DocumentXml(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads from bytes without copying or freeing
  // it, so bytes must live until zip_close below.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    // A successful open hands the source to the archive, and zip_close then frees it. Only after a
    // failed open does it still belong to this function.
    if (source) zip_source_free(source);
    return {};
  }
  std::string text;
  zip_stat_t st;
  if (zip_stat(archive, "word/document.xml", 0, &st) == 0) {
    if (zip_file_t* file = zip_fopen(archive, "word/document.xml", 0)) {
      text.resize(st.size);
      zip_fread(file, text.data(), st.size);
      zip_fclose(file);
    }
  }
  zip_close(archive);
  return text;
}

// What a reader sees of the document: the paragraphs outside tables, and
// each table's rows of cell texts with the widths of its first row.
struct Document {
  std::vector<std::string> paragraphs;  // lines joined by "|"
  struct Table {
    std::vector<std::vector<std::string>> rows;
    std::vector<int> fiftieths;  // of a percent, the header row's cells
  };
  std::vector<Table> tables;
};

// Makes one pass over the XML and sorts each piece of text by where it stands. Failed checks are
// EXPECT, as gtest's ASSERT macros need a function returning void, so a bad file is reported and
// the caller still gets whatever was parsed.
Document ReadDocument(const std::string& path) {
  const std::string xml = DocumentXml(ReadFileBytes(path));
  EXPECT_FALSE(xml.empty()) << path;
  Document d;
  QXmlStreamReader r(QByteArray::fromStdString(xml));
  bool inTable = false;
  // The string that takes the next text, either a paragraph or a cell. Adding to either vector can
  // move its strings, so the pointer is set again right after every emplace_back of a paragraph or
  // cell.
  std::string* text = nullptr;
  while (!r.atEnd()) {
    r.readNext();
    const QStringView name = r.qualifiedName();
    if (r.isStartElement()) {
      if (name == QLatin1String("w:tbl")) {
        inTable = true;
        d.tables.emplace_back();
      } else if (name == QLatin1String("w:tr")) {
        d.tables.back().rows.emplace_back();
      } else if (name == QLatin1String("w:tc")) {
        d.tables.back().rows.back().emplace_back();
        text = &d.tables.back().rows.back().back();
      } else if (name == QLatin1String("w:tcW") && d.tables.back().rows.size() == 1) {
        // Only while the table has one row, so later rows add no widths. The full width is 5000,
        // which makes 1250 a quarter.
        d.tables.back().fiftieths.push_back(r.attributes().value("w:w").toInt());
      } else if (name == QLatin1String("w:p") && !inTable) {
        // A w:p inside a table does not come here, so text stays on the cell and several
        // paragraphs of one cell run together.
        d.paragraphs.emplace_back();
        text = &d.paragraphs.back();
      } else if (name == QLatin1String("w:br") && text) {
        *text += "|";
      } else if (name == QLatin1String("w:t") && text) {
        *text += r.readElementText().toStdString();
      }
    } else if (r.isEndElement() && name == QLatin1String("w:tbl")) {
      inTable = false;
    }
  }
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  return d;
}

// Adds to the workbook fixture what is needed to run the window on ready data, without a workbook.
class ReportWindowTest : public WorkbookTest {
 protected:
  // Three columns of grid widths 64, 64 and 128, and two records.
  static WordReportData SmallData() {
    WordReportData data;
    data.coordinates = {
        {"点名", "x", "y"},
        {64, 64, 128},
        {{"GP01", "10000.0000", "50000.0000"}, {"GP02", "10100.5000", "50200.2500"}}};
    data.sides = {{"起点", "终点", "距离"}, {80, 80, 100}, {{"GP01", "GP02", "223.6"}}};
    return data;
  }

  Tfrm_report* OpenWindow(WordReportData data = SmallData()) {
    form_->App().workingDirectory = dir_.path().toStdString();
    // Closing the window deletes it, so the returned pointer is good only until a click that
    // closes it. Tests that look afterwards keep a QPointer.
    auto* window = new Tfrm_report(*form_, std::move(data), form_.get());
    window->show();
    return window;
  }

  // A wrong name or type fails the test here, but the null is still returned, because a function
  // with a result cannot use ASSERT.
  template <typename W = QWidget>
  static W* Get(Tfrm_report* w, const char* name) {
    W* control = qobject_cast<W*>(w->Control(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // Until the window has gone, as closing frees it.
  static bool Gone(const QPointer<Tfrm_report>& window) {
    QApplication::processEvents();
    // processEvents does not carry out deferred deletes when no event loop is running, so they are
    // sent by hand. Without this the QPointer would still be set after a close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
  }
};

TEST_F(ReportWindowTest, TheWindowOpensWithItsGroupsDefaultsAndHints) {
  Tfrm_report* w = OpenWindow();
  EXPECT_EQ(w->windowTitle(), "生成WORD2000报表");
  EXPECT_TRUE(w->isWindow());
  EXPECT_FALSE(w->isModal());
  struct Box {
    const char* name;
    const char* text;
    const char* tip;
  };
  // Edits 1 and 2 are the two title lines over the first table, 3 and 4 those over the second. The
  // second lines start empty.
  for (const Box& b : {Box{"LabeledEdit1", "独立坐标成果表", ""}, Box{"LabeledEdit2", "", ""},
                       Box{"LabeledEdit3", "独立坐标系距离方位成果表", ""},
                       Box{"LabeledEdit4", "", ""}, Box{"EDT_docfilename", "成果报表", ""}}) {
    EXPECT_EQ(Get<QLineEdit>(w, b.name)->text(), QString::fromUtf8(b.text)) << b.name;
  }
  EXPECT_EQ(Get<QLineEdit>(w, "LabeledEdit1")->statusTip(), "报表文档的标题");
  struct Check {
    const char* name;
    const char* caption;
    bool checked;
  };
  for (const Check& c : {Check{"CheckBox1", "创建", true}, Check{"CheckBox2", "创建", true},
                         Check{"CHBX_StartWord", "启动 WORD", false}}) {
    EXPECT_EQ(Get<QCheckBox>(w, c.name)->text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(Get<QCheckBox>(w, c.name)->isChecked(), c.checked) << c.name;
  }
  EXPECT_EQ(Get<QCheckBox>(w, "CheckBox1")->toolTip(), "选中创建");
  struct Button {
    const char* name;
    const char* caption;
    const char* status;
  };
  for (const Button& b :
       {Button{"Button1", "&B创建", "创建报表"}, Button{"Button2", "&N取消", "取消创建报表"},
        Button{"Button3", "&C关闭", "退出"}}) {
    EXPECT_EQ(Get<QPushButton>(w, b.name)->text(), QString::fromUtf8(b.caption));
    EXPECT_EQ(Get<QPushButton>(w, b.name)->statusTip(), QString::fromUtf8(b.status));
  }
  EXPECT_EQ(Get(w, "DirectoryListBox1")->statusTip(), "文档保存路径");
  // The folder is the working directory.
  EXPECT_EQ(w->ReadForm().folder, dir_.path().toStdString());
  w->close();
}

TEST_F(ReportWindowTest, ClickingAFileTakesItsNameAndCreateWritesTheDocumentThere) {
  WriteGbk(Path("old.docx"), "x");
  Tfrm_report* w = OpenWindow();
  ClickItem(qobject_cast<QListWidget*>(w->Control("FileListBox1")), QStringLiteral("old.docx"));
  EXPECT_EQ(Get<QLineEdit>(w, "EDT_docfilename")->text(), "old.docx");
  // Typed through an input method: the test keys are ASCII only.
  Get<QLineEdit>(w, "EDT_docfilename")->setText(QStringLiteral("2006年复测"));
  Get<QLineEdit>(w, "LabeledEdit2")->setText(QStringLiteral("第一期"));
  const QPointer<Tfrm_report> window(w);
  Click(Get<QPushButton>(w, "Button1"));
  EXPECT_TRUE(Gone(window));
  EXPECT_TRUE(dialogs_->messages.empty());

  const Document d = ReadDocument(Path("2006年复测.docx").toStdString());
  ASSERT_EQ(d.tables.size(), 2u);
  EXPECT_EQ(d.tables[0].rows,
            (std::vector<std::vector<std::string>>{{"点名", "x", "y"},
                                                   {"GP01", "10000.0000", "50000.0000"},
                                                   {"GP02", "10100.5000", "50200.2500"}}));
  // 64, 64 and 128 pixels are 25, 25 and 50 percent.
  EXPECT_EQ(d.tables[0].fiftieths, (std::vector<int>{1250, 1250, 2500}));
  EXPECT_EQ(d.tables[1].rows.front(), (std::vector<std::string>{"起点", "终点", "距离"}));
  std::vector<std::string> titles;
  for (const std::string& p : d.paragraphs) {
    // Blank paragraphs outside the tables are skipped, so spacing can change without breaking the
    // test.
    if (!p.empty()) titles.push_back(p);
  }
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[0], "独立坐标成果表|第一期");
  // The line break is written even with an empty second title line, hence the bar at the end.
  EXPECT_EQ(titles[1], "独立坐标系距离方位成果表|");
}

TEST_F(ReportWindowTest, TheTablesLeftOutAreNotWritten) {
  struct Case {
    bool coordinates;
    bool sides;
    std::size_t tables;
    const char* firstHeader;
  };
  // With both boxes cleared a document without tables is still written, and firstHeader is not
  // looked at.
  const Case cases[] = {{true, false, 1, "点名"}, {false, true, 1, "起点"}, {false, false, 0, ""}};
  for (const Case& c : cases) {
    Tfrm_report* w = OpenWindow();
    // Gives t10, t01 and t00, so no case meets the file of another and is asked about overwriting.
    const std::string name = "t" + std::to_string(c.coordinates) + std::to_string(c.sides);
    Type(w->Control("EDT_docfilename"), QString::fromStdString(name));
    if (!c.coordinates) Click(Get<QCheckBox>(w, "CheckBox1"));
    if (!c.sides) Click(Get<QCheckBox>(w, "CheckBox2"));
    Click(Get<QPushButton>(w, "Button1"));
    // Read straight after the click, so the file must be complete when the click's handler
    // returns.
    const Document d = ReadDocument(Path((name + ".docx").c_str()).toStdString());
    ASSERT_EQ(d.tables.size(), c.tables) << name;
    if (c.tables > 0) {
      EXPECT_EQ(d.tables[0].rows[0][0], c.firstHeader);
    }
  }
}

TEST_F(ReportWindowTest, AnExistingDocumentAsksBeforeItIsReplaced) {
  WriteGbk(Path("成果报表.docx"), "old");
  // Cancelled: nothing written and the window stays.
  Tfrm_report* w = OpenWindow();
  const QPointer<Tfrm_report> window(w);
  Click(Get<QPushButton>(w, "Button1"));
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0], "确认文件覆盖!");
  ASSERT_EQ(dialogs_->shown.size(), 1u);
  EXPECT_EQ(dialogs_->shown[0].mode, FileDialogMode::Save);
  EXPECT_EQ(dialogs_->shown[0].state.fileName, "成果报表");
  EXPECT_EQ(dialogs_->shown[0].state.initialDir, dir_.path());
  EXPECT_FALSE(Gone(window));
  EXPECT_EQ(Bytes(Path("成果报表.docx")), "old");

  // Another name chosen: the document goes there, the old one stays.
  dialogs_->File(Path("新报表.docx"));
  // The name box still holds the taken name, so the same question comes up and this time gets a
  // new path.
  Click(Get<QPushButton>(w, "Button1"));
  EXPECT_TRUE(Gone(window));
  EXPECT_EQ(Bytes(Path("成果报表.docx")), "old");
  EXPECT_EQ(ReadDocument(Path("新报表.docx").toStdString()).tables.size(), 2u);
}

// The window says where the document went and offers its folder; the
// document itself opens only when asked for with 启动 WORD.
TEST_F(ReportWindowTest, TheWrittenReportSaysWhereAndOffersToOpenItsFolder) {
  QStringList opened;
  // Takes the place of the desktop's opener, so no program starts and the order of the URLs can be
  // checked. It holds opened by reference, so nothing may open a URL once the test body has ended.
  form_->SetUrlOpener([&](const QUrl& url) {
    EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    opened << url.toLocalFile();
    return true;
  });
  struct Case {
    const char* name;
    bool startWord;
    bool openFolder;
    QStringList expected;
  };
  const Case cases[] = {
      {"kept", false, false, {}},
      {"folder", false, true, {dir_.path()}},
      {"opened", true, false, {Path("opened.docx")}},
      {"both", true, true, {Path("both.docx"), dir_.path()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    dialogs_->questions.clear();
    dialogs_->yesNo = {c.openFolder};
    Tfrm_report* w = OpenWindow();
    const QPointer<Tfrm_report> window(w);
    Type(w->Control("EDT_docfilename"), QString::fromUtf8(c.name));
    if (c.startWord) Click(Get<QCheckBox>(w, "CHBX_StartWord"));
    Click(Get<QPushButton>(w, "Button1"));
    const QString written = dir_.filePath(QString::fromUtf8(c.name) + ".docx");
    EXPECT_TRUE(QFile::exists(written));
    // The message shows native separators, backslashes on Windows, while the opened paths are
    // compared in Qt's form with forward slashes.
    EXPECT_EQ(dialogs_->questions,
              std::vector<QString>{"WORD报表已写到\n" + QDir::toNativeSeparators(written) +
                                   "\n要打开它所在的文件夹吗？"});
    EXPECT_EQ(opened, c.expected);
    EXPECT_TRUE(Gone(window));
  }
  // Nothing written, nothing to tell.
  opened.clear();
  dialogs_->questions.clear();
  Tfrm_report* w = OpenWindow();
  Click(Get<QPushButton>(w, "Button2"));
  EXPECT_TRUE(dialogs_->questions.empty());
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ReportWindowTest, CancelAndCloseWriteNothing) {
  for (const char* button : {"Button2", "Button3"}) {
    Tfrm_report* w = OpenWindow();
    const QPointer<Tfrm_report> window(w);
    Click(Get<QPushButton>(w, button));
    EXPECT_TRUE(Gone(window)) << button;
  }
  EXPECT_FALSE(QFile::exists(Path("成果报表.docx")));
}

// Opens the window the way the program does, from a menu command of a workbook, so the tests cover
// what is passed from the grids to the report.
class ReportRunTest : public ReportWindowTest {
 protected:
  // Opens the sample project and runs its adjustment with F8, waiting for the end. Null when the
  // project does not open, so callers check it with ASSERT. It expects dialogs_ to hold no
  // messages, so earlier ones have to be cleared first.
  Tfrmworkbook* AdjustedSample() {
    CopySample("sample.vct");
    CopySample("sample.KRL");
    Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
    EXPECT_NE(wb, nullptr);
    if (!wb) return nullptr;
    PressF8(wb->Control("Edit16"));
    WaitForRun(wb);
    EXPECT_TRUE(dialogs_->messages.empty());
    return wb;
  }
  Tfrm_report* OpenReportWindow() const {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // A closed window can stay among the top-level widgets until its deferred delete runs. The
      // visibility check skips it, so a test that opens several in turn gets the one now open.
      if (auto* report = qobject_cast<Tfrm_report*>(w); report && report->isVisible()) {
        return report;
      }
    }
    return nullptr;
  }
};

TEST_F(ReportRunTest, BeforeTheIndependentTablesExistNoWindowOpens) {
  Tfrmworkbook* wb = NewWorkbook();
  auto* item = wb->findChild<QAction*>(QStringLiteral("N22"));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  EXPECT_EQ(OpenReportWindow(), nullptr);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0], "没有独立坐标成果，不能创建WORD报表：请先选定“转换到自定义坐标系”并组网平差");
}

TEST_F(ReportRunTest, TheReportHasTheColumnsTheGridsShowAtTheirWidths) {
  Tfrmworkbook* wb = AdjustedSample();
  ASSERT_NE(wb, nullptr);
  ShowPage(wb, "独立坐标");
  TableGrid* grid = wb->Grid(TableId::ADOconstructcoor);
  const int mp = grid->Model()->ColumnOfField("Mp");
  ASSERT_GE(mp, 0);
  grid->setColumnHidden(mp, true);
  std::vector<std::string> shown;
  for (int c = 0; c < grid->Model()->columnCount(); ++c) {
    if (!grid->isColumnHidden(c)) {
      shown.push_back(grid->Model()->Column(c).field);
      grid->setColumnWidth(c, 50);
    }
  }
  // The first shown column twice as wide as the others.
  grid->setColumnWidth(grid->Model()->ColumnOfField(shown.front()), 100);

  // Three commands open the same window. Each document takes its command's name, so the rounds do
  // not overwrite each other's files.
  for (const char* name : {"N22", "WORD1", "WORD2"}) {
    auto* item = wb->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
    Tfrm_report* w = OpenReportWindow();
    ASSERT_NE(w, nullptr) << name;
    const ReportTableData& coordinates = w->Data().coordinates;
    EXPECT_EQ(coordinates.columns, shown) << name;
    EXPECT_EQ(std::count(coordinates.columns.begin(), coordinates.columns.end(), "Mp"), 0);
    EXPECT_EQ(coordinates.cells.size(), 5u);
    EXPECT_EQ(coordinates.widths.front(), 100);
    EXPECT_FALSE(w->Data().sides.columns.empty());
    Type(w->Control("EDT_docfilename"), QString::fromLatin1(name));
    Click(Get<QPushButton>(w, "Button1"));
    QApplication::processEvents();
  }
  const Document d = ReadDocument(Path("WORD1.docx").toStdString());
  ASSERT_EQ(d.tables.size(), 2u);
  // Five points under the header of the shown fields.
  ASSERT_EQ(d.tables[0].rows.size(), 6u);
  EXPECT_EQ(d.tables[0].rows[0], shown);
  EXPECT_EQ(d.tables[0].rows[1][0], "GP05");
  // 100 of 100 + 50 (k - 1) for k shown columns.
  const int total = 100 + 50 * static_cast<int>(shown.size() - 1);
  // For example, 9 shown columns total 500, and the first gets 5000 * 100 / 500 = 1000, or 20
  // percent.
  EXPECT_EQ(d.tables[0].fiftieths.front(), static_cast<int>(std::lround(5000.0 * 100 / total)));
}

TEST_F(ReportRunTest, TheHtmlReportOfTheRunIsSavedWhereTheDialogSays) {
  Tfrmworkbook* wb = NewWorkbook();
  auto* item = wb->findChild<QAction*>(QStringLiteral("HtmlReport"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "创建平差报告(HTML)");
  // Without a run there is nothing to report.
  item->trigger();
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  // The refusal comes before any file dialog.
  EXPECT_TRUE(dialogs_->shown.empty());
  dialogs_->messages.clear();

  wb = AdjustedSample();
  ASSERT_NE(wb, nullptr);
  item = wb->findChild<QAction*>(QStringLiteral("HtmlReport"));
  dialogs_->File(Path("sample.html"));
  item->trigger();
  EXPECT_TRUE(dialogs_->messages.empty());
  ASSERT_FALSE(dialogs_->shown.empty());
  EXPECT_EQ(dialogs_->shown.back().state.defaultExt, "html");
  const std::string html = Bytes(Path("sample.html"));
  // Reading the page as XML demands more than HTML does: an unclosed tag or a bare ampersand would
  // end the loop with an error.
  QXmlStreamReader r(QByteArray::fromStdString(html));
  int svgs = 0;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement() && r.name() == QLatin1String("svg")) ++svgs;
  }
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  // The Gauss and the independent diagram, inline.
  EXPECT_EQ(svgs, 2);
  EXPECT_NE(html.find("GP05"), std::string::npos);
}

}  // namespace
}  // namespace koral

