/*
 * Runs the window of one network adjustment project: it keeps the controls, the workbook's form,
 * the table grids and the results of the last run in step. A user's command goes through Engine,
 * which reads the controls into the form, runs the command on the workbook and shows the form
 * again, also after a failure. The adjustment itself runs on a worker thread: N37Click freezes the
 * table models and disables the commands before the start, and OnCommandFinished thaws them and
 * shows the results. In between, the workbook, results_ and lastReport_ belong to the worker, so
 * the command handlers return early while IsRunning. The flag showing_ marks the times when code,
 * not the user, is changing the controls.
 */
#include "ui/workbook_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>

#include "analysis/workbook_analysis.h"
#include "checks/workbook_checks.h"
#include "core/text.h"
#include "output/report_summary.h"
#include "output/stake_types.h"
#include "output/text_exports.h"
#include "ui/command_thread.h"
#include "ui/controls.h"
#include "ui/ellipse_view.h"
#include "ui/file_lists.h"
#include "ui/form_binding.h"
#include "ui/hints.h"
#include "ui/info_pane.h"
#include "ui/main_form.h"
#include "ui/netdisp_window.h"
#include "ui/network_map_window.h"
#include "ui/report_window.h"
#include "ui/rich_log_view.h"
#include "ui/table_model.h"

namespace koral {

namespace {

// What the status bar says while the command is in a stage.
QString StageText(CommandStage stage) {
  // A stage without a case here leaves the name empty, so the status bar then shows the leading
  // phrase alone.
  const char* name = "";
  switch (stage) {
    case CommandStage::RepeatedBaselines:
      name = "重复基线检查";
      break;
    case CommandStage::Loops:
      name = "同步环搜索和闭合差计算";
      break;
    case CommandStage::Adjustment:
      name = "组网平差";
      break;
    case CommandStage::CoordinateResults:
      name = "坐标成果计算";
      break;
    case CommandStage::Heights:
      name = "高程拟合";
      break;
    case CommandStage::StationTable:
      name = "角度距离表";
      break;
  }
  return U("组网平差进行中：") + U(name);
}

// The command tells each stage on its worker; the status bar hears of it
// on the main window's thread, in order with the lines and questions the
// worker sends there.
class StageProgress : public CommandProgress {
 public:
  explicit StageProgress(TMainForm& main) : main_(&main) {}
  void StageStarted(CommandStage stage) override {
    // Queued, so the worker goes on without waiting for the window. The text is built here and
    // copied into the call together with the pointer, so a call still waiting in the queue needs
    // nothing of this object, which OnCommandFinished destroys with run_. With main_ as the
    // context, Qt drops waiting calls if the main form goes first.
    QMetaObject::invokeMethod(
        main_, [main = main_, text = StageText(stage)] { main->ShowBusy(text); },
        Qt::QueuedConnection);
  }

 private:
  QPointer<TMainForm> main_;
};

// The run's questions as the window's prompts ask them, except the
// command's closing failure message: the window shows it when the run has
// ended, with the cause the command found, as one message box.
class HeldFailurePrompts : public Prompts {
 public:
  // Keeps a reference, so the wrapped prompts must outlive this object. N37Click makes it as a
  // local of the worker's function around *runPrompts_, which stays in place for the whole run.
  explicit HeldFailurePrompts(Prompts& shown) : shown_(shown) {}
  bool AskYesNo(const std::string& caption, const std::string& question) override {
    return shown_.AskYesNo(caption, question);
  }
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override {
    return shown_.InputText(caption, prompt, initial);
  }
  std::optional<std::string> FileToOpen(const FileDialogRequest& request) override {
    return shown_.FileToOpen(request);
  }
  std::vector<std::string> FilesToOpen(const FileDialogRequest& request) override {
    return shown_.FilesToOpen(request);
  }
  std::optional<std::string> FileToSave(const FileDialogRequest& request) override {
    return shown_.FileToSave(request);
  }
  void Message(const std::string& text) override {
    // The match is on the whole text: a message that merely contains the failure text is still
    // shown. OnCommandFinished builds the held message again from lastReport_ and adds the detail.
    if (text != kAdjustmentCommandFailure) shown_.Message(text);
  }
  std::string OpenDialogFileName() const override { return shown_.OpenDialogFileName(); }

 private:
  Prompts& shown_;
};

// The connection the working tables are attached to; they never open it.
constexpr const char* kDefaultConnection =
    "Provider=MSDASQL.1;Persist Security Info=False;Data Source=krd;Connect Timeout=15;"
    "Extended Properties=\"DSN=krd;DefaultDir=C:\\KRD\\TEMP;DriverId=538;FIL=Paradox 5.X;"
    "MaxBufferSize=2048;PageTimeout=600;\";Locale Identifier=2052";

}  // namespace

// What the worker needs for one run. N37Click creates it and hands the worker the address of
// progress, so it may be reset only after the worker has ended, as OnCommandFinished and the
// destructor do.
struct Tfrmworkbook::Run {
  explicit Run(TMainForm& main) : progress(main) {}
  StageProgress progress;
};

// The order matters. The pages and menus come first, because the later steps look up their widgets
// and actions; binding_ must exist before FindNumberBoxes and ShowForm use it; and MarkSaved comes
// last, since it takes the controls as they then stand for the saved state. Moved up, it would
// make a new, untouched window count as changed.
Tfrmworkbook::Tfrmworkbook(TMainForm& mainForm, QWidget* parent)
    : ChildWindow(parent),
      main_(mainForm),
      workbook_(std::make_unique<Workbook>(mainForm.App())),
      thread_(new CommandThread(this)),
      stakeTypes_(DefaultStakeTypes()),
      connectionString_(kDefaultConnection) {
  setObjectName(QStringLiteral("frmworkbook"));
  setWindowTitle(QString::fromStdString(workbook_->caption));
  BuildPages();
  BuildMenus();
  BuildGridMenus();
  AddReportCommands(mainForm, *this);
  AddNetworkMapCommand(mainForm, *this);
  binding_ = std::make_unique<FormBinding>(this);
  FindNumberBoxes();
  ConnectHandlers();
  ConnectPageHandlers();

  // Window created: the defaults of a new project, in the folder last used
  // for one (never the program's own).
  workbook_->form.directory = StartFolder().toStdString();
  ShowForm();
  ShowHeightCaption();
  ShowOverview();
  ShowLoopCaption();
  ShowRepeatedCaption();
  // Called directly so that the folder label, the process's current directory and the file list
  // are set from the start, even if the directory list has sent no change signal.
  OnDirectoryChanged(DirectoryListBox1->Directory());
  resize(900, 600);
  // The busy signal tells of changes. If another workbook is already running its command when this
  // window opens, the state has to be fetched once here, or the commands would stay enabled during
  // that run.
  OnApplicationBusy(main_.AdjustmentRunning());
  MarkSaved();
}

Tfrmworkbook::~Tfrmworkbook() {
  // A command cannot be cancelled: it ends before the workbook goes, its
  // questions answered with No.
  closeWhenDone_ = false;
  WaitForCommand();
  // Only after the wait: until the worker ends it may still report a stage through run_->progress.
  run_.reset();
  // The pages' views watch the workbook's logs; they go before it does.
  delete pages_;
}

// The numeric value of the id is the index, so models_ must be filled in the order of the TableId
// values.
TableModel* Tfrmworkbook::Model(TableId id) const {
  return models_[static_cast<std::size_t>(id)];
}

// Looks a page up by the text of its tab. The first match wins and an unknown caption gives null,
// so a caller depends on the exact caption shown.
QWidget* Tfrmworkbook::Page(const QString& caption) const {
  for (int i = 0; i < pages_->count(); ++i) {
    if (pages_->tabText(i) != caption) continue;
    // Each page lies in the scroll area of its tab.
    auto* scroll = qobject_cast<QScrollArea*>(pages_->widget(i));
    return scroll ? scroll->widget() : pages_->widget(i);
  }
  return nullptr;
}

// Asks the form binding first and then searches the window's descendants by object name. The
// result is null if neither knows the name.
QWidget* Tfrmworkbook::Control(const char* name) const {
  if (QWidget* w = binding_->Widget(name)) return w;
  return findChild<QWidget*>(QString::fromLatin1(name));
}

// ---------------------------------------------------------------- menus

void Tfrmworkbook::BuildMenus() {
  processMenu_ = new QMenu(U("&R处理"), this);
  reportMenu_ = new QMenu(U("&P报表"), this);
  struct Item {
    const char* name;
    const char* caption;
    const char* hint;
    bool separatorBefore;
    void (Tfrmworkbook::*command)();
  };
  // Items without a command come with their windows; until then they show
  // disabled.
  static constexpr Item kItems[] = {
      {"N13", "组网平差 (F8)", "|平差前务必确认设置", false, &Tfrmworkbook::N37Click},
      {"N14", "高程拟合", "|显示高程拟合的结果", false, &Tfrmworkbook::N14Click},
      {"N43", "控制网地图...", "|在可缩放的地图上查看平差后的控制网", false, nullptr},
      {"N19", "隧道贯通误差估算", "", true, &Tfrmworkbook::Button2Click},
      {"N27", "计算边长和方位", "", true, &Tfrmworkbook::N27Click},
      {"N5", "输出向量文件", "|输出采用的向量数据", false, &Tfrmworkbook::N5Click},
      {"N39", "导入桩点类型数据", "将已编辑好的桩点类型导入坐标表", true, nullptr},
      {"N40", "导出桩点类型数据", "将编辑好的桩点类型数据导出", false, nullptr},
      {"N41", "导入桩点类型列表", "", false, &Tfrmworkbook::N10Click},
      {"N42", "ODBC设置", "", true, &Tfrmworkbook::N42Click},
  };
  for (const Item& item : kItems) {
    if (item.separatorBefore) processMenu_->addSeparator();
    QAction* action = processMenu_->addAction(U(item.caption));
    action->setObjectName(QString::fromLatin1(item.name));
    // The two actions are recognised by their handler, not by their name. Names and handlers do
    // not match here: the action N13 runs N37Click, while the object name "N37" belongs to a
    // disabled item of the independent coordinates' menu. F8 and Button3Click both start the
    // adjustment by triggering N13.
    if (item.command == &Tfrmworkbook::N37Click) N13 = action;
    if (item.command == &Tfrmworkbook::N5Click) N5 = action;
    if (*item.hint) SetHint(action, U(item.hint));
    // Only items with a command join changingItems_. SetCommandsEnabled(true) enables that whole
    // list after a run, so an item without a command would come alive there if it were added.
    if (item.command) {
      connect(action, &QAction::triggered, this, item.command);
      changingItems_.append(action);
    } else {
      action->setEnabled(false);
    }
  }
  QAction* word = reportMenu_->addAction(U("创建WORD报表"));
  word->setObjectName(QStringLiteral("N22"));
  word->setEnabled(false);
}

void Tfrmworkbook::BuildGridMenus() {
  struct Item {
    const char* name;  // empty: a separator
    const char* caption;
    const char* hint;
    void (Tfrmworkbook::*command)();  // none: disabled, or a column item
  };
  // Appends the items to whatever the menu already holds, so it can be called twice for one menu,
  // as the independent coordinates' menu needs to get its column items in the middle. The object
  // name set here is what PopUp later goes by.
  const auto build = [this](QMenu* menu, std::initializer_list<Item> items) {
    for (const Item& item : items) {
      if (!*item.name) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(U(item.caption));
      action->setObjectName(QString::fromLatin1(item.name));
      if (*item.hint) SetHint(action, U(item.hint));
      if (item.command) {
        connect(action, &QAction::triggered, this, item.command);
      } else {
        // Stays disabled whenever the menu shows.
        action->setProperty("placeholder", true);
        action->setEnabled(false);
      }
    }
  };
  // A column item per entry of a column choice, checked as it says.
  const auto columns = [this](QMenu* menu, ColumnChoice& choice, const char* hint,
                              void (Tfrmworkbook::*click)(const std::string&)) {
    for (const ColumnItem& item : choice.items) {
      QAction* action = menu->addAction(QString::fromStdString(item.caption));
      action->setObjectName(QString::fromStdString(item.component));
      action->setCheckable(true);
      action->setChecked(item.checked);
      if (*hint) SetHint(action, U(hint));
      // The component name is copied into the handler, and it is also the action's object name.
      // Through it N20Click or N24Click tells the column choice which item was clicked, and
      // ShowColumns finds the action again to set its check mark.
      connect(action, &QAction::triggered, this,
              [this, click, component = item.component] { (this->*click)(component); });
    }
  };

  // The Word reports (WORD1, WORD2) come with their window.
  outputconstructioncoor = new QMenu(this);
  outputconstructioncoor->setObjectName(QStringLiteral("outputconstructioncoor"));
  build(outputconstructioncoor,
        {{"N7", "导出独立坐标到文本文件", "保存独立坐标到文本文件", &Tfrmworkbook::N7Click},
         {"N8", "导出独立坐标到信息提示栏", "导出独立坐标到信息提示栏", &Tfrmworkbook::N8Click},
         {"", "", "", nullptr},
         {"WORD1", "创建独立坐标报表到WORD文件", "创建报表|创建WORD文档的独立坐标文件", nullptr},
         {"", "", "", nullptr}});
  columns(outputconstructioncoor, coordinateColumns_, "报表的表头标题栏选择",
          &Tfrmworkbook::N20Click);
  build(outputconstructioncoor,
        {{"", "", "", nullptr},
         {"N10", "导入桩点类型下拉表",
          "导入桩点类型数据|导入的桩点类型加入到独立坐标表格中的点类型字段的下拉列表中",
          &Tfrmworkbook::N10Click},
         {"", "", "", nullptr},
         {"N32", "导入桩点类型数据", "将已编辑好的桩点类型导入坐标表", nullptr},
         {"N37", "导出桩点类型数据", "将编辑好的桩点类型数据导出", nullptr}});
  // The build helper returns nothing, so the two export actions are fetched again by the object
  // names it gave them.
  N7 = outputconstructioncoor->findChild<QAction*>(QStringLiteral("N7"));
  N8 = outputconstructioncoor->findChild<QAction*>(QStringLiteral("N8"));

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  build(PopupMenu2, {{"N21", "删除重复边长", "", &Tfrmworkbook::N21Click},
                     {"", "", "", nullptr},
                     {"WORD2", "创建WORD报表", "", nullptr},
                     {"", "", "", nullptr}});
  columns(PopupMenu2, sideColumns_, "", &Tfrmworkbook::N24Click);

  outputdistazim = new QMenu(this);
  outputdistazim->setObjectName(QStringLiteral("outputdistazim"));
  build(outputdistazim,
        {{"N4", "将计算结果保存到文本文件", "将计算的变长距离计算结果保存到文本文件",
          &Tfrmworkbook::N4Click},
         {"N6", "将计算结果导出到信息提示栏", "", &Tfrmworkbook::N6Click},
         {"", "", "", nullptr},
         {"N35", "计算边长方位", "", &Tfrmworkbook::N27Click},
         {"N36", "从测站角度文件读入...", "读入测站角度文件中的后视、测站、前视点名并计算",
          &Tfrmworkbook::N36Click}});
  N4 = outputdistazim->findChild<QAction*>(QStringLiteral("N4"));
  N6 = outputdistazim->findChild<QAction*>(QStringLiteral("N6"));

  // The constrained results' menus: their text export and their Word
  // report (planeWord1, planeWord2, wired with the report window).
  planeCoordinateMenu_ = new QMenu(this);
  planeCoordinateMenu_->setObjectName(QStringLiteral("planeCoordinateMenu"));
  build(planeCoordinateMenu_, {{"planeToText", "导出约束平差坐标到文本文件",
                                "保存约束平差坐标到文本文件", &Tfrmworkbook::PlaneToTextClick},
                               {"planeToPane", "导出约束平差坐标到信息提示栏",
                                "导出约束平差坐标到信息提示栏", &Tfrmworkbook::PlaneToPaneClick},
                               {"", "", "", nullptr},
                               {"planeWord1", "创建约束平差坐标报表到WORD文件",
                                "创建报表|创建WORD文档的约束平差坐标文件", nullptr}});
  planeSideMenu_ = new QMenu(this);
  planeSideMenu_->setObjectName(QStringLiteral("planeSideMenu"));
  build(planeSideMenu_, {{"planeWord2", "创建WORD报表", "", nullptr}});

  // Ties each result grid to its own menu. The custom policy makes Qt report the position instead
  // of showing a menu itself, and PopUp then sets the items' states before anything appears. The
  // lambda takes its own copy of the menu pointer, which comes from a structured binding.
  for (auto [id, menu] : {std::pair{TableId::ADOconstructcoor, outputconstructioncoor},
                          std::pair{TableId::ADOconstructda, PopupMenu2},
                          std::pair{TableId::ADODistazim, outputdistazim},
                          std::pair{TableId::ADOplanecoor, planeCoordinateMenu_},
                          std::pair{TableId::ADOplaneda, planeSideMenu_}}) {
    TableGrid* grid = Grid(id);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid, menu = menu](const QPoint& at) { PopUp(menu, grid, at); });
  }
  // The point types a user may pick start with the built-in ones.
  OfferStakeTypes();
}

// Works out which items are enabled each time the menu opens, so no other code has to update them
// when tables are filled or emptied. The choice goes by object name: an action that is renamed
// falls through to the last branch and is enabled whenever no command runs.
void Tfrmworkbook::PopUp(QMenu* menu, QWidget* grid, const QPoint& at) {
  // While the command refills the tables, none of their commands is taken.
  const bool idle = !IsRunning();
  for (QAction* item : menu->actions()) {
    if (item->isSeparator()) continue;
    const QString name = item->objectName();
    if (name == QLatin1String("N7") || name == QLatin1String("N8")) {
      item->setEnabled(idle && CanExportIndependentCoordinates(*workbook_));
    } else if (name == QLatin1String("N36")) {
      // The rows go to the table the first run opened.
      item->setEnabled(idle && workbook_->GetTable(TableId::ADODistazim).IsOpen());
    } else if (name == QLatin1String("N4") || name == QLatin1String("N6")) {
      item->setEnabled(idle && CanExportStationAngles(*workbook_));
    } else if (name == QLatin1String("planeToText") || name == QLatin1String("planeToPane")) {
      item->setEnabled(idle && CanExportPlaneCoordinates(*workbook_));
    } else if (item->property("placeholder").toBool()) {
      item->setEnabled(false);
    } else {
      item->setEnabled(idle);
    }
  }
  // For a scroll area Qt gives the position in the coordinates of the viewport, not of the widget.
  // Mapped from the grid itself, the menu would open shifted by the size of the headers and the
  // frame.
  auto* view = qobject_cast<QAbstractScrollArea*>(grid);
  menu->popup((view ? view->viewport() : grid)->mapToGlobal(at));
}

QList<MergedMenu> Tfrmworkbook::MergedMenus() const {
  return {{processMenu_, MenuSlot::AfterEdit}, {reportMenu_, MenuSlot::AfterEdit}};
}

// ---------------------------------------------------------------- wiring

void Tfrmworkbook::ConnectHandlers() {
  connect(DirectoryListBox1, &DirectoryListBox::directoryChanged, this,
          &Tfrmworkbook::OnDirectoryChanged);
  connect(FileListBox1, &FileListBox::listChanged, this, &Tfrmworkbook::OnFileListChanged);
  connect(FileListBox1, &FileListBox::fileClicked, this, [this](const QString& path) {
    // Setting the text from code sends neither editingFinished nor textActivated, so the check of
    // the new name has to be called by hand.
    ComboBox1->setEditText(path);
    OnVectorFileTextChanged();
  });
  // The path is looked at when the box is left or an item chosen, not at
  // every key: a half-typed name is no missing file.
  connect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, this,
          &Tfrmworkbook::OnVectorFileTextChanged);
  connect(ComboBox1, &QComboBox::textActivated, this, &Tfrmworkbook::OnVectorFileTextChanged);

  // The activated signal comes from a user's choice alone, so ShowForm can set the box without
  // calling back here. Engine has already read the new choice into the form when ChooseEllipsoid
  // runs.
  connect(ComboBox11, &QComboBox::activated, this,
          [this](int index) { Engine([&] { workbook_->ChooseEllipsoid(index); }); });
  // The empty command is deliberate: Engine still reads the controls into the form and shows it
  // again, and that is what brings the labels, hints and enabled states that hang on this choice
  // up to date.
  connect(RadioGroup2, &RadioGroup::itemChosen, this, [this] { Engine([] {}); });
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { Engine([] {}); });
  connect(ComboBox7, &QComboBox::activated, this,
          [this](int index) { Engine([&] { workbook_->ChooseGrade(index); }); });
  connect(UpDown6, &UpDown::clicked, this, [this](int step) {
    Engine([&] { workbook_->UpDown6Click(Workbook::Spin::FixedError, step); });
  });
  connect(UpDown7, &UpDown::clicked, this, [this](int step) {
    Engine([&] { workbook_->UpDown6Click(Workbook::Spin::ScaleError, step); });
  });

  connect(Button4, &QPushButton::clicked, this, &Tfrmworkbook::Button4Click);
  connect(Button3, &QPushButton::clicked, this, &Tfrmworkbook::Button3Click);
  // Esc on the settings page presses "确定&C".
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), settingsPage_);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, Button4, [this] {
    if (Button4->isEnabled()) Button4->click();
  });
  // F8 anywhere in the window, whatever has the focus, and the keys of the
  // error boxes and the leaving of the file list: the application's events
  // pass here first.
  qApp->installEventFilter(this);

  connect(thread_, &CommandThread::finished, this, &Tfrmworkbook::OnCommandFinished);
  // Only a user's edit changes a cell; a refill resets the model.
  for (TableModel* model : models_) {
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { unsavedWork_ = true; });
  }
  // Each workbook window listens, so a run started in one of them also disables the commands in
  // the others.
  connect(&main_, &TMainForm::adjustmentBusyChanged, this, &Tfrmworkbook::OnApplicationBusy);
}

void Tfrmworkbook::ConnectPageHandlers() {
  // Page "概要" is filled when it is shown after a run.
  connect(pages_, &QTabWidget::currentChanged, this, [this] {
    // OnCommandFinished sets overviewStale_ when the page is out of sight, so the figures are laid
    // out once, on the first visit after the run. The ancestor test is needed because the page
    // lies inside the scroll area that is the tab's widget.
    if (overviewStale_ && pages_->currentWidget()->isAncestorOf(overviewPage_)) ShowOverview();
  });
  // Page "闭合环": the caption follows the closures as the view shows them.
  connect(RichEdit2->LinesModel(), &QAbstractItemModel::rowsInserted, this,
          &Tfrmworkbook::ShowLoopCaption);
  connect(RichEdit2->LinesModel(), &QAbstractItemModel::modelReset, this,
          &Tfrmworkbook::ShowLoopCaption);

  // Settings page: the side file's settings.
  connect(RadioGroup3, &RadioGroup::itemChosen, this, [this](int index) {
    // Data snooping reports what it judged by: the statistics come with it.
    Engine([&] {
      // Set inside the command, after Engine has read the controls. Set earlier, it would be
      // overwritten by the state of the unticked box. ShowForm then ticks the box from the form.
      if (index == 1) workbook_->form.statistics = true;
    });
  });
  connect(CheckBox10, &QCheckBox::clicked, this, [this] { Engine([] {}); });
  connect(Button5, &QPushButton::clicked, this, &Tfrmworkbook::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &Tfrmworkbook::Button6Click);
  connect(ComboBox12, &QComboBox::activated, this, [this] { Engine([] {}); });
  connect(ComboBox13, &QComboBox::activated, this, &Tfrmworkbook::ComboBox13Chosen);
  connect(planeControlButton_, &QPushButton::clicked, this, &Tfrmworkbook::PlaneControlBrowseClick);
  connect(planeScaleRotationBox_, &QCheckBox::clicked, this, [this] { Engine([] {}); });
  connect(Button7, &QPushButton::clicked, this, &Tfrmworkbook::Button7Click);

  // Page "闭合环".
  connect(ListBox1, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { ListBox1DblClick(item->text()); });
  connect(Button1, &QPushButton::clicked, this, &Tfrmworkbook::Button1Click);
  connect(BitBtn1, &QPushButton::clicked, this, &Tfrmworkbook::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &Tfrmworkbook::BitBtn2Click);

  // Page "贯差预计": a new choice of a route point estimates at once.
  connect(Button2, &QPushButton::clicked, this, &Tfrmworkbook::Button2Click);
  for (QComboBox* box : routeBoxes_) {
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      // This signal is also sent when code refills the boxes. Without the test, ShowForm would
      // start an estimate for each box it changes.
      if (!showing_) Button2Click();
    });
  }
}

// Installed on the application, so it sees the events of other windows and objects too and has to
// sort them out quickly. It swallows nothing but F8; everything else goes on to its receiver.
bool Tfrmworkbook::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // The frame around the window counts as part of it, so F8 also works while the frame has the
    // focus. Returning true keeps the key from travelling on to the parent widgets, where it would
    // be met here again and trigger a second time.
    if (key->key() == Qt::Key_F8 && widget &&
        (widget == this || isAncestorOf(widget) || widget == parentWidget())) {
      // Any modifier with it; held down, it does not start a run per repeat.
      if (!key->isAutoRepeat() && N13->isEnabled()) N13->trigger();
      return true;
    }
    // Tab and Backtab merely leave the box and change no value, so they must not alter the grade.
    // Other keys call the handler before the box itself has taken them.
    if ((watched == Edit9 || watched == Edit10) && key->key() != Qt::Key_Tab &&
        key->key() != Qt::Key_Backtab) {
      // The values are now the user's own: the grade becomes "U".
      Engine([this] { workbook_->Edit9KeyDown(); });
    }
  } else if (event->type() == QEvent::FocusOut && watched == FileListBox1) {
    // Leaving the file list counts as settling on the name in ComboBox1, like leaving that box
    // itself.
    OnVectorFileTextChanged();
  } else if (event->type() == QEvent::FocusOut) {
    // A number is judged when its box is left, so an entry such as "-" or "1e" is not marked while
    // it is still being typed.
    for (const NumberBox& box : numberBoxes_) {
      if (watched == box.edit) MarkNumberBox(box);
    }
  }
  return ChildWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- form and engine

void Tfrmworkbook::ReadControls() {
  binding_->Read(workbook_->form);
}

// Writes the form into the controls and then brings everything derived from them up to date. While
// showing_ is set, Engine and the route boxes ignore the signals that the writing causes;
// otherwise half-written controls would be read back into the form. The rules for enabled boxes
// come after the binding's Write because they look at the controls, not at the form.
void Tfrmworkbook::ShowForm() {
  showing_ = true;
  const WorkbookForm& form = workbook_->form;
  binding_->Write(form);
  SetLabelText(ellipsoidLine_, QString::fromStdString(form.ellipsoidConstants));
  OnCoordinateTypeShown();
  Edit15->setEnabled(CheckBox2->isChecked());
  ShowSideFileRules();
  SetLabelText(Label2, QString::fromStdString(LoopBuilderCaption(*workbook_)));
  setWindowTitle(QString::fromStdString(workbook_->caption));
  SetAccessibleCaption(pages_, windowTitle());
  showing_ = false;
}

void Tfrmworkbook::ShowSideFileRules() {
  // The critical value is read by data snooping and marks the statistics.
  Edit19->setEnabled(RadioGroup3->ItemIndex() == 1 || CheckBox10->isChecked());
  // Delta is the multiquadric's alone.
  Edit22->setEnabled(HeightModelOfItem(ComboBox12->currentIndex()) == HeightModel::Multiquadric);
}

void Tfrmworkbook::ShowHeightCaption() {
  SetLabelText(heightCaption_, QString::fromStdString(HeightPageCaption(results_.heights)));
}

namespace {

// The word becomes the "verdict" property of the value's label, so the judgement can be read
// without going by the colour. A line without a verdict gets an empty string.
QString VerdictWord(OverviewVerdict v) {
  return v == OverviewVerdict::Pass ? QStringLiteral("pass")
         : v == OverviewVerdict::Fail ? QStringLiteral("fail")
                                      : QString();
}

void ShowVerdict(QLabel* label, OverviewVerdict verdict) {
  // Without a verdict the palette is left alone and the label keeps the normal text colour.
  if (verdict == OverviewVerdict::None) return;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText,
                   ToQColor(verdict == OverviewVerdict::Pass ? kGreen : kRed));
  label->setPalette(palette);
}

// A label that reads as it shows: its caption as its name, what it shows
// as its value.
ValueLabel* Shown(const QString& text, const QString& caption) {
  auto* label = new ValueLabel(caption);
  label->SetValue(text);
  return label;
}

// The colon is part of the visible text only; the accessible name is the caption without it.
QLabel* Caption(const QString& text) { return Shown(text + U("："), text); }

}  // namespace

// Builds the page anew each time instead of updating it. The stale flag is cleared first, so a
// page that ends with an error text or the empty notice also counts as shown and is not rebuilt at
// every change of tab.
void Tfrmworkbook::ShowOverview() {
  overviewStale_ = false;
  delete overviewBody_;
  // The ellipse view is a child of the deleted body, so its pointer would dangle. It stays null
  // unless the first section below brings an ellipse.
  overviewEllipse_ = nullptr;
  overviewBody_ = new QWidget;
  overviewBody_->setObjectName(QStringLiteral("OverviewBody"));
  auto* body = new QVBoxLayout(overviewBody_);
  body->setContentsMargins(0, 0, 0, 0);
  // Inserted at the top, so anything else in the page's layout keeps its place below the body
  // through each rebuild.
  qobject_cast<QVBoxLayout*>(overviewPage_->layout())->insertWidget(0, overviewBody_);

  std::optional<ResultsOverview> overview;
  try {
    overview = OverviewOf(*workbook_, results_);
  } catch (const std::exception& e) {
    // The page says why instead of the figures.
    auto* failed = Named(Shown(QString::fromStdString(e.what()), U("概要")), "OverviewEmpty",
                         U("概要"));
    body->addWidget(failed);
    return;
  }
  if (!overview) {
    auto* empty = Named(Shown(U(kNoOverview), U("概要")), "OverviewEmpty", U("概要"));
    empty->setWordWrap(true);
    body->addWidget(empty);
    return;
  }
  for (const OverviewSection& section : overview->sections) {
    auto* group = new QGroupBox(QString::fromStdString(section.heading));
    SetAccessibleCaption(group, group->title());
    auto* columns = new QHBoxLayout(group);
    auto* grid = new QGridLayout;
    columns->addLayout(grid);
    int row = 0;
    for (const OverviewLine& line : section.lines) {
      const QString caption = QString::fromStdString(line.label);
      const QString value = QString::fromStdString(line.value);
      QLabel* shown;
      // This asks whether a row is given, not which one: row 0 is a link too.
      if (line.vectorRow) {
        // A rejected vector: a link to its row in 基线向量.
        const QColor red = ToQColor(kRed);
        // The first arg puts the row number into %1, the second fills %2 and %3 in one step, so a
        // percent sign with a digit inside the value is not taken for a place to fill. The value
        // is escaped because the label shows rich text. For row 12 the link target is "12", which
        // SelectVectorRow gets back as a number.
        shown = Named(Shown(QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                                .arg(*line.vectorRow)
                                .arg(red.name(), value.toHtmlEscaped()),
                            caption),
                      "OverviewLink", caption);
        shown->setTextFormat(Qt::RichText);
        shown->setTextInteractionFlags(Qt::TextBrowserInteraction);
        SetHint(shown, U("单击转到基线向量页的这一行"));
        connect(shown, &QLabel::linkActivated, this,
                [this](const QString& href) { SelectVectorRow(href.toInt()); });
      } else {
        shown = Named(Shown(value, caption), "OverviewValue", caption);
        // Plain text is set explicitly, since a label left to guess could take a value with angle
        // brackets for markup.
        shown->setTextFormat(Qt::PlainText);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
      }
      shown->setProperty("verdict", VerdictWord(line.verdict));
      // The text of a link label holds markup, so the bare value is kept beside it.
      shown->setProperty("plainText", value);
      ShowVerdict(shown, line.verdict);
      QLabel* label = Caption(caption);
      label->setBuddy(shown);
      grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
      grid->addWidget(shown, row, 1, Qt::AlignLeft | Qt::AlignTop);
      ++row;
    }
    grid->setColumnStretch(1, 1);
    // The address comparison picks out the first section, the only one that gets the ellipse.
    // Inside the loop the list has at least one section, so front() is valid.
    if (&section == &overview->sections.front() && overview->largestEllipse) {
      overviewEllipse_ = Named(new EllipseView, "OverviewEllipse", U(overview::kLargestEllipse));
      overviewEllipse_->setFixedSize(180, 180);
      overviewEllipse_->SetEllipse(*overview->largestEllipse);
      columns->addWidget(overviewEllipse_, 0, Qt::AlignTop);
    }
    body->addWidget(group);
  }
}

// Counts from the lines the view shows, not from the workbook, so it must run again when lines
// arrive or the view is reset. With 12 loops checked and none over the limit the caption is green,
// with one over the limit red. With nothing checked it takes the palette's text colour, which also
// removes a red or green left from before.
void Tfrmworkbook::ShowLoopCaption() {
  const CheckTally t = LoopClosureTally(RichEdit2->ShownLines());
  QPalette palette = loopCaption_->palette();
  palette.setColor(QPalette::WindowText, t.checked == 0   ? palette.color(QPalette::Text)
                                         : t.exceeded > 0 ? ToQColor(kRed)
                                                          : ToQColor(kGreen));
  loopCaption_->setPalette(palette);
  static_cast<ValueLabel*>(loopCaption_)->SetValue(t.checked == 0 ? U("没有检查的闭合环")
                                       : U("检查闭合环 %1 个, 超限 %2 个")
                                             .arg(t.checked)
                                             .arg(t.exceeded));
}

// Follows the same colour rule as ShowLoopCaption, but counts in the workbook. No signal calls it,
// so code that changes the repeated baselines has to, as OnCommandFinished does.
void Tfrmworkbook::ShowRepeatedCaption() {
  const CheckTally t = RepeatedBaselineTally(*workbook_);
  QPalette palette = repeatedCaption_->palette();
  palette.setColor(QPalette::WindowText, t.checked == 0   ? palette.color(QPalette::Text)
                                         : t.exceeded > 0 ? ToQColor(kRed)
                                                          : ToQColor(kGreen));
  repeatedCaption_->setPalette(palette);
  static_cast<ValueLabel*>(repeatedCaption_)->SetValue(t.checked == 0 ? U("没有重复基线")
                                           : U("重复基线 %1 组, 超限 %2 组")
                                                 .arg(t.checked)
                                                 .arg(t.exceeded));
}

// The states are worked out here once, and the marker merely looks them up when a row is drawn.
// They describe the table as it was at this moment, so this has to run again after each refill, as
// RefreshTables and OnCommandFinished see to. The mark is tied to the column of the status field.
void Tfrmworkbook::MarkVectorRows() {
  TableModel* model = Model(TableId::ADOvector);
  vectorStates_ = VectorRowStates(results_, model->GetTable());
  model->SetRowMarker(
      [this, model](std::size_t row) -> std::optional<RowMark> {
        switch (vectorStates_.Of(model->GetTable(), row)) {
          case VectorRowState::Deleted:
            return RowMark{ToQColor(kRed), U("*"), U("数据状态为“*”: 不参与平差")};
          case VectorRowState::Rejected:
            return RowMark{ToQColor(kRed), U("剔除"), U("上次平差时作为可能含有粗差的向量剔除")};
          case VectorRowState::InUse:
            break;
        }
        return std::nullopt;
      },
      model->ColumnOfField(FieldName(VectorField::Status)));
}

// Changes to the vector page before it checks the row, so a link to a row that no longer exists
// still leads to the right page. With 5 rows, 0 to 4 are accepted; -1 or 5 leaves the selection as
// it was.
void Tfrmworkbook::SelectVectorRow(int row) {
  TableGrid* grid = Grid(TableId::ADOvector);
  for (int i = 0; i < pages_->count(); ++i) {
    if (pages_->widget(i)->isAncestorOf(grid)) pages_->setCurrentIndex(i);
  }
  if (row < 0 || row >= grid->model()->rowCount()) return;
  grid->selectRow(row);
  grid->scrollTo(grid->model()->index(row, 0));
  grid->setFocus(Qt::OtherFocusReason);
}

// Item 1 of RadioGroup2 means geodetic coordinates. The box beside each label gets the new caption
// as its accessible name as well. The hint on the angle format goes to the first two boxes alone,
// because H is no angle. The caption tables have three entries, so datumLabels_ must not hold
// more.
void Tfrmworkbook::OnCoordinateTypeShown() {
  const bool geodetic = RadioGroup2->ItemIndex() == 1;
  static const char* const kGeocentric[] = {"X=", "Y=", "Z="};
  static const char* const kGeodetic[] = {"B=", "L=", "H="};
  for (std::size_t i = 0; i < datumLabels_.size(); ++i) {
    datumLabels_[i]->setText(U(geodetic ? kGeodetic[i] : kGeocentric[i]));
    SetAccessibleCaption(datumLabels_[i], datumLabels_[i]->text());
    SetAccessibleCaption(datumLabels_[i]->buddy(), datumLabels_[i]->text());
  }
  const QString hint = geodetic ? U("度.分秒格式") : QString();
  for (QLineEdit* edit : {Edit1, Edit2}) SetHint(edit, hint);
}

// Finds the edit boxes that must hold a number by joining three tables. The type of a field's
// project member, double or byte, says that it is a number; its form member leads to the control
// with the same member; and the binding turns that control's name into the widget. Fields whose
// form member is no string, or whose widget is no line edit, are passed over.
void Tfrmworkbook::FindNumberBoxes() {
  const auto controlOf = [](std::string WorkbookForm::*member) -> const char* {
    const auto find = [member](const auto& controls) -> const char* {
      for (const FormControl& c : controls) {
        const auto* shown = std::get_if<std::string WorkbookForm::*>(&c.member);
        if (shown && *shown == member) return c.control;
      }
      return nullptr;
    };
    // The side file's controls are searched only if the main table has no match. The lambda is
    // generic because the two tables need not have the same type.
    const char* name = find(kWorkbookControls);
    return name ? name : find(kSideFileControls);
  };
  for (const SettingsField& f : kSettingsFields) {
    const bool number = std::holds_alternative<double ProjectSettings::*>(f.member) ||
                        std::holds_alternative<std::uint8_t ProjectSettings::*>(f.member);
    const auto* text = std::get_if<std::string WorkbookForm::*>(&f.control);
    if (!number || !text) continue;
    const char* name = controlOf(*text);
    if (auto* edit = name ? qobject_cast<QLineEdit*>(binding_->Widget(name)) : nullptr) {
      numberBoxes_.push_back({edit, &f});
      // Keeps the normal tooltip, since MarkNumberBox replaces it with an error text and has to
      // put it back when the entry is right again.
      edit->setProperty("hint", edit->toolTip());
    }
  }
}

// Checks one box and marks it, returning whether its entry is acceptable. An empty box counts as
// good. For a byte field "255" passes, while "256", "-1" and "2.5" do not; for other fields any
// text that parses as a number passes.
bool Tfrmworkbook::MarkNumberBox(const NumberBox& box) {
  const QString text = box.edit->text().trimmed();
  bool good = true;
  if (!text.isEmpty()) {
    const std::string digits = text.toStdString();
    if (std::holds_alternative<std::uint8_t ProjectSettings::*>(box.field->member)) {
      // A byte: "2.5" is not 2.
      const std::optional<std::int32_t> value = TryParseInt32(digits);
      good = value && *value >= 0 && *value <= 255;
    } else {
      good = TryParseNumber(digits).has_value();
    }
  }
  const bool marked = box.edit->property("numberMarked").toBool();
  // Nothing is touched while the verdict stays the same: good and unmarked compares true with
  // true, bad and marked compares false with false. The style sheet is therefore set only when the
  // box changes between the two.
  if (good == !marked) return good;
  box.edit->setProperty("numberMarked", !good);
  if (good) {
    box.edit->setStyleSheet(QString());
    box.edit->setToolTip(box.edit->property("hint").toString());
  } else {
    box.edit->setStyleSheet(QStringLiteral("QLineEdit { background-color: #ff8080; }"));
    box.edit->setToolTip(
        QStringLiteral("“%1”不是有效数字").arg(QString::fromUtf8(box.field->caption)));
  }
  return good;
}

std::optional<std::string> Tfrmworkbook::BadNumberMessage() {
  std::optional<std::string> message;
  for (const NumberBox& box : numberBoxes_) {
    // MarkNumberBox must stand first in the condition. The loop goes on after the first bad box so
    // that all of them are marked, but the message names only the first.
    if (MarkNumberBox(box) || message) continue;
    message = std::string("“") + box.field->caption + "”中的“" +
              box.edit->text().trimmed().toStdString() + "”不是有效数字，平差没有进行。";
  }
  return message;
}

// Returns true if the command must not go on; by then the user has been told why.
bool Tfrmworkbook::RefuseBadNumbers() {
  const std::optional<std::string> message = BadNumberMessage();
  if (message) main_.SharedPrompts().Message(*message);
  return message.has_value();
}

// The marks come second because they are worked out from the rows of the refreshed table.
void Tfrmworkbook::RefreshTables() {
  for (TableModel* model : models_) model->Refresh();
  MarkVectorRows();
}

// The way from the controls to the workbook and back. The form is shown again after a failure too,
// since the command may have changed part of it before it threw. The result is false only if a
// std::exception was caught: trouble that a command reports by itself still gives true. While
// showing_ is set, the call does nothing and also returns true.
bool Tfrmworkbook::Engine(const std::function<void()>& command) {
  if (showing_) return true;
  ReadControls();
  bool done = true;
  try {
    command();
  } catch (const std::exception& e) {
    done = false;
    main_.SharedPrompts().Message(e.what());
  }
  ShowForm();
  return done;
}

// ---------------------------------------------------------------- settings page

void Tfrmworkbook::OnDirectoryChanged(const QString& directory) {
  SetLabelText(directoryLabel_, QDir::toNativeSeparators(directory));
  // The directory the list shows is the process's current directory: names
  // without a folder are taken there.
  QDir::setCurrent(directory);
  FileListBox1->SetDirectory(directory);
}

void Tfrmworkbook::OnFileListChanged() {
  // The vector file box offers the file list's names and keeps its text.
  const bool wasShowing = showing_;
  // Clearing and refilling the box can send signals that would start commands on a half-filled
  // list. The old value of showing_ is put back, not simply false, so a call made while it was
  // already set does not end that protection early.
  showing_ = true;
  const QString text = ComboBox1->currentText();
  ComboBox1->clear();
  ComboBox1->addItems(FileListBox1->Names());
  ComboBox1->setEditText(text);
  showing_ = wasShowing;
}

void Tfrmworkbook::OnVectorFileTextChanged() {
  // Engine has read the new file name from the box into the form before the point boxes are
  // filled.
  Engine([this] { workbook_->FillPointBoxes(); });
}

void Tfrmworkbook::Button4Click() {
  if (IsRunning()) return;
  Engine([this] { workbook_->ConfirmSettings(); });
  // Refreshed whether or not the confirmation succeeded, because it may have changed the tables
  // before it failed.
  RefreshTables();
}

// Confirms the settings and then starts the run through the N13 action, so it passes the same
// checks as F8 and does nothing if the action is disabled. Bad numbers are refused before the
// confirmation, so that it does not work on them.
void Tfrmworkbook::Button3Click() {
  if (IsRunning() || RefuseBadNumbers()) return;
  const bool confirmed = Engine([this] { workbook_->ConfirmSettings(); });
  RefreshTables();
  // A confirmation that failed ends the command there; a missing file has
  // been reported and the adjustment is tried on what the table holds.
  if (confirmed) N13->trigger();
}

void Tfrmworkbook::N5Click() {
  if (IsRunning()) return;
  Engine([this] { workbook_->ExportVectors(main_.SharedPrompts()); });
}

void Tfrmworkbook::Button5Click() {
  BrowseForFile("选择约束点文件", &WorkbookForm::controlFile);
}

void Tfrmworkbook::PlaneControlBrowseClick() {
  BrowseForFile("选择二维约束平差已知点文件", &WorkbookForm::planeControlFile);
}

// The pointer to member says which path of the form is filled. It is set inside the command, after
// the controls were read, and ShowForm then puts it into its box. A cancelled dialog leaves the
// old path.
void Tfrmworkbook::BrowseForFile(const char* title, std::string WorkbookForm::*field) {
  if (IsRunning()) return;
  Engine([&] {
    if (auto path =
            ChooseFileToOpen(main_.SharedPrompts(), title, workbook_->App().workingDirectory)) {
      workbook_->form.*field = *path;
    }
  });
}

void Tfrmworkbook::Button6Click() {
  if (IsRunning()) return;
  Engine([this] {
    if (auto path = ChooseFileToOpen(main_.SharedPrompts(), "选择已知高程文件",
                                     workbook_->App().workingDirectory)) {
      workbook_->form.heightsFile = *path;
    }
  });
}

void Tfrmworkbook::Button7Click() {
  if (IsRunning()) return;
  Engine([this] {
    if (auto path = ChooseFileToOpen(main_.SharedPrompts(), "选择三维约束已知点文件",
                                     workbook_->App().workingDirectory)) {
      workbook_->form.localControlFile = *path;
    }
  });
}

void Tfrmworkbook::ComboBox13Chosen(int item) {
  if (IsRunning()) return;
  // The form still holds what the list showed before this choice.
  const std::string before = workbook_->form.heightGeoid;
  // The last entry of the list stands for a file of the user's choice: with 4 entries, index 3
  // opens the dialog. An entry added behind it would take over that role.
  const bool other = item == ComboBox13->count() - 1;
  Engine([&] {
    if (!other) return;
    const std::optional<std::string> path =
        ChooseFileToOpen(main_.SharedPrompts(), "选择大地水准面格网文件 (GTX或GeoTIFF)",
                         workbook_->App().workingDirectory);
    // By now Engine has read the last entry itself into the form. A cancelled dialog therefore has
    // to put the earlier choice back explicitly.
    workbook_->form.heightGeoid = path ? *path : before;
  });
}

void Tfrmworkbook::N14Click() {
  // The tab holds the page inside its scroll area.
  for (int i = 0; i < pages_->count(); ++i) {
    if (pages_->widget(i)->isAncestorOf(heightPage_)) pages_->setCurrentIndex(i);
  }
}

// ---------------------------------------------------------------- page "闭合环"

void Tfrmworkbook::ListBox1DblClick(const QString& item) {
  if (IsRunning()) return;
  // Nothing has to be redrawn here or in the handlers below: ShowForm at the end of Engine takes
  // the caption of the loop being built from the workbook.
  Engine([&] { LoopItemDoubleClick(*workbook_, item.toStdString()); });
}

void Tfrmworkbook::Button1Click() {
  if (IsRunning()) return;
  Engine([this] { CancelLoop(*workbook_); });
}

void Tfrmworkbook::BitBtn1Click() {
  if (IsRunning()) return;
  Engine([this] { ComputeLoopClosures(*workbook_); });
}

void Tfrmworkbook::BitBtn2Click() {
  if (IsRunning()) return;
  Engine([this] { SearchSynchronousLoops(*workbook_); });
}

void Tfrmworkbook::MenuItem1Click() {
  if (IsRunning()) return;
  Engine([this] { OpenLoopFile(*workbook_, main_.SharedPrompts()); });
}

void Tfrmworkbook::MenuItem2Click() {
  if (IsRunning()) return;
  Engine([this] { SaveLoopFile(*workbook_, main_.SharedPrompts()); });
}

// ---------------------------------------------------------------- page "贯差预计"

void Tfrmworkbook::Button2Click() {
  // Reached from the button, the menu and each change of a route point. The result is filled
  // inside Engine and used after it. Its estimate is read only if the outcome is Computed;
  // otherwise the drawing keeps the ellipse of the last estimate.
  if (IsRunning()) return;
  TunnelResult result;
  Engine([&] {
    result = EstimateTunnelBreakthrough(*workbook_, results_.coordinates, main_.InfoLog());
  });
  if (result.outcome == TunnelOutcome::Computed) Image1->SetEllipse(result.estimate->ellipse);
}

// ---------------------------------------------------------------- page "角度距离"

void Tfrmworkbook::N27Click() {
  if (IsRunning()) return;
  Engine([this] { ComputeStationAngles(*workbook_, results_.coordinates); });
  // The engine writes to the table behind the model's back, so the model has to be told to read it
  // again. The same holds after N36Click and N21Click.
  Model(TableId::ADODistazim)->Refresh();
}

void Tfrmworkbook::N4Click() {
  if (IsRunning()) return;
  Engine([this] { SaveStationAngles(*workbook_, main_.SharedPrompts(), main_.InfoLog()); });
}

void Tfrmworkbook::N6Click() {
  if (IsRunning()) return;
  Engine([this] { StationAnglesToPane(*workbook_, main_.InfoLog()); });
}

void Tfrmworkbook::N36Click() {
  if (IsRunning()) return;
  Engine([this] {
    ImportStationRows(*workbook_, results_.coordinates, main_.SharedPrompts(), main_.InfoLog());
  });
  Model(TableId::ADODistazim)->Refresh();
}

// ---------------------------------------------------------------- page "独立坐标"

void Tfrmworkbook::N7Click() {
  if (IsRunning()) return;
  Engine(
      [this] { SaveIndependentCoordinates(*workbook_, main_.SharedPrompts(), main_.InfoLog()); });
}

void Tfrmworkbook::N8Click() {
  if (IsRunning()) return;
  Engine([this] { IndependentCoordinatesToPane(*workbook_, main_.InfoLog()); });
}

// ---------------------------------------------------------------- page "约束平差"

void Tfrmworkbook::PlaneToTextClick() {
  if (IsRunning()) return;
  Engine([this] { SavePlaneCoordinates(*workbook_, main_.SharedPrompts(), main_.InfoLog()); });
}

void Tfrmworkbook::PlaneToPaneClick() {
  if (IsRunning()) return;
  Engine([this] { PlaneCoordinatesToPane(*workbook_, main_.InfoLog()); });
}

// Brings the menu and the grid in line with the column choice. All check marks are taken from the
// choice, so Qt's own toggling of the clicked item does not decide. Entry c of visible stands for
// column c of the model, so the two must keep the same order.
void Tfrmworkbook::ShowColumns(QMenu* menu, const ColumnChoice& choice, TableModel* model) {
  for (const ColumnItem& item : choice.items) {
    if (auto* action = menu->findChild<QAction*>(QString::fromStdString(item.component))) {
      action->setChecked(item.checked);
    }
  }
  for (std::size_t c = 0; c < choice.visible.size(); ++c) {
    model->SetHidden(static_cast<int>(c), !choice.visible[c]);
  }
  // "序号" renumbers the rows.
  model->Refresh();
}

// Goes without Engine, since the column choice lives in this window and not in the form. The
// component is the object name of the clicked action.
void Tfrmworkbook::N20Click(const std::string& component) {
  if (IsRunning()) return;
  TableModel* model = Model(TableId::ADOconstructcoor);
  ClickColumnItem(coordinateColumns_, component, model->GetTable());
  ShowColumns(outputconstructioncoor, coordinateColumns_, model);
}

void Tfrmworkbook::N24Click(const std::string& component) {
  if (IsRunning()) return;
  TableModel* model = Model(TableId::ADOconstructda);
  ClickColumnItem(sideColumns_, component, model->GetTable());
  ShowColumns(PopupMenu2, sideColumns_, model);
}

void Tfrmworkbook::N21Click() {
  if (IsRunning()) return;
  TableModel* model = Model(TableId::ADOconstructda);
  Engine([&] { DeleteRepeatedSides(model->GetTable()); });
  model->Refresh();
}

void Tfrmworkbook::N10Click() {
  if (IsRunning()) return;
  Engine([this] {
    ImportStakeTypes(*workbook_, main_.SharedPrompts(), main_.InfoLog(), stakeTypes_);
  });
  // Runs after a failed import as well and then simply offers the list as it stands.
  OfferStakeTypes();
}

void Tfrmworkbook::OfferStakeTypes() {
  TableModel* coordinates = Model(TableId::ADOconstructcoor);
  QStringList types;
  for (const std::string& type : stakeTypes_) types << QString::fromStdString(type);
  // The column is found by its field name, so it may move within the table without a change here.
  // The list is replaced as a whole at each call.
  coordinates->SetPickList(coordinates->ColumnOfField("点类型"), types);
}

// ---------------------------------------------------------------- "ODBC设置"

void Tfrmworkbook::N42Click() {
  EditConnection(main_.SharedPrompts());
}

// Entering the same string again is answered like a cancelled dialog, with the message that
// nothing was set.
void Tfrmworkbook::EditConnection(Prompts& prompts) {
  const std::optional<std::string> entered =
      prompts.InputText("ODBC设置", "连接字符串：", connectionString_);
  if (entered && *entered != connectionString_) {
    connectionString_ = *entered;
    prompts.Message("ODBC数据源设置成功！");
  } else {
    prompts.Message("ODBC数据源\n没有设置成功！");
  }
}

// ---------------------------------------------------------------- the adjustment command

bool Tfrmworkbook::IsRunning() const {
  return thread_->IsRunning();
}

// Prepares the run on the window's thread and then hands the data to the worker. All reading of
// controls, freezing and disabling has to come before Start; after it, nothing here may touch the
// workbook or results_ until OnCommandFinished. Both tests at the top are needed: one is for this
// window's thread, the other for a run of any workbook.
void Tfrmworkbook::N37Click() {
  if (IsRunning() || main_.AdjustmentRunning() || RefuseBadNumbers()) return;
  // Before the first confirmation there is nothing to adjust: F8 confirms
  // first, as "平差&J" does.
  if (!workbook_->GetTable(TableId::ADOvector).IsOpen()) {
    const bool confirmed = Engine([this] { workbook_->ConfirmSettings(); });
    RefreshTables();
    if (!confirmed) return;
  }
  // Can be refused. Nothing is frozen or disabled at this point, so returning leaves the window
  // usable.
  if (!main_.BeginAdjustment(this)) return;
  // Taken before the pages are disabled, because Qt moves the focus away from a widget that is
  // disabled.
  focusBeforeRun_ = QApplication::focusWidget();
  // Last chance to take over what the user has typed: from Start on the worker uses the form.
  ReadControls();
  // Nothing of the tables is read while the worker refills them.
  for (TableModel* model : models_) model->Freeze(true);
  SetCommandsEnabled(false);
  // The estimate waits for this run's independent coordinates.
  Button2->setEnabled(false);
  run_ = std::make_unique<Run>(main_);
  // Shows the first stage at once instead of waiting for the worker's first queued report.
  main_.ShowBusy(StageText(CommandStage::RepeatedBaselines));
  // Must exist before the thread starts, since the worker dereferences it right away.
  // WaitForCommand also uses it to give up open questions.
  runPrompts_ = std::make_unique<MainThreadPrompts>(main_.SharedPrompts(), this);
  NetworkDiagramSink* diagrams = DiagramSinkOf(main_, *this);
  thread_->Start([this, diagrams] {
    HeldFailurePrompts prompts(*runPrompts_);
    // Written on the worker and read in OnCommandFinished, that is, after the worker is done.
    lastReport_ =
        RunAdjustmentCommand(*workbook_, results_, prompts, diagrams, {}, &run_->progress);
  });
}

// Takes the data back from the worker, and the order counts: the models are thawed before anything
// reads their tables, the results are shown before the application leaves its busy state, and
// message and closing come at the end, when the window is consistent again.
void Tfrmworkbook::OnCommandFinished() {
  run_.reset();
  // The last lines of the run are shown with its end, not a batch later.
  for (RichLogView* view : {static_cast<RichLogView*>(main_.Pane()), RichEdit1, RichEdit2}) {
    view->LinesModel()->Flush();
  }
  for (TableModel* model : models_) model->Freeze(false);
  // A refill resets the models and does not count as a user's edit, so a completed run has to be
  // recorded as unsaved work explicitly.
  if (lastReport_.outcome == CommandOutcome::Completed) unsavedWork_ = true;
  // The estimate needs both a completed run and coordinates that allow it. After a failed run the
  // button stays disabled, even if results_ still holds older coordinates.
  Button2->setEnabled(lastReport_.outcome == CommandOutcome::Completed &&
                      results_.coordinates.tunnelEnabled);
  // The station grid offers the points of this run.
  TableModel* stations = Model(TableId::ADODistazim);
  QStringList points;
  for (const std::string& name : results_.stationPickList) points << QString::fromStdString(name);
  // The first three columns of the station table take point names. The first gets a drop-down of
  // 10 rows, the other two the default number.
  for (int column = 0; column < 3; ++column) {
    stations->SetPickList(column, points, column == 0 ? 10 : TableModel::kDefaultDropDownRows);
  }
  ShowForm();
  ShowHeightCaption();
  MarkVectorRows();
  ShowRepeatedCaption();
  // If the page is in view it is rebuilt at once, which clears the flag; otherwise the flag waits
  // for the change of tab handled in ConnectPageHandlers.
  overviewStale_ = true;
  if (pages_->currentWidget()->isAncestorOf(overviewPage_)) ShowOverview();
  // Has to come before RestoreFocus: the pages are enabled again through OnApplicationBusy, and a
  // disabled widget cannot take the focus.
  main_.EndAdjustment(this);
  RestoreFocus();
  if (lastReport_.outcome == CommandOutcome::Failed) {
    std::string text = kAdjustmentCommandFailure;
    // The cause goes on a line of its own under the general text. Without a cause the general text
    // stands alone.
    if (!lastReport_.failureDetail.empty()) text += "\n" + lastReport_.failureDetail;
    main_.SharedPrompts().Message(text);
  }
  emit commandFinished();
  if (closeWhenDone_) {
    closeWhenDone_ = false;
    // If the window sits in a frame, closing the window alone would leave the frame behind, so the
    // frame is closed.
    if (QWidget* frame = parentWidget()) {
      frame->close();
    } else {
      close();
    }
  }
}

// Gives the focus back to the widget that had it before the run, provided it still lies in this
// window and can take it; otherwise the current page gets it. If another window is active, nothing
// is done, so a run ending in the background does not pull the user away.
void Tfrmworkbook::RestoreFocus() {
  // The pages were disabled while the command ran and gave the focus away;
  // F8 and the keys of the window work again without a click.
  if (main_.ActiveChild() != this) return;
  QWidget* target = focusBeforeRun_;
  if (!target || !isAncestorOf(target) || !target->isEnabled() || !target->isVisible()) {
    target = pages_->currentWidget();
  }
  target->setFocus(Qt::OtherFocusReason);
  // The target may not accept the focus. The window then takes it itself, so that its keys still
  // arrive here.
  if (!isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
  focusBeforeRun_ = nullptr;
}

// Abandon has to come before Wait. The worker may be waiting for an answer that only this thread
// can give, and this thread is about to block: without giving up the questions first, each would
// wait for the other for ever.
void Tfrmworkbook::WaitForCommand() {
  if (!IsRunning()) return;
  if (runPrompts_) runPrompts_->Abandon();
  thread_->Wait();
}

// Covers the listed pages and the menu actions, N13 among them, which is how F8 is held off as
// well. Button2 also has a rule of its own, set in N37Click and OnCommandFinished.
void Tfrmworkbook::SetCommandsEnabled(bool enabled) {
  for (QWidget* page : changingPages_) page->setEnabled(enabled);
  for (QAction* item : changingItems_) item->setEnabled(enabled);
}

void Tfrmworkbook::OnApplicationBusy(bool busy) {
  // While any workbook runs its command, none confirms, loads or adjusts:
  // they share the information pane and the working directory.
  SetCommandsEnabled(!busy);
}

void Tfrmworkbook::closeEvent(QCloseEvent* event) {
  if (IsRunning()) {
    // The close is refused in either case while the command runs. The answer only decides whether
    // OnCommandFinished closes the window later.
    event->ignore();
    const bool wait = main_.Dialogs().AskYesNo(
        QString::fromUtf8(kMessageCaption),
        U("组网平差正在进行，不能中断。\n等平差结束后关闭窗口吗？\n选“否”则窗口保持打开。"));
    closeWhenDone_ = wait;
    return;
  }
  ChildWindow::closeEvent(event);
}

// ---------------------------------------------------------------- project file

void Tfrmworkbook::Save() {
  // Also refused while another workbook runs, since the working directory is shared by the whole
  // process.
  if (IsRunning() || main_.AdjustmentRunning()) return;
  bool saved = false;
  Engine([&] { saved = workbook_->Save(main_.SharedPrompts()); });
  // The flag stays false if the user cancels or Engine catches an exception, so the changes still
  // count as unsaved then.
  if (!saved) return;
  MarkSaved();
  RememberFolderOf(QString::fromStdString(workbook_->caption));
}

void Tfrmworkbook::SaveAs() {
  if (IsRunning() || main_.AdjustmentRunning()) return;
  bool saved = false;
  Engine([&] { saved = workbook_->SaveAs(main_.SharedPrompts()); });
  if (!saved) return;
  MarkSaved();
  RememberFolderOf(QString::fromStdString(workbook_->caption));
}

// Takes a snapshot of the settings as texts, in the order of kSettingsFields, so two snapshots can
// be compared entry by entry. The controls are read into a copy of the form: asking for unsaved
// changes must not alter the workbook.
std::vector<std::string> Tfrmworkbook::SettingsTexts() const {
  // Read from the controls whatever set them: typing, pasting, an
  // accessibility client.
  WorkbookForm form = workbook_->form;
  binding_->Read(form);
  std::vector<std::string> texts;
  texts.reserve(kSettingsFields.size());
  for (const SettingsField& f : kSettingsFields) {
    std::visit(
        [&](auto member) {
          const auto& value = form.*member;
          // Text fields are taken as they are. The others go through to_string, so a flag that is
          // set gives "1".
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            texts.push_back(value);
          } else {
            texts.push_back(std::to_string(value));
          }
        },
        f.control);
  }
  return texts;
}

// Takes the controls, not the form, as the saved state, so it has to run after ShowForm has
// written them. Engine sees to that in saving and loading.
void Tfrmworkbook::MarkSaved() {
  savedSettings_ = SettingsTexts();
  unsavedWork_ = false;
}

// Settings are compared by value: typing a new value and then the old one again leaves nothing
// unsaved. An edited cell or a completed run, by contrast, stays unsaved until MarkSaved, even if
// the cell is set back.
bool Tfrmworkbook::HasUnsavedChanges() const {
  return unsavedWork_ || SettingsTexts() != savedSettings_;
}

bool Tfrmworkbook::LoadProject(const QString& path) {
  // A failure after the file was read (the confirmation's) still leaves
  // the project loaded.
  bool loaded = false;
  Engine([&] {
    // Set beforehand because a throw skips the assignment below: an exception leaves true, while a
    // plain false from the workbook replaces it.
    loaded = true;
    loaded = workbook_->LoadProject(path.toStdString(), main_.SharedPrompts());
  });
  // Runs in each case, since a failed load may also have changed the tables. MarkSaved follows it,
  // so the freshly loaded project starts without unsaved changes.
  RefreshTables();
  if (loaded) {
    MarkSaved();
    RememberFolderOf(path);
  }
  return loaded;
}

}  // namespace koral
