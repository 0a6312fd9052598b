/*
 * Turns requests for files, answers and messages into modal Qt dialogs. QtPrompts takes
 * std::string values, passes file requests to open_ and save_, and converts the rest for the
 * runner. SharedFileDialog merges a request into state_, which lives on from call to call, and has
 * the runner show the dialog; for a save it checks the chosen path and shows the dialog again
 * until a path passes or the user cancels. QtDialogRunner builds its dialogs on the stack, so none
 * outlives its call. The last used folder is kept apart from state_, in AppSettings.
 */
#include "ui/dialogs.h"

#include "ui/app_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace koral {

const char* const kMessageCaption = "KORAL";

namespace {

QString ToQ(const std::string& s) {
  return QString::fromStdString(s);
}

bool HasWildcard(const QString& name) {
  return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

}  // namespace

// Reads pairs of description and patterns divided by "|": "Text (*.txt)|*.txt;*.log" becomes "Text
// (*.txt *.log)". A last description without patterns after it is dropped.
QStringList QtNameFilters(const QString& filter) {
  QStringList result;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      // To Qt "*.*" asks for a dot in the name; "*" also lists files without an extension.
      patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) continue;
    // Qt reads the patterns from a last "(...)" of the description; one that
    // is already there would hide the converted patterns.
    if (description.endsWith(QLatin1Char(')'))) {
      // Just the last bracket goes: "A (B) (*.x)" is cut to "A (B)".
      const auto open = description.lastIndexOf(QLatin1Char('('));
      if (open >= 0) description = description.left(open).trimmed();
    }
    result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                  QLatin1Char(')');
  }
  return result;
}

namespace {

constexpr const char* kLastFolderKey = "folders/lastProjectFolder";

}  // namespace

QString StartFolder() {
  const QString last = AppSettings().value(QLatin1String(kLastFolderKey)).toString();
  // The remembered folder may have been deleted or renamed since, and then the home folder serves.
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return QDir::homePath();
}

void RememberFolderOf(const QString& file) {
  AppSettings().setValue(QLatin1String(kLastFolderKey), QFileInfo(file).absolutePath());
}

// ---------------------------------------------------------------- QtDialogRunner

QStringList QtDialogRunner::RunFileDialog(FileDialogMode mode, const FileDialogState& state) {
  const bool save = mode == FileDialogMode::Save;
  QString title = state.title;
  if (title.isEmpty()) title = save ? QStringLiteral("另存为") : QStringLiteral("打开");
  QFileDialog dialog(parent_, title);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Opening a name that does not exist is allowed: the text editor starts
  // an empty file under it.
  dialog.setFileMode(mode == FileDialogMode::OpenMany ? QFileDialog::ExistingFiles
                                                      : QFileDialog::AnyFile);
  // SharedFileDialog asks these questions itself, in its own words.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名(&N):"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型(&T):"));
  dialog.setLabelText(QFileDialog::Accept,
                      save ? QStringLiteral("保存(&S)") : QStringLiteral("打开(&O)"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));

  QStringList filters = QtNameFilters(state.filter);
  QString fileName = state.fileName;
  if (HasWildcard(QFileInfo(fileName).fileName())) {
    // A proposed name such as "o*.*" narrows the list, as a filter would.
    filters.prepend(QtNameFilters(fileName + QLatin1Char('|') + fileName).value(0));
    // The wildcard name now stands as the first filter, "o*.* (o*.*)" for the example, and must
    // not be preselected as a file as well.
    fileName.clear();
  }
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (save) {
    // A name typed without an extension takes the chosen filter's, and the
    // proposed name follows the filter.
    QString suffix = state.defaultExt;
    while (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
      const auto open = f.lastIndexOf(QLatin1Char('('));
      // Takes the first pattern in the brackets: "Text (*.txt *.log)" gives "*.txt". With a single
      // pattern the closing bracket is still attached and is removed here.
      const QString pattern = f.mid(open + 1).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(')'));
      // A filter such as "*" names no extension, so the suffix and the proposed name stay as they
      // are.
      if (!pattern.startsWith(QLatin1String("*.")) || pattern.size() < 3) return;
      const QString ext = pattern.mid(2);
      dialog.setDefaultSuffix(ext);
      const QStringList chosen = dialog.selectedFiles();
      if (chosen.isEmpty()) return;
      const QFileInfo info(chosen.front());
      // With no name typed, the selection can be the folder itself, which must not be given an
      // extension. Just the last extension is exchanged: "net.v2.txt" becomes "net.v2.log" under a
      // "*.log" filter.
      if (!info.completeBaseName().isEmpty() && !info.isDir())
        dialog.selectFile(info.completeBaseName() + QLatin1Char('.') + ext);
    });
  }
  // The folder is set before the name is selected, because a bare name is looked up in the
  // dialog's current folder.
  dialog.setDirectory(state.initialDir.isEmpty() ? QDir::currentPath() : state.initialDir);
  if (!fileName.isEmpty()) dialog.selectFile(fileName);
  // An empty list is how SharedFileDialog learns that the user cancelled.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void QtDialogRunner::ShowMessage(const QString& caption, const QString& text) {
  // NoButton keeps Qt's standard buttons out, so the one added below with its own text is the sole
  // button.
  QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::NoButton, parent_);
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.exec();
}

bool QtDialogRunner::AskYesNo(const QString& caption, const QString& question) {
  QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::NoButton, parent_);
  QPushButton* yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  // Escape and closing the box count as a no, although yes is the default for Enter.
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

SaveChoice QtDialogRunner::AskSaveChanges(const QString& caption, const QString& question) {
  QMessageBox box(QMessageBox::Warning, caption, question, QMessageBox::NoButton, parent_);
  QPushButton* save = box.addButton(QStringLiteral("保存(&S)"), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(QStringLiteral("不保存(&N)"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == save) return SaveChoice::Save;
  if (box.clickedButton() == discard) return SaveChoice::Discard;
  // Whatever is neither save nor discard ends here, Escape and the close button included, so no
  // changes are lost by dismissing the box.
  return SaveChoice::Cancel;
}

std::optional<QString> QtDialogRunner::AskText(const QString& caption, const QString& prompt,
                                               const QString& initial) {
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(initial);
  dialog.setOkButtonText(QStringLiteral("确定"));
  dialog.setCancelButtonText(QStringLiteral("取消"));
  // Cancelling gives no value, which callers can tell from an empty text that was confirmed.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

bool QtDialogRunner::RunPrintDialog(QPrinter& printer) {
  // The dialog works on the caller's printer, so the accepted choices are found there and just the
  // outcome is returned.
  QPrintDialog dialog(&printer, parent_);
  return dialog.exec() == QDialog::Accepted;
}

bool QtDialogRunner::RunPrinterSetup(QPrinter& printer) {
  QPageSetupDialog dialog(&printer, parent_);
  return dialog.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------- SharedFileDialog

void SharedFileDialog::Apply(const FileDialogRequest& request) {
  // A field the request leaves out keeps its value from the call before. Title, folder and filter
  // do so in every mode, the name and default extension just when not saving.
  if (request.title) state_.title = ToQ(*request.title);
  if (request.initialDir) state_.initialDir = ToQ(*request.initialDir);
  if (request.fileName) {
    state_.fileName = ToQ(*request.fileName);
  } else if (mode_ == FileDialogMode::Save) {
    // A save proposes only a name of its own kind: never the last one
    // another window saved under.
    state_.fileName.clear();
  }
  if (request.defaultExt) {
    state_.defaultExt = ToQ(*request.defaultExt);
  } else if (mode_ == FileDialogMode::Save) {
    // An extension left from an earlier request would otherwise be appended to a name of another
    // kind.
    state_.defaultExt.clear();
  }
  if (request.filter) state_.filter = ToQ(*request.filter);
}

std::optional<QString> SharedFileDialog::CheckSavePath(QString path,
                                                       const FileDialogRequest& request) {
  QString ext = state_.defaultExt;
  while (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  // With the extension "dat", "net" becomes "net.dat" while "net.v2" stays, since "v2" already
  // counts as one. This comes before the checks below, so that they test the name that will really
  // be written.
  if (!ext.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + ext;

  const QString caption = state_.title.isEmpty() ? QStringLiteral("另存为") : state_.title;
  const QFileInfo info(path);
  // Native separators are for the messages; the path returned keeps the form the dialog gave it.
  const QString shown = QDir::toNativeSeparators(path);
  if (!info.absoluteDir().exists()) {
    runner_.ShowMessage(caption, shown + QStringLiteral("\n路径不存在。\n请检查路径是否正确。"));
    return std::nullopt;
  }
  if (info.exists()) {
    // The owner's write bit is the file's read-only mark, also for a user
    // (root) whom the system would let write anyway.
    const bool readOnly = !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
    // Refused before the overwrite question, so the user is not asked to replace a file that is
    // then turned down.
    if (request.refuseReadOnly && readOnly) {
      runner_.ShowMessage(caption, shown + QStringLiteral("\n此文件为只读。\n请使用其他文件名。"));
      return std::nullopt;
    }
    if (request.confirmOverwrite &&
        !runner_.AskYesNo(caption, shown + QStringLiteral(" 已经存在。\n要替换它吗?"))) {
      return std::nullopt;
    }
  } else if (request.confirmCreate &&
             !runner_.AskYesNo(caption,
                               shown + QStringLiteral("\n该文件不存在。\n要创建该文件吗?"))) {
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> SharedFileDialog::Execute(const FileDialogRequest& request) {
  Apply(request);
  // A single path is returned here, so a dialog set up for many files is run for one.
  const FileDialogMode mode = mode_ == FileDialogMode::OpenMany ? FileDialogMode::Open : mode_;
  for (;;) {
    const QStringList chosen = runner_.RunFileDialog(mode, state_);
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    std::optional<QString> path = chosen.front();
    if (mode == FileDialogMode::Save) path = CheckSavePath(*path, request);
    // The dialog reopens with the state it had before, because state_ takes the name over just
    // after a path has passed.
    if (!path) continue;  // back to the dialog, as the user was told
    // An open request that names no file proposes this one next time; for a save, Apply clears it.
    state_.fileName = *path;
    return path->toStdString();
  }
}

std::vector<std::string> SharedFileDialog::ExecuteMany(const FileDialogRequest& request) {
  Apply(request);
  // Asks for several files whatever mode_ holds, and the paths are not checked. Cancelling gives
  // an empty vector and leaves the remembered name alone.
  const QStringList chosen = runner_.RunFileDialog(FileDialogMode::OpenMany, state_);
  std::vector<std::string> paths;
  for (const QString& path : chosen) paths.push_back(path.toStdString());
  if (!chosen.isEmpty()) state_.fileName = chosen.front();
  return paths;
}

// ---------------------------------------------------------------- QtPrompts

bool QtPrompts::AskYesNo(const std::string& caption, const std::string& question) {
  // The program's caption stands in when the caller gives none.
  return runner_.AskYesNo(caption.empty() ? QString::fromUtf8(kMessageCaption) : ToQ(caption),
                          ToQ(question));
}

std::optional<std::string> QtPrompts::InputText(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& initial) {
  auto text = runner_.AskText(ToQ(caption), ToQ(prompt), ToQ(initial));
  if (!text) return std::nullopt;
  return text->toStdString();
}

std::optional<std::string> QtPrompts::FileToOpen(const FileDialogRequest& request) {
  return open_.Execute(request);
}

std::optional<std::string> QtPrompts::FileToSave(const FileDialogRequest& request) {
  return save_.Execute(request);
}

void QtPrompts::Message(const std::string& text) {
  runner_.ShowMessage(QString::fromUtf8(kMessageCaption), ToQ(text));
}

}  // namespace koral
