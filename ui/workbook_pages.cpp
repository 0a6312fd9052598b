// The pages of the workbook window: their controls, captions, hints and
// layout. The handlers live in workbook_window.cpp.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/controls.h"
#include "ui/ellipse_view.h"
#include "ui/file_lists.h"
#include "ui/form_binding.h"
#include "ui/hints.h"
#include "ui/main_form.h"
#include "ui/rich_log_view.h"
#include "ui/table_model.h"
#include "ui/workbook_window.h"

namespace koral {

namespace {

using F = WorkbookForm;

// A control of a setting takes its caption and hint from the setting's row
// of kSettingsFields.
template <typename T>
QString CaptionOf(T F::*field) {
  return U(SettingOf(field).caption);
}

// The string is tested by its first character, so the hint pointer in the setting's row must never
// be null. An empty hint leaves the widget without one instead of giving it a blank tip.
template <typename T>
void SetHintOf(QWidget* widget, T F::*field) {
  if (const char* hint = SettingOf(field).hint; *hint) SetHint(widget, U(hint));
}

// The default of a byte setting, where an up-down control starts.
int ByDefault(std::string F::*field) {
  // The form holds the field as text, but the row's default has to be a std::uint8_t: std::get
  // throws std::bad_variant_access for a setting whose default is of another type.
  return std::get<std::uint8_t>(SettingOf(field).defaultValue);
}

// The box is created without a parent. It belongs to nobody until the caller puts it into a
// layout, and the widget carrying that layout then owns and deletes it. The same holds for the
// other small makers below.
QLineEdit* Edit(const char* name, const QString& caption, int width = 110) {
  auto* edit = Named(new QLineEdit, name, caption);
  edit->setFixedWidth(width);
  return edit;
}

// With editable false the user can only pick an item. Point names use true, so that a name not in
// the list can still be typed.
QComboBox* Combo(const char* name, const QString& caption, bool editable, int width = 110) {
  auto* box = Named(new QComboBox, name, caption);
  box->setEditable(editable);
  box->setFixedWidth(width);
  return box;
}

// The state is set here, before the caller can connect anything to the box, so the starting tick
// reaches no handler connected later.
QCheckBox* Check(const char* name, const QString& caption, bool checked = false) {
  auto* box = Named(new QCheckBox(caption), name, caption);
  box->setChecked(checked);
  return box;
}

// An ampersand in the caption marks the shortcut letter on the button. An empty hint means no hint
// is set.
QPushButton* Button(const char* name, const QString& caption, const QString& hint) {
  auto* button = Named(new QPushButton(caption), name, caption);
  if (!hint.isEmpty()) SetHint(button, hint);
  return button;
}

// No object name is given, so a group can't be looked up by name. The title doubles as the
// accessible caption, and a group with a single box may pass it on to that box.
QGroupBox* Group(const QString& caption) {
  auto* group = new QGroupBox(caption);
  SetAccessibleCaption(group, caption);
  return group;
}

// Puts widgets side by side as one widget, so that a line of them fits a single grid cell. The
// margins are zero to keep the line flush with its neighbours. The stretch at the end takes the
// spare width; without it the widgets would be spread across the row.
QWidget* Row(std::initializer_list<QWidget*> widgets, bool stretch = true) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) layout->addWidget(w);
  if (stretch) layout->addStretch(1);
  return row;
}

}  // namespace

// Builds all the tabs and gives the window its layout. It is meant to run once, when the workbook,
// the main form and the window title are already in place: the grid pages take their tables and
// prompts from them, and the tab control copies the title. The grids exist only after the page
// table below has been filled, so the calls of Grid() have to stay behind it.
void Tfrmworkbook::BuildPages() {
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  pages_->setTabPosition(QTabWidget::South);
  // The title is copied at this moment; a later change of the window title does not reach this
  // caption by itself.
  SetAccessibleCaption(pages_, windowTitle());

  // Every page, in the order of the tabs. A page whose controls change the
  // workbook is disabled while a command runs.
  struct Page {
    // Used three times: for the tab, for the page and for the scroll area around it.
    const char* caption;
    QWidget* widget;
    // True puts the page into changingPages_. The settings, loop, repeated-baseline and tunnel
    // pages have it; the pages that only show tables or the overview don't.
    bool changesWorkbook;
  };
  // Kept in a member as well as in the table, since the window needs to reach this page later
  // without going through the tabs.
  settingsPage_ = BuildSettingsPage();
  // The initialisers in braces are evaluated from left to right, so the builders run in the order
  // of the tabs. Moving a line moves the tab and also changes when its controls are created.
  const Page pages[] = {
      {"设置", settingsPage_, true},
      {"概要", BuildOverviewPage(), false},
      {"基线向量", BuildGridPage(TableId::ADOvector, "DBGrid7"), false},
      {"地心坐标", BuildGridPage(TableId::ADOwgs84, "DBGrid1"), false},
      {"大地坐标", BuildGridPage(TableId::ADOblh, "DBGrid2"), false},
      {"高斯坐标",
       BuildTwoGridPage(TableId::ADOgauscoor, "DBGrid4", TableId::ADOgausda, "DBGrid3", QString()),
       false},
      {"独立坐标",
       BuildTwoGridPage(TableId::ADOconstructcoor, "DBGrid5", TableId::ADOconstructda, "DBGrid6",
                        U("单击右键呼出菜单")),
       false},
      {"闭合环", BuildLoopPage(), true},
      {"重复测边", BuildRepeatedPage(), true},
      {"贯差预计", BuildTunnelPage(), true},
      {"角度距离", BuildGridPage(TableId::ADODistazim, "DBGrid8"), false},
      {"约束平差", BuildConstrainedPage(), false},
      {"高程拟合", BuildHeightPage(), false},
  };
  for (const Page& page : pages) {
    SetAccessibleCaption(page.widget, U(page.caption));
    // A page taller or wider than the window scrolls inside itself, so that
    // the tabs below stay in sight on a small screen.
    auto* scroll = new QScrollArea;
    // The scroll areas share this one name, so a search by name finds a whole set of them and not
    // a particular page.
    scroll->setObjectName(QStringLiteral("PageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow with the window. Scroll bars appear only when the window gets smaller
    // than the page's minimum size; with false the page would keep its own size and leave empty
    // space around it.
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the page here, and the tab control takes the scroll area
    // below.
    scroll->setWidget(page.widget);
    SetAccessibleCaption(scroll, U(page.caption));
    pages_->addTab(scroll, U(page.caption));
    // The page itself is listed, not its scroll area. Disabling it greys the controls, while the
    // scroll bars around it still work and the user can go on reading.
    if (page.changesWorkbook) changingPages_.append(page.widget);
  }
  // BuildGridPage takes no hint, unlike BuildTwoGridPage, so the hint of this single grid is added
  // afterwards.
  SetHint(Grid(TableId::ADODistazim), U("单击右键呼出菜单"));
  // The grids of two-grid pages are told apart by their listings' headings.
  SetAccessibleCaption(Grid(TableId::ADOgausda), U("高斯边长方位"));
  SetAccessibleCaption(Grid(TableId::ADOconstructda), U("独立边长方位"));
  SetAccessibleCaption(Grid(TableId::ADOplaneda), U("约束平差边长方位"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);
}

// ---------------------------------------------------------------- settings page

QWidget* Tfrmworkbook::BuildSettingsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet1"));
  auto* grid = new QGridLayout(page);
  // The grid has three columns. The project group spans row 0; the network group fills column 0 of
  // rows 1 and 2; adjustment and rejection stand beside it in row 1, and the side groups under
  // them in row 2. The datum group spans row 3 and the buttons end the page in row 4. A group that
  // is moved must keep its spans clear of the others, because QGridLayout lets items overlap.
  grid->addWidget(BuildProjectGroup(), 0, 0, 1, 3);
  // Its own height at the top: the side groups beside it make the rows tall.
  grid->addWidget(BuildNetworkGroup(), 1, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(BuildAdjustmentGroup(), 1, 1);
  grid->addWidget(BuildRejectionGroup(), 1, 2);
  auto* sideGroups = new QVBoxLayout;
  sideGroups->addWidget(BuildControlFileGroup());
  sideGroups->addWidget(BuildPlaneGroup());
  sideGroups->addWidget(BuildHeightsGroup());
  sideGroups->addWidget(BuildWeightsGroup());
  // Keeps the side groups packed at the top when the row is taller than they need.
  sideGroups->addStretch(1);
  grid->addLayout(sideGroups, 2, 1, 1, 2);
  grid->addWidget(BuildDatumGroup(), 3, 0, 1, 3, Qt::AlignTop);

  Button4 = Button("Button4", U("确定&C"), U("|确认当前工程名、工作目录及数据文件名等设置。"));
  Button3 = Button("Button3", U("平差&J"), U("确认数据准备好以后,平差处理"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button4);
  buttons->addWidget(Button3);
  grid->addLayout(buttons, 4, 1, 1, 2, Qt::AlignBottom);
  // Row 4 takes the spare height and the buttons are aligned to its bottom, so they stay at the
  // lower edge while the groups keep their own height.
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(0, 1);
  return page;
}

// Returns the radio group itself as the finished group box. The extra controls are appended to the
// layout that already holds its two items.
QWidget* Tfrmworkbook::BuildRejectionGroup() {
  // The method is a choice of the group itself; the critical value and the
  // statistics go under its two items.
  RadioGroup3 =
      new RadioGroup(CaptionOf(&F::rejectionMethod), {U("改正数限差法"), U("数据探测法")});
  RadioGroup3->setObjectName(QStringLiteral("RadioGroup3"));
  SetHintOf(RadioGroup3, &F::rejectionMethod);
  // This needs RadioGroup to lay out its items in a QVBoxLayout. With another kind of layout the
  // cast gives null, and the calls below would go through a null pointer.
  auto* layout = qobject_cast<QVBoxLayout*>(RadioGroup3->layout());
  // Standing under "数据探测法", the box is labelled shorter than the
  // setting's caption.
  const QString critical = U("临界值：");
  Edit19 = Edit("Edit19", critical, 50);
  SetHintOf(Edit19, &F::criticalValue);
  layout->addWidget(Row({LabelFor(critical, Edit19), Edit19}));
  CheckBox10 = Check("CheckBox10", CaptionOf(&F::statistics));
  SetHintOf(CheckBox10, &F::statistics);
  layout->addWidget(CheckBox10);
  layout->addStretch(1);
  return RadioGroup3;
}

// The group holds one box and has no label inside, so the title of the group serves as the caption
// of the box.
QWidget* Tfrmworkbook::BuildControlFileGroup() {
  QGroupBox* group = Group(CaptionOf(&F::controlFile));
  auto* row = new QHBoxLayout(group);
  Edit20 = Named(new QLineEdit, "Edit20", group->title());
  Edit20->setMinimumWidth(200);
  SetHintOf(Edit20, &F::controlFile);
  Button5 = Button("Button5", U("浏览..."), U("|选择约束点文件"));
  // The stretch of 1 gives the spare width to the path, and the button keeps its natural size.
  row->addWidget(Edit20, 1);
  row->addWidget(Button5);
  return group;
}

// Holds the file of known heights, the fitting model with its δ, and the geoid model. The file
// path spans columns 1 to 3, so that the model and δ of the next row fit under it.
QWidget* Tfrmworkbook::BuildHeightsGroup() {
  QGroupBox* group = Group(U("高程拟合"));
  auto* grid = new QGridLayout(group);
  Edit21 = Named(new QLineEdit, "Edit21", U("已知高程文件："));
  Edit21->setMinimumWidth(200);
  SetHint(Edit21, U("已知高程文件: 点名 正常高H (米) [check 或 检核], 平差后按它拟合各点的正常高; "
                    "空着则不拟合"));
  Button6 = Button("Button6", U("浏览..."), U("|选择已知高程文件"));
  grid->addWidget(LabelFor(U("已知高程文件："), Edit21), 0, 0);
  grid->addWidget(Edit21, 0, 1, 1, 3);
  grid->addWidget(Button6, 0, 4);

  // The items follow kHeightModelWords.
  ComboBox12 = Combo("ComboBox12", U("拟合模型："), false, 100);
  ComboBox12->addItems({U("常数"), U("平面"), U("二次曲面"), U("多面函数")});
  SetHint(ComboBox12, U("高程异常的拟合模型: 常数, 平面, 二次曲面 (最小二乘), 或多面函数 (插值)"));
  Edit22 = Edit("Edit22", U("多面函数δ(km)："), 50);
  SetHint(Edit22, U("多面函数模型的参数δ, 公里"));
  grid->addWidget(LabelFor(U("拟合模型："), ComboBox12), 1, 0);
  grid->addWidget(ComboBox12, 1, 1);
  grid->addWidget(LabelFor(U("多面函数δ(km)："), Edit22), 1, 2, Qt::AlignRight);
  grid->addWidget(Edit22, 1, 3);

  // Each item carries the word the form keeps; a grid file chosen becomes
  // an item of its own before the last.
  ComboBox13 = Combo("ComboBox13", U("大地水准面模型："), false, 200);
  ComboBox13->addItem(U("无"), QStringLiteral("none"));
  ComboBox13->addItem(U("EGM96"), QStringLiteral("egm96"));
  // This entry carries a null string as its data, which tells it apart from the entries that name
  // a model, such as "none" or "egm96". It has to stay last, because chosen files are placed in
  // front of it.
  ComboBox13->addItem(U("其他格网文件..."), QString());
  // A dynamic property is found by its text alone: a spelling that differs from the one used where
  // it is read compiles without a complaint and has no effect.
  ComboBox13->setProperty("pathItems", true);
  SetHint(ComboBox13,
          U("先减去大地水准面模型的差距N再拟合高程异常: 无, EGM96 (PROJ的egm96_15.gtx), "
            "或GTX/GeoTIFF格网文件"));
  grid->addWidget(LabelFor(U("大地水准面模型："), ComboBox13), 2, 0);
  grid->addWidget(ComboBox13, 2, 1, 1, 4, Qt::AlignLeft);
  grid->setColumnStretch(3, 1);
  return group;
}

// Reuses the plain grid page and puts a line of results above its grid. The text can be selected
// with the mouse for copying, and it wraps so that a long result doesn't widen the page.
QWidget* Tfrmworkbook::BuildHeightPage() {
  heightPage_ = BuildGridPage(TableId::ADOheight, "DBGrid11");
  heightCaption_ = Named(new ValueLabel, "Label43", U("高程拟合结果"));
  heightCaption_->setWordWrap(true);
  heightCaption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Relies on BuildGridPage giving its page a QVBoxLayout; if that layout changes, the cast yields
  // null and the insertion fails. Index 0 puts the caption before the grid, which is already
  // there.
  auto* layout = qobject_cast<QVBoxLayout*>(heightPage_->layout());
  layout->insertWidget(0, heightCaption_);
  return heightPage_;
}

// Holds the weight model with its three numbers, the file of centring errors, and the switch and
// groups file of the variance estimation. The captions come from the settings table, so the labels
// follow a change made there.
QWidget* Tfrmworkbook::BuildWeightsGroup() {
  QGroupBox* group = Group(U("权模型与方差分量估计"));
  auto* grid = new QGridLayout(group);
  ComboBox14 = Combo("ComboBox14", CaptionOf(&F::weightModel), false, 150);
  ComboBox14->addItems({U("基线协方差"), U("协方差乘因子"), U("协方差加对中误差")});
  SetHintOf(ComboBox14, &F::weightModel);
  Edit23 = Edit("Edit23", CaptionOf(&F::weightFactor), 60);
  SetHintOf(Edit23, &F::weightFactor);
  Edit24 = Edit("Edit24", CaptionOf(&F::centringMm), 60);
  SetHintOf(Edit24, &F::centringMm);
  Edit25 = Edit("Edit25", CaptionOf(&F::weightPpm), 60);
  SetHintOf(Edit25, &F::weightPpm);
  Edit26 = Named(new QLineEdit, "Edit26", CaptionOf(&F::centringFile));
  SetHintOf(Edit26, &F::centringFile);
  CheckBox11 = Check("CheckBox11", CaptionOf(&F::estimateVariances));
  SetHintOf(CheckBox11, &F::estimateVariances);
  Edit27 = Named(new QLineEdit, "Edit27", CaptionOf(&F::vceGroupsFile));
  SetHintOf(Edit27, &F::vceGroupsFile);
  // Reads the label's text back from the box's accessible name and adds the colon. The box must
  // therefore have been given its caption first; a box without one would be labelled with a colon
  // alone.
  const auto label = [](QWidget* w) { return LabelFor(w->accessibleName() + U("："), w); };
  grid->addWidget(label(ComboBox14), 0, 0);
  grid->addWidget(ComboBox14, 0, 1);
  grid->addWidget(label(Edit23), 0, 2);
  grid->addWidget(Edit23, 0, 3);
  grid->addWidget(label(Edit24), 1, 0);
  grid->addWidget(Edit24, 1, 1);
  grid->addWidget(label(Edit25), 1, 2);
  grid->addWidget(Edit25, 1, 3);
  grid->addWidget(label(Edit26), 2, 0);
  grid->addWidget(Edit26, 2, 1, 1, 3);
  grid->addWidget(CheckBox11, 3, 0);
  grid->addWidget(label(Edit27), 4, 0);
  grid->addWidget(Edit27, 4, 1, 1, 3);
  return group;
}

// Holds the file of known points and the scale and rotation switch, which starts ticked. The path
// box has a minimum width and takes the rest of the line, so a long path has room in a wide
// window.
QWidget* Tfrmworkbook::BuildPlaneGroup() {
  QGroupBox* group = Group(U("二维约束平差"));
  auto* layout = new QVBoxLayout(group);
  planeControlEdit_ = Named(new QLineEdit, "planeControlEdit", CaptionOf(&F::planeControlFile));
  planeControlEdit_->setMinimumWidth(200);
  SetHintOf(planeControlEdit_, &F::planeControlFile);
  planeControlButton_ =
      Button("planeControlButton", U("浏览..."), U("|选择二维约束平差已知点文件"));
  auto* file = new QHBoxLayout;
  file->addWidget(LabelFor(U("已知点文件："), planeControlEdit_));
  file->addWidget(planeControlEdit_, 1);
  file->addWidget(planeControlButton_);
  layout->addLayout(file);
  planeScaleRotationBox_ = Check("planeScaleRotationBox", CaptionOf(&F::planeScaleRotation), true);
  SetHintOf(planeScaleRotationBox_, &F::planeScaleRotation);
  layout->addWidget(planeScaleRotationBox_);
  return group;
}

// Lays out seven parameter boxes from a table, then the rotation convention beside the scale, and
// under them the file of known points.
QWidget* Tfrmworkbook::BuildDatumGroup() {
  QGroupBox* group = Group(U("坐标转换与约束"));
  auto* grid = new QGridLayout(group);
  // Pairs each object name with the setting it shows. The order counts: position k is also the
  // index in datumBoxes_ and decides the cell of the box, so a new order here changes both.
  static constexpr std::array<std::pair<const char*, std::string F::*>, 7> kBoxes{{
      {"Edit28", &F::datumTx},
      {"Edit29", &F::datumTy},
      {"Edit30", &F::datumTz},
      {"Edit31", &F::datumRx},
      {"Edit32", &F::datumRy},
      {"Edit33", &F::datumRz},
      {"Edit34", &F::datumScale},
  }};
  for (std::size_t k = 0; k < kBoxes.size(); ++k) {
    const auto [name, field] = kBoxes[k];
    QLineEdit* edit = Edit(name, CaptionOf(field), 100);
    SetHintOf(edit, field);
    datumBoxes_[k] = edit;
    // Translations on the first row, rotations on the second, the scale last.
    const int row = k < 3 ? 0 : k < 6 ? 1 : 2;
    // A label and its box take two columns, hence the factor 2. For k = 4 the row is 1 and the
    // column 2 * (4 % 3) = 2, so the label is in column 2 and the box in column 3. For k = 6 the
    // row is 2 and the column 0, which leaves columns 2 to 5 of that row for the convention.
    const int column = 2 * static_cast<int>(k < 6 ? k % 3 : 0);
    grid->addWidget(LabelFor(CaptionOf(field), edit), row, column);
    grid->addWidget(edit, row, column + 1);
  }
  ComboBox15 = Combo("ComboBox15", CaptionOf(&F::datumConvention), false, 210);
  ComboBox15->addItems({U("位置矢量(position-vector)"), U("坐标框架(coordinate-frame)")});
  SetHintOf(ComboBox15, &F::datumConvention);
  grid->addWidget(LabelFor(CaptionOf(&F::datumConvention), ComboBox15), 2, 2);
  grid->addWidget(ComboBox15, 2, 3, 1, 3);
  Edit35 = Named(new QLineEdit, "Edit35", CaptionOf(&F::localControlFile));
  Edit35->setMinimumWidth(200);
  SetHintOf(Edit35, &F::localControlFile);
  Button7 = Button("Button7", U("浏览..."), U("|选择三维约束已知点文件"));
  grid->addWidget(LabelFor(CaptionOf(&F::localControlFile), Edit35), 3, 0, 1, 2);
  grid->addWidget(Edit35, 3, 2, 1, 3);
  grid->addWidget(Button7, 3, 5);
  // Column 6 holds nothing. It takes the spare width, so the pairs in columns 0 to 5 stay close
  // together.
  grid->setColumnStretch(6, 1);
  return group;
}

// Shows the working directory above three columns: the directory tree with its drive box, the
// files, and the name of the baseline data file. Each of these columns spans two grid columns.
QWidget* Tfrmworkbook::BuildProjectGroup() {
  QGroupBox* group = Group(U("项目设置"));
  auto* grid = new QGridLayout(group);

  directoryLabel_ = new ValueLabel;
  directoryLabel_->setObjectName(QStringLiteral("Label3"));
  directoryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(LabelFor(U("工作目录："), directoryLabel_), 0, 0);
  grid->addWidget(directoryLabel_, 0, 1, 1, 5);

  DirectoryListBox1 = Named(new DirectoryListBox, "DirectoryListBox1", U("选择路径："));
  // The drive box is given the directory list when it is constructed, so the list has to be
  // created first.
  DriveComboBox1 = Named(new DriveComboBox(DirectoryListBox1), "DriveComboBox1", U("驱动器"));
  FileListBox1 = Named(new FileListBox, "FileListBox1", U("文件列表："));
  ComboBox1 = Named(new QComboBox, "ComboBox1", U("基线数据文件名："));
  ComboBox1->setEditable(true);
  // A typed name stays in the edit field; pressing Enter does not add it to the list.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  // The width follows the minimum of 24 characters set below and not the longest item, so a folder
  // with long file names doesn't push the page wider.
  ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboBox1->setMinimumContentsLength(24);
  DirectoryListBox1->setMinimumWidth(220);
  FileListBox1->setMinimumWidth(200);
  DirectoryListBox1->setFixedHeight(104);
  // Makes the file list end level with the drive box in the column beside it: the height of the
  // directory list, plus that of the drive box, plus the gap between them. With a drive box of 24
  // and a spacing of 6 this gives 104 + 24 + 6 = 134. If the 104 above changes, this one must
  // change with it.
  FileListBox1->setFixedHeight(104 + DriveComboBox1->sizeHint().height() + grid->spacing());

  auto* pathColumn = new QVBoxLayout;
  pathColumn->addWidget(LabelFor(U("选择路径："), DirectoryListBox1));
  pathColumn->addWidget(DirectoryListBox1);
  pathColumn->addWidget(DriveComboBox1);
  auto* fileColumn = new QVBoxLayout;
  fileColumn->addWidget(LabelFor(U("文件列表："), FileListBox1));
  fileColumn->addWidget(FileListBox1);
  auto* nameColumn = new QVBoxLayout;
  nameColumn->addWidget(LabelFor(U("基线数据文件名："), ComboBox1));
  nameColumn->addWidget(ComboBox1);
  nameColumn->addStretch(1);
  grid->addLayout(pathColumn, 1, 0, 1, 2);
  grid->addLayout(fileColumn, 1, 2, 1, 2);
  grid->addLayout(nameColumn, 1, 4, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  // The stretches are 1, 1 and 2, so the column of the data file name gets half of the spare
  // width.
  grid->setColumnStretch(5, 2);
  return group;
}

// Two columns: on the left the ellipsoid, the datum point and the Gauss projection, on the right
// the independent system and the heights. Both end in a stretch, so the shorter one stays at the
// top.
QWidget* Tfrmworkbook::BuildNetworkGroup() {
  QGroupBox* group = Group(U("网形设置"));
  auto* columns = new QHBoxLayout(group);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addSpacing(8);
  columns->addLayout(right, 1);

  // The ellipsoid and the datum.
  ComboBox11 = Combo("ComboBox11", U("椭球选择："), false, 130);
  // The items are added in the order of kEllipsoids, so the position of an item in the box is its
  // index in that table. Sorting or filtering the list here would break that match.
  for (const Ellipsoid& e : kEllipsoids) ComboBox11->addItem(U(e.name));
  SetHintOf(ComboBox11, &F::ellipsoidIndex);
  ellipsoidLine_ = new ValueLabel;
  ellipsoidLine_->setObjectName(QStringLiteral("Label4"));
  ellipsoidLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ellipsoidLine_->setMinimumWidth(220);
  SetAccessibleCaption(ellipsoidLine_, U("椭球参数"));
  ComboBox3 = Combo("ComboBox3", U("测区基准点:"), true, 130);
  SetHintOf(ComboBox3, &F::datumPoint);

  auto* datum = new QGridLayout;
  datum->addWidget(LabelFor(U("椭球选择："), ComboBox11), 0, 0);
  datum->addWidget(ComboBox11, 0, 1, Qt::AlignLeft);
  datum->addWidget(ellipsoidLine_, 1, 0, 1, 2);
  datum->addWidget(LabelFor(U("测区基准点:"), ComboBox3), 2, 0);
  datum->addWidget(ComboBox3, 2, 1, Qt::AlignLeft);
  left->addLayout(datum);

  RadioGroup2 = new RadioGroup(CaptionOf(&F::datumCoordType), {U("地心坐标"), U("大地坐标")});
  RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
  Edit1 = Edit("Edit1", U("X="), 120);
  Edit2 = Edit("Edit2", U("Y="), 120);
  Edit11 = Edit("Edit11", U("Z="), 120);
  auto* coordinates = new QGridLayout;
  int row = 0;
  // One counter serves as grid row and as index of the label: Edit1 goes with label 0, Edit2 with
  // label 1 and Edit11 with label 2.
  for (QLineEdit* edit : {Edit1, Edit2, Edit11}) {
    // The labels start without text and are kept in datumLabels_, so that their wording can be set
    // apart from the layout.
    datumLabels_[static_cast<std::size_t>(row)] = new QLabel;
    datumLabels_[static_cast<std::size_t>(row)]->setBuddy(edit);
    coordinates->addWidget(datumLabels_[static_cast<std::size_t>(row)], row, 0);
    coordinates->addWidget(edit, row, 1);
    ++row;
  }
  auto* datumRow = new QHBoxLayout;
  datumRow->addWidget(RadioGroup2);
  datumRow->addLayout(coordinates);
  datumRow->addStretch(1);
  left->addLayout(datumRow);

  // The Gauss projection.
  CheckBox2 = Check("CheckBox2", CaptionOf(&F::useGivenMeridian));
  SetHintOf(CheckBox2, &F::useGivenMeridian);
  Edit15 = Edit("Edit15", U("中央子午线经度(度.分秒):"), 150);
  SetHintOf(Edit15, &F::centralMeridian);
  CheckBox5 = Check("CheckBox5", U("高斯横坐标常数："), true);
  Edit4 = Edit("Edit4", U("Km"), 100);
  auto* km = new QLabel(U("Km"));
  SetAccessibleCaption(km, U("Km"));
  left->addWidget(CheckBox2);
  left->addWidget(Row({LabelFor(U("中央子午线经度(度.分秒):"), Edit15), Edit15}));
  left->addWidget(Row({CheckBox5, Edit4, km}));
  left->addStretch(1);

  // The independent system.
  QGroupBox* custom = Group(U("自定义坐标系"));
  auto* customGrid = new QGridLayout(custom);
  CheckBox1 = Check("CheckBox1", CaptionOf(&F::convertToCustom));
  SetHintOf(CheckBox1, &F::convertToCustom);
  ComboBox4 = Combo("ComboBox4", U("参考基点:"), true, 100);
  SetHintOf(ComboBox4, &F::customRefPoint);
  // These two have the same captions as the first datum boxes on the left. Only the object names,
  // Edit13 and Edit14 against Edit1 and Edit2, tell them apart.
  Edit13 = Edit("Edit13", U("X="), 100);
  Edit14 = Edit("Edit14", U("Y="), 100);
  ComboBox5 = Combo("ComboBox5", U("方位起点："), true, 100);
  ComboBox6 = Combo("ComboBox6", U("终点："), true, 100);
  SetHintOf(ComboBox5, &F::customAzimuthFrom);
  SetHintOf(ComboBox6, &F::customAzimuthTo);
  Edit12 = Edit("Edit12", U("方位(度分秒)："), 100);
  SetHintOf(Edit12, &F::customAzimuth);
  customGrid->addWidget(CheckBox1, 0, 0, 1, 4);
  customGrid->addWidget(LabelFor(U("参考基点:"), ComboBox4), 1, 0);
  customGrid->addWidget(ComboBox4, 1, 1);
  customGrid->addWidget(LabelFor(U("X="), Edit13), 2, 0, Qt::AlignRight);
  customGrid->addWidget(Edit13, 2, 1);
  customGrid->addWidget(LabelFor(U("Y="), Edit14), 2, 2, Qt::AlignRight);
  customGrid->addWidget(Edit14, 2, 3);
  customGrid->addWidget(LabelFor(U("方位起点："), ComboBox5), 3, 0);
  customGrid->addWidget(ComboBox5, 3, 1);
  customGrid->addWidget(LabelFor(U("终点："), ComboBox6), 3, 2, Qt::AlignRight);
  customGrid->addWidget(ComboBox6, 3, 3);
  customGrid->addWidget(LabelFor(U("方位(度分秒)："), Edit12), 4, 0);
  customGrid->addWidget(Edit12, 4, 1);
  right->addWidget(custom);

  Edit16 = Edit("Edit16", U("投影面正常高(m):"), 100);
  SetHintOf(Edit16, &F::projectionHeight);
  Edit17 = Edit("Edit17", U("测区平均高程异常(m):"), 100);
  SetHintOf(Edit17, &F::heightAnomaly);
  auto* heights = new QGridLayout;
  heights->addWidget(LabelFor(U("投影面正常高(m):"), Edit16), 0, 0);
  heights->addWidget(Edit16, 0, 1, Qt::AlignLeft);
  heights->addWidget(LabelFor(U("测区平均高程异常(m):"), Edit17), 1, 0);
  heights->addWidget(Edit17, 1, 1, Qt::AlignLeft);
  // Column 2 is empty and takes the spare width, which keeps the two boxes next to their labels.
  heights->setColumnStretch(2, 1);
  right->addLayout(heights);
  right->addStretch(1);
  return group;
}

// Holds the class of the network, the two parts of the nominal error, the rejection of large
// corrections and the switches for the diagrams.
QWidget* Tfrmworkbook::BuildAdjustmentGroup() {
  QGroupBox* group = Group(U("平差设置"));
  auto* grid = new QGridLayout(group);

  ComboBox7 = Combo("ComboBox7", U("控制网等级:"), false, 60);
  ComboBox7->addItems({U("U"), U("B"), U("C"), U("D"), U("E")});
  grid->addWidget(LabelFor(U("控制网等级:"), ComboBox7), 0, 0);
  grid->addWidget(ComboBox7, 0, 1, 1, 2, Qt::AlignLeft);

  // Two digits at most, blanks where none is typed.
  const QString fixedError = CaptionOf(&F::fixedErrorMm);
  const QString scaleError = CaptionOf(&F::scaleErrorPpm);
  Edit9 = Edit("Edit9", fixedError, 40);
  Edit10 = Edit("Edit10", scaleError, 40);
  // In a Qt input mask a 0 allows a digit without demanding it, where a 9 would demand one. The
  // space after the semicolon is the character shown for a missing digit.
  for (QLineEdit* edit : {Edit9, Edit10}) edit->setInputMask(QStringLiteral("00; "));
  // The starting value comes from the settings table, so a default changed there shows up here
  // too. The up-down below it does the same.
  UpDown6 = Named(new UpDown(0, 100, ByDefault(&F::fixedErrorMm)), "UpDown6", fixedError);
  UpDown7 = Named(new UpDown(0, 100, ByDefault(&F::scaleErrorPpm)), "UpDown7", scaleError);
  grid->addWidget(LabelFor(fixedError, Edit9), 1, 0);
  grid->addWidget(Row({Edit9, UpDown6}), 1, 1, 1, 2);
  grid->addWidget(LabelFor(scaleError, Edit10), 2, 0);
  grid->addWidget(Row({Edit10, UpDown7}), 2, 1, 1, 2);

  CheckBox4 = Check("CheckBox4", U("平差时剔除改正数大于"), true);
  // The check box, the number and this label read as one sentence: reject observations whose
  // correction is larger than so many times the standard deviation. The number has no label in
  // front, so its box and up-down take this text as their caption.
  auto* times = new QLabel(U("倍于标准差的观测值"));
  SetAccessibleCaption(times, times->text());
  Edit3 = Edit("Edit3", times->text(), 40);
  UpDown1 = Named(new UpDown(0, 10, ByDefault(&F::rejectMultiple)), "UpDown1", times->text());
  UpDown1->SetBuddy(Edit3);
  grid->addWidget(CheckBox4, 3, 0, 1, 3);
  grid->addWidget(Row({Edit3, UpDown1, times}), 4, 0, 1, 3);

  CheckBox3 = Check("CheckBox3", CaptionOf(&F::showGaussDiagram));
  CheckBox6 = Check("CheckBox6", CaptionOf(&F::showCustomDiagram));
  grid->addWidget(CheckBox3, 5, 0, 1, 3);
  grid->addWidget(CheckBox6, 6, 0, 1, 3);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(7, 1);
  return group;
}

// ---------------------------------------------------------------- overview page

QWidget* Tfrmworkbook::BuildOverviewPage() {
  // The page begins with nothing but a stretch. It is kept in a member so that content can be
  // placed above the stretch later and stay at the top.
  overviewPage_ = new QWidget;
  overviewPage_->setObjectName(QStringLiteral("TabSheetOverview"));
  auto* layout = new QVBoxLayout(overviewPage_);
  layout->addStretch(1);
  return overviewPage_;
}

// ---------------------------------------------------------------- grid pages

QWidget* Tfrmworkbook::BuildGridPage(TableId id, const char* name) {
  // The value of the id is the index into both models_ and grids_, and Grid() looks grids up by
  // id. A table can therefore stand on one page only: building a second grid for it would
  // overwrite the pointers to the first.
  const auto i = static_cast<std::size_t>(id);
  // The model belongs to the window, whereas the grid is owned by its page through the layout. The
  // table is taken from the workbook now, so the workbook must already exist.
  models_[i] = new TableModel(workbook_->GetTable(id), main_.SharedPrompts(), this);
  grids_[i] = new TableGrid(models_[i]);
  grids_[i]->setObjectName(QString::fromLatin1(name));
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(grids_[i]);
  return page;
}

// Puts two tables one above the other with a movable divider. It fills models_ and grids_ under
// the same rule as BuildGridPage: one grid for one table. Only the upper grid can get a hint, and
// an empty string means none.
QWidget* Tfrmworkbook::BuildTwoGridPage(TableId upper, const char* upperName, TableId lower,
                                        const char* lowerName, const QString& upperHint) {
  auto* page = new QWidget;
  auto* splitter = new QSplitter(Qt::Vertical, page);
  // The name of the upper grid makes the name of the splitter unique: "DBGrid4" gives
  // "SplitterDBGrid4".
  splitter->setObjectName(QStringLiteral("Splitter") + QString::fromLatin1(upperName));
  // Keeps a grid from being dragged down to nothing, where the user might not find it again.
  splitter->setChildrenCollapsible(false);
  for (auto [id, name] : {std::pair{upper, upperName}, std::pair{lower, lowerName}}) {
    const auto i = static_cast<std::size_t>(id);
    models_[i] = new TableModel(workbook_->GetTable(id), main_.SharedPrompts(), this);
    grids_[i] = new TableGrid(models_[i]);
    grids_[i]->setObjectName(QString::fromLatin1(name));
    splitter->addWidget(grids_[i]);
  }
  if (!upperHint.isEmpty()) SetHint(Grid(upper), upperHint);
  // QSplitter weighs these factors with the initial sizes of the grids, so 3 to 2 favours the
  // upper grid but is not an exact share of the height.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(splitter);
  return page;
}

// The plane constrained adjustment's two grids, and under them the local
// coordinates of the three-dimensional one.
QWidget* Tfrmworkbook::BuildConstrainedPage() {
  QWidget* page = BuildTwoGridPage(TableId::ADOplanecoor, "DBGrid9", TableId::ADOplaneda,
                                   "DBGrid10", U("单击右键呼出菜单"));
  // Works because BuildTwoGridPage makes the splitter a child of the page. It takes the first
  // splitter found, so the page must not get another one ahead of it.
  auto* splitter = page->findChild<QSplitter*>();
  const auto i = static_cast<std::size_t>(TableId::ADOlocalxyz);
  models_[i] =
      new TableModel(workbook_->GetTable(TableId::ADOlocalxyz), main_.SharedPrompts(), this);
  grids_[i] = new TableGrid(models_[i]);
  grids_[i]->setObjectName(QStringLiteral("DBGrid12"));
  SetAccessibleCaption(grids_[i], U("三维约束平差"));
  splitter->addWidget(grids_[i]);
  // The added grid is the third in the splitter, so its index is 2. The factors are now 3, 2 and
  // 2.
  splitter->setStretchFactor(2, 2);
  return page;
}

// ---------------------------------------------------------------- check pages

QWidget* Tfrmworkbook::BuildLoopPage() {
  auto* page = new QWidget;
  auto* outer = new QVBoxLayout(page);

  ListBox1 = Named(new QListWidget, "ListBox1", U("双击选定点名(向量) :"));
  SetHint(ListBox1, U("|双击选定点名"));
  // Two columns of names, read down and then across.
  ListBox1->setFlow(QListView::TopToBottom);
  ListBox1->setWrapping(true);
  ListBox1->setResizeMode(QListView::Adjust);
  ListBox1->setUniformItemSizes(true);
  ListBox1->setFixedWidth(220);
  // Two cells of 100 fit into the fixed width of 220 and a third doesn't, which gives the two
  // columns. The height follows the font, with 4 pixels to spare.
  ListBox1->setGridSize(QSize(100, ListBox1->fontMetrics().height() + 4));

  Label2 = Named(new ValueLabel, "Label2", U("双击选择点名"));
  Label2->setText(U("双击选择点名"));
  SetHint(Label2, U("双击左侧点名选择闭合环点"));
  Label2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Label2->setWordWrap(true);
  Memo1 = Named(new QPlainTextEdit, "Memo1", U("闭合环列表"));
  // Without wrapping, a long loop stays on one line and a line on the screen is a line of the
  // text.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

  // Replaces the editor's own menu with a signal, which the connection below answers with the loop
  // list menu.
  Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
  loopListMenu_ = new QMenu(Memo1);
  loopListMenu_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* open = loopListMenu_->addAction(U("既有闭合差文件"));
  open->setObjectName(QStringLiteral("MenuItem1"));
  QAction* saveAs = loopListMenu_->addAction(U("另存为文件"));
  saveAs->setObjectName(QStringLiteral("MenuItem2"));
  connect(open, &QAction::triggered, this, &Tfrmworkbook::MenuItem1Click);
  connect(saveAs, &QAction::triggered, this, &Tfrmworkbook::MenuItem2Click);
  connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The state is set afresh whenever the menu opens, so its commands can't be started from it
    // while another one is running.
    for (QAction* item : loopListMenu_->actions()) item->setEnabled(!IsRunning());
    // The position arrives in the coordinates of the viewport, as with other scrolling widgets,
    // and has to be mapped from there. popup() returns at once and does not wait for a choice.
    loopListMenu_->popup(Memo1->viewport()->mapToGlobal(at));
  });

  BitBtn1 = Button("BitBtn1", U("&A求闭合差"), U("|计算闭合环的闭合差"));
  BitBtn2 = Button("BitBtn2", U("&S搜索同步环"), U("|自动搜索同步环"));
  Button1 = Button("Button1", U("取消"), U("|取消所选定的一条环线"));
  CheckBox8 = Check("CheckBox8", U("在信息提示栏中输出结果"), true);
  SetHint(CheckBox8, U("同时在信息提示栏中输出计算的闭合环结果"));

  QGroupBox* factors = Group(U("闭环环限差系数"));
  auto* factorGrid = new QGridLayout(factors);
  Edit7 = Edit("Edit7", U("同步环限差： K="), 40);
  Edit8 = Edit("Edit8", U("独立边闭合环限差： K="), 40);
  // The factors start at 5 for synchronous loops and 2 for loops of independent sides. SetBuddy
  // below ties each up-down to its box.
  auto* upDown4 = Named(new UpDown(0, 100, 5), "UpDown4", U("同步环限差： K="));
  auto* upDown5 = Named(new UpDown(0, 100, 2), "UpDown5", U("独立边闭合环限差： K="));
  upDown4->SetBuddy(Edit7);
  upDown5->SetBuddy(Edit8);
  int row = 0;
  // K works in opposite ways in the two captions: it divides in the first and multiplies in the
  // second. With N = 4 and σ = 3 the first gives 2 × 3 ÷ 5 = 1.2 and the second 2 × 3 × 2 = 12, so
  // a larger K tightens one limit and loosens the other. These are only labels; nothing is
  // calculated here.
  for (auto [caption, formula, edit, upDown] :
       {std::tuple{"同步环限差：", "Δ=(√N)×σ÷K：", Edit7, upDown4},
        std::tuple{"独立边闭合环限差：", "Δ=(√N)×σ×K：", Edit8, upDown5}}) {
    auto* title = new QLabel(U(caption));
    auto* shown = new QLabel(U(formula));
    SetAccessibleCaption(title, title->text());
    SetAccessibleCaption(shown, shown->text());
    factorGrid->addWidget(title, row, 0);
    factorGrid->addWidget(shown, row, 1);
    factorGrid->addWidget(LabelFor(U("K="), edit), row, 2);
    factorGrid->addWidget(Row({edit, upDown}), row, 3);
    ++row;
  }

  auto* label1 = new QLabel(U("双击选定点名(向量) :"));
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setBuddy(ListBox1);
  SetAccessibleCaption(label1, label1->text());
  outer->addWidget(label1);

  auto* top = new QHBoxLayout;
  top->addWidget(ListBox1);
  auto* middle = new QVBoxLayout;
  middle->addWidget(Label2);
  middle->addWidget(Memo1, 1);
  top->addLayout(middle, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(BitBtn1);
  side->addWidget(BitBtn2);
  side->addWidget(Button1);
  side->addWidget(CheckBox8);
  side->addWidget(factors);
  side->addStretch(1);
  top->addLayout(side);

  // The view is handed the workbook's own loop log, so the log has to exist before the page is
  // built.
  RichEdit2 = Named(new RichLogView(workbook_->loopLog), "RichEdit2", U("闭合差计算结果"));
  loopCaption_ = Named(new ValueLabel(U("闭合环检查")), "LoopCaption", U("闭合环检查"));
  auto* lower = new QWidget;
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addWidget(loopCaption_);
  lowerLayout->addWidget(RichEdit2, 1);
  auto* upper = new QWidget;
  // The layout was filled without a parent; the lists, the buttons and the group become children
  // of this widget only now. It needs a widget of its own because a splitter holds widgets and not
  // layouts.
  upper->setLayout(top);
  top->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(upper);
  splitter->addWidget(lower);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  outer->addWidget(splitter, 1);
  return page;
}

// A page for the check of repeated baselines: the switch for the message pane, which starts
// ticked, a line with the result, and the view of the workbook's log for this check.
QWidget* Tfrmworkbook::BuildRepeatedPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  CheckBox9 = Check("CheckBox9", U("在信息栏中输出"), true);
  RichEdit1 = Named(new RichLogView(workbook_->repeatedLog), "RichEdit1", U("重复测边"));
  repeatedCaption_ = Named(new ValueLabel(U("重复基线检查")), "RepeatedCaption", U("重复基线检查"));
  layout->addWidget(CheckBox9);
  layout->addWidget(repeatedCaption_);
  layout->addWidget(RichEdit1, 1);
  return page;
}

// The planned route is entered on the left, and the expected error with its ellipse is shown on
// the right. Several boxes and value labels are kept in local variables only, so code outside this
// method has to find them by their object names.
QWidget* Tfrmworkbook::BuildTunnelPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);

  QGroupBox* route = Group(U("设计贯通路线："));
  auto* grid = new QGridLayout(route);
  struct Box {
    const char* name;
    const char* caption;
  };
  int row = 0;
  for (const Box& b : {Box{"ComboBox10", "进投点："}, Box{"ComboBox9", "进口后视点："},
                       Box{"ComboBox8", "出投点："}, Box{"ComboBox2", "出口后视点："}}) {
    QComboBox* box = Combo(b.name, U(b.caption), false, 120);
    // The position is the role, not the number in the name: 0 is the entrance point, 1 its
    // backsight, 2 the exit point and 3 its backsight, though the names run 10, 9, 8, 2.
    routeBoxes_[static_cast<std::size_t>(row)] = box;
    grid->addWidget(LabelFor(U(b.caption), box), row, 0);
    grid->addWidget(box, row, 1, 1, 3, Qt::AlignLeft);
    ++row;
  }
  auto* edit5 = Edit("Edit5", U("贯通点坐标： X="), 110);
  auto* edit6 = Edit("Edit6", U("贯通点坐标： Y="), 110);
  auto* point = new QLabel(U("贯通点坐标："));
  SetAccessibleCaption(point, point->text());
  // After the four boxes row is 4. This heading takes row 4, X and Y share row 5, the azimuth
  // takes row 6, the check box row 7 and the button row 8. The increment sits on the last widget
  // of each row, so a widget added to a row must come before it.
  grid->addWidget(point, row++, 0, 1, 4);
  grid->addWidget(LabelFor(U("X="), edit5), row, 0, Qt::AlignRight);
  grid->addWidget(edit5, row, 1);
  grid->addWidget(LabelFor(U("Y="), edit6), row, 2, Qt::AlignRight);
  grid->addWidget(edit6, row++, 3);
  auto* edit18 = Edit("Edit18", U("隧道贯通面方位(度.分秒):"), 110);
  grid->addWidget(LabelFor(U("隧道贯通面方位(度.分秒):"), edit18), row, 0, 1, 2);
  grid->addWidget(edit18, row++, 2, 1, 2, Qt::AlignLeft);
  grid->addWidget(Check("CheckBox7", U("在信息栏提示中输出结果")), row++, 0, 1, 4);
  Button2 = Button("Button2", U("贯差预计"), QString());
  // The button starts disabled and has to be enabled elsewhere before an estimate can be run.
  Button2->setEnabled(false);
  grid->addWidget(Button2, row++, 3, Qt::AlignRight);
  // Row is 9 here, the first one below the button; it takes the spare height.
  grid->setRowStretch(row, 1);

  QGroupBox* result = Group(U("贯差预计结果"));
  auto* resultGrid = new QGridLayout(result);
  auto* cause = new QLabel(U("由GPS测量引起："));
  SetAccessibleCaption(cause, cause->text());
  resultGrid->addWidget(cause, 0, 0, 1, 3);
  // The counter starts again for the second group; its row 0 is taken by the heading. The two
  // errors get rows 1 and 2, the ellipse row 3, and the stretch goes to row 4.
  row = 1;
  for (auto [caption, symbol, name] :
       {std::tuple{"在贯通面上产生的误差：", "My=", "Label41"},
        std::tuple{"在垂直于贯通面方向上产生的误差：", "Mx=", "Label42"}}) {
    // The caption joins the sentence and the symbol, so the value is announced in full although
    // the label next to it shows just "My=" or "Mx=".
    auto* value = Named(new ValueLabel, name, U(caption) + U(symbol));
    value->setMinimumWidth(90);
    auto* title = new QLabel(U(caption));
    SetAccessibleCaption(title, title->text());
    resultGrid->addWidget(title, row, 0);
    resultGrid->addWidget(LabelFor(U(symbol), value), row, 1);
    resultGrid->addWidget(value, row, 2);
    ++row;
  }
  Image1 = Named(new EllipseView, "Image1", U("误差椭圆"));
  Image1->setFixedSize(148, 148);
  resultGrid->addWidget(Image1, row++, 0, 1, 3, Qt::AlignLeft);
  resultGrid->setRowStretch(row, 1);

  layout->addWidget(route);
  layout->addWidget(result);
  layout->addStretch(1);
  return page;
}

}  // namespace koral
