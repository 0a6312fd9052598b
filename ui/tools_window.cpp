/*
 * Builds a window of four calculation pages and runs each calculation from text to text: a handler
 * reads its boxes as strings, hands them to a toolbox function and puts the returned strings back,
 * so no number is parsed here. The page builders create the boxes and buttons the members point to
 * and must run before the constructor connects them. A handler that runs inside Calculate has a
 * KoralError turned into a message. On the two pages with lists, lines go from the input memo
 * through the transformation to the result memo, and from there to a file.
 */
#include "ui/tools_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text_file.h"
#include "core/toolbox.h"
#include "datum/datum_toolbox.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/main_form.h"

namespace koral {

namespace {

std::string T(const QLineEdit* edit) {
  return edit->text().toStdString();
}

std::string T(const QComboBox* box) {
  return box->currentText().toStdString();
}

void Put(QLineEdit* edit, const std::string& text) {
  edit->setText(QString::fromStdString(text));
  // Long results show from their first digit.
  edit->setCursorPosition(0);
}

// The lines of a memo as the lines of a file: a last line end starts no
// further line.
std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
  // An empty memo gives no lines. With a and b on two lines and a line end after b, the last line
  // end is cut and two lines come out; a lone line end gives one empty line.
  QString text = memo->toPlainText();
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

void SetMemoLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  memo->setPlainText(text.join(QLatin1Char('\n')));
}

QLineEdit* Edit(const char* name, const QString& label, const char* text, int width = 120) {
  // The box has no parent yet and gets one from the layout it is put into, so each box made here
  // must end up in a layout.
  auto* edit = Named(new QLineEdit(U(text)), name, label);
  edit->setMinimumWidth(width);
  return edit;
}

QPushButton* Button(const char* name, const QString& caption, const QString& hint) {
  auto* button = Named(new QPushButton(caption), name, caption);
  if (!hint.isEmpty()) SetHint(button, hint);
  return button;
}

QGroupBox* Group(const char* name, const QString& caption) {
  return Named(new QGroupBox(caption), name, caption);
}

QComboBox* Combo(const char* name, const QString& label, const QStringList& items,
                 const QString& text) {
  auto* box = Named(new QComboBox, name, label);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(items);
  // After the items, because the first item added to an empty box becomes the current one and sets
  // the text: without this the radius would start at 600 instead of 800.
  box->setEditText(text);
  box->setMinimumWidth(90);
  return box;
}

// Labelled boxes in rows of a grid: label, box, label, box ...
void AddRow(QGridLayout* grid, int row, std::initializer_list<std::pair<QString, QWidget*>> cells) {
  // Labels take the even columns and boxes the odd ones: the third pair lands in columns 4 and 5.
  // Widgets added to the same grid by hand, such as the curve results in columns 1 and 3, count on
  // this.
  int column = 0;
  for (const auto& [text, widget] : cells) {
    if (!text.isEmpty()) grid->addWidget(LabelFor(text, widget), row, column);
    grid->addWidget(widget, row, column + 1);
    column += 2;
  }
}

const char* const kDms = "度.分秒";

// A list of points in a fixed-pitch font, so that its columns line up.
QPlainTextEdit* Memo(const char* name, const char* hint) {
  auto* m = Named(new QPlainTextEdit, name, U(hint));
  SetHint(m, U(hint));
  m->setPlaceholderText(U(hint));
  // A wrapped point would look like two lines, while MemoLines counts one.
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed;
  fixed.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Monospace")});
  fixed.setStyleHint(QFont::TypeWriter);
  m->setFont(fixed);
  return m;
}

}  // namespace

Tfrmtools::Tfrmtools(TMainForm& mainForm, QWidget* parent)
    : ChildWindow(parent), mainForm_(mainForm), pages_(new QTabWidget(this)) {
  setWindowTitle(U("测量工具箱"));
  setObjectName(QStringLiteral("frmtools"));
  pages_->setObjectName(QStringLiteral("PageControl1"));
  SetAccessibleCaption(pages_, windowTitle());
  struct Page {
    const char* caption;
    QWidget* widget;
  };
  // Filling this array builds the pages in order, and with them the widgets that the connects
  // below use, so it has to come before them. The order is also that of the tabs, and an ampersand
  // marks the shortcut letter.
  const Page pages[] = {{"单项计算&S", BuildSinglePage()},
                        {"坐标平移旋转&E", BuildTransformPage()},
                        {"大地坐标变换&D", BuildGeodeticPage()},
                        {"七参数", BuildSevenParameterPage()}};
  for (const Page& page : pages) {
    SetAccessibleCaption(page.widget, U(page.caption));
    pages_->addTab(page.widget, U(page.caption));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);

  // One filter serves two ends: the three angle boxes convert when left, and the six traverse
  // boxes switch CheckBox1 when entered.
  for (QLineEdit* edit : {Edit19, Edit20, Edit21, Edit1, Edit2, Edit5, Edit6, Edit22, Edit23}) {
    edit->installEventFilter(this);
  }
  // Enter in a curve box calculates too. lineEdit() is null for a box that cannot be edited, so
  // this relies on Combo making them editable.
  for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3}) {
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, &Tfrmtools::Button6Click);
  }
  // One way only: a new first value is copied to the second, which can then be changed alone until
  // the first changes again.
  connect(ComboBox2, &QComboBox::currentTextChanged, ComboBox3, &QComboBox::setEditText);
  connect(Button6, &QPushButton::clicked, this, &Tfrmtools::Button6Click);
  connect(Button4, &QPushButton::clicked, this, &Tfrmtools::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &Tfrmtools::Button5Click);
  connect(Button1, &QPushButton::clicked, this, &Tfrmtools::Button1Click);
  // activated comes from a choice by the user, even of the item already shown, so picking the same
  // ellipsoid again restores its numbers after they were edited.
  connect(ComboBox4, &QComboBox::activated, this, &Tfrmtools::ComboBox4Change);
  connect(Button2, &QPushButton::clicked, this, &Tfrmtools::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &Tfrmtools::Button3Click);
  connect(Button7, &QPushButton::clicked, this, &Tfrmtools::Button7Click);
  connect(Button8, &QPushButton::clicked, this, &Tfrmtools::Button8Click);
  resize(600, 380);
}

// ---------------------------------------------------------------- pages

QWidget* Tfrmtools::BuildSinglePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet1"));

  QGroupBox* angles = Group("GroupBox1", U("角度转换"));
  Edit19 = Edit("Edit19", U(kDms), "0", 150);
  Edit20 = Edit("Edit20", U("度"), "0", 150);
  Edit21 = Edit("Edit21", U("弧度"), "0", 150);
  auto* angleGrid = new QGridLayout(angles);
  AddRow(angleGrid, 0, {{U(kDms), Edit19}});
  AddRow(angleGrid, 1, {{U("度"), Edit20}});
  AddRow(angleGrid, 2, {{U("弧度"), Edit21}});

  QGroupBox* curve = Group("GroupBox2", U("曲线要素"));
  Edit24 = Edit("Edit24", U("偏角A="), "30", 90);
  SetHint(Edit24, U(kDms));
  QStringList transitions;
  // 0, 10 and so on to 140, then an empty item, so that a box can also be set to no value.
  for (int l = 0; l <= 140; l += 10) transitions << QString::number(l);
  transitions << QString();
  ComboBox1 = Combo("ComboBox1", U("半径R="),
                    {"600", "700", "800", "900", "1000", "1100", "1200", "2000"}, "800");
  ComboBox2 = Combo("ComboBox2", U("缓曲1="), transitions, "100");
  ComboBox3 = Combo("ComboBox3", U("缓曲2＝"), transitions, "100");
  Button6 = Button("Button6", U("计算&R"), U("单击计算曲线要素"));
  auto* curveGrid = new QGridLayout(curve);
  AddRow(curveGrid, 0, {{U("偏角A="), Edit24}, {U("半径R="), ComboBox1}});
  AddRow(curveGrid, 1, {{U("缓曲1="), ComboBox2}, {U("缓曲2＝"), ComboBox3}});
  // Each result starts as its bare caption and can be marked with the mouse, so a value can be
  // copied out.
  const auto result = [](const char* name, const char* caption) {
    auto* label = Named(new ValueLabel, name, U(caption));
    label->setText(U(caption));
    label->setMinimumWidth(100);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  Label7 = result("Label7", "T1=");
  Label9 = result("Label9", "p1=");
  Label10 = result("Label10", "m1=");
  Label12 = result("Label12", "T2=");
  Label13 = result("Label13", "p2=");
  Label14 = result("Label14", "m2=");
  Label16 = result("Label16", "L=");
  // Results stand under the box they belong to: T1, p1 and m1 in the column of the first
  // transition, T2, p2 and m2 in that of the second.
  curveGrid->addWidget(Label7, 2, 1);
  curveGrid->addWidget(Label12, 2, 3);
  curveGrid->addWidget(Label9, 3, 1);
  curveGrid->addWidget(Label13, 3, 3);
  curveGrid->addWidget(Label10, 4, 1);
  curveGrid->addWidget(Label14, 4, 3);
  curveGrid->addWidget(Label16, 5, 1);
  curveGrid->addWidget(Button6, 5, 3);
  curveGrid->setColumnStretch(1, 1);
  curveGrid->setColumnStretch(3, 1);

  QGroupBox* traverse = Group("GroupBox3", U("方位距离"));
  Edit1 = Edit("Edit1", U("X1="), "0");
  Edit2 = Edit("Edit2", U("Y1="), "0");
  Edit5 = Edit("Edit5", U("X2="), "0");
  Edit6 = Edit("Edit6", U("Y2="), "0");
  Edit22 = Edit("Edit22", U("距离＝"), "0");
  Edit23 = Edit("Edit23", U("方位＝"), "0");
  SetHint(Edit23, U(kDms));
  Button4 = Button("Button4", U("=>反算&V"), U("反算距离和方位"));
  Button5 = Button("Button5", U("<=正算&W"), U("正算坐标增量"));
  CheckBox1 = Named(new QCheckBox(U("自动赋坐标起始值")), "CheckBox1", U("自动赋坐标起始值"));
  CheckBox1->setChecked(true);
  SetHint(CheckBox1, U("正算坐标时，将上次计算的坐标作为初始值"));
  auto* traverseGrid = new QGridLayout(traverse);
  AddRow(traverseGrid, 0, {{U("X1="), Edit1}, {U("Y1="), Edit2}});
  AddRow(traverseGrid, 1, {{U("X2="), Edit5}, {U("Y2="), Edit6}});
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button4);
  buttons->addWidget(Button5);
  buttons->addStretch(1);
  traverseGrid->addLayout(buttons, 2, 1, 1, 3);
  AddRow(traverseGrid, 3, {{U("距离＝"), Edit22}, {U("方位＝"), Edit23}});
  traverseGrid->addWidget(CheckBox1, 4, 1, 1, 3);

  auto* grid = new QGridLayout(page);
  grid->addWidget(angles, 0, 0);
  grid->addWidget(curve, 0, 1);
  grid->addWidget(traverse, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);
  return page;
}

QWidget* Tfrmtools::BuildTransformPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet2"));

  GroupBox4 = Group("GroupBox4", U("平移旋转参数设置"));
  SetHint(GroupBox4, U("单击右键呼出菜单"));
  QGroupBox* point = Group("GroupBox5", U("同一点"));
  Edit3 = Edit("Edit3", U("X="), "", 110);
  Edit4 = Edit("Edit4", U("Y="), "", 110);
  Edit7 = Edit("Edit7", U("X'="), "", 110);
  Edit8 = Edit("Edit8", U("Y'="), "", 110);
  auto* pointGrid = new QGridLayout(point);
  pointGrid->addWidget(new QLabel(U("在旧坐标系中的坐标")), 0, 0, 1, 4);
  AddRow(pointGrid, 1, {{U("X="), Edit3}, {U("Y="), Edit4}});
  pointGrid->addWidget(new QLabel(U("在新坐标系中的坐标")), 2, 0, 1, 4);
  AddRow(pointGrid, 3, {{U("X'="), Edit7}, {U("Y'="), Edit8}});
  // Old and new are told apart where the labels alone would not.
  for (QLineEdit* edit : {Edit3, Edit4}) {
    edit->setAccessibleDescription(U("在旧坐标系中的坐标"));
  }
  for (QLineEdit* edit : {Edit7, Edit8}) {
    edit->setAccessibleDescription(U("在新坐标系中的坐标"));
  }

  QGroupBox* side = Group("GroupBox6", U("同一边"));
  Edit9 = Edit("Edit9", U("在旧坐标系中的方位"), "", 110);
  Edit10 = Edit("Edit10", U("在新坐标系中的方位"), "", 110);
  SetHint(Edit9, U(kDms));
  SetHint(Edit10, U(kDms));
  auto* sideGrid = new QGridLayout(side);
  AddRow(sideGrid, 0, {{U("在旧坐标系中的方位"), Edit9}});
  AddRow(sideGrid, 1, {{U("在新坐标系中的方位"), Edit10}});

  Button1 = Button("Button1", U("转换&R"), U("单击转换坐标"));
  auto* parameters = new QHBoxLayout(GroupBox4);
  parameters->addWidget(point);
  parameters->addWidget(side);
  auto* run = new QVBoxLayout;
  run->addStretch(1);
  run->addWidget(Button1);
  parameters->addLayout(run);

  // The group's pop-up menu opens and saves coordinate files.
  auto* menu = new QMenu(GroupBox4);
  menu->setObjectName(QStringLiteral("PopupMenu1"));
  menu->addAction(U("打开坐标文件"), this, &Tfrmtools::OpenCoordinateFile);
  menu->addAction(U("保存坐标文件"), this, &Tfrmtools::SaveCoordinateFile);
  // Qt emits customContextMenuRequested only under this policy. The signal gives the point in the
  // group's own coordinates, and popup wants it on the screen, hence mapToGlobal.
  GroupBox4->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(GroupBox4, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& at) { menu->popup(GroupBox4->mapToGlobal(at)); });

  Memo1 = Memo("Memo1", "格式:点名 X  Y或点名,X,Y");
  Memo2 = Memo("Memo2", "转换后的结果");

  auto* lists = new QHBoxLayout;
  lists->addWidget(Memo1);
  lists->addWidget(Memo2);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(GroupBox4);
  layout->addLayout(lists, 1);
  return page;
}

QWidget* Tfrmtools::BuildSevenParameterPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet4"));

  GroupBox10 = Group("GroupBox10", U("七参数"));
  SetHint(GroupBox10, U("单击右键呼出菜单"));
  Edit33 = Edit("Edit33", U("tx(m)="), "0", 110);
  Edit34 = Edit("Edit34", U("ty(m)="), "0", 110);
  Edit35 = Edit("Edit35", U("tz(m)="), "0", 110);
  Edit36 = Edit("Edit36", U("rx(″)="), "0", 110);
  Edit37 = Edit("Edit37", U("ry(″)="), "0", 110);
  Edit38 = Edit("Edit38", U("rz(″)="), "0", 110);
  Edit39 = Edit("Edit39", U("s(ppm)="), "0", 110);
  ComboBox5 = Named(new QComboBox, "ComboBox5", U("旋转约定"));
  // The order is fixed: ConventionOf takes index 1 as coordinate-frame and everything else as
  // position-vector.
  ComboBox5->addItems({U("位置矢量(position-vector)"), U("坐标框架(coordinate-frame)")});
  SetHint(ComboBox5, U("旋转参数的符号约定: 两种约定的旋转互为相反数"));
  ComboBox6 = Named(new QComboBox, "ComboBox6", U("模型"));
  // Button7Click takes index 1 as Molodensky-Badekas, so this order is fixed as well. The
  // transformation by Button8 does not read this box.
  ComboBox6->addItems({U("布尔莎(Bursa-Wolf)"), U("莫洛金斯基(Molodensky-Badekas)")});
  SetHint(ComboBox6, U("求参数时列出的模型: 平移对原点, 或对公共点的重心"));
  CheckBox2 = Named(new QCheckBox(U("严密旋转")), "CheckBox2", U("严密旋转"));
  SetHint(CheckBox2, U("转换时用严密的旋转矩阵, 而不是小角度近似"));
  // The grid belongs to no widget yet; its boxes get GroupBox10 as parent when the grid is added
  // to that group's layout below.
  auto* grid = new QGridLayout;
  AddRow(grid, 0, {{U("tx(m)="), Edit33}, {U("ty(m)="), Edit34}, {U("tz(m)="), Edit35}});
  AddRow(grid, 1, {{U("rx(″)="), Edit36}, {U("ry(″)="), Edit37}, {U("rz(″)="), Edit38}});
  AddRow(grid, 2, {{U("s(ppm)="), Edit39}, {U("旋转约定"), ComboBox5}});
  // Row 2 has two pairs, in columns 0 to 3, so column 5 is free and lines the check box up with
  // the boxes for tz and rz.
  grid->addWidget(CheckBox2, 2, 5);
  AddRow(grid, 3, {{U("模型"), ComboBox6}});

  Button7 = Button("Button7", U("公共点求参数&G"),
                   U("打开公共点文件 (点名 Xs Ys Zs Xt Yt Zt), 求七参数"));
  Button8 = Button("Button8", U("七参数转换&T"), U("单击转换坐标"));
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(Button7);
  buttons->addStretch(1);
  buttons->addWidget(Button8);
  auto* parameters = new QHBoxLayout(GroupBox10);
  parameters->addLayout(grid);
  parameters->addLayout(buttons);

  // The group's pop-up menu opens and saves point files, as on the page of
  // the plane transformation.
  auto* menu = new QMenu(GroupBox10);
  menu->setObjectName(QStringLiteral("PopupMenu2"));
  menu->addAction(U("打开坐标文件"), this, &Tfrmtools::OpenPointFile);
  menu->addAction(U("保存坐标文件"), this, &Tfrmtools::SavePointFile);
  GroupBox10->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(GroupBox10, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& at) { menu->popup(GroupBox10->mapToGlobal(at)); });

  Memo3 = Memo("Memo3", "格式:点名 X Y Z或点名,X,Y,Z");
  Memo4 = Memo("Memo4", "转换后的结果");
  auto* lists = new QHBoxLayout;
  lists->addWidget(Memo3);
  lists->addWidget(Memo4);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(GroupBox10);
  layout->addLayout(lists, 1);
  return page;
}

QWidget* Tfrmtools::BuildGeodeticPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet3"));

  QGroupBox* geocentric = Group("GroupBox7", U("WGS-84坐标"));
  Edit11 = Edit("Edit11", U("X="), "", 150);
  Edit12 = Edit("Edit12", U("Y="), "", 150);
  Edit13 = Edit("Edit13", U("Z="), "", 150);
  auto* geocentricGrid = new QGridLayout(geocentric);
  AddRow(geocentricGrid, 0, {{U("X="), Edit11}});
  AddRow(geocentricGrid, 1, {{U("Y="), Edit12}});
  AddRow(geocentricGrid, 2, {{U("Z="), Edit13}});

  QGroupBox* geodetic = Group("GroupBox8", U("大地坐标"));
  Edit14 = Edit("Edit14", U("B="), "", 150);
  Edit15 = Edit("Edit15", U("L="), "", 150);
  Edit16 = Edit("Edit16", U("h="), "", 150);
  SetHint(Edit14, U(kDms));
  SetHint(Edit15, U(kDms));
  auto* geodeticGrid = new QGridLayout(geodetic);
  AddRow(geodeticGrid, 0, {{U("B="), Edit14}});
  AddRow(geodeticGrid, 1, {{U("L="), Edit15}});
  AddRow(geodeticGrid, 2, {{U("h="), Edit16}});

  Button2 = Button("Button2", U("=>"), QString());
  Button3 = Button("Button3", U("<="), QString());
  Button2->setAccessibleDescription(U("地心坐标转换为大地坐标"));
  Button3->setAccessibleDescription(U("大地坐标转换为地心坐标"));
  auto* arrows = new QVBoxLayout;
  arrows->addStretch(1);
  arrows->addWidget(Button2);
  arrows->addWidget(Button3);
  arrows->addStretch(1);

  QGroupBox* ellipsoid = Group("GroupBox9", U("椭球参数"));
  ComboBox4 = Named(new QComboBox, "ComboBox4", U("椭球参数"));
  // An item's position is the index that ComboBox4Change hands to ToolboxEllipsoidTexts, so the
  // items must keep the order of that function.
  for (const char* item : kToolboxEllipsoidItems) ComboBox4->addItem(U(item));
  ComboBox4->setCurrentIndex(kDefaultToolboxEllipsoid);
  // The handler is not connected yet when the default item is set, so the numbers for the two
  // boxes are fetched here.
  const EllipsoidTexts initial = ToolboxEllipsoidTexts(kDefaultToolboxEllipsoid);
  Edit17 = Edit("Edit17", U("a="), initial.a.c_str(), 150);
  Edit18 = Edit("Edit18", U("e2="), initial.e2.c_str(), 150);
  SetHint(Edit17, U("椭球长半轴"));
  SetHint(Edit18, U("第一偏心率"));
  auto* ellipsoidGrid = new QGridLayout(ellipsoid);
  ellipsoidGrid->addWidget(ComboBox4, 0, 0, 1, 4);
  ellipsoidGrid->addWidget(LabelFor(U("a="), Edit17), 1, 0);
  ellipsoidGrid->addWidget(Edit17, 1, 1);
  auto* e2Label = LabelFor(U("e<sup>2</sup>="), Edit18);
  e2Label->setTextFormat(Qt::RichText);
  SetAccessibleCaption(e2Label, U("e2="));
  ellipsoidGrid->addWidget(e2Label, 1, 2);
  ellipsoidGrid->addWidget(Edit18, 1, 3);

  auto* grid = new QGridLayout(page);
  grid->addWidget(geocentric, 0, 0);
  grid->addLayout(arrows, 0, 1);
  grid->addWidget(geodetic, 0, 2);
  grid->addWidget(ellipsoid, 1, 0, 1, 3);
  grid->setRowStretch(2, 1);
  return page;
}

// ---------------------------------------------------------------- handlers

template <typename F>
void Tfrmtools::Calculate(F&& calculation) {
  // Callers compute before they write, so a calculation that throws leaves the boxes and memos as
  // they were. Only KoralError is caught; another exception passes on to the caller.
  try {
    calculation();
  } catch (const KoralError& e) {
    mainForm_.SharedPrompts().Message(e.what());
  }
}

bool Tfrmtools::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // Leaving a box for another control of the window; another window
    // coming to the front or a menu opening is not leaving it.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Going from Edit19 to Edit20 with Tab converts; switching to another program leaves the text
    // as typed, so half an input is not converted.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (watched == Edit19) Edit19Exit();
      if (watched == Edit20) Edit20Exit();
      if (watched == Edit21) Edit21Exit();
    }
  } else if (event->type() == QEvent::FocusIn) {
    // Typing a coordinate starts a new traverse: the check box greys (its
    // mark still counts) until a distance or an azimuth is typed again.
    if (watched == Edit1 || watched == Edit2 || watched == Edit5 || watched == Edit6) {
      CheckBox1->setEnabled(false);
    } else if (watched == Edit22 || watched == Edit23) {
      CheckBox1->setEnabled(true);
    }
  }
  // The base class decides, as a true from here would keep the focus event from the box.
  return ChildWindow::eventFilter(watched, event);
}

namespace {

void ConvertFrom(AngleBox box, QLineEdit* dms, QLineEdit* degrees, QLineEdit* radians) {
  // All three texts go in, and box says which one is the source. All three come back and are
  // written, the source too, so it may change its form when it is left.
  const AngleTexts got = ConvertAngle(box, {T(dms), T(degrees), T(radians)});
  Put(dms, got.dmsNumber);
  Put(degrees, got.degrees);
  Put(radians, got.radians);
}

}  // namespace

void Tfrmtools::Edit19Exit() {
  Calculate([this] { ConvertFrom(AngleBox::DmsNumber, Edit19, Edit20, Edit21); });
}

void Tfrmtools::Edit20Exit() {
  Calculate([this] { ConvertFrom(AngleBox::Degrees, Edit19, Edit20, Edit21); });
}

void Tfrmtools::Edit21Exit() {
  Calculate([this] { ConvertFrom(AngleBox::Radians, Edit19, Edit20, Edit21); });
}

void Tfrmtools::Button6Click() {
  Calculate([this] {
    const CurveCaptions c = CurveElements({T(Edit24), T(ComboBox1), T(ComboBox2), T(ComboBox3)});
    SetLabelText(Label7, QString::fromStdString(c.t1));
    SetLabelText(Label9, QString::fromStdString(c.p1));
    SetLabelText(Label10, QString::fromStdString(c.m1));
    SetLabelText(Label12, QString::fromStdString(c.t2));
    SetLabelText(Label13, QString::fromStdString(c.p2));
    SetLabelText(Label14, QString::fromStdString(c.m2));
    SetLabelText(Label16, QString::fromStdString(c.length));
  });
}

namespace {

// The struct is filled by position. As all six are strings, swapped arguments would compile and
// give wrong results.
TraverseTexts ReadTraverse(QLineEdit* x1, QLineEdit* y1, QLineEdit* x2, QLineEdit* y2,
                           QLineEdit* distance, QLineEdit* azimuth) {
  return {T(x1), T(y1), T(x2), T(y2), T(distance), T(azimuth)};
}

}  // namespace

// The coordinates are only read; distance and azimuth take the result, so Button5 can use them at
// once.
void Tfrmtools::Button4Click() {
  Calculate([this] {
    const TraverseTexts got =
        InverseTraverse(ReadTraverse(Edit1, Edit2, Edit5, Edit6, Edit22, Edit23));
    Put(Edit23, got.azimuth);
    Put(Edit22, got.distance);
  });
}

void Tfrmtools::Button5Click() {
  Calculate([this] {
    const TraverseTexts got = ForwardTraverse(
        ReadTraverse(Edit1, Edit2, Edit5, Edit6, Edit22, Edit23), CheckBox1->isChecked());
    // The starting point is written back as well, since ForwardTraverse may have moved it: with
    // the box checked, the last calculated point serves as the next start, and repeated clicks
    // carry a traverse on.
    Put(Edit1, got.x1);
    Put(Edit2, got.y1);
    Put(Edit5, got.x2);
    Put(Edit6, got.y2);
  });
}

void Tfrmtools::Button1Click() {
  // By position: the point in the old system, the same point in the new one, then the side's
  // azimuth in the old and in the new.
  const PlaneTransformTexts parameters{T(Edit3), T(Edit4), T(Edit7), T(Edit8), T(Edit9), T(Edit10)};
  SetMemoLines(Memo2, TransformCoordinateLines(parameters, MemoLines(Memo1)));
  // Saving reads Memo2, so the result has to be there first. When the dialog is cancelled it stays
  // in sight and can be saved later from the menu.
  SaveCoordinateFile();
}

void Tfrmtools::OpenCoordinateFile() {
  FileDialogRequest request;
  request.filter = "All files (*.*)|*.*";
  Calculate([&] {
    // No path means the dialog was cancelled, and the list stays. The file is read in full before
    // the memo is replaced, so an unreadable one also leaves it alone.
    if (const auto path = mainForm_.SharedPrompts().FileToOpen(request)) {
      SetMemoLines(Memo1, ReadTextLines(*path));
    }
  });
}

void Tfrmtools::SaveCoordinateFile() {
  Calculate([this] {
    if (const auto path = mainForm_.SharedPrompts().FileToSave({})) {
      // What the memo holds now is written, including changes typed into it after the calculation.
      WriteTextLines(*path, MemoLines(Memo2));
    }
  });
}

// The choice only fills the two boxes. The conversions read those boxes and not the item, so
// numbers typed over them count, whatever ellipsoid is shown.
void Tfrmtools::ComboBox4Change(int index) {
  const EllipsoidTexts texts = ToolboxEllipsoidTexts(index);
  Put(Edit17, texts.a);
  Put(Edit18, texts.e2);
}

void Tfrmtools::Button2Click() {
  Calculate([this] {
    const GeodeticTexts got = ToGeodetic({T(Edit11), T(Edit12), T(Edit13)}, {T(Edit17), T(Edit18)});
    // Only the geodetic side is written; the geocentric input keeps its text, and Button3Click
    // does the reverse with the same two ellipsoid boxes.
    Put(Edit14, got.b);
    Put(Edit15, got.l);
    Put(Edit16, got.h);
  });
}

void Tfrmtools::Button3Click() {
  Calculate([this] {
    const GeocentricTexts got =
        ToGeocentric({T(Edit14), T(Edit15), T(Edit16)}, {T(Edit17), T(Edit18)});
    Put(Edit11, got.x);
    Put(Edit12, got.y);
    Put(Edit13, got.z);
  });
}

namespace {

SevenParameterTexts ReadParameters(std::initializer_list<const QLineEdit*> boxes) {
  SevenParameterTexts texts;
  std::size_t k = 0;
  // The order of the list is the meaning: shifts tx, ty, tz, rotations rx, ry, rz, then s. It must
  // hold no more boxes than SevenParameterTexts has places, since k is not checked.
  for (const QLineEdit* box : boxes) texts[k++] = T(box);
  return texts;
}

RotationConvention ConventionOf(const QComboBox* box) {
  return box->currentIndex() == 1 ? RotationConvention::CoordinateFrame
                                  : RotationConvention::PositionVector;
}

}  // namespace

void Tfrmtools::Button7Click() {
  FileDialogRequest request;
  request.title = "公共点文件";
  request.filter = "All files (*.*)|*.*";
  Calculate([&] {
    const auto path = mainForm_.SharedPrompts().FileToOpen(request);
    // Cancelled: this leaves the lambda, and the boxes keep their parameters.
    if (!path) return;
    const ToolboxEstimate e = EstimateFromCommonPoints(
        *path,
        ComboBox6->currentIndex() == 1 ? DatumModel::MolodenskyBadekas : DatumModel::BursaWolf,
        ConventionOf(ComboBox5));
    std::size_t k = 0;
    // The same order as in Button8Click, which reads the estimated values back from these boxes.
    // The rotations hold for the convention chosen now; with the other one their signs would have
    // to be turned before a transformation.
    for (QLineEdit* box : {Edit33, Edit34, Edit35, Edit36, Edit37, Edit38, Edit39}) {
      Put(box, e.boxes[k++]);
    }
    // The report takes the place of the transformed points in Memo4, so saving from the menu now
    // writes the report.
    SetMemoLines(Memo4, e.lines);
  });
}

void Tfrmtools::Button8Click() {
  const SevenParameters p =
      ParametersFromTexts(ReadParameters({Edit33, Edit34, Edit35, Edit36, Edit37, Edit38, Edit39}));
  // The strict rotation box counts here alone; unchecked, the small-angle approximation of its
  // hint is used.
  SetMemoLines(Memo4, TransformPointLines(p, ConventionOf(ComboBox5), CheckBox2->isChecked(),
                                          MemoLines(Memo3)));
  SavePointFile();
}

void Tfrmtools::OpenPointFile() {
  FileDialogRequest request;
  request.filter = "All files (*.*)|*.*";
  Calculate([&] {
    if (const auto path = mainForm_.SharedPrompts().FileToOpen(request)) {
      // Replaces the whole input list; the result in Memo4 stays from the earlier run until
      // Button8 or Button7 is clicked.
      SetMemoLines(Memo3, ReadTextLines(*path));
    }
  });
}

void Tfrmtools::SavePointFile() {
  Calculate([this] {
    if (const auto path = mainForm_.SharedPrompts().FileToSave({})) {
      WriteTextLines(*path, MemoLines(Memo4));
    }
  });
}

}  // namespace koral
