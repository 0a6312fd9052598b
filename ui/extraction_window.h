#pragma once
// The extraction window: the user collects the reports of baseline
// processing software in a file list, extracts their baselines into the
// result text and saves it as a baseline vector file. Besides the O-file and
// Pinnacle reports it reads the exchange formats of other software (Data
// Exchange ASCII, DynaML, GNU Gama), whose baselines are appended as the
// Pinnacle ones are. Only one extraction window exists at a time.
//
// An extraction runs on a worker thread: its lines reach the information
// pane in order, the session question of each Pinnacle report is shown on
// the window's thread while the worker waits, and the save dialog follows a
// completed extraction. While it runs the texts and the commands wait.

#include <QPlainTextEdit>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "ui/child_window.h"
#include "vectors/report_extract.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSplitter;

namespace koral {

class CommandThread;
class MainThreadPrompts;
class TMainForm;

// The report types of the window's choice, in its order.
enum class ReportType { OFile, Pinnacle, TrimbleAsc, DynaMl, Gama };

// The file list: report paths, one per line. Files dropped on it from the
// desktop's file manager are appended as paths.
class ReportListEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  using QPlainTextEdit::QPlainTextEdit;

  // The paths at the end of the list, each on a line of its own.
  void AppendPaths(const std::vector<std::string>& paths);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

class Tfetchvector : public ChildWindow {
  Q_OBJECT
 public:
  // The window's caption, by which the main window finds it.
  static const char* const kCaption;

  explicit Tfetchvector(TMainForm& mainForm, QWidget* parent = nullptr);
  ~Tfetchvector() override;

  QList<MergedMenu> MergedMenus() const override;
  // The result text differs from the one last saved or opened.
  bool HasUnsavedChanges() const override;
  QString DocumentName() const override;
  void SaveChanges() override { SaveExtracted(); }

  // --- commands -------------------------------------------------------------
  void ChooseReports();       // "选择文件名&S": the dialog of the report type
  void ChooseOFiles();        // "&T选择文件名": always the O-file dialog
  void Extract();             // "提取&F", "&G提取向量及协因素阵"
  void ChooseAndExtract();    // "&A打开+提取+保存"
  void SaveExtracted();       // "&S保存向量及协因素阵"
  void OpenExisting();        // "打开向量文件&O", "&L打开既有数据"
  void CloseWithoutSaving();  // "&E关闭提取窗口"

  // True after the result text was saved; any change clears it.
  bool Saved() const { return saved_; }
  ReportType Type() const;
  void SetType(ReportType type);
  // The texts as lines, and back.
  std::vector<std::string> FileListLines() const;
  std::vector<std::string> ResultLines() const;
  void SetResultLines(const std::vector<std::string>& lines);

  bool IsRunning() const;
  // Blocks until a running extraction has ended; its questions get their
  // cancel answers meanwhile.
  void WaitForExtraction();

  // --- what the window shows --------------------------------------------------
  QComboBox* TypeBox() const { return ComboBox1; }
  ReportListEdit* FileList() const { return Memo1; }
  QPlainTextEdit* ResultText() const { return Memo2; }
  QGroupBox* QualityGroup() const { return GroupBox1; }
  QCheckBox* FixedCheck() const { return CheckBox1; }
  QCheckBox* SigmaCheck() const { return CheckBox2; }
  QCheckBox* RdopCheck() const { return CheckBox3; }
  QCheckBox* RatioCheck() const { return CheckBox4; }
  QLineEdit* FixedErrorBox() const { return Edit1; }
  QLineEdit* ScaleErrorBox() const { return Edit2; }
  QPushButton* ChooseButton() const { return Button1; }
  QPushButton* ExtractButton() const { return Button2; }
  QPushButton* OpenButton() const { return Button3; }
  QMenu* ExtractMenu() const { return menu_; }
  QSplitter* Splitter() const { return Splitter1; }
  QProgressBar* Progress() const { return progress_; }
  QLabel* ProgressLabel() const { return progressLabel_; }

 signals:
  // An extraction has ended and its result is in the result text; the save
  // dialog of a completed one has been answered.
  void extractionFinished(bool completed);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class WindowPrompts;
  struct Run;

  void BuildControls();
  void BuildMenu();
  void OnTypeChanged();
  void ChooseWith(const char* title, const char* proposed);
  void SetRunning(bool running);
  void OnQuestion(const std::string& path);
  void FlushRunLines();
  void OnExtractionFinished();
  PinnacleChecks Checks() const;

  TMainForm& main_;
  std::unique_ptr<WindowPrompts> prompts_;
  std::unique_ptr<MainThreadPrompts> runPrompts_;
  std::unique_ptr<Run> run_;
  CommandThread* thread_ = nullptr;
  bool saved_ = false;
  QString savedText_;   // the result text as last saved or opened
  QString savedPath_;   // where it was saved or opened from
  bool closing_ = false;  // being closed: no save dialog after a run
  bool closeWithoutSave_ = false;
  // Side files of the last import, written beside the vector file it is
  // saved as: renamed points, and a Gama file's fixed points.
  std::vector<std::string> renamedLines_;
  std::string controlFileText_;

  QMenu* menu_ = nullptr;  // "&Q提取向量"
  QList<QAction*> runBlocked_;

  QSplitter* Splitter1 = nullptr;   // the left panel | the result text
  QComboBox* ComboBox1 = nullptr;   // the report type
  QPushButton* Button1 = nullptr;   // "选择文件名&S"
  QPushButton* Button2 = nullptr;   // "提取&F"
  QPushButton* Button3 = nullptr;   // "打开向量文件&O"
  QGroupBox* GroupBox1 = nullptr;   // the Pinnacle quality checks
  QCheckBox* CheckBox1 = nullptr;   // fixed solutions only
  QCheckBox* CheckBox2 = nullptr;   // sigma within a mm + b ppm
  QCheckBox* CheckBox3 = nullptr;   // RDOP below 0.4
  QCheckBox* CheckBox4 = nullptr;   // ratio above 90 %
  QLineEdit* Edit1 = nullptr;       // a, the receiver's fixed error, mm
  QLineEdit* Edit2 = nullptr;       // b, the receiver's proportional error, ppm
  ReportListEdit* Memo1 = nullptr;  // the report paths
  QPlainTextEdit* Memo2 = nullptr;  // the extracted vector lines
  QLabel* progressLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

// The main window's "提取数据": the extraction window to the front, opened
// when there is none.
Tfetchvector* ShowExtractionWindow(TMainForm& mainForm);

}  // namespace koral
