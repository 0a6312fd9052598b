/*
 * Builds the main window: an MDI area above an information pane in a splitter, with menus, a tool
 * bar and a status bar. Commands reach a child window through ActiveChild, and OnChildActivated
 * puts that child's menus in the menu bar and sets which commands are enabled. BeginAdjustment and
 * EndAdjustment bracket a run; in between, runningAdjustment_ holds back closing and project
 * opening. The constructor makes menus, then tool bar, then status bar, then child commands,
 * because later steps use earlier actions. Dialogs, prompts, printer and log are owned here and
 * lent to the windows.
 */
#include "ui/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "ui/app_settings.h"
#include "project/project_file.h"
#include "ui/controls.h"
#include "ui/extraction_window.h"
#include "ui/hints.h"
#include "ui/info_pane.h"
#include "ui/mdi_child.h"
#include "ui/rename_window.h"
#include "ui/tools_window.h"
#include "ui/workbook_window.h"

namespace koral {

namespace {

constexpr double kDefaultPaneShare = 0.25;
// Serves both as the widget's minimum height and as the floor in ApplyPaneShare, so the computed
// sizes agree with what the splitter accepts.
constexpr int kMinimumPaneHeight = 30;
constexpr int kCompactPaneHeight = 50;
const char* const kPaneShareKey = "mainWindow/paneShare";
// Where the user guide lies below a data folder (/usr/share, the build tree's share).
const char* const kGuidePage = "koral/guide/index.html";
constexpr int kStatusBarHeight = 19;
constexpr int kSplitterWidth = 4;

// In these filters label and pattern alternate, separated by '|'; kSaveFilter holds three such
// pairs.
const char* const kOpenFilter = "All files (*.*)|*.*";
const char* const kSaveTitle = "KORAL保存文件";
const char* const kSaveFilter = "*.KRL GPS项目文件|*.KRL|*.vct  基线向量|*.vct|*.* 所有文件|*.*";
const char* const kProjectFilter = "KRL项目文件|*.krL|所有文件*.*|*.*";

// A menu command that also stands on the tool bar under a short caption.
void SetButtonCaption(QAction* action, const QString& caption) {
  // A tool button shows the icon text, so the menu entry keeps its own text with the mnemonic.
  action->setIconText(caption);
  action->setToolTip(caption);
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing uses a 32 by 32 grid: size 16 scales by 0.5 and size 64 by 2, pen widths
    // included.
    p.scale(size / 32.0, size / 32.0);
    // Three control points joined by their baselines.
    const QPointF points[] = {{5, 27}, {27, 25}, {15, 5}};
    p.setPen(QPen(QColor(0x1E, 0x5A, 0xA8), 2.4));
    p.drawPolygon(points, 3);
    p.setPen(QPen(QColor(0x1E, 0x5A, 0xA8), 1.2));
    p.setBrush(QColor(0xD0, 0x20, 0x20));
    for (const QPointF& point : points) p.drawEllipse(point, 3.6, 3.6);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Members are initialized in the order the class declares them, not the order written here. The
// file dialogs dereference dialogs_, prompts_ needs both file dialogs, and the pane needs app_,
// dialogs_ and printer_, so those fields must stay declared first.
TMainForm::TMainForm(std::unique_ptr<DialogRunner> dialogs, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogRunner>(this)),
      app_(std::make_unique<AppState>(QCoreApplication::applicationDirPath().toStdString())),
      openDialog_(std::make_unique<SharedFileDialog>(
          *dialogs_, FileDialogMode::Open, FileDialogState{{}, {}, {}, {}, U(kOpenFilter)})),
      saveDialog_(std::make_unique<SharedFileDialog>(
          *dialogs_, FileDialogMode::Save,
          FileDialogState{U(kSaveTitle), {}, {}, {}, U(kSaveFilter)})),
      prompts_(std::make_unique<QtPrompts>(*dialogs_, *openDialog_, *saveDialog_)),
      printer_(QPrinter::HighResolution),
      mdiArea_(new QMdiArea),
      splitter_(new QSplitter(Qt::Vertical)),
      pane_(new InfoPane(app_->infoPane, *dialogs_, printer_)) {
  setWindowTitle(U("GPS后处理软件"));
  setWindowIcon(ApplicationIcon());
  setObjectName(QStringLiteral("MainForm"));

  mdiArea_->setBackground(QColor(0xAB, 0xAB, 0xAB));
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  splitter_->addWidget(mdiArea_);
  splitter_->addWidget(pane_);
  splitter_->setHandleWidth(kSplitterWidth);
  splitter_->setChildrenCollapsible(false);
  // The pane keeps its share of the height when the window changes size;
  // the user's last move of the splitter sets the share for good.
  pane_->setMinimumHeight(kMinimumPaneHeight);
  setCentralWidget(splitter_);
  {
    const double share =
        AppSettings().value(QLatin1String(kPaneShareKey), kDefaultPaneShare).toDouble();
    // Text that is no number reads as 0 and is rejected with everything else outside 0 to 1;
    // paneShare_ then keeps its initial quarter.
    if (share > 0 && share < 1) paneShare_ = share;
  }
  // Resize events of the splitter arrive in eventFilter, which applies the share again.
  splitter_->installEventFilter(this);
  // Dragging the handle emits this signal but setSizes does not, so ApplyPaneShare never
  // overwrites the stored share with a rounded one. Sizes of 300 and 100 give 100 / 400 = 0.25.
  connect(splitter_, &QSplitter::splitterMoved, this, [this] {
    const int total = splitter_->sizes().value(0) + splitter_->sizes().value(1);
    if (total <= 0) return;
    paneShare_ = static_cast<double>(splitter_->sizes().value(1)) / total;
    AppSettings().setValue(QLatin1String(kPaneShareKey), paneShare_);
  });
  connect(pane_, &InfoPane::runLinesCounted, this, &TMainForm::OnRunLinesCounted);

  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  CreateChildCommands();
  // Connected after the bars and commands exist, because OnChildActivated uses their actions
  // without checking them.
  connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainForm::OnChildActivated);
  // Confirming settings during a run leaves the button disabled; EndAdjustment sets it again
  // through UpdateCommands.
  app_->settingsConfirmed = [this] { adjustButton_->setEnabled(!AdjustmentRunning()); };

  resize(720, 420);
  ApplyPaneShare();
}

// The base class would delete these widgets only after the members are destroyed, hence the
// explicit deletes. Disconnecting first keeps activation changes caused by the deletions from
// reaching OnChildActivated.
TMainForm::~TMainForm() {
  // The children and the pane refer to the log, the dialogs and the prompts,
  // which are members: they go first.
  disconnect(mdiArea_, nullptr, this, nullptr);
  DeleteChildren();
  delete pane_;
}

// subWindowList returns a list of its own, so deleting windows does not disturb the loop. Each
// subwindow takes its child widget with it.
void TMainForm::DeleteChildren() {
  // Deleted, not closed: closing the application asks no child anything.
  for (QMdiSubWindow* sub : mdiArea_->subWindowList()) delete sub;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (AdjustmentRunning()) {
    // A run cannot be cancelled: the application ends after it, or stays.
    event->ignore();
    // The answer is kept for EndAdjustment, which closes the window when it is yes. Another
    // attempt to close during the same run asks again and replaces the answer.
    closeWhenDone_ = dialogs_->AskYesNo(
        QString::fromUtf8(kMessageCaption),
        U("组网平差正在进行，不能中断。\n等平差结束后退出吗？\n选“否”则继续工作。"));
    return;
  }
  // Each window with unsaved changes is asked in turn; 取消 keeps them all.
  for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
    auto* child = qobject_cast<ChildWindow*>(sub->widget());
    // Subwindows holding something other than a ChildWindow are not asked. The first refusal stops
    // the loop and brings that window to the front.
    if (!child || child->MayClose()) continue;
    mdiArea_->setActiveSubWindow(sub);
    event->ignore();
    return;
  }
  // Nothing is deleted until every child has agreed, so a refusal by the last one still leaves the
  // earlier ones open.
  DeleteChildren();
  event->accept();
}

// ---------------------------------------------------------------- menus and bars

void TMainForm::CreateMenus() {
  fileMenu_ = menuBar()->addMenu(U("&F文件"));
  newMenu_ = fileMenu_->addMenu(U("新建"));
  openMenu_ = fileMenu_->addMenu(U("打开"));
  recentMenu_ = fileMenu_->addMenu(U("最近的工程"));
  recentMenu_->setObjectName(QStringLiteral("RecentProjects"));
  fileMenu_->addSeparator();
  saveItem_ = fileMenu_->addAction(U("&S保存"), QKeySequence(Qt::CTRL | Qt::Key_S), this,
                                   &TMainForm::SaveActive);
  saveAsItem_ = fileMenu_->addAction(U("&A另存为..."), this, &TMainForm::SaveActiveAs);
  fileMenu_->addSeparator();
  fileMenu_->addAction(U("&P打印设置"), this, [this] { dialogs_->RunPrinterSetup(printer_); });
  fileMenu_->addSeparator();
  fileMenu_->addAction(U("&x退出"), this, &QWidget::close);

  editMenu_ = menuBar()->addMenu(U("&E编辑"));
  // The edit commands name a slot, which EditCommand calls on whichever widget has the focus.
  cutItem_ = editMenu_->addAction(U("&t剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), this,
                                  [this] { EditCommand("cut"); });
  copyItem_ = editMenu_->addAction(U("&C复制"), QKeySequence(Qt::CTRL | Qt::Key_C), this,
                                   [this] { EditCommand("copy"); });
  pasteItem_ = editMenu_->addAction(U("&P粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V), this,
                                    [this] { EditCommand("paste"); });
  SetButtonCaption(cutItem_, U("剪切"));
  SetButtonCaption(copyItem_, U("复制"));
  SetButtonCaption(pasteItem_, U("粘贴"));

  editMenu_->addSeparator();
  // The menu only shows the pane's own action and does not take ownership, so the pane must exist
  // before the menus are made.
  editMenu_->addAction(pane_->FindAction());

  toolsMenu_ = menuBar()->addMenu(U("&T工具"));
  windowMenu_ = menuBar()->addMenu(U("&W窗口"));
  // The window commands belong to the main window, not to the menu. FillWindowMenu clears the menu
  // each time, and clear() deletes the actions a menu owns.
  cascadeItem_ = new QAction(U("&C层叠"), this);
  connect(cascadeItem_, &QAction::triggered, mdiArea_, &QMdiArea::cascadeSubWindows);
  tileHorizontalItem_ = new QAction(U("&H水平"), this);
  connect(tileHorizontalItem_, &QAction::triggered, this, &TMainForm::TileHorizontally);
  tileVerticalItem_ = new QAction(U("&V垂直"), this);
  connect(tileVerticalItem_, &QAction::triggered, this, &TMainForm::TileVertically);
  auto* minimize = new QAction(U("&M最小化"), this);
  connect(minimize, &QAction::triggered, this, &TMainForm::MinimizeAll);
  auto* arrange = new QAction(U("&A重排"), this);
  connect(arrange, &QAction::triggered, this, &TMainForm::ArrangeIcons);
  SetButtonCaption(cascadeItem_, U("层叠"));
  SetButtonCaption(tileHorizontalItem_, U("水平"));
  SetButtonCaption(tileVerticalItem_, U("垂直"));
  // FillWindowMenu puts these back in this order after each clear.
  windowCommands_ = {cascadeItem_, tileHorizontalItem_, tileVerticalItem_, minimize, arrange};
  // Refilling just before the menu shows keeps the titles, the list and the check mark current
  // without tracking every change.
  connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::FillWindowMenu);
  FillWindowMenu();

  helpMenu_ = menuBar()->addMenu(U("&H帮助"));
  QAction* guide = helpMenu_->addAction(U("用户手册"), QKeySequence(Qt::Key_F1), this,
                                        &TMainForm::ShowUserGuide);
  guide->setObjectName(QStringLiteral("UserGuide"));
  SetHint(guide, U("打开随程序安装的用户手册"));
  QAction* about = helpMenu_->addAction(U("关于KORAL"), this, &TMainForm::ShowAbout);
  about->setObjectName(QStringLiteral("About"));
  // The refill hangs on the File menu rather than the submenu, so the submenu's own enabled state
  // is right before the user reaches it.
  connect(fileMenu_, &QMenu::aboutToShow, this, &TMainForm::FillRecentMenu);
  FillRecentMenu();

  // Menus without commands stay out of sight until a window adds some.
  for (QMenu* menu : {newMenu_, openMenu_, toolsMenu_}) menu->menuAction()->setVisible(false);
}

void TMainForm::CreateToolBar() {
  toolBar_ = addToolBar(U("工具栏"));
  toolBar_->setObjectName(QStringLiteral("ToolBar1"));
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // With no toggle action and no context menu on the window, the user has no menu entry for hiding
  // the tool bar.
  toolBar_->toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::NoContextMenu);

  // A separate action from saveItem_: this one follows the children's saveButtonWanted signal, the
  // menu item follows UpdateCommands.
  saveButton_ = new QAction(U("保存"), this);
  connect(saveButton_, &QAction::triggered, this, &TMainForm::SaveActive);
  toolBar_->addAction(saveButton_);
  toolBar_->addSeparator();
  // These are the menu's own action objects, so enabling or changing one affects both places.
  toolBar_->addActions({cutItem_, copyItem_, pasteItem_});
  toolBar_->addSeparator();
  toolBar_->addActions({cascadeItem_, tileHorizontalItem_, tileVerticalItem_});
  toolBar_->addSeparator();
  adjustButton_ = new QAction(U("组网平差"), this);
  SetHint(adjustButton_, U("组网平差|平差前务必确认设置"));
  // Stays off until a child or UpdateCommands enables it.
  adjustButton_->setEnabled(false);
  connect(adjustButton_, &QAction::triggered, this, [this] {
    ChildWindow* child = ActiveChild();
    if (child && child->RunsAdjustment()) child->RunAdjustment();
  });
  toolBar_->addAction(adjustButton_);
  // The active workbook's "控制网地图...".
  mapButton_ = new QAction(U("控制网地图"), this);
  mapButton_->setObjectName(QStringLiteral("MapButton"));
  SetHint(mapButton_, U("控制网地图|在可缩放的地图上查看平差后的控制网"));
  mapButton_->setEnabled(false);
  connect(mapButton_, &QAction::triggered, this, [this] {
    ChildWindow* child = ActiveChild();
    // The map command belongs to the child and is found by its object name; a child without it, or
    // no child, makes the click do nothing. UpdateCommands uses the same name to enable the
    // button, so the two must change together.
    if (QAction* item = child ? child->findChild<QAction*>(QStringLiteral("N43")) : nullptr) {
      item->trigger();
    }
  });
  toolBar_->addAction(mapButton_);
}

void TMainForm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setFixedHeight(kStatusBarHeight);
  bar->setSizeGripEnabled(false);
  // A status tip hides the label while it shows; when none shows the label
  // says the application is ready.
  readyLabel_ = new QLabel(U("就绪"));
  readyLabel_->setContentsMargins(4, 0, 0, 0);
  bar->addWidget(readyLabel_, 1);
  // The hints take the room the messages leave: a long one is cut with
  // "…" where the messages begin, instead of the status bar drawing it
  // across them.
  hintLabel_ = new ElidedLabel(U("提示"));
  hintLabel_->setObjectName(QStringLiteral("StatusHint"));
  hintLabel_->setContentsMargins(4, 0, 4, 0);
  bar->addWidget(hintLabel_, 1);
  hintLabel_->hide();
  // The stage of a running adjustment stays in sight beside the hints.
  busyLabel_ = new ValueLabel(U("平差进度"));
  busyBar_ = new QProgressBar;
  // Equal minimum and maximum turn the bar into a busy indicator, as a run reports stages and no
  // percentage.
  busyBar_->setRange(0, 0);
  busyBar_->setTextVisible(false);
  busyBar_->setFixedSize(120, kStatusBarHeight - 6);
  SetHint(busyBar_, U("组网平差进行中"));
  busyBar_->setAccessibleName(U("组网平差进行中"));
  // How many red lines the last run posted; a click goes to the next one.
  redLinesLabel_ = new ValueLabel(U("上次平差的红色信息"));
  redLinesLabel_->setObjectName(QStringLiteral("RedLines"));
  redLinesLabel_->setTextFormat(Qt::RichText);
  SetHint(redLinesLabel_, U("单击转到信息提示栏中上次平差的下一行红色信息"));
  connect(redLinesLabel_, &QLabel::linkActivated, this, [this] { pane_->NextRedLine(); });
  // Permanent widgets stand at the right end, in the order added, and are not hidden by temporary
  // messages.
  bar->addPermanentWidget(redLinesLabel_);
  redLinesLabel_->hide();
  bar->addPermanentWidget(busyLabel_);
  bar->addPermanentWidget(busyBar_);
  busyLabel_->hide();
  busyBar_->hide();
  // Lets eventFilter see double clicks on the status bar, which shrink the pane.
  bar->installEventFilter(this);
}

bool TMainForm::event(QEvent* event) {
  // QMainWindow would pass the tip to the status bar's own message display. Handling it here and
  // returning true sends it to hintLabel_ instead.
  if (event->type() == QEvent::StatusTip) {
    ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TMainForm::ShowHint(const QString& hint) {
  // An empty tip, sent when the mouse leaves a control, hides the hint and brings back the ready
  // label; one of the two is visible at a time.
  hintLabel_->SetValue(hint);
  hintLabel_->setVisible(!hint.isEmpty());
  readyLabel_->setVisible(hint.isEmpty());
}

QString TMainForm::StatusHint() const {
  // isVisibleTo asks about the label relative to the status bar, so the answer holds even while
  // the main window itself is not shown.
  return hintLabel_->isVisibleTo(statusBar()) ? hintLabel_->text() : QString();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The resize is not consumed: it goes on to the base class, and the splitter still handles it
  // itself.
  if (watched == splitter_ && event->type() == QEvent::Resize) ApplyPaneShare();
  if (watched == statusBar() && event->type() == QEvent::MouseButtonDblClick) {
    CompactPane();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// With a splitter 404 high and a handle of 4, the area gets 350 and the pane 50, and the share
// becomes 50 / 400 = 0.125. Later resizes keep that share, but it is not written to the settings,
// since setSizes emits no splitterMoved.
void TMainForm::CompactPane() {
  const int total = splitter_->height();
  splitter_->setSizes(
      {std::max(0, total - kCompactPaneHeight - splitter_->handleWidth()), kCompactPaneHeight});
  // Keeps the divisor above zero.
  if (total > splitter_->handleWidth()) {
    paneShare_ = static_cast<double>(kCompactPaneHeight) / (total - splitter_->handleWidth());
  }
}

// Shares out the height without the handle. A total of 400 at 0.25 gives the pane 100 and the area
// 300; a total of 80 would give 20, which is raised to 30. paneShare_ itself is not changed, so
// the pane returns to its share when the window grows again.
void TMainForm::ApplyPaneShare() {
  const int total = splitter_->height() - splitter_->handleWidth();
  if (total <= 0) return;
  const int pane = std::max(kMinimumPaneHeight, static_cast<int>(std::lround(total * paneShare_)));
  splitter_->setSizes({std::max(0, total - pane), pane});
}

void TMainForm::OnRunLinesCounted(int redLines) {
  const QString text =
      redLines == 0 ? U("上次平差没有红色信息") : U("上次平差有%1行红色信息").arg(redLines);
  // Only a count above zero becomes a link. Without an anchor linkActivated cannot fire, so there
  // is nothing to click when the run had no red lines.
  SetLabelText(redLinesLabel_,
               redLines == 0
                   ? text
                   : QStringLiteral("<a href=\"#red\" style=\"color:#c00000\">%1</a>").arg(text));
  redLinesLabel_->show();
}

// A new Menu value needs a case here, because AddCommand uses the result at once.
QMenu* TMainForm::MenuOf(Menu menu) const {
  switch (menu) {
    case Menu::File:
      return fileMenu_;
    case Menu::FileNew:
      return newMenu_;
    case Menu::FileOpen:
      return openMenu_;
    case Menu::FileRecent:
      return recentMenu_;
    case Menu::Edit:
      return editMenu_;
    case Menu::Tools:
      return toolsMenu_;
    case Menu::Window:
      return windowMenu_;
    case Menu::Help:
      return helpMenu_;
  }
  return nullptr;
}

QAction* TMainForm::AddCommand(Menu menu, const QString& caption, const QKeySequence& shortcut,
                               std::function<void()> run) {
  QMenu* target = MenuOf(menu);
  // The menu owns the new action. A command added to Window or FileRecent would therefore last
  // only until that menu is next cleared and refilled.
  QAction* action = target->addAction(caption);
  action->setShortcut(shortcut);
  connect(action, &QAction::triggered, this, std::move(run));
  // Brings into sight a menu that CreateMenus hid for being empty.
  target->menuAction()->setVisible(true);
  return action;
}

// Every kind of child window adds its commands here, in menu order. A
// command appears only together with the window it opens.
void TMainForm::CreateChildCommands() {
  newWorkbookItem_ = AddCommand(Menu::FileNew, U("&N新建GPS项目"),
                                QKeySequence(Qt::CTRL | Qt::Key_N), [this] { NewWorkbook(); });
  SetButtonCaption(newWorkbookItem_, U("新建"));
  AddCommand(Menu::FileNew, U("文本文件"), {}, [this] { NewTextFile(); });
  openProjectItem_ = AddCommand(Menu::FileOpen, U("工程项目"), {}, [this] { OpenProject(); });
  openProjectItem_->setIconText(U("打开"));
  SetHint(openProjectItem_, U("打开KRL工程文件"));
  AddCommand(Menu::FileOpen, U("文本文件"), QKeySequence(Qt::CTRL | Qt::Key_O),
             [this] { OpenTextFile(); });
  // Both are inserted before the same button, so the order on the bar is new, open, save.
  toolBar_->insertAction(saveButton_, newWorkbookItem_);
  toolBar_->insertAction(saveButton_, openProjectItem_);
  QAction* extract =
      AddCommand(Menu::Tools, U("提取数据"), {}, [this] { ShowExtractionWindow(*this); });
  SetHint(extract, U("提取数据|从基线解算报表中提取基线向量数据"));
  toolBar_->insertAction(adjustButton_, extract);
  AddCommand(Menu::Tools, U("修改文件名"), {}, [this] { AddChild(new Tfrmrenfile(*this)); });
  AddCommand(Menu::Tools, U("单项计算"), {}, [this] { AddChild(new Tfrmtools(*this)); });
}

void TMainForm::EditCommand(const char* method) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return;
  // Looks the slot up by its full signature, "cut()" for "cut". A focused widget without such a
  // slot is left alone, and no warning about a failed call results.
  if (focus->metaObject()->indexOfMethod(QByteArray(method) + "()") < 0) return;
  QMetaObject::invokeMethod(focus, method);
}

// ---------------------------------------------------------------- children

QMdiSubWindow* TMainForm::AddChild(ChildWindow* child, bool fillArea) {
  // Size and WA_Resized are read before addSubWindow, which can change them. The attribute tells
  // whether the child was given a size of its own; if not, the subwindow's size hint is used.
  const QSize size = child->size();
  const bool sized = child->testAttribute(Qt::WA_Resized);
  const auto earlier = static_cast<int>(mdiArea_->subWindowList().size());
  child->SetDialogs(dialogs_.get());
  QMdiSubWindow* sub = mdiArea_->addSubWindow(child);
  // Closing the subwindow deletes it together with the child, so other code should hold children
  // through QPointer.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowIcon(windowIcon());
  connect(child, &ChildWindow::saveButtonWanted, saveButton_, &QAction::setEnabled);
  connect(child, &ChildWindow::adjustButtonWanted, adjustButton_, &QAction::setEnabled);

  // New windows cascade down from the top left, each one title bar lower,
  // and start again at the top when the next would not fit.
  const QSize area = mdiArea_->viewport()->size();
  // The child's size is that of its contents, so the frame and title bar are added to get the
  // outer size.
  QSize outer = sized ? size + (sub->size() - sub->contentsRect().size()) : sub->sizeHint();
  outer = outer.expandedTo(sub->minimumSizeHint());
  sub->resize(outer);
  const int step = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub) + 2;
  const int room = std::min(area.width() - outer.width(), area.height() - outer.height());
  // A window larger than the area still steps down through its upper half.
  const int fit =
      room >= 0 ? room / step + 1 : std::max(1, std::min(area.width(), area.height()) / (2 * step));
  // With an area of 700 by 400, a window of 500 by 270 and a step of 26, room is 130 and fit is
  // 130 / 26 + 1 = 6. The sixth window sits at 130, and the seventh starts again at 0.
  const int k = earlier % fit;
  sub->move(k * step, k * step);
  // No window reaches past the area where it can shrink: on a small screen
  // its lower edge and its buttons stay in sight.
  const QSize below(area.width() - k * step, area.height() - k * step);
  // The minimum size hint is applied last and wins, so a window that cannot shrink further may
  // still reach past the area.
  sub->resize((fillArea ? below : sub->size().boundedTo(below)).expandedTo(sub->minimumSizeHint()));

  sub->show();
  mdiArea_->setActiveSubWindow(sub);
  return sub;
}

// Compares the whole title and returns the first match, or null.
QMdiSubWindow* TMainForm::FindChildByCaption(const QString& caption) const {
  for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
    if (sub->widget() && sub->widget()->windowTitle() == caption) return sub;
  }
  return nullptr;
}

ChildWindow* TMainForm::ActiveChild() const {
  // The current window stays current while the application is in the
  // background or a dialog is up.
  QMdiSubWindow* sub = mdiArea_->currentSubWindow();
  return sub ? qobject_cast<ChildWindow*>(sub->widget()) : nullptr;
}

void TMainForm::OnChildActivated() {
  ChildWindow* child = ActiveChild();
  // Coming back to the same child, for instance from another application, does not rebuild the
  // menus.
  if (child == activeChild_) return;
  activeChild_ = child;
  MergeMenus(child);
  UpdateCommands();
}

// Works out the enabled states afresh from the active child and the running state, so it must be
// called after either changes.
void TMainForm::UpdateCommands() {
  ChildWindow* child = ActiveChild();
  const bool busy = AdjustmentRunning();
  adjustButton_->setEnabled(child && child->RunsAdjustment() && !busy);
  mapButton_->setEnabled(child && child->findChild<QAction*>(QStringLiteral("N43")) && !busy);
  openProjectItem_->setEnabled(!busy);
  // A workbook is neither saved nor loaded while a run has the working
  // directory.
  const bool workbookBusy = busy && child && child->RunsAdjustment();
  // Other kinds of window can still be saved during a run.
  saveItem_->setEnabled(!workbookBusy);
  saveAsItem_->setEnabled(!workbookBusy);
}

// A caller that gets true must later call EndAdjustment with the same child. runningAdjustment_ is
// set before UpdateCommands, which reads it through AdjustmentRunning.
bool TMainForm::BeginAdjustment(ChildWindow* child) {
  if (AdjustmentRunning()) return false;
  runningAdjustment_ = child;
  pane_->SetLinesLocked(true);
  pane_->RunStarted();
  UpdateCommands();
  emit adjustmentBusyChanged(true);
  return true;
}

void TMainForm::EndAdjustment(ChildWindow* child) {
  // A child that did not start the current run cannot end it.
  if (runningAdjustment_ != child) return;
  runningAdjustment_ = nullptr;
  pane_->SetLinesLocked(false);
  pane_->RunEnded();
  busyLabel_->hide();
  busyBar_->hide();
  UpdateCommands();
  emit adjustmentBusyChanged(false);
  if (closeWhenDone_) {
    // Cleared before closing, because a child with unsaved changes may refuse; a later run must
    // not then close the application by surprise.
    closeWhenDone_ = false;
    // The close waits for the event loop, so that the child calling this function has returned
    // before closeEvent deletes it.
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void TMainForm::ShowBusy(const QString& stage) {
  // A stage reported outside a run must not bring the indicator back.
  if (!AdjustmentRunning()) return;
  SetLabelText(busyLabel_, stage);
  busyLabel_->show();
  busyBar_->show();
}

void TMainForm::MergeMenus(ChildWindow* child) {
  for (const QPointer<QAction>& action : mergedMenus_) {
    // A menu that was destroyed with its child has left a null pointer here and needs no removal.
    if (action) menuBar()->removeAction(action);
  }
  mergedMenus_.clear();
  if (!child) return;
  for (const MergedMenu& merged : child->MergedMenus()) {
    // Inserting before the tools menu puts a menu right after Edit; other slots go before the
    // window menu. Several menus of one slot keep the child's order, as each goes directly before
    // the same anchor.
    QAction* before =
        merged.slot == MenuSlot::AfterEdit ? toolsMenu_->menuAction() : windowMenu_->menuAction();
    menuBar()->insertAction(before, merged.menu->menuAction());
    mergedMenus_.append(merged.menu->menuAction());
  }
}

void TMainForm::FillWindowMenu() {
  windowMenu_->clear();
  windowMenu_->addActions(windowCommands_);
  const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
  if (!windows.isEmpty()) windowMenu_->addSeparator();
  QMdiSubWindow* current = mdiArea_->currentSubWindow();
  for (qsizetype i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* sub = windows[i];
    // The title is filled in last, so a percent sign in it is not taken for a placeholder.
    QAction* item =
        windowMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(sub->windowTitle()));
    item->setCheckable(true);
    item->setChecked(sub == current);
    // The window may be gone by the time the entry is used, so the guarded pointer is checked
    // first.
    connect(item, &QAction::triggered, this, [this, target = QPointer<QMdiSubWindow>(sub)] {
      if (target) mdiArea_->setActiveSubWindow(target);
    });
  }
}

// ---------------------------------------------------------------- commands

Tfrmworkbook* TMainForm::NewWorkbook() {
  auto* workbook = new Tfrmworkbook(*this);
  AddChild(workbook, true);
  return workbook;
}

void TMainForm::OpenProject() {
  FileDialogRequest request;
  request.title = "打开KRL工程文件";
  request.defaultExt = "KRL";
  request.filter = kProjectFilter;
  // Cancelling the dialog gives no path and opens nothing.
  if (const auto path = openDialog_->Execute(request)) OpenProject(QString::fromStdString(*path));
}

Tfrmworkbook* TMainForm::OpenProject(const QString& path, bool tellFailure) {
  if (AdjustmentRunning()) return nullptr;
  // The new window moves the current directory to its own.
  const QString file = QFileInfo(path).absoluteFilePath();
  // A file of another kind opens no workbook, so that no save can put a
  // project in its place.
  if (const ProjectFileContents contents = ReadProjectFile(file.toStdString());
      IsNoProjectFile(contents)) {
    prompts_->Message(*ProjectFileRefusal(contents, path.toStdString()));
    return nullptr;
  }
  Tfrmworkbook* workbook = NewWorkbook();
  if (workbook->LoadProject(file)) {
    // Only a project that loaded enters the list, under its absolute path, which stays valid when
    // the current directory changes.
    RememberRecentProject(file);
    FillRecentMenu();
  } else if (tellFailure) {
    prompts_->Message("无法读取工程文件 " + path.toStdString());
  }
  return workbook;
}

void TMainForm::OpenRecentProject(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    // A project moved or deleted since leaves the list.
    ForgetRecentProject(path);
    FillRecentMenu();
    dialogs_->ShowMessage(QString::fromUtf8(kMessageCaption),
                          U("工程文件 %1 不存在").arg(QDir::toNativeSeparators(path)));
    return;
  }
  OpenProject(path, true);
}

void TMainForm::FillRecentMenu() {
  recentMenu_->clear();
  const QStringList projects = RecentProjects();
  for (qsizetype i = 0; i < projects.size(); ++i) {
    const QString shown = QDir::toNativeSeparators(projects[i]);
    QAction* item = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    item->setToolTip(shown);
    // Set while filling, which happens each time the File menu opens, so a run that starts or ends
    // is taken into account.
    item->setEnabled(!AdjustmentRunning());
    connect(item, &QAction::triggered, this,
            [this, path = projects[i]] { OpenRecentProject(path); });
  }
  // Present, disabled, until a project has been opened.
  recentMenu_->setEnabled(!projects.isEmpty());
}

QString TMainForm::UserGuidePath() {
  // An installed guide in the standard data folders wins over one beside the program.
  const QString installed =
      QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String(kGuidePage));
  if (!installed.isEmpty()) return installed;
  // An installation under another prefix, or the build tree (app/ beside share/).
  const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QLatin1String("/../share/") + QLatin1String(kGuidePage));
  // A program in /opt/koral/bin looks for /opt/koral/share/koral/guide/index.html; when that is no
  // file the result is empty.
  return QFileInfo(beside).isFile() ? beside : QString();
}

bool TMainForm::OpenUrl(const QUrl& url) {
  // An opener set through SetUrlOpener replaces the desktop service entirely.
  return urlOpener_ ? urlOpener_(url) : QDesktopServices::openUrl(url);
}

void TMainForm::ShowUserGuide() {
  const QString guide = UserGuidePath();
  const QUrl url = QUrl::fromLocalFile(guide);
  // An empty path skips OpenUrl, and the message then says the guide is missing rather than that
  // it failed to open.
  const bool opened =
      !guide.isEmpty() && OpenUrl(url);
  if (!opened) {
    dialogs_->ShowMessage(QString::fromUtf8(kMessageCaption),
                          guide.isEmpty()
                              ? U("找不到用户手册，请重新安装KORAL")
                              : U("无法打开用户手册 %1").arg(QDir::toNativeSeparators(guide)));
  }
}

void TMainForm::ShowAbout() {
  // KORAL_VERSION must be a string literal, because QStringLiteral works on literals only.
  dialogs_->ShowMessage(U("关于KORAL"),
                        U("KORAL %1\nGPS控制测量后处理软件\n\n基线向量提取、三维网平差、"
                          "粗差检验、坐标转换与成果报表。")
                            .arg(QStringLiteral(KORAL_VERSION)));
}

void TMainForm::NewTextFile() {
  // The number serves as the document's name: with the counter at 3 the name is "3" and the
  // counter moves on to 4.
  OpenTextFile(QString::number(TakeDocumentNumber()));
}

void TMainForm::OpenTextFile() {
  FileDialogRequest request;
  request.title = "打开文本文件";
  request.filter = kOpenFilter;
  if (const auto path = prompts_->FileToOpen(request)) OpenTextFile(QString::fromStdString(*path));
}

void TMainForm::OpenTextFile(const QString& path) {
  // A null result adds no window. Otherwise release() hands the child over to its subwindow, which
  // deletes it on closing.
  if (std::unique_ptr<TMDIChild> child = TMDIChild::Open(path, *prompts_)) {
    AddChild(child.release());
  }
}

void TMainForm::SaveActive() {
  // With no active child the command does nothing.
  if (ChildWindow* child = ActiveChild()) child->Save();
}

void TMainForm::SaveActiveAs() {
  if (ChildWindow* child = ActiveChild()) child->SaveAs();
}

void TMainForm::TileHorizontally() {
  Tile(false);
}

void TMainForm::TileVertically() {
  Tile(true);
}

// Divides the area among the visible windows, as columns when sideBySide is true and as rows
// otherwise. Hidden windows are left out, and minimized ones count only through the height of the
// tallest.
void TMainForm::Tile(bool sideBySide) {
  QList<QMdiSubWindow*> windows;
  bool iconsShown = false;
  int iconHeight = 0;
  for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
    if (sub->isMinimized()) {
      iconsShown = true;
      iconHeight = std::max(iconHeight, sub->height());
    } else if (!sub->isHidden()) {
      windows.append(sub);
    }
  }
  // Also keeps n above zero for the divisions below.
  if (windows.isEmpty()) return;
  QRect area = mdiArea_->viewport()->rect();
  // Minimized windows keep their row along the bottom.
  if (iconsShown) area.setHeight(std::max(area.height() - iconHeight, 1));
  const auto n = static_cast<int>(windows.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* sub = windows[i];
    if (sub->isMaximized()) sub->showNormal();
    if (sideBySide) {
      // Each edge is computed from the whole width, so rounding leaves no gap: 100 pixels for
      // three windows gives edges 0, 33, 66 and 100, and widths 33, 33 and 34.
      const int x0 = area.width() * i / n;
      const int x1 = area.width() * (i + 1) / n;
      sub->setGeometry(area.left() + x0, area.top(), x1 - x0, area.height());
    } else {
      const int y0 = area.height() * i / n;
      const int y1 = area.height() * (i + 1) / n;
      sub->setGeometry(area.left(), area.top() + y0, area.width(), y1 - y0);
    }
  }
}

void TMainForm::MinimizeAll() {
  for (QMdiSubWindow* sub : mdiArea_->subWindowList()) sub->showMinimized();
  ArrangeIcons();
}

// Sets the minimized windows in rows from the bottom left, filling each row to the right and
// starting new rows above.
void TMainForm::ArrangeIcons() {
  const QRect area = mdiArea_->viewport()->rect();
  int x = 0;
  // QRect::bottom() is the last pixel row inside, 399 for a height of 400, so one is added to get
  // the edge.
  int bottom = area.bottom() + 1;
  int rowHeight = 0;
  for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
    if (!sub->isMinimized()) continue;
    const QSize size = sub->size();
    // In an area 500 wide, icons of 200 stand at 0 and 200; the third would end at 600 and starts
    // the row above. The test for x > 0 lets an icon wider than the area stand alone without
    // leaving an empty row.
    if (x > 0 && x + size.width() > area.width()) {
      x = 0;
      bottom -= rowHeight;
      rowHeight = 0;
    }
    sub->move(x, bottom - size.height());
    x += size.width();
    rowHeight = std::max(rowHeight, size.height());
  }
}

}  // namespace koral
