#pragma once
// The workbook window: the face of one project. Its first page edits the
// settings, the others show the working tables and host the checks. The
// window keeps no state of its own beyond its controls: every handler copies
// the controls into the engine's form, calls the engine and shows the
// result (the form back in the controls, the tables in their grids, the
// logs in their views).
//
// The adjustment command runs on a worker thread. While it runs the window
// shows nothing of the tables it refills and takes no command that would
// change the workbook; the application runs one such command at a time.

#include <QPointer>
#include <array>
#include <memory>

#include "command/adjustment_command.h"
#include "output/result_grids.h"
#include "output/results_overview.h"
#include "project/workbook.h"
#include "project/working_tables.h"
#include "ui/child_window.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;

namespace koral {

class CommandThread;
class DirectoryListBox;
class DriveComboBox;
class EllipseView;
class FileListBox;
class FormBinding;
class MainThreadPrompts;
class RadioGroup;
class RichLogView;
class TMainForm;
class TableGrid;
class TableModel;
class UpDown;

class Tfrmworkbook : public ChildWindow {
  Q_OBJECT
 public:
  explicit Tfrmworkbook(TMainForm& mainForm, QWidget* parent = nullptr);
  ~Tfrmworkbook() override;

  Workbook& Book() { return *workbook_; }
  const WorkbookResults& Results() const { return results_; }

  // --- ChildWindow --------------------------------------------------------
  QList<MergedMenu> MergedMenus() const override;
  void Save() override;
  void SaveAs() override;
  bool RunsAdjustment() const override { return true; }
  // A setting differs from the one loaded or saved, a grid was edited, or a
  // run brought new results since.
  bool HasUnsavedChanges() const override;
  void RunAdjustment() override { N37Click(); }

  // Reads the project into the window; false, with the defaults kept, when
  // the file cannot be read. A failure of the confirmation that follows is
  // shown as its message.
  bool LoadProject(const QString& path);

  // --- handlers -----------------------------------------------------------
  void Button4Click();  // "确定&C": ConfirmSettings
  void Button3Click();  // "平差&J": confirm, then the adjustment command
  void N37Click();      // the adjustment command, on a worker thread
  void N5Click();       // "输出向量文件"
  void Button5Click();  // "浏览…" beside the control-point file
  void Button6Click();  // "浏览..." beside the known heights file
  // An item of the geoid list chosen; "其他格网文件..." asks for the file.
  void ComboBox13Chosen(int item);
  void N14Click();                 // "高程拟合": the page of the height fit
  void PlaneControlBrowseClick();  // "浏览…" beside the known points file
  void Button7Click();             // "浏览…" beside the local control-point file

  // Page "闭合环".
  void ListBox1DblClick(const QString& item);
  void Button1Click();    // "取消": the loop being built is abandoned
  void BitBtn1Click();    // "&A求闭合差"
  void BitBtn2Click();    // "&S搜索同步环"
  void MenuItem1Click();  // "既有闭合差文件"
  void MenuItem2Click();  // "另存为文件"

  // Page "贯差预计", and the menu item "隧道贯通误差估算".
  void Button2Click();

  // Page "角度距离", and the menu item "计算边长和方位".
  void N27Click();  // distances and angles
  void N4Click();   // the table saved as text
  void N6Click();   // the table to the information pane
  void N36Click();  // rows read from a station-angle file

  // Page "独立坐标": the menus of its two grids.
  void N7Click();                               // the coordinates saved as text
  void N8Click();                               // the coordinates to the information pane
  void N20Click(const std::string& component);  // a column item of the coordinate grid
  void N24Click(const std::string& component);  // a column item of the side grid
  void N21Click();                              // "删除重复边长"
  void N10Click();                              // the stake-type pick list imported

  // Page "约束平差": the menu of its coordinate grid.
  void PlaneToTextClick();  // the coordinates saved as text
  void PlaneToPaneClick();  // the coordinates to the information pane

  // "ODBC设置": the connection string asked for with `prompts`; it lives as
  // long as the window and goes nowhere else.
  void N42Click();
  void EditConnection(Prompts& prompts);
  const std::string& ConnectionString() const { return connectionString_; }

  // Controls to form, as every engine command starts.
  void ReadControls();

  // The adjustment command is running on its worker thread.
  bool IsRunning() const;
  // Blocks until a running command has ended; dialogs it raises meanwhile
  // get their cancel answer.
  void WaitForCommand();

  // --- what the window shows ----------------------------------------------
  QTabWidget* Pages() const { return pages_; }
  // The page under that tab; null when there is none.
  QWidget* Page(const QString& caption) const;
  TableGrid* Grid(TableId id) const { return grids_[static_cast<std::size_t>(id)]; }
  TableModel* Model(TableId id) const;
  QWidget* Control(const char* name) const;
  QPushButton* ConfirmButton() const { return Button4; }
  QPushButton* AdjustButton() const { return Button3; }
  QAction* AdjustItem() const { return N13; }
  DirectoryListBox* DirectoryList() const { return DirectoryListBox1; }
  FileListBox* FileList() const { return FileListBox1; }
  QLabel* EllipsoidConstants() const { return ellipsoidLine_; }
  RichLogView* RepeatedLogView() const { return RichEdit1; }
  RichLogView* LoopLogView() const { return RichEdit2; }
  EllipseView* BreakthroughEllipse() const { return Image1; }
  QMenu* LoopListMenu() const { return loopListMenu_; }
  QMenu* CoordinateMenu() const { return outputconstructioncoor; }
  QMenu* SideMenu() const { return PopupMenu2; }
  QMenu* StationMenu() const { return outputdistazim; }
  QWidget* HeightPage() const { return heightPage_; }
  // Page "概要": its lines as the last run left them, filled when the page
  // is first shown after the run.
  QWidget* OverviewPage() const { return overviewPage_; }
  EllipseView* OverviewEllipse() const { return overviewEllipse_; }
  // The lines over the closures and the repeated baselines: what was
  // checked, or that nothing was.
  QLabel* LoopCaption() const { return loopCaption_; }
  QLabel* RepeatedCaption() const { return repeatedCaption_; }
  QLabel* HeightCaption() const { return heightCaption_; }
  QMenu* PlaneCoordinateMenu() const { return planeCoordinateMenu_; }
  QMenu* PlaneSideMenu() const { return planeSideMenu_; }
  const ColumnChoice& CoordinateColumns() const { return coordinateColumns_; }
  const ColumnChoice& SideColumns() const { return sideColumns_; }
  const std::vector<std::string>& StakeTypes() const { return stakeTypes_; }

 signals:
  void commandFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPages();
  QWidget* BuildSettingsPage();
  QWidget* BuildProjectGroup();
  QWidget* BuildNetworkGroup();
  QWidget* BuildAdjustmentGroup();
  QWidget* BuildRejectionGroup();
  QWidget* BuildControlFileGroup();
  QWidget* BuildHeightsGroup();
  QWidget* BuildHeightPage();
  QWidget* BuildOverviewPage();
  QWidget* BuildWeightsGroup();
  QWidget* BuildPlaneGroup();
  QWidget* BuildDatumGroup();
  QWidget* BuildGridPage(TableId id, const char* grid);
  QWidget* BuildConstrainedPage();
  QWidget* BuildTwoGridPage(TableId upper, const char* upperGrid, TableId lower,
                            const char* lowerGrid, const QString& upperHint);
  QWidget* BuildLoopPage();
  QWidget* BuildRepeatedPage();
  QWidget* BuildTunnelPage();
  void BuildMenus();
  void BuildGridMenus();
  void ConnectHandlers();
  void ConnectPageHandlers();
  // A grid's menu shown at the point of a right click, its items enabled as
  // the table allows.
  void PopUp(QMenu* menu, QWidget* grid, const QPoint& at);
  // The menu's check marks and the grid's columns as the choice says.
  void ShowColumns(QMenu* menu, const ColumnChoice& choice, TableModel* model);
  // The "点类型" editor of the coordinate grid offers the window's types.
  void OfferStakeTypes();
  void ShowSideFileRules();
  // The line over the height grid: what the last run fitted, or why there
  // is nothing.
  void ShowHeightCaption();
  // The open dialog titled `title` in the working directory; the chosen
  // file goes to the form's `field`.
  void BrowseForFile(const char* title, std::string WorkbookForm::*field);
  // The overview of the last run, or the line that there is none.
  void ShowOverview();
  void ShowLoopCaption();
  void ShowRepeatedCaption();
  // The rejected and the "*" rows of 基线向量 in red with their status.
  void MarkVectorRows();
  // Page 基线向量 with the row selected and in sight.
  void SelectVectorRow(int row);

  // Form to controls, and what follows from the form: the labels of the
  // datum boxes, the central meridian box, the constants line, the caption.
  void ShowForm();
  void RefreshTables();
  // Runs an engine command between ReadControls and ShowForm; a failure it
  // does not handle itself ends it with its message. False when it failed.
  bool Engine(const std::function<void()>& command);

  void OnDirectoryChanged(const QString& directory);
  void OnFileListChanged();
  void OnVectorFileTextChanged();
  void OnCoordinateTypeShown();

  // The settings as the controls hold them, a text a setting; what was
  // loaded or saved is kept so, and the changes are told against it.
  std::vector<std::string> SettingsTexts() const;
  void MarkSaved();

  // The settings boxes that hold a number, with the setting each shows. A
  // box whose text is no number is marked red with a tooltip saying so; a
  // run refuses while one is.
  struct NumberBox {
    QLineEdit* edit;
    const SettingsField* field;
  };
  void FindNumberBoxes();
  bool MarkNumberBox(const NumberBox& box);
  // The message naming the first box that holds no number; nothing when all
  // do. Every box is marked as it stands.
  std::optional<std::string> BadNumberMessage();
  bool RefuseBadNumbers();

  void SetCommandsEnabled(bool enabled);
  void RestoreFocus();
  void OnApplicationBusy(bool busy);
  void OnCommandFinished();

  struct Run;

  TMainForm& main_;
  std::unique_ptr<Workbook> workbook_;
  WorkbookResults results_;
  std::unique_ptr<FormBinding> binding_;
  std::unique_ptr<MainThreadPrompts> runPrompts_;
  std::unique_ptr<Run> run_;
  CommandThread* thread_ = nullptr;
  CommandReport lastReport_;  // written by the worker, read when it has ended
  bool closeWhenDone_ = false;
  QPointer<QWidget> focusBeforeRun_;
  std::vector<std::string> savedSettings_;
  std::vector<NumberBox> numberBoxes_;
  bool unsavedWork_ = false;  // a grid edit or a new result since the last save  // given back when
                              // the run has ended
  bool showing_ = false;      // the form is being shown: control signals are not the user's

  QTabWidget* pages_ = nullptr;
  QWidget* settingsPage_ = nullptr;
  QList<QWidget*> changingPages_;  // disabled while a command runs
  std::array<TableModel*, kTableCount> models_{};
  std::array<TableGrid*, kTableCount> grids_{};

  QMenu* processMenu_ = nullptr;
  QMenu* reportMenu_ = nullptr;
  QAction* N13 = nullptr;          // "组网平差 (F8)"
  QAction* N5 = nullptr;           // "输出向量文件"
  QList<QAction*> changingItems_;  // menu items that change the workbook

  // What the window keeps for its lifetime and the project does not.
  ColumnChoice coordinateColumns_ = CoordinateColumnChoice();
  ColumnChoice sideColumns_ = SideColumnChoice();
  std::vector<std::string> stakeTypes_;
  std::string connectionString_;

  // Group "项目设置".
  QLabel* directoryLabel_ = nullptr;              // the directory the list shows
  DirectoryListBox* DirectoryListBox1 = nullptr;  // the working directory
  DriveComboBox* DriveComboBox1 = nullptr;        // the mount point it is on
  FileListBox* FileListBox1 = nullptr;            // everything in the directory
  QComboBox* ComboBox1 = nullptr;                 // the vector file name

  // Group "网形设置".
  QComboBox* ComboBox11 = nullptr;        // the ellipsoid
  QLabel* ellipsoidLine_ = nullptr;       // the chosen ellipsoid's constants
  QComboBox* ComboBox3 = nullptr;         // the datum point
  RadioGroup* RadioGroup2 = nullptr;      // geocentric or geodetic datum coordinates
  std::array<QLabel*, 3> datumLabels_{};  // "X=" "Y=" "Z=" or "B=" "L=" "H="
  QLineEdit* Edit1 = nullptr;             // datum X or B
  QLineEdit* Edit2 = nullptr;             // datum Y or L
  QLineEdit* Edit11 = nullptr;            // datum Z or H
  QCheckBox* CheckBox2 = nullptr;         // project on the given central meridian
  QLineEdit* Edit15 = nullptr;            // the central meridian
  QCheckBox* CheckBox5 = nullptr;         // add the false easting
  QLineEdit* Edit4 = nullptr;             // the false easting, km
  QCheckBox* CheckBox1 = nullptr;         // convert to the independent system
  QComboBox* ComboBox4 = nullptr;         // its reference point
  QLineEdit* Edit13 = nullptr;            // its X
  QLineEdit* Edit14 = nullptr;            // its Y
  QComboBox* ComboBox5 = nullptr;         // start of its reference side
  QComboBox* ComboBox6 = nullptr;         // end of its reference side
  QLineEdit* Edit12 = nullptr;            // azimuth of the reference side
  QLineEdit* Edit16 = nullptr;            // height of the projection plane
  QLineEdit* Edit17 = nullptr;            // mean height anomaly

  // Group "平差设置".
  QComboBox* ComboBox7 = nullptr;  // the network grade
  QLineEdit* Edit9 = nullptr;      // fixed error, mm
  UpDown* UpDown6 = nullptr;       // steps the fixed error
  QLineEdit* Edit10 = nullptr;     // proportional error, ppm
  UpDown* UpDown7 = nullptr;       // beside the proportional error, bound to nothing
  QCheckBox* CheckBox4 = nullptr;  // reject outliers
  QLineEdit* Edit3 = nullptr;      // the rejection multiple
  UpDown* UpDown1 = nullptr;       // steps the rejection multiple
  QCheckBox* CheckBox3 = nullptr;  // Gauss diagram after the run
  QCheckBox* CheckBox6 = nullptr;  // independent diagram after the run
  QPushButton* Button4 = nullptr;  // "确定&C"
  QPushButton* Button3 = nullptr;  // "平差&J"

  // Groups "粗差检验方法" and "约束点文件", kept in the side file.
  RadioGroup* RadioGroup3 = nullptr;  // the residual limit or data snooping
  QLineEdit* Edit19 = nullptr;        // the critical value of data snooping
  QCheckBox* CheckBox10 = nullptr;    // the statistics after the run
  QLineEdit* Edit20 = nullptr;        // the control-point file
  QComboBox* ComboBox14 = nullptr;    // the weight model
  QLineEdit* Edit23 = nullptr;        // its factor F
  QLineEdit* Edit24 = nullptr;        // the centring error of every point, mm
  QLineEdit* Edit25 = nullptr;        // the ppm term of the centring model
  QLineEdit* Edit26 = nullptr;        // the centring file
  QCheckBox* CheckBox11 = nullptr;    // the variance component estimation
  QLineEdit* Edit27 = nullptr;        // its groups file
  QPushButton* Button5 = nullptr;     // browses for it
  // Group "坐标转换与约束".
  std::array<QLineEdit*, 7> datumBoxes_{};  // Edit28 to Edit34: tx ty tz (m), rx ry rz (″), s (ppm)
  QComboBox* ComboBox15 = nullptr;          // the convention of the rotations
  QLineEdit* Edit35 = nullptr;              // the local control-point file
  QPushButton* Button7 = nullptr;           // browses for it

  // Group "二维约束平差", kept in the side file.
  QLineEdit* planeControlEdit_ = nullptr;       // the known points file
  QPushButton* planeControlButton_ = nullptr;   // browses for it
  QCheckBox* planeScaleRotationBox_ = nullptr;  // estimate the scale and the rotation

  // Group "高程拟合", kept in the side file.
  QLineEdit* Edit21 = nullptr;      // the known heights file
  QPushButton* Button6 = nullptr;   // browses for it
  QComboBox* ComboBox12 = nullptr;  // the model of the height anomaly
  QComboBox* ComboBox13 = nullptr;  // the geoid model: none, EGM96 or a grid file
  QLineEdit* Edit22 = nullptr;      // delta of the multiquadric, km

  // Page "概要".
  QWidget* overviewPage_ = nullptr;
  QWidget* overviewBody_ = nullptr;          // the sections, made anew for each run
  EllipseView* overviewEllipse_ = nullptr;   // the largest point error's ellipse
  bool overviewStale_ = false;               // a run ended since the page was filled
  VectorRowStates vectorStates_;             // the marks of 基线向量's rows

  // Page "高程拟合".
  QWidget* heightPage_ = nullptr;
  QLabel* heightCaption_ = nullptr;  // what the grid shows, or why it is empty

  // Page "闭合环".
  QListWidget* ListBox1 = nullptr;   // point names, or the steps offered
  QLabel* Label2 = nullptr;          // the loop being built
  QPlainTextEdit* Memo1 = nullptr;   // the loop list
  QMenu* loopListMenu_ = nullptr;    // its right-click menu
  QPushButton* BitBtn1 = nullptr;    // "&A求闭合差"
  QPushButton* BitBtn2 = nullptr;    // "&S搜索同步环"
  QPushButton* Button1 = nullptr;    // "取消"
  QLineEdit* Edit7 = nullptr;        // K of the synchronous loops
  QLineEdit* Edit8 = nullptr;        // K of the independent loops
  QCheckBox* CheckBox8 = nullptr;    // loop results to the pane too
  RichLogView* RichEdit2 = nullptr;  // the closures
  QLabel* loopCaption_ = nullptr;  // what the closures judged (a ValueLabel)

  // Page "重复测边".
  QCheckBox* CheckBox9 = nullptr;    // repeated baselines to the pane too
  RichLogView* RichEdit1 = nullptr;  // the repeated baselines
  QLabel* repeatedCaption_ = nullptr;  // how many groups were checked (a ValueLabel)

  // Page "贯差预计".
  QPushButton* Button2 = nullptr;           // "贯差预计"
  std::array<QComboBox*, 4> routeBoxes_{};  // ComboBox10, ComboBox9, ComboBox8, ComboBox2
  EllipseView* Image1 = nullptr;            // the error ellipse of the breakthrough point

  // The right-click menus of the grids.
  QMenu* outputconstructioncoor = nullptr;  // of DBGrid5, the coordinates
  QMenu* PopupMenu2 = nullptr;              // of DBGrid6, the sides
  QMenu* outputdistazim = nullptr;          // of DBGrid8, the angles and distances
  QAction* N7 = nullptr;                    // "导出独立坐标到文本文件"
  QAction* N8 = nullptr;                    // "导出独立坐标到信息提示栏"
  QAction* N4 = nullptr;                    // "将计算结果保存到文本文件"
  QAction* N6 = nullptr;                    // "将计算结果导出到信息提示栏"
  QMenu* planeCoordinateMenu_ = nullptr;    // of DBGrid9, the constrained coordinates
  QMenu* planeSideMenu_ = nullptr;          // of DBGrid10, their sides
};

}  // namespace koral
