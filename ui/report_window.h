#pragma once
// The Word report window and the workbook's report commands. The workbook
// gathers the report's data from the two grids of the independent results
// (or of the constrained results)
// (the columns they show, in their order and at their widths on screen);
// the window holds its own copy, asks for the titles and the file, and
// writes the document through the engine (output/report_word.h). It is a
// window of its own beside the main window, not modal; several may be
// open at once.

#include <QWidget>
#include <string>

#include "output/report_word.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace koral {

class DirectoryListBox;
class DriveComboBox;
class FileListBox;
class TMainForm;
class TableGrid;
class Tfrmworkbook;

class Tfrm_report : public QWidget {
  Q_OBJECT
 public:
  // The folder starts at the global working directory.
  Tfrm_report(TMainForm& mainForm, WordReportData reportData, QWidget* parent = nullptr);
  ~Tfrm_report() override;

  // "&B创建": writes the document and closes the window, unless the user
  // cancelled the save dialog of the overwrite check. With "启动 WORD"
  // checked the saved document is opened with the desktop's program for it.
  void Button1Click();

  // The window's texts and choices, as the engine takes them.
  WordReportForm ReadForm() const;
  const WordReportData& Data() const { return data_; }
  QWidget* Control(const char* name) const;
  // The last document "&B创建" wrote; empty before.
  const std::string& WrittenPath() const { return written_; }

 signals:
  // A document was written and is about to be opened (when asked for).
  void reportWritten(const QString& path);

 private:
  void OnDirectoryChanged(const QString& directory);

  TMainForm& main_;
  WordReportData data_;
  std::string written_;

  QLineEdit* LabeledEdit1 = nullptr;              // title of the coordinate table
  QLineEdit* LabeledEdit2 = nullptr;              // its subtitle
  QCheckBox* CheckBox1 = nullptr;                 // write the coordinate table
  QLineEdit* LabeledEdit3 = nullptr;              // title of the distance table
  QLineEdit* LabeledEdit4 = nullptr;              // its subtitle
  QCheckBox* CheckBox2 = nullptr;                 // write the distance table
  QLineEdit* EDT_docfilename = nullptr;           // the document's name, without folder
  DirectoryListBox* DirectoryListBox1 = nullptr;  // the document's folder
  DriveComboBox* DriveComboBox1 = nullptr;        // the mount point it is on
  FileListBox* FileListBox1 = nullptr;            // the files of the folder
  QCheckBox* CHBX_StartWord = nullptr;            // open the document once saved
  QPushButton* Button1 = nullptr;                 // "&B创建"
  QPushButton* Button2 = nullptr;                 // "&N取消"
  QPushButton* Button3 = nullptr;                 // "&C关闭"
};

// The report data of a grid: its shown columns in the order it shows them,
// their widths on screen (the table's default widths for a grid never laid
// out), every record of its table. TableClosedError when the table is not
// open.
ReportTableData GatherGridReport(const TableGrid& grid, TableId table);

// WORD1Click, from "创建WORD报表" and the independent grids' menus: the data
// of both grids, then the window. Before the independent tables exist the
// table's error is shown and no window opens; nothing while the
// workbook's command runs. The constrained grids' menus open it on their
// two grids (WordReportKind::Plane), with the titles of those.
Tfrm_report* OpenWordReport(TMainForm& mainForm, Tfrmworkbook& workbook,
                            WordReportKind kind = WordReportKind::Independent);

// Wires the workbook's report items: "创建WORD报表" of its menu "&P报表" and
// of the side grids' menus, "创建独立坐标报表到WORD文件" and
// "创建约束平差坐标报表到WORD文件" of the coordinate grids', and adds "创建平差报告(HTML)" to
// "&P报表". The menu's items are off while an adjustment runs.
void AddReportCommands(TMainForm& mainForm, Tfrmworkbook& workbook);

// "创建平差报告(HTML)": the whole last adjustment command as one HTML page,
// saved where the save dialog says. A workbook without a completed run is
// told so.
void CreateHtmlReport(TMainForm& mainForm, Tfrmworkbook& workbook);

}  // namespace koral
