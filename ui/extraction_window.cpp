/*
 * Gathers report paths and result lines in two text boxes and turns the first into the second on a
 * worker thread. Extract copies the inputs from the controls into a Run, and RunExtraction works
 * on that copy, so the worker touches no widget. Its log lines come back through a mutex-guarded
 * queue that FlushRunLines empties on the window's thread, and OnExtractionFinished moves the
 * results into the window before offering to save them. The commands that change the texts return
 * at once while a run is active. The saved text, the saved path and the pending side-file lines
 * carry state from one command to the next.
 */
#include "ui/extraction_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>
#include <mutex>

#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"
#include "ui/command_thread.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/hints.h"
#include "ui/main_form.h"
#include "ui/text_encoding.h"
#include "vectors/import_baselines.h"

namespace koral {

namespace {

// One row for each report type. The O-file and Pinnacle rows carry an ImportFormat only to fill
// the field; RunExtraction reads it for the three exchange formats alone.
struct TypeInfo {
  const char* caption;    // in the type box
  const char* openTitle;  // of the dialog of "选择文件名&S"
  const char* proposed;   // the name that dialog proposes
  ImportFormat format;    // the exchange formats only
};

// The row order is a contract: Info indexes this table with the ReportType value, and the type box
// is filled from it in the same order. Row 1, for example, is both ReportType::Pinnacle and box
// index 1, so a new type needs the same position in the enum and here.
constexpr TypeInfo kTypes[] = {
    {"O-file 向量report文件", "选择一个或多个O文件名:", "o*.*", ImportFormat::Asc},
    {"Pinnacle 向量report文件", "选择一个或多个Pinnacle向量数据report文件名:", "*.*",
     ImportFormat::Asc},
    {"Trimble ASC", "选择一个或多个Trimble ASC文件名:", "*.asc", ImportFormat::Asc},
    {"DynaML", "选择一个或多个DynaML文件名:", "*.xml", ImportFormat::DynaMl},
    {"GNU Gama", "选择一个或多个GNU Gama文件名:", "*.xml", ImportFormat::Gama},
};

// Does no range check; the type must have a row in kTypes.
const TypeInfo& Info(ReportType type) {
  return kTypes[static_cast<std::size_t>(type)];
}

constexpr const char* kOFileTitle = "选择一个或多个O文件名:";
constexpr const char* kSaveTitle = "保存提取的基线向量数据";
constexpr const char* kOpenExistingTitle = "打开既有基线向量数据";

// An empty text gives no lines, where a plain split would give one empty line. Blank lines inside
// the text and after a last newline are kept: "a\n" gives "a" and "".
std::vector<std::string> TextLines(const QPlainTextEdit* edit) {
  const QString text = edit->toPlainText();
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

// Puts newlines between the lines but none after the last, so TextLines reads the same lines back.
// The one exception is a single empty line, which comes back as no lines.
QString JoinLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  return text.join(QLatin1Char('\n'));
}

}  // namespace

// ---------------------------------------------------------------- ReportListEdit

void ReportListEdit::AppendPaths(const std::vector<std::string>& paths) {
  // A cancelled file dialog arrives here as an empty list, and the text must then stay untouched.
  if (paths.empty()) return;
  QString text = toPlainText();
  // Closes a last line the user left without a newline; otherwise the first new path would be
  // glued to it. "a.txt" plus "b.txt" becomes two lines, not "a.txtb.txt".
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  QStringList added;
  for (const std::string& path : paths) added << QString::fromStdString(path);
  text += added.join(QLatin1Char('\n'));
  setPlainText(text);
  // setPlainText puts the cursor back at the start, so it is moved to the end to bring the added
  // paths into view.
  moveCursor(QTextCursor::End);
}

// Accepts URLs as well as whatever the base class takes; a drop refused here would not reach
// insertFromMimeData.
bool ReportListEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

// Serves both drops and pastes. URLs that are not local files are skipped, and when the data holds
// nothing else, nothing is inserted, not even the text form of the URLs.
void ReportListEdit::insertFromMimeData(const QMimeData* source) {
  std::vector<std::string> paths;
  for (const QUrl& url : source->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  // Files from a file manager are paths at the end of the list, not text
  // at the drop point; text dropped or pasted goes where it is put.
  if (!paths.empty()) {
    AppendPaths(paths);
  } else if (!source->hasUrls()) {
    QPlainTextEdit::insertFromMimeData(source);
  }
}

// ---------------------------------------------------------------- questions

// The main window's dialogs, with the multi-select open dialog, and the
// session question of a report noted before it is shown.
class Tfetchvector::WindowPrompts : public QtPrompts {
 public:
  // Keeps its own reference to the open dialog because the one in QtPrompts is private. It is the
  // same shared dialog, so what is set here stays in force for the other windows too.
  WindowPrompts(TMainForm& main, std::function<void(const std::string&)> onQuestion)
      : QtPrompts(main.Dialogs(), main.OpenDialog(), main.SaveDialog()),
        open_(main.OpenDialog()),
        onQuestion_(std::move(onQuestion)) {}

  std::vector<std::string> FilesToOpen(const FileDialogRequest& request) override {
    return open_.ExecuteMany(request);
  }
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override {
    // The prompt of a session question is the path of the report it concerns, which OnQuestion
    // uses for the progress display. This comes before the modal input box so that the label
    // already names the report while the user answers.
    onQuestion_(prompt);
    return QtPrompts::InputText(caption, prompt, initial);
  }

 private:
  SharedFileDialog& open_;
  std::function<void(const std::string&)> onQuestion_;
};

// One extraction. The worker reports to a log of its own, whose lines are
// passed on to the information pane on the window's thread: the pane is
// also written by the other windows' commands, and only there.
struct Tfetchvector::Run {
  // Either a beep or a line. Both go through one queue, so a beep keeps its place among the lines.
  struct Posted {
    bool beep = false;
    LogLine line;
  };

  ReportType type = ReportType::Pinnacle;
  std::vector<std::string> fileList;
  // Starts as the current result text and is extended or replaced by the worker; the window reads
  // it back only after the run has ended.
  std::vector<std::string> result;
  PinnacleChecks checks;
  bool completed = false;
  std::vector<std::string> renamedLines;
  std::string controlFileText;
  int reports = 0;
  // Session questions shown so far, counted on the window's thread by OnQuestion.
  int asked = 0;

  // Written by the worker. Its observer and beep hook therefore run on the worker's thread and
  // must not touch the information pane.
  RichLog log;
  // Guards posted and flushQueued, the two fields both threads use while the worker runs.
  std::mutex mutex;
  std::vector<Posted> posted;  // not yet in the pane
  // True from the queuing of a FlushRunLines call until that call takes the lines, so a burst of
  // lines costs one queued call instead of one each.
  bool flushQueued = false;
};

namespace {

// The exchange formats: every baseline of the listed files appended to the
// result, the summary of each file posted. Nothing is appended when a file
// cannot be read.
bool ImportInto(ImportFormat format, const char* name, const std::vector<std::string>& fileList,
                std::vector<std::string>& result, RichLog& log,
                std::vector<std::string>& renamedLines, std::string& controlFileText) {
  PostLine(kBlack, std::string("导入") + name + "文件中的基线向量数据......", false, log);
  // Blank lines are dropped and the rest trimmed, so a list holding only blank lines counts as
  // empty and ends the run with an error line.
  std::vector<std::string> files;
  for (const std::string& line : fileList) {
    if (!Trim(line).empty()) files.push_back(Trim(line));
  }
  if (files.empty()) {
    PostExtractionError(log, "文件列表中没有文件");
    return false;
  }
  try {
    // All files are read in one call before the result is touched; an exception from it goes to
    // the handler below with the result still as it was.
    const ImportResult imported = ImportBaselines(format, files, {});
    for (const std::string& line : ImportSummaryLines(imported)) PostLine(kBlack, line, false, log);
    if (!imported.renamed.empty()) {
      renamedLines = RenamedPointLines(imported.renamed);
      for (const std::string& line : renamedLines) PostLine(kBlack, line, false, log);
    }
    if (!imported.fixedPoints.empty()) {
      controlFileText = imported.controlFileText;
      PostLine(
          kBlack,
          "固定点 " + std::to_string(imported.fixedPoints.size()) + " 个，保存时写入控制点文件",
          false, log);
    }
    const std::vector<std::string> lines = ImportedVectorLines(imported.vectors);
    // The last step that can change the result. The new lines go behind what the result text
    // already held.
    result.insert(result.end(), lines.begin(), lines.end());
  } catch (const std::exception& e) {
    PostExtractionError(log, e.what());
    return false;
  }
  PostLine(kBlack, "OK!", false, log);
  return true;
}

// Runs on the worker thread. Run is a private type of the window, which a free function cannot
// name, so its fields are passed one by one. An exception becomes an error line in the run's log
// and leaves completed false, which keeps the save dialog from opening.
void RunExtraction(ReportType type, std::vector<std::string>& fileList,
                   std::vector<std::string>& result, const PinnacleChecks& checks, RichLog& log,
                   Prompts& prompts, bool& completed, std::vector<std::string>& renamedLines,
                   std::string& controlFileText) {
  try {
    switch (type) {
      case ReportType::OFile:
        completed = ExtractOFile(fileList, result, log);
        return;
      case ReportType::Pinnacle:
        completed = ExtractPinnacle(fileList, result, log, prompts, checks);
        return;
      case ReportType::TrimbleAsc:
      case ReportType::DynaMl:
      case ReportType::Gama:
        completed = ImportInto(Info(type).format, Info(type).caption, fileList, result, log,
                               renamedLines, controlFileText);
        return;
    }
  } catch (const std::exception& e) {
    completed = false;
    PostExtractionError(log, e.what());
  }
}

}  // namespace

// ---------------------------------------------------------------- window

const char* const Tfetchvector::kCaption = "提取O文件数据";

// The question callback captures this but is only stored here; it first runs during an extraction,
// when the controls it updates exist.
Tfetchvector::Tfetchvector(TMainForm& mainForm, QWidget* parent)
    : ChildWindow(parent),
      main_(mainForm),
      prompts_(std::make_unique<WindowPrompts>(
          mainForm, [this](const std::string& path) { OnQuestion(path); })),
      thread_(new CommandThread(this)) {
  setObjectName(QStringLiteral("fetchvector"));
  setWindowTitle(U(kCaption));
  BuildControls();
  BuildMenu();
  connect(thread_, &CommandThread::finished, this, &Tfetchvector::OnExtractionFinished);
  resize(780, 480);
}

Tfetchvector::~Tfetchvector() {
  // An extraction only reads: it ends before the window goes, its questions
  // answered as cancelled, and nothing is offered for saving.
  closing_ = true;
  // The worker holds pointers into run_ and runPrompts_, so it must have ended before these
  // members are destroyed.
  WaitForExtraction();
}

// Creates the left panel from top to bottom, then the result text, and joins them in the splitter.
// The type box gets its first index before its signal is connected, which is why OnTypeChanged is
// called by hand at the end, once the group box it shows or hides exists.
void Tfetchvector::BuildControls() {
  auto* left = new QWidget;
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(4, 4, 4, 4);

  auto* typeLabel = new QLabel(U("向量文件类型"));
  ComboBox1 = new QComboBox;
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  for (const TypeInfo& type : kTypes) ComboBox1->addItem(U(type.caption));
  ComboBox1->setCurrentIndex(static_cast<int>(ReportType::Pinnacle));
  typeLabel->setBuddy(ComboBox1);
  SetAccessibleCaption(ComboBox1, typeLabel->text());
  column->addWidget(typeLabel);
  column->addWidget(ComboBox1);

  struct ButtonInfo {
    QPushButton** button;
    const char* name;
    const char* caption;
    const char* hint;
    void (Tfetchvector::*command)();
  };
  // Each row names the member that receives the new button, so the loop both creates the button
  // and fills the field.
  const ButtonInfo buttons[] = {
      {&Button1, "Button1", "选择文件名&S", "选择由GPS随机软件解算的基线向量数据文件名",
       &Tfetchvector::ChooseReports},
      {&Button2, "Button2", "提取&F", "提取向量数据", &Tfetchvector::Extract},
      {&Button3, "Button3", "打开向量文件&O", "打开已经提取的向量文件，可以与将要提取的数据合并",
       &Tfetchvector::OpenExisting},
  };
  for (const ButtonInfo& info : buttons) {
    auto* button = new QPushButton(U(info.caption));
    button->setObjectName(QString::fromLatin1(info.name));
    SetHint(button, U(info.hint));
    SetAccessibleCaption(button, button->text());
    connect(button, &QPushButton::clicked, this, info.command);
    column->addWidget(button);
    *info.button = button;
  }

  GroupBox1 = new QGroupBox(U("Pinnacle数据指标检查"));
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  SetAccessibleCaption(GroupBox1, GroupBox1->title());
  auto* grid = new QGridLayout(GroupBox1);
  struct CheckInfo {
    QCheckBox** box;
    const char* name;
    const char* caption;
  };
  const CheckInfo checks[] = {
      {&CheckBox1, "CheckBox1", "固定解(Fixed)"},
      {&CheckBox2, "CheckBox2", "基线标准差"},
      {&CheckBox3, "CheckBox3", "RDOP <0.4"},
      {&CheckBox4, "CheckBox4", "Ratio >90%"},
  };
  int row = 0;
  for (const CheckInfo& info : checks) {
    auto* box = new QCheckBox(U(info.caption));
    box->setObjectName(QString::fromLatin1(info.name));
    box->setChecked(true);
    SetAccessibleCaption(box, box->text());
    grid->addWidget(box, row++, 0);
    *info.box = box;
  }
  // a mm + b ppm, beside the check that uses them.
  auto* precision = new QHBoxLayout;
  precision->setSpacing(2);
  // Creates one precision field and stores it in the given member. Input is limited to two
  // characters and the width is measured from three digits of the current font. The hint doubles
  // as the accessible name, since the field has no label of its own.
  const auto precisionBox = [&](QLineEdit** edit, const char* name, const char* text,
                                const char* hint) {
    *edit = new QLineEdit(U(text));
    (*edit)->setObjectName(QString::fromLatin1(name));
    (*edit)->setMaxLength(2);
    (*edit)->setFixedWidth((*edit)->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 10);
    SetHint(*edit, U(hint));
    (*edit)->setAccessibleName(U(hint));
  };
  precisionBox(&Edit1, "Edit1", "3", "接收机标称精度固定误差mm");
  precisionBox(&Edit2, "Edit2", "1", "接收机标称精度比例误差ppm");
  precision->addWidget(Edit1);
  precision->addWidget(new QLabel(QStringLiteral("+")));
  precision->addWidget(Edit2);
  precision->addStretch(1);
  // Row 1 is the row of CheckBox2, the second entry of checks; if that table is reordered, this
  // row has to follow.
  grid->addLayout(precision, 1, 1);
  column->addWidget(GroupBox1);

  Memo1 = new ReportListEdit;
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setAccessibleName(U("报表文件列表"));
  SetHint(Memo1, U("报表文件名，每行一个；可以从文件管理器拖入文件"));
  column->addWidget(Memo1, 1);

  progressLabel_ = new ValueLabel(U("提取状态"));
  progress_ = new QProgressBar;
  progress_->setTextVisible(false);
  progress_->setAccessibleName(U("提取进度"));
  progress_->setFixedHeight(12);
  column->addWidget(progressLabel_);
  column->addWidget(progress_);
  // Label and bar are visible only during a run; SetRunning switches them.
  progressLabel_->hide();
  progress_->hide();

  Memo2 = new QPlainTextEdit;
  Memo2->setObjectName(QStringLiteral("Memo2"));
  Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo2->setAccessibleName(U("提取的基线向量数据"));
  // The vector lines line their columns up by GBK bytes, as in the editor.
  QFont fixed;
  fixed.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Monospace")});
  fixed.setStyleHint(QFont::TypeWriter);
  Memo2->setFont(fixed);
  // Fires for changes made by the program as well as by the user, so code that fills the text and
  // wants saved_ to be true must set the flag afterwards. HasUnsavedChanges does not use the flag;
  // it compares texts, so an edit that is undone counts as no change there.
  connect(Memo2, &QPlainTextEdit::textChanged, this, [this] { saved_ = false; });

  Splitter1 = new QSplitter(Qt::Horizontal);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->addWidget(left);
  Splitter1->addWidget(Memo2);
  // The left panel keeps its width when the window is resized, and the result text takes the
  // difference. The starting sizes, 270 and 510, add up to the 780 the constructor gives the
  // window.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setSizes({270, 510});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Splitter1);

  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &Tfetchvector::OnTypeChanged);
  OnTypeChanged();
}

void Tfetchvector::BuildMenu() {
  menu_ = new QMenu(U("&Q提取向量"), this);
  menu_->setObjectName(QStringLiteral("MainMenu1"));
  struct Item {
    const char* caption;
    const char* hint;
    bool separatorBefore;
    void (Tfetchvector::*command)();
  };
  static constexpr Item kItems[] = {
      {"&A打开+提取+保存", "", false, &Tfetchvector::ChooseAndExtract},
      {"&T选择文件名", "选择O文件名", true, &Tfetchvector::ChooseOFiles},
      {"&G提取向量及协因素阵", "提取基线向量及协因素阵", false, &Tfetchvector::Extract},
      {"&S保存向量及协因素阵", "将提取的谢因素阵保存起来", false, &Tfetchvector::SaveExtracted},
      {"&L打开既有数据", "", true, &Tfetchvector::OpenExisting},
      {"&E关闭提取窗口", "关闭窗口推出.", true, &Tfetchvector::CloseWithoutSaving},
  };
  for (const Item& item : kItems) {
    if (item.separatorBefore) menu_->addSeparator();
    QAction* action = menu_->addAction(U(item.caption));
    // An empty hint string means the action gets no hint.
    if (*item.hint) SetHint(action, U(item.hint));
    connect(action, &QAction::triggered, this, item.command);
    // Closing waits for a running extraction; every other command waits
    // until it has ended.
    if (item.command != &Tfetchvector::CloseWithoutSaving) runBlocked_.append(action);
  }
}

QList<MergedMenu> Tfetchvector::MergedMenus() const {
  return {{menu_, MenuSlot::AfterTools}};
}

ReportType Tfetchvector::Type() const {
  // The box reports -1 when nothing is selected; that is read as index 0, the O-file type, so that
  // Info never gets a negative index.
  return static_cast<ReportType>(std::max(0, ComboBox1->currentIndex()));
}

void Tfetchvector::SetType(ReportType type) {
  ComboBox1->setCurrentIndex(static_cast<int>(type));
}

void Tfetchvector::OnTypeChanged() {
  GroupBox1->setVisible(Type() == ReportType::Pinnacle);
}

std::vector<std::string> Tfetchvector::FileListLines() const {
  return TextLines(Memo1);
}

std::vector<std::string> Tfetchvector::ResultLines() const {
  return TextLines(Memo2);
}

void Tfetchvector::SetResultLines(const std::vector<std::string>& lines) {
  Memo2->setPlainText(JoinLines(lines));
}

// Copies the check boxes and the two precision fields for the worker, which must not read widgets.
// The precisions are handed on as the text that was typed.
PinnacleChecks Tfetchvector::Checks() const {
  PinnacleChecks checks;
  checks.fixed = CheckBox1->isChecked();
  checks.sigma = CheckBox2->isChecked();
  checks.rdop = CheckBox3->isChecked();
  checks.ratio = CheckBox4->isChecked();
  checks.a = Edit1->text().toStdString();
  checks.b = Edit2->text().toStdString();
  return checks;
}

// ---------------------------------------------------------------- choosing and opening

void Tfetchvector::ChooseWith(const char* title, const char* proposed) {
  // The controls are disabled during a run, but the commands are public and can be called
  // directly, so each one that changes the texts tests this for itself.
  if (IsRunning()) return;
  FileDialogRequest request;
  request.title = title;
  request.fileName = proposed;
  Memo1->AppendPaths(prompts_->FilesToOpen(request));
}

void Tfetchvector::ChooseReports() {
  const TypeInfo& type = Info(Type());
  ChooseWith(type.openTitle, type.proposed);
}

void Tfetchvector::ChooseOFiles() {
  ChooseWith(kOFileTitle, "*.*");
}

void Tfetchvector::ChooseAndExtract() {
  ChooseOFiles();
  // Also when the choice was cancelled: the list may hold reports already.
  Extract();
}

void Tfetchvector::OpenExisting() {
  if (IsRunning()) return;
  const auto path = ChooseFileToOpen(*prompts_, kOpenExistingTitle, main_.App().workingDirectory);
  if (!path) return;
  try {
    // The file is read completely before the text is replaced, so a read error leaves the current
    // result, its path and the side-file lines unchanged.
    SetResultLines(ReadTextFileDetected(*path).lines);
    // Taken from the control, not from the file's lines, so that HasUnsavedChanges compares two
    // texts of the same form.
    savedText_ = Memo2->toPlainText();
    savedPath_ = QString::fromStdString(*path);
  } catch (const KoralError& e) {
    prompts_->Message(e.what());
    return;
  }
  // The pending names and control points belonged to the text just replaced; keeping them would
  // write them beside an unrelated vector file.
  renamedLines_.clear();
  controlFileText_.clear();
}

// ---------------------------------------------------------------- saving and closing

void Tfetchvector::SaveExtracted() {
  if (IsRunning()) return;
  RichLog& pane = main_.InfoLog();
  FileDialogRequest request;
  request.title = kSaveTitle;
  request.defaultExt = "vct";
  request.filter = "*.vct  基线向量|*.vct|*.* 所有文件|*.*";
  // Proposes the last file again, split into folder and name: "/data/a.vct" gives "/data" and
  // "a.vct". Before a first save it is a fixed name in the working directory, if one is set.
  if (!savedPath_.isEmpty()) {
    request.initialDir = QFileInfo(savedPath_).absolutePath().toStdString();
    request.fileName = QFileInfo(savedPath_).fileName().toStdString();
  } else {
    if (!main_.App().workingDirectory.empty()) request.initialDir = main_.App().workingDirectory;
    request.fileName = "提取的基线向量.vct";
  }
  const auto path = prompts_->FileToSave(request);
  if (!path) {
    PostLine(kRed, "提取的基线向量数据未保存", true, pane);
    return;
  }
  PostLine(kBlack, "提取的基线向量数据已保存到:" + *path, false, pane);
  try {
    // The side files first: a vector file never stands without the names
    // and the control points it refers to.
    if (!renamedLines_.empty()) {
      WriteTextLines(NamesFilePath(*path), renamedLines_);
      PostLine(kBlack, "点名对照已保存到:" + NamesFilePath(*path), false, pane);
    }
    if (!controlFileText_.empty()) {
      WriteTextLines(ControlFilePath(*path), SplitLines(controlFileText_));
      PostLine(kBlack, "控制点已保存到:" + ControlFilePath(*path), false, pane);
    }
    WriteTextLines(*path, ResultLines());
  } catch (const KoralError& e) {
    PostLine(kRed, e.what(), true, pane);
    PostLine(kRed, "提取的基线向量数据未保存", true, pane);
    return;
  }
  // Reached only when every file was written. After a failure the side-file lines are kept, so the
  // next attempt writes them again; after a success they are cleared, so a later save does not put
  // them beside another file.
  saved_ = true;
  savedText_ = Memo2->toPlainText();
  savedPath_ = QString::fromStdString(*path);
  renamedLines_.clear();
  controlFileText_.clear();
}

void Tfetchvector::CloseWithoutSaving() {
  closeWithoutSave_ = true;
  // The window goes once this command has returned: a closed sub-window is
  // deleted later.
  if (QWidget* frame = parentWidget()) {
    frame->close();
  } else {
    close();
  }
}

void Tfetchvector::closeEvent(QCloseEvent* event) {
  if (IsRunning()) {
    // Set before the wait so that the end of the run does not open a save dialog in a window that
    // is closing.
    closing_ = true;
    WaitForExtraction();
  }
  // "&E关闭提取窗口" closes without asking; otherwise unsaved lines are
  // asked about, and 取消 keeps the window.
  if (closeWithoutSave_) {
    QWidget::closeEvent(event);
    return;
  }
  ChildWindow::closeEvent(event);
  // The user kept the window. Without this reset, later extractions would finish without offering
  // to save.
  if (!event->isAccepted()) closing_ = false;
}

bool Tfetchvector::HasUnsavedChanges() const {
  return Memo2->toPlainText() != savedText_;
}

QString Tfetchvector::DocumentName() const {
  return savedPath_.isEmpty() ? windowTitle() : savedPath_;
}

// ---------------------------------------------------------------- extraction

bool Tfetchvector::IsRunning() const {
  return thread_->IsRunning();
}

void Tfetchvector::WaitForExtraction() {
  if (!IsRunning()) return;
  // Must come before the wait. The worker may be blocked on a question that this thread would have
  // to show, and this thread is about to block; without the cancelled answer each would wait for
  // the other.
  if (runPrompts_) runPrompts_->Abandon();
  thread_->Wait();
}

void Tfetchvector::Extract() {
  if (IsRunning()) return;
  // Lives until OnExtractionFinished resets it. The lambdas below hold references into it, so it
  // must not be replaced or reset while the worker runs.
  run_ = std::make_unique<Run>();
  Run& run = *run_;
  run.type = Type();
  run.fileList = FileListLines();
  // A Pinnacle report and the exchange formats add to what the text holds,
  // an O-file extraction starts it anew.
  run.result = ResultLines();
  run.checks = Checks();
  run.reports = static_cast<int>(run.fileList.size());
  // The first lines take the pane's colour, as plain appends do.
  run.log.SetColour(main_.InfoLog().CurrentColour());
  // Called on the worker's thread for each line or beep. The exchange returns the old flag, so
  // only the first entry since the last flush queues a call: if three lines arrive before the
  // window gets to run, one FlushRunLines shows all three.
  const auto pass = [this, &run](Run::Posted posted) {
    bool queue = false;
    {
      std::lock_guard<std::mutex> lock(run.mutex);
      run.posted.push_back(std::move(posted));
      queue = !std::exchange(run.flushQueued, true);
    }
    if (queue) {
      // A queued call runs on the window's thread, from its event loop, which keeps the pane out
      // of the worker's reach.
      QMetaObject::invokeMethod(this, &Tfetchvector::FlushRunLines, Qt::QueuedConnection);
    }
  };
  // Only appended lines are passed on; other changes of the run's log stay in it. The line is
  // copied, since the log may grow before the window shows it.
  run.log.AddObserver([pass](const RichLog& log, RichLog::Change change) {
    if (change == RichLog::Change::Appended && !log.Lines().empty()) {
      pass({false, log.Lines().back()});
    }
  });
  run.log.SetBeepHook([pass] { pass({true, {}}); });
  // The side files belong to the imported lines of the result text, which
  // an O-file extraction replaces.
  if (run.type == ReportType::OFile) {
    renamedLines_.clear();
    controlFileText_.clear();
  }

  // Needs run_ already set, because it reads the type and the number of reports. It comes before
  // the start so that the controls are locked for the whole run.
  SetRunning(true);
  // The worker uses this object through a raw pointer. It is replaced only here, after the test at
  // the top has shown that no run is active.
  runPrompts_ = std::make_unique<MainThreadPrompts>(*prompts_, this);
  thread_->Start([&run, prompts = runPrompts_.get()] {
    RunExtraction(run.type, run.fileList, run.result, run.checks, run.log, *prompts, run.completed,
                  run.renamedLines, run.controlFileText);
  });
}

// Locks or unlocks the controls around a run. The false branch returns before anything reads run_,
// which lets OnExtractionFinished drop the run first.
void Tfetchvector::SetRunning(bool running) {
  for (QWidget* control : {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(Button1),
                           static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3),
                           static_cast<QWidget*>(GroupBox1)}) {
    control->setEnabled(!running);
  }
  for (QAction* action : runBlocked_) action->setEnabled(!running);
  Memo1->setReadOnly(running);
  Memo2->setReadOnly(running);
  progressLabel_->setVisible(running);
  progress_->setVisible(running);
  if (!running) return;
  if (run_->type == ReportType::Pinnacle) {
    // A report's session question comes as its reading starts.
    progress_->setRange(0, std::max(1, run_->reports));
    progress_->setValue(0);
    SetLabelText(progressLabel_, U("提取 %1 个报表文件").arg(run_->reports));
  } else {
    progress_->setRange(0, 0);
    SetLabelText(progressLabel_, 
        (run_->type == ReportType::OFile ? U("提取 %1 个报表文件") : U("导入 %1 个文件"))
            .arg(run_->reports));
  }
}

// Shows the report being asked about and counts only those before it as done. At the second
// question of four the bar stands at 1 of 4 and the label reads 2/4.
void Tfetchvector::OnQuestion(const std::string& path) {
  if (!run_) return;
  ++run_->asked;
  progress_->setValue(run_->asked - 1);
  SetLabelText(progressLabel_, U("第 %1/%2 个报表: %3")
                              .arg(run_->asked)
                              .arg(run_->reports)
                              .arg(QFileInfo(QString::fromStdString(path)).fileName()));
}

void Tfetchvector::FlushRunLines() {
  // A flush queued late in a run can arrive after OnExtractionFinished has shown the lines and
  // dropped the run.
  if (!run_) return;
  std::vector<Run::Posted> taken;
  {
    // The lines are swapped out and the flag cleared under one lock, so a line posted afterwards
    // finds the flag false and queues its own flush. Writing to the pane happens outside the lock
    // and does not hold up the worker.
    std::lock_guard<std::mutex> lock(run_->mutex);
    taken.swap(run_->posted);
    run_->flushQueued = false;
  }
  RichLog& pane = main_.InfoLog();
  for (Run::Posted& posted : taken) {
    if (posted.beep) {
      pane.Beep();
    } else {
      PostLine(posted.line.colour, posted.line.text, false, pane);
    }
  }
}

// Runs on the window's thread after the worker has ended, so the fields of the run are read
// without the lock.
void Tfetchvector::OnExtractionFinished() {
  if (!run_) return;
  // A queued flush may still be waiting in the event loop; the remaining lines must be shown
  // before the run is dropped and before the save adds its own.
  FlushRunLines();
  // The counterpart of the colour handed over in Extract: the pane goes on in the colour the run
  // ended with.
  SetPaneColour(main_.InfoLog(), run_->log.CurrentColour());
  // A run that stopped keeps the lines it produced before the error.
  SetResultLines(run_->result);
  const bool completed = run_->completed;
  if (completed && !run_->renamedLines.empty()) {
    // One heading for the names of every import not yet saved.
    const auto from =
        renamedLines_.empty() ? run_->renamedLines.begin() : std::next(run_->renamedLines.begin());
    // Skips the first line of the new block when names are already pending: a heading and A,
    // followed by a heading and B, become one heading with A and B.
    renamedLines_.insert(renamedLines_.end(), from, run_->renamedLines.end());
  }
  if (completed) controlFileText_ += run_->controlFileText;
  // Dropped before the save dialog opens, so a flush or question delivered while that dialog is up
  // finds no run and returns.
  run_.reset();
  SetRunning(false);
  if (completed && !closing_) SaveExtracted();
  // Emitted last, so a receiver finds the result in place, the controls unlocked and the save
  // dialog already answered.
  emit extractionFinished(completed);
}

// ---------------------------------------------------------------- main window

Tfetchvector* ShowExtractionWindow(TMainForm& mainForm) {
  // The window is found by its title, so the title has to stay kCaption for there to be only one.
  // A minimized window is restored before it is activated.
  if (QMdiSubWindow* sub = mainForm.FindChildByCaption(U(Tfetchvector::kCaption))) {
    if (sub->isMinimized()) sub->showNormal();
    mainForm.ChildArea()->setActiveSubWindow(sub);
    sub->raise();
    return qobject_cast<Tfetchvector*>(sub->widget());
  }
  auto* window = new Tfetchvector(mainForm);
  mainForm.AddChild(window);
  return window;
}

}  // namespace koral
