/*
 * Fills list widgets from the file system and keeps the directory list and the mount point box in
 * step. A folder opened in DirectoryListBox goes through SetDirectory, which stores the cleaned
 * path, refills the list and then emits directoryChanged; DriveComboBox answers by showing the
 * mount point that holds it. A choice in the drive box goes the other way, into SetDirectory.
 * FileListBox is connected to neither here, so its user has to hand it the directory.
 */
#include "ui/file_lists.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>

namespace koral {

namespace {

constexpr int kPathRole = Qt::UserRole;
// Set by FileListBox alone. The text cannot tell the kinds apart, because a file may itself be
// named "[data]".
constexpr int kIsFileRole = Qt::UserRole + 1;

// One spelling per directory, so that paths can be compared as strings: "/home/user/" and
// "/home/./user" both become "/home/user". Symbolic links are not resolved.
QString Clean(const QString& path) {
  return QDir::cleanPath(QDir(path).absolutePath());
}

// The folders from the root down to the path: "/", "/home", "/home/user".
QStringList AncestorsOf(const QString& path) {
  QStringList chain;
  QDir dir(path);
  for (;;) {
    chain.prepend(dir.absolutePath());
    // cdUp also fails when the parent does not exist; the chain then starts at the last folder
    // reached.
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  return chain;
}

}  // namespace

// ---------------------------------------------------------------- DirectoryListBox

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemActivated, this, &DirectoryListBox::OpenItem);
}

bool DirectoryListBox::SetDirectory(const QString& path) {
  // An empty path is refused first, since QDir would take it for the current working directory.
  if (path.isEmpty() || !QFileInfo(path).isDir()) return false;
  const QString cleaned = Clean(path);
  const bool changed = cleaned != directory_;
  directory_ = cleaned;
  Reload();
  // Emitted after the refill, so receivers find the new directory and its items. Opening the same
  // directory again refreshes the list without a signal.
  if (changed) emit directoryChanged(directory_);
  return true;
}

void DirectoryListBox::Reload() {
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QStringList chain = AncestorsOf(directory_);
  int depth = 0;
  for (const QString& folder : chain) {
    // The root has no file name and is shown by its path. For "/home/user" the rows are "/",
    // "home" indented by 2 and "user" by 4; its subfolders follow at 6.
    const QString name = depth == 0 ? folder : QFileInfo(folder).fileName();
    auto* item = new QListWidgetItem(open, QString(depth * 2, QLatin1Char(' ')) + name, this);
    item->setData(kPathRole, folder);
    if (folder == directory_) setCurrentItem(item);
    ++depth;
  }
  const QFileInfoList subfolders =
      QDir(directory_)
          .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& sub : subfolders) {
    auto* item =
        new QListWidgetItem(closed, QString(depth * 2, QLatin1Char(' ')) + sub.fileName(), this);
    item->setData(kPathRole, sub.absoluteFilePath());
  }
}

void DirectoryListBox::OpenItem(QListWidgetItem* item) {
  if (!item) return;
  // The list is filled anew, which the item view must not see while it is
  // still handling the click on one of its items.
  QMetaObject::invokeMethod(
      this, [this, path = item->data(kPathRole).toString()] { SetDirectory(path); },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------- DriveComboBox

DriveComboBox::DriveComboBox(DirectoryListBox* directories, QWidget* parent)
    : QComboBox(parent), directories_(directories) {
  addItems(MountPoints());
  // activated comes from the user's choice and not from setCurrentIndex, so ShowDriveOf cannot
  // send the directory list back to the root of the drive.
  connect(this, &QComboBox::activated, this,
          [this](int index) { directories_->SetDirectory(itemText(index)); });
  connect(directories_, &DirectoryListBox::directoryChanged, this, &DriveComboBox::ShowDriveOf);
  ShowDriveOf(directories_->Directory());
}

QStringList DriveComboBox::MountPoints() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Several volumes can be mounted on one path; it is listed once.
    if (volume.isValid() && !roots.contains(volume.rootPath())) roots << volume.rootPath();
  }
  if (!roots.contains(QDir::rootPath())) roots << QDir::rootPath();
  std::sort(roots.begin(), roots.end());
  return roots;
}

void DriveComboBox::ShowDriveOf(const QString& directory) {
  // The deepest mount point that holds the directory.
  int best = -1;
  for (int i = 0; i < count(); ++i) {
    const QString root = itemText(i);
    // The added slash keeps "/home/user" from claiming "/home/user2". For "/home/user2/data" with
    // "/", "/home" and "/home/user" listed, the first two hold it and the longer "/home" wins.
    const bool holds = root == QDir::rootPath() || directory == root ||
                       directory.startsWith(root + QLatin1Char('/'));
    if (holds && (best < 0 || root.size() > itemText(best).size())) best = i;
  }
  setCurrentIndex(best);
}

// ---------------------------------------------------------------- FileListBox

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  connect(this, &QListWidget::currentItemChanged, this, [this] { emit listChanged(); });
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QString path = PathOf(item);
    if (!path.isEmpty()) emit fileClicked(path);
  });
}

void FileListBox::SetDirectory(const QString& directory) {
  directory_ = directory;
  // One change is told, when the list is complete.
  blockSignals(true);
  clear();
  const QFileInfoList entries = QDir(directory).entryInfoList(
      QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
      QDir::Name | QDir::IgnoreCase | QDir::DirsLast);
  for (const QFileInfo& entry : entries) {
    // Whatever is not a directory counts as a file, including the devices and sockets that
    // QDir::System lets in.
    const bool isFile = !entry.isDir();
    auto* item = new QListWidgetItem(
        isFile ? entry.fileName() : QLatin1Char('[') + entry.fileName() + QLatin1Char(']'), this);
    item->setData(kPathRole, entry.absoluteFilePath());
    item->setData(kIsFileRole, isFile);
  }
  blockSignals(false);
  emit listChanged();
}

QStringList FileListBox::Names() const {
  QStringList names;
  for (int i = 0; i < count(); ++i) names << item(i)->text();
  return names;
}

QString FileListBox::PathOf(const QListWidgetItem* item) const {
  // The empty path for a folder is what keeps a click on it from emitting fileClicked.
  if (!item || !item->data(kIsFileRole).toBool()) return {};
  return item->data(kPathRole).toString();
}

}  // namespace koral
