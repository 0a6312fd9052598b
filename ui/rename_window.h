#pragma once
// The renaming window: the raw observation files of one folder, shown
// through a mask, and four rows of receiver number and point name. Renaming
// replaces the receiver number in the names of the files of the chosen day
// and session with the point name (rename/raw_files.h does the work); the
// file list then shows the new names.

#include <QString>
#include <array>

#include "ui/child_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace koral {

class DirectoryListBox;
class DriveComboBox;
class TMainForm;

class Tfrmrenfile : public ChildWindow {
  Q_OBJECT
 public:
  explicit Tfrmrenfile(TMainForm& mainForm, QWidget* parent = nullptr);

  // False, and nothing changed, when there is no such folder.
  bool SetFolder(const QString& path);
  QString Folder() const;
  // The names the file list shows, in its order.
  QStringList FileNames() const;

  // --- handlers -----------------------------------------------------------
  // The days and the session letters of the listed files, on every new
  // listing and every new selection.
  void FileListBox1Change();
  void Button1Click();  // "&R修改"

 private:
  // The folder listed again through the filter's mask.
  void ReadFileList();
  QString Mask() const;

  TMainForm& mainForm_;
  QLabel* Label4;                            // the current folder
  DirectoryListBox* DirectoryListBox1;       // the folder and its subfolders
  DriveComboBox* DriveComboBox1;             // the mount points
  QListWidget* FileListBox1;                 // the files of the folder through the mask
  QComboBox* FilterComboBox1;                // the masks
  QComboBox* ComboBox1;                      // the days of the year among the files
  QComboBox* ComboBox2;                      // the session letters among the files
  std::array<QLineEdit*, 4> receiverEdits_;  // Edit1..Edit4: receiver numbers
  std::array<QCheckBox*, 4> rowChecks_;      // CheckBox1..CheckBox4: the row takes part
  std::array<QLineEdit*, 4> pointEdits_;     // Edit5..Edit8: point names
  QPushButton* Button1;                      // renames
};

}  // namespace koral
