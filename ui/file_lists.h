#pragma once
// The three lists a workbook chooses its vector file with: the directory
// list (the path down to the directory, then its subdirectories), the drive
// box under it (on this system the mount points) and the file list of the
// directory.

#include <QComboBox>
#include <QListWidget>
#include <QString>

namespace koral {

// Each folder from the root down to the directory, then the directory's
// subfolders. Double-click or Enter on a folder opens it.
class DirectoryListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit DirectoryListBox(QWidget* parent = nullptr);

  QString Directory() const { return directory_; }
  // False, and nothing changed, when there is no such directory.
  bool SetDirectory(const QString& path);
  // Lists the directory again, as it now is on disk.
  void Reload();

 signals:
  void directoryChanged(const QString& directory);

 private:
  void OpenItem(QListWidgetItem* item);

  QString directory_;
};

// The mount points, showing the one the directory list is on; choosing one
// opens its root in the directory list.
class DriveComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit DriveComboBox(DirectoryListBox* directories, QWidget* parent = nullptr);

  // The mount points as this system lists them.
  static QStringList MountPoints();

 private:
  void ShowDriveOf(const QString& directory);

  DirectoryListBox* directories_;
};

// Everything in a directory: files of every attribute (hidden ones too)
// and the subdirectories, shown as "[name]".
class FileListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit FileListBox(QWidget* parent = nullptr);

  QString Directory() const { return directory_; }
  void SetDirectory(const QString& directory);
  // The names as the list shows them.
  QStringList Names() const;
  // The full path of a file's item; empty for a subdirectory.
  QString PathOf(const QListWidgetItem* item) const;

 signals:
  // New contents or a new selection.
  void listChanged();
  void fileClicked(const QString& path);

 private:
  QString directory_;
};

}  // namespace koral
