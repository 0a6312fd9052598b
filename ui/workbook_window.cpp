#include "ui/workbook_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>

#include "ui/command_thread.h"
#include "ui/controls.h"
#include "ui/file_lists.h"
#include "ui/form_binding.h"
#include "ui/hints.h"
#include "ui/info_pane.h"
#include "ui/main_form.h"
#include "ui/rich_log_view.h"
#include "ui/table_model.h"

namespace koral {

namespace {

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// The stage of the adjustment command a log shows it is in. The command
// posts no word of its stages; each begins with a line of its own, or by
// clearing its page: the loop closures clear theirs; the run starts with
// one of these lines (its construction failed, a branch point, or it goes
// on to solve), the coordinate results with the last.
constexpr const char* kRunStarts[] = {"构网失败!", "有支点存在:", " KORAL开始处理数据"};
constexpr const char* kResultsStart = "--------------输出WGS-84大地坐标";

class StageWatcher {
 public:
  using Show = std::function<void(const QString&)>;
  StageWatcher(Workbook& workbook, Show show) : workbook_(workbook), show_(std::move(show)) {
    Enter(0);
    // Added and removed on the window's thread while no worker runs.
    observers_ = {
        {&workbook_.loopLog,
         workbook_.loopLog.AddObserver([this](const RichLog&, RichLog::Change change) {
           if (change == RichLog::Change::Reset) Enter(1);
         })},
        {&workbook_.App().infoPane,
         workbook_.App().infoPane.AddObserver([this](const RichLog& log, RichLog::Change change) {
           if (change != RichLog::Change::Appended || log.Lines().empty()) return;
           const std::string& text = log.Lines().back().text;
           for (const char* start : kRunStarts) {
             if (text.starts_with(start)) Enter(2);
           }
           if (text.starts_with(kResultsStart)) Enter(3);
         })},
    };
  }
  ~StageWatcher() {
    for (auto [log, id] : observers_) log->RemoveObserver(id);
  }

 private:
  void Enter(int stage) {
    static const char* const kStages[] = {"重复基线检查", "同步环搜索和闭合差计算", "组网平差",
                                          "坐标成果计算"};
    if (stage <= stage_) return;
    stage_ = stage;
    show_(U("组网平差进行中：") + U(kStages[stage]));
  }

  Workbook& workbook_;
  Show show_;
  int stage_ = -1;
  std::vector<std::pair<RichLog*, int>> observers_;
};

}  // namespace

struct Tfrmworkbook::Run {
  std::unique_ptr<StageWatcher> stages;
};

Tfrmworkbook::Tfrmworkbook(TMainForm& mainForm, QWidget* parent)
    : ChildWindow(parent),
      main_(mainForm),
      workbook_(std::make_unique<Workbook>(mainForm.App())),
      thread_(new CommandThread(this)) {
  setObjectName(QStringLiteral("frmworkbook"));
  setWindowTitle(QString::fromStdString(workbook_->caption));
  BuildPages();
  BuildMenus();
  binding_ = std::make_unique<FormBinding>(this);
  ConnectHandlers();

  // Window created: the defaults of a new project.
  ShowForm();
  OnDirectoryChanged(DirectoryListBox1->Directory());
  resize(900, 600);
  OnApplicationBusy(main_.AdjustmentRunning());
}

Tfrmworkbook::~Tfrmworkbook() {
  // A command cannot be cancelled: it ends before the workbook goes, its
  // questions answered with No.
  closeWhenDone_ = false;
  WaitForCommand();
  run_.reset();
  // The pages' views watch the workbook's logs; they go before it does.
  delete pages_;
}

TableModel* Tfrmworkbook::Model(TableId id) const {
  return models_[static_cast<std::size_t>(id)];
}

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
      {"N14", "高程拟合", "", false, nullptr},
      {"N19", "隧道贯通误差估算", "", true, nullptr},
      {"N27", "计算边长和方位", "", true, nullptr},
      {"N5", "输出向量文件", "|输出采用的向量数据", false, &Tfrmworkbook::N5Click},
      {"N39", "导入桩点类型数据", "", true, nullptr},
      {"N40", "导出桩点类型数据", "", false, nullptr},
      {"N41", "导入桩点类型列表", "", false, nullptr},
      {"N42", "ODBC设置", "", true, nullptr},
  };
  for (const Item& item : kItems) {
    if (item.separatorBefore) processMenu_->addSeparator();
    QAction* action = processMenu_->addAction(U(item.caption));
    action->setObjectName(QString::fromLatin1(item.name));
    if (item.command == &Tfrmworkbook::N37Click) N13 = action;
    if (item.command == &Tfrmworkbook::N5Click) N5 = action;
    if (*item.hint) SetHint(action, U(item.hint));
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

QList<MergedMenu> Tfrmworkbook::MergedMenus() const {
  return {{processMenu_, MenuSlot::AfterEdit}, {reportMenu_, MenuSlot::AfterEdit}};
}

// ---------------------------------------------------------------- wiring

void Tfrmworkbook::ConnectHandlers() {
  connect(DirectoryListBox1, &DirectoryListBox::directoryChanged, this,
          &Tfrmworkbook::OnDirectoryChanged);
  connect(FileListBox1, &FileListBox::listChanged, this, &Tfrmworkbook::OnFileListChanged);
  connect(FileListBox1, &FileListBox::fileClicked, this,
          [this](const QString& path) { ComboBox1->setEditText(path); });
  connect(ComboBox1, &QComboBox::editTextChanged, this, &Tfrmworkbook::OnVectorFileTextChanged);

  connect(ComboBox11, &QComboBox::activated, this,
          [this](int index) { Engine([&] { workbook_->ChooseEllipsoid(index); }); });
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
  connect(&main_, &TMainForm::adjustmentBusyChanged, this, &Tfrmworkbook::OnApplicationBusy);
}

bool Tfrmworkbook::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (key->key() == Qt::Key_F8 && widget &&
        (widget == this || isAncestorOf(widget) || widget == parentWidget())) {
      // Any modifier with it; held down, it does not start a run per repeat.
      if (!key->isAutoRepeat() && N13->isEnabled()) N13->trigger();
      return true;
    }
    if ((watched == Edit9 || watched == Edit10) && key->key() != Qt::Key_Tab &&
        key->key() != Qt::Key_Backtab) {
      // The values are now the user's own: the grade becomes "U".
      Engine([this] { workbook_->Edit9KeyDown(); });
    }
  } else if (event->type() == QEvent::FocusOut && watched == FileListBox1) {
    OnVectorFileTextChanged();
  }
  return ChildWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- form and engine

void Tfrmworkbook::ReadControls() {
  binding_->Read(workbook_->form);
}

void Tfrmworkbook::ShowForm() {
  showing_ = true;
  const WorkbookForm& form = workbook_->form;
  binding_->Write(form);
  ellipsoidLine_->setText(QString::fromStdString(form.ellipsoidConstants));
  OnCoordinateTypeShown();
  Edit15->setEnabled(CheckBox2->isChecked());
  setWindowTitle(QString::fromStdString(workbook_->caption));
  SetAccessibleCaption(pages_, windowTitle());
  showing_ = false;
}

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

void Tfrmworkbook::RefreshTables() {
  for (TableModel* model : models_) model->Refresh();
}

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
  directoryLabel_->setText(QDir::toNativeSeparators(directory));
  // The directory the list shows is the process's current directory: names
  // without a folder are taken there.
  QDir::setCurrent(directory);
  FileListBox1->SetDirectory(directory);
}

void Tfrmworkbook::OnFileListChanged() {
  // The vector file box offers the file list's names and keeps its text.
  const bool wasShowing = showing_;
  showing_ = true;
  const QString text = ComboBox1->currentText();
  ComboBox1->clear();
  ComboBox1->addItems(FileListBox1->Names());
  ComboBox1->setEditText(text);
  showing_ = wasShowing;
}

void Tfrmworkbook::OnVectorFileTextChanged() {
  Engine([this] { workbook_->FillPointBoxes(); });
}

void Tfrmworkbook::Button4Click() {
  if (IsRunning()) return;
  Engine([this] { workbook_->ConfirmSettings(); });
  RefreshTables();
}

void Tfrmworkbook::Button3Click() {
  if (IsRunning()) return;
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

// ---------------------------------------------------------------- the adjustment command

bool Tfrmworkbook::IsRunning() const {
  return thread_->IsRunning();
}

void Tfrmworkbook::N37Click() {
  if (IsRunning() || !main_.BeginAdjustment(this)) return;
  ReadControls();
  // Nothing of the tables is read while the worker refills them.
  for (TableModel* model : models_) model->Freeze(true);
  SetCommandsEnabled(false);
  run_ = std::make_unique<Run>();
  run_->stages = std::make_unique<StageWatcher>(*workbook_, [this](const QString& stage) {
    QMetaObject::invokeMethod(
        &main_, [main = &main_, stage] { main->ShowBusy(stage); }, Qt::QueuedConnection);
  });
  main_.ShowBusy(U("组网平差进行中：重复基线检查"));
  runPrompts_ = std::make_unique<MainThreadPrompts>(main_.SharedPrompts(), this);
  thread_->Start([this] { RunAdjustmentCommand(*workbook_, results_, *runPrompts_, nullptr); });
}

void Tfrmworkbook::OnCommandFinished() {
  run_.reset();
  // The last lines of the run are shown with its end, not a batch later.
  for (RichLogView* view : {static_cast<RichLogView*>(main_.Pane()), RichEdit1, RichEdit2}) {
    view->LinesModel()->Flush();
  }
  for (TableModel* model : models_) model->Freeze(false);
  // The station grid offers the points of this run.
  TableModel* stations = Model(TableId::ADODistazim);
  QStringList points;
  for (const std::string& name : results_.stationPickList) points << QString::fromStdString(name);
  for (int column = 0; column < 3; ++column) {
    stations->SetPickList(column, points, column == 0 ? 10 : TableModel::kDefaultDropDownRows);
  }
  ShowForm();
  main_.EndAdjustment(this);
  emit commandFinished();
  if (closeWhenDone_) {
    closeWhenDone_ = false;
    if (QWidget* frame = parentWidget()) {
      frame->close();
    } else {
      close();
    }
  }
}

void Tfrmworkbook::WaitForCommand() {
  if (!IsRunning()) return;
  if (runPrompts_) runPrompts_->Abandon();
  thread_->Wait();
}

void Tfrmworkbook::SetCommandsEnabled(bool enabled) {
  for (QWidget* page : {settingsPage_, pages_->widget(6), pages_->widget(7), pages_->widget(8)}) {
    page->setEnabled(enabled);
  }
  for (QAction* item : changingItems_) item->setEnabled(enabled);
}

void Tfrmworkbook::OnApplicationBusy(bool busy) {
  // While any workbook runs its command, none confirms, loads or adjusts:
  // they share the information pane and the working directory.
  SetCommandsEnabled(!busy);
}

void Tfrmworkbook::closeEvent(QCloseEvent* event) {
  if (IsRunning()) {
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
  if (IsRunning() || main_.AdjustmentRunning()) return;
  Engine([this] { workbook_->Save(main_.SharedPrompts()); });
}

void Tfrmworkbook::SaveAs() {
  if (IsRunning() || main_.AdjustmentRunning()) return;
  Engine([this] { workbook_->SaveAs(main_.SharedPrompts()); });
}

bool Tfrmworkbook::LoadProject(const QString& path) {
  // A failure after the file was read (the confirmation's) still leaves
  // the project loaded.
  bool loaded = false;
  Engine([&] {
    loaded = true;
    loaded = workbook_->LoadProject(path.toStdString(), main_.SharedPrompts());
  });
  RefreshTables();
  return loaded;
}

}  // namespace koral
