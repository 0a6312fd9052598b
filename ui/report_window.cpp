/*
 * Turns the results of a workbook into a Word document or an HTML page. AddReportCommands ties the
 * menu items to OpenWordReport and CreateHtmlReport. The Word route copies two grids with
 * GatherGridReport and gives the copies to a Tfrm_report, whose create button passes them with the
 * form's fields to CreateWordReport. The HTML route has no window of its own: it asks for a file,
 * draws the diagrams and writes straight from the workbook's results. Both routes do nothing while
 * the workbook is running.
 */
#include "ui/report_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/error.h"
#include "output/html_report.h"
#include "output/report_summary.h"
#include "ui/controls.h"
#include "ui/file_lists.h"
#include "ui/hints.h"
#include "ui/main_form.h"
#include "ui/table_model.h"
#include "ui/workbook_window.h"

namespace koral {

namespace {

// One table's group: its title, subtitle and whether to write it.
QGroupBox* SectionGroup(const char* caption, QLineEdit* title, QLineEdit* subtitle,
                        QCheckBox* create) {
  auto* group = new QGroupBox(U(caption));
  SetAccessibleCaption(group, group->title());
  auto* grid = new QGridLayout(group);
  grid->addWidget(LabelFor(U("标题："), title), 0, 0);
  grid->addWidget(title, 0, 1);
  grid->addWidget(LabelFor(U("副标题："), subtitle), 1, 0);
  grid->addWidget(subtitle, 1, 1);
  // The box stands beside both lines of its group: it starts in row 0, column 2, and spans two
  // rows.
  grid->addWidget(create, 0, 2, 2, 1, Qt::AlignVCenter);
  grid->setColumnStretch(1, 1);
  return group;
}

// Captions and patterns alternate between the bars, which makes two filters here; a semicolon
// separates the patterns of one filter.
constexpr const char* kHtmlFilter = "HTML 文件 (*.html;*.htm)|*.html;*.htm|所有文件 (*.*)|*.*";

}  // namespace

// ---------------------------------------------------------------- window

Tfrm_report::Tfrm_report(TMainForm& mainForm, WordReportData reportData, QWidget* parent)
    : QWidget(parent, Qt::Window), main_(mainForm), data_(std::move(reportData)) {
  setObjectName(QStringLiteral("frm_report"));
  // close() also deletes the window, so it has to be made with new, and a pointer to it is good
  // only until the user closes it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(U("生成WORD2000报表"));
  SetAccessibleCaption(this, windowTitle());
  // The kind decides the titles and the file name proposed here, and the group captions below.
  const WordReportForm defaults = DefaultWordReportForm(data_.kind);
  const WordReportKindInfo& kind = InfoOf(data_.kind);

  LabeledEdit1 = Named(new QLineEdit(QString::fromStdString(defaults.coordinates.title)),
                       "LabeledEdit1", U("标题："));
  SetHint(LabeledEdit1, U("|报表文档的标题"));
  LabeledEdit2 = Named(new QLineEdit, "LabeledEdit2", U("副标题："));
  CheckBox1 = Named(new QCheckBox(U("创建")), "CheckBox1", U("创建"));
  LabeledEdit3 = Named(new QLineEdit(QString::fromStdString(defaults.sides.title)), "LabeledEdit3",
                       U("标题："));
  LabeledEdit4 = Named(new QLineEdit, "LabeledEdit4", U("副标题："));
  CheckBox2 = Named(new QCheckBox(U("创建")), "CheckBox2", U("创建"));
  for (QCheckBox* box : {CheckBox1, CheckBox2}) {
    box->setChecked(true);
    SetHint(box, U("选中创建"));
  }
  // Two boxes of each caption: the groups tell them apart for a reader.
  for (auto [edit, group] :
       {std::pair{LabeledEdit1, kind.coordinateGroup},
        std::pair{LabeledEdit2, kind.coordinateGroup}, std::pair{LabeledEdit3, kind.sideGroup},
        std::pair{LabeledEdit4, kind.sideGroup}}) {
    edit->setAccessibleDescription(U(group));
  }

  EDT_docfilename = Named(new QLineEdit(QString::fromStdString(defaults.fileName)),
                          "EDT_docfilename", U("保存文件名:"));
  DirectoryListBox1 = Named(new DirectoryListBox, "DirectoryListBox1", U("文档保存路径"));
  SetHint(DirectoryListBox1, U("|文档保存路径"));
  DriveComboBox1 = Named(new DriveComboBox(DirectoryListBox1), "DriveComboBox1", U("驱动器"));
  FileListBox1 = Named(new FileListBox, "FileListBox1", U("文件列表"));
  CHBX_StartWord = Named(new QCheckBox(U("启动 WORD")), "CHBX_StartWord", U("启动 WORD"));
  SetHint(CHBX_StartWord, U("|保存后用系统的文字处理程序打开报表文档"));
  DirectoryListBox1->setMinimumSize(200, 120);
  FileListBox1->setMinimumSize(180, 120);

  auto* save = new QGroupBox(U("保存选项"));
  SetAccessibleCaption(save, save->title());
  auto* saveGrid = new QGridLayout(save);
  saveGrid->addWidget(LabelFor(U("保存文件名:"), EDT_docfilename), 0, 0);
  saveGrid->addWidget(EDT_docfilename, 0, 1, 1, 2);
  auto* folders = new QVBoxLayout;
  folders->addWidget(DirectoryListBox1, 1);
  folders->addWidget(DriveComboBox1);
  saveGrid->addLayout(folders, 1, 0, 1, 2);
  saveGrid->addWidget(FileListBox1, 1, 2);
  saveGrid->addWidget(CHBX_StartWord, 2, 0, 1, 3);
  saveGrid->setColumnStretch(1, 1);
  saveGrid->setColumnStretch(2, 1);

  Button1 = Named(new QPushButton(U("&B创建")), "Button1", U("&B创建"));
  SetHint(Button1, U("|创建报表"));
  Button2 = Named(new QPushButton(U("&N取消")), "Button2", U("&N取消"));
  SetHint(Button2, U("|取消创建报表"));
  Button3 = Named(new QPushButton(U("&C关闭")), "Button3", U("&C关闭"));
  SetHint(Button3, U("|退出"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {Button1, Button2, Button3}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(SectionGroup(kind.coordinateGroup, LabeledEdit1, LabeledEdit2, CheckBox1));
  layout->addWidget(SectionGroup(kind.sideGroup, LabeledEdit3, LabeledEdit4, CheckBox2));
  layout->addWidget(save, 1);
  layout->addLayout(buttons);

  connect(DirectoryListBox1, &DirectoryListBox::directoryChanged, this,
          &Tfrm_report::OnDirectoryChanged);
  // Only the name is taken from the clicked file; ReadForm gets the folder from DirectoryListBox1.
  connect(FileListBox1, &FileListBox::fileClicked, this,
          [this](const QString& path) { EDT_docfilename->setText(QFileInfo(path).fileName()); });
  connect(Button1, &QPushButton::clicked, this, &Tfrm_report::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &QWidget::close);
  connect(Button3, &QPushButton::clicked, this, &QWidget::close);

  const std::string& working = main_.App().workingDirectory;
  // A working directory that is unset or is not a folder gives way to the current directory of the
  // process.
  const QString folder = working.empty() || !QFileInfo(QString::fromStdString(working)).isDir()
                             ? QDir::currentPath()
                             : QString::fromStdString(working);
  DirectoryListBox1->SetDirectory(folder);
  // Fills the file list for the starting folder without relying on a signal from the call above.
  // It asks the box for its folder, so that both lists show the same one.
  OnDirectoryChanged(DirectoryListBox1->Directory());
  resize(520, 520);
}

Tfrm_report::~Tfrm_report() = default;

// Looks a child up by the object name the constructor gave it, such as "Button1"; null when there
// is none of that name.
QWidget* Tfrm_report::Control(const char* name) const {
  return findChild<QWidget*>(QString::fromLatin1(name));
}

void Tfrm_report::OnDirectoryChanged(const QString& directory) {
  FileListBox1->SetDirectory(directory);
}

// The texts go over as typed, without trimming or checks, and the folder and the file name stay
// apart. Each table's braces hold title, subtitle and whether to create it, in that order.
WordReportForm Tfrm_report::ReadForm() const {
  WordReportForm form;
  form.coordinates = {LabeledEdit1->text().toStdString(), LabeledEdit2->text().toStdString(),
                      CheckBox1->isChecked()};
  form.sides = {LabeledEdit3->text().toStdString(), LabeledEdit4->text().toStdString(),
                CheckBox2->isChecked()};
  form.folder = DirectoryListBox1->Directory().toStdString();
  form.fileName = EDT_docfilename->text().toStdString();
  return form;
}

void Tfrm_report::Button1Click() {
  const ReportResult result = CreateWordReport(data_, ReadForm(), main_.SharedPrompts());
  // The window stays open with its entries, so the user can choose another name and try again.
  if (result.outcome == ReportOutcome::Cancelled) return;
  if (result.outcome == ReportOutcome::Written) {
    // Stored before the signal goes out, so a slot of reportWritten can already read
    // WrittenPath().
    written_ = result.path;
    const QString path = QString::fromStdString(result.path);
    emit reportWritten(path);
    if (CHBX_StartWord->isChecked()) main_.OpenUrl(QUrl::fromLocalFile(path));
    // The user is told where the file went, and may look at it there.
    const QString folder = QFileInfo(path).absolutePath();
    // Only the text of the question shows the path with native separators; the URLs are built from
    // the path as it was returned.
    if (main_.Dialogs().AskYesNo(QString::fromUtf8(kMessageCaption),
                                 QStringLiteral("WORD报表已写到\n%1\n要打开它所在的文件夹吗？")
                                     .arg(QDir::toNativeSeparators(path)))) {
      main_.OpenUrl(QUrl::fromLocalFile(folder));
    }
  }
  // Reached for every outcome but Cancelled. One that is neither Cancelled nor Written closes the
  // window too, without a signal or a question.
  close();
}

// ---------------------------------------------------------------- the workbook's commands

ReportTableData GatherGridReport(const TableGrid& grid, TableId table) {
  const TableModel* model = grid.Model();
  const QHeaderView* header = grid.horizontalHeader();
  std::vector<std::string> fields;
  std::vector<int> widths;
  // Walks the columns as they stand on screen, which differs from the model's order once the user
  // has dragged one. With column 2 of three moved to the front, the positions 0, 1, 2 give the
  // columns 2, 0, 1, and the report follows that order.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    // A column can be hidden in the model or in the grid, and either leaves it out. The test for a
    // negative index comes first, as the other two need a real column.
    if (column < 0 || model->IsHidden(column) || grid.isColumnHidden(column)) continue;
    // fields and widths grow together: entry i of both belongs to the same column.
    fields.push_back(model->Column(column).field);
    widths.push_back(grid.columnWidth(column));
  }
  // A grid never laid out has no widths yet: the ones it would start with.
  bool laidOut = false;
  // One width above zero is enough to keep them all: 0, 0, 0 is replaced by the defaults, while 0,
  // 80, 0 stays as it is.
  for (int w : widths) laidOut = laidOut || w > 0;
  if (!laidOut && !fields.empty()) {
    widths = DefaultGridWidths(table, fields);
  }
  return GatherReportTable(model->GetTable(), fields, widths);
}

Tfrm_report* OpenWordReport(TMainForm& mainForm, Tfrmworkbook& workbook, WordReportKind kind) {
  // The grids' items are not switched by the busy signal in AddReportCommands, so a run in
  // progress is checked for here as well.
  if (workbook.IsRunning()) return nullptr;
  if (!workbook.Book().GetTable(TableId::ADOconstructcoor).IsOpen()) {
    mainForm.SharedPrompts().Message(
        "没有独立坐标成果，不能创建WORD报表：请先选定“转换到自定义坐标系”并组网平差");
    return nullptr;
  }
  WordReportData data;
  data.kind = kind;
  const WordReportKindInfo& info = InfoOf(kind);
  // Both grids are gathered before a window exists, so an error in either ends in a message and
  // leaves no window behind.
  try {
    data.coordinates = GatherGridReport(*workbook.Grid(info.coordinates), info.coordinates);
    data.sides = GatherGridReport(*workbook.Grid(info.sides), info.sides);
  } catch (const KoralError& e) {
    mainForm.SharedPrompts().Message(e.what());
    return nullptr;
  }
  // The main window is the parent and deletes this one with itself if it is still open by then.
  // The data is moved in, so later changes in the grids do not reach the report.
  auto* window = new Tfrm_report(mainForm, std::move(data), &mainForm);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

void AddReportCommands(TMainForm& mainForm, Tfrmworkbook& workbook) {
  QList<QAction*> menuItems;
  using K = WordReportKind;
  // Pairs the object name of an item with the report it opens; a name the workbook does not have
  // is skipped.
  for (auto [name, kind] : {std::pair{"N22", K::Independent}, std::pair{"WORD1", K::Independent},
                            std::pair{"WORD2", K::Independent}, std::pair{"planeWord1", K::Plane},
                            std::pair{"planeWord2", K::Plane}}) {
    auto* item = workbook.findChild<QAction*>(QString::fromLatin1(name));
    if (!item) continue;
    // kind is copied into the handler because the loop variable is gone when the item is
    // triggered. The workbook is the context object, so the connection ends with it.
    QObject::connect(item, &QAction::triggered, &workbook, [&mainForm, &workbook, kind = kind] {
      OpenWordReport(mainForm, workbook, kind);
    });
    item->setProperty("placeholder", false);
    item->setEnabled(true);
    // Of the five names only N22 starts with a capital N; it is the menu bar's item. The others
    // belong to the grids and stay out of the list that is switched below.
    if (*name == 'N') menuItems.append(item);
  }
  if (!menuItems.isEmpty()) {
    // The menu is found through the item's parent; if that is not a QMenu, no HTML item is added.
    if (auto* menu = qobject_cast<QMenu*>(menuItems.front()->parent())) {
      QAction* html = menu->addAction(U("创建平差报告(HTML)"));
      html->setObjectName(QStringLiteral("HtmlReport"));
      SetHint(html, U("|把平差的全部成果写成一个网页文件"));
      QObject::connect(html, &QAction::triggered, &workbook,
                       [&mainForm, &workbook] { CreateHtmlReport(mainForm, workbook); });
      // Has to come before the lambda below, which takes its own copy of the list: an item
      // appended later would not be switched off during a run.
      menuItems.append(html);
    }
  }
  // The grids' items are enabled as their menu pops up; the menu bar's here.
  const auto idle = [menuItems](bool busy) {
    for (QAction* item : menuItems) item->setEnabled(!busy);
  };
  QObject::connect(&mainForm, &TMainForm::adjustmentBusyChanged, &workbook, idle);
  // The signal tells only of changes, so the present state is applied once by hand. During a run
  // this turns the menu's items off again after the loop has enabled them.
  idle(mainForm.AdjustmentRunning());
}

void CreateHtmlReport(TMainForm& mainForm, Tfrmworkbook& workbook) {
  if (workbook.IsRunning()) return;
  Prompts& prompts = mainForm.SharedPrompts();
  const WorkbookResults& results = workbook.Results();
  const Workbook& book = workbook.Book();
  // Tested before the dialog opens, and needed for the dereference in RunSides below.
  if (!results.adjustment) {
    prompts.Message("平差没有完成, 无法生成平差报告");
    return;
  }
  const QFileInfo project(QString::fromStdString(book.caption));
  FileDialogRequest request;
  request.title = "创建平差报告(HTML)";
  request.defaultExt = "html";
  request.filter = kHtmlFilter;
  // Beside the project, under its name, as the project's other saves are.
  auto [folder, file] = book.ProposedFile(".html");
  if (!folder.empty()) request.initialDir = std::move(folder);
  request.fileName = std::move(file);
  const std::optional<std::string> path = prompts.FileToSave(request);
  // No path means the dialog was cancelled; nothing has been drawn by then.
  if (!path) return;
  try {
    const SideList sides = RunSides(*results.adjustment);
    std::vector<std::pair<std::string, Diagram>> diagrams;
    const CoordinateResults& coordinates = results.coordinates;
    const DiagramForm form;
    // The Gauss diagram is always made and comes first; the independent one follows only if those
    // coordinates exist, so the page gets one or two. Both are drawn with the same sides, a
    // default form and the same page format.
    diagrams.emplace_back(kGaussDiagramCaption,
                          DrawDiagram({coordinates.gauss.pointList, coordinates.gauss.points, sides,
                                       coordinates.gauss.covariance},
                                      form, kA4Portrait600));
    if (coordinates.independent) {
      diagrams.emplace_back(
          kIndependentDiagramCaption,
          DrawDiagram({coordinates.independent->pointList, coordinates.independent->points, sides,
                       coordinates.independent->covariance},
                      form, kA4Portrait600));
    }
    // The arguments are complete before WriteHtmlReport starts, so an error in drawing,
    // summarising or gathering comes before the writing. Of the project's path only the last part
    // is passed: /data/net.x gives net.x.
    WriteHtmlReport(*path, GatherHtmlReport(book, results, SummariseAdjustment(book, results),
                                            project.fileName().toStdString(), diagrams));
  } catch (const KoralError& e) {
    // Errors from drawing, gathering and writing all end here as a message; exceptions of types
    // not derived from KoralError pass through to the caller.
    prompts.Message(e.what());
  }
}

}  // namespace koral
