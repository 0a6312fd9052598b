/*
 * Builds the renaming window and runs it from one list of file names. A change of folder or mask
 * leads to ReadFileList, which fills FileListBox1 from disk and then calls FileListBox1Change to
 * work out the days and sessions on offer. The list widget is the only store of the names: both
 * handlers read them back through FileNames and so act on what was last listed. Button1Click
 * passes them to RenameRawFiles with the four rows.
 */
#include "ui/rename_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "rename/raw_files.h"
#include "ui/controls.h"
#include "ui/file_lists.h"
#include "ui/main_form.h"

namespace koral {

namespace {

template <typename W>
W* Named(W* widget, const QString& name, const QString& caption) {
  widget->setObjectName(name);
  SetAccessibleCaption(widget, caption);
  return widget;
}

struct Filter {
  const char* caption;
  const char* mask;
};
// FilterComboBox1 is filled from this array in this order, so an index in the box is an index
// here; Mask relies on that.
constexpr Filter kFilters[] = {{"E/B file", kRawFileMask}, {"All files (*.*)", kAllFilesMask}};

// Refills a drop-down list, keeping the choice when the new items still
// hold it: selecting a file must not lose the day the user picked.
void Refill(QComboBox* box, const std::vector<std::string>& items) {
  // Read before clear(), which empties the current text as well.
  const QString chosen = box->currentText();
  box->clear();
  for (const std::string& item : items) box->addItem(QString::fromStdString(item));
  // An empty box selects the first item added to it, so the index is set even for no choice. With
  // 123 chosen, the items 122 and 123 give index 1; the item 122 alone gives -1 from findText, and
  // the box goes blank.
  box->setCurrentIndex(chosen.isEmpty() ? -1 : box->findText(chosen, Qt::MatchFixedString));
}

}  // namespace

Tfrmrenfile::Tfrmrenfile(TMainForm& mainForm, QWidget* parent)
    : ChildWindow(parent), mainForm_(mainForm) {
  setWindowTitle(U("修改文件名"));
  setObjectName(QStringLiteral("frmrenfile"));

  Label4 = Named(new ValueLabel, QStringLiteral("Label4"), U("当前文件夹"));
  Label4->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Label4->setMinimumWidth(10);
  DirectoryListBox1 = Named(new DirectoryListBox, QStringLiteral("DirectoryListBox1"), U("文件夹"));
  DriveComboBox1 =
      Named(new DriveComboBox(DirectoryListBox1), QStringLiteral("DriveComboBox1"), U("驱动器"));
  FileListBox1 = Named(new QListWidget, QStringLiteral("FileListBox1"), U("文件"));
  FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  FilterComboBox1 = Named(new QComboBox, QStringLiteral("FilterComboBox1"), U("文件类型"));
  for (const Filter& f : kFilters) FilterComboBox1->addItem(U(f.caption));

  ComboBox1 = Named(new QComboBox, QStringLiteral("ComboBox1"), U("年积日"));
  ComboBox2 = Named(new QComboBox, QStringLiteral("ComboBox2"), U("时段号"));
  Button1 = Named(new QPushButton(U("&R修改")), QStringLiteral("Button1"), U("&R修改"));

  auto* rows = new QGridLayout;
  rows->addWidget(new QLabel(U("接收机号")), 0, 0);
  rows->addWidget(new QLabel(U("对应点名")), 0, 2);
  // The arrays count from 0, the names and grid rows from 1, as grid row 0 holds the captions: i =
  // 0 makes Edit1, CheckBox1 and Edit5, i = 3 makes Edit4, CheckBox4 and Edit8.
  for (std::size_t i = 0; i < 4; ++i) {
    const int row = static_cast<int>(i) + 1;
    const QString n = QString::number(row);
    receiverEdits_[i] = Named(new QLineEdit(U(kDefaultReceivers[i])), QStringLiteral("Edit") + n,
                              U("接收机号") + n);
    rowChecks_[i] = Named(new QCheckBox, QStringLiteral("CheckBox") + n, U("修改第%1行").arg(row));
    rowChecks_[i]->setChecked(true);
    pointEdits_[i] =
        Named(new QLineEdit, QStringLiteral("Edit") + QString::number(row + 4), U("对应点名") + n);
    for (QLineEdit* edit : {receiverEdits_[i], pointEdits_[i]}) {
      edit->setMaxLength(4);
      edit->setFixedWidth(64);
    }
    rows->addWidget(receiverEdits_[i], row, 0);
    rows->addWidget(rowChecks_[i], row, 1);
    rows->addWidget(pointEdits_[i], row, 2);
  }

  auto* choices = new QGridLayout;
  auto* dayLabel = new QLabel(U("年积日"));
  dayLabel->setBuddy(ComboBox1);
  auto* sessionLabel = new QLabel(U("时段号"));
  sessionLabel->setBuddy(ComboBox2);
  choices->addWidget(dayLabel, 0, 0);
  choices->addWidget(ComboBox1, 0, 1);
  choices->addWidget(sessionLabel, 1, 0);
  choices->addWidget(ComboBox2, 1, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(Label4);
  left->addWidget(DirectoryListBox1, 1);
  left->addWidget(DriveComboBox1);
  auto* middle = new QVBoxLayout;
  middle->addWidget(FileListBox1, 1);
  middle->addWidget(FilterComboBox1);
  auto* right = new QVBoxLayout;
  right->addLayout(choices);
  right->addSpacing(8);
  right->addLayout(rows);
  right->addStretch(1);
  right->addWidget(Button1, 0, Qt::AlignRight);
  // Adding the columns to a layout that belongs to the window makes the window the parent, and so
  // the owner, of their widgets.
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(middle, 1);
  layout->addLayout(right, 0);

  connect(DirectoryListBox1, &DirectoryListBox::directoryChanged, this, [this] {
    SetLabelText(Label4, Folder());
    ReadFileList();
  });
  // activated comes only from the user's choice, and also when the same mask is picked again,
  // which reads the folder anew.
  connect(FilterComboBox1, &QComboBox::activated, this, &Tfrmrenfile::ReadFileList);
  connect(FileListBox1, &QListWidget::currentRowChanged, this, &Tfrmrenfile::FileListBox1Change);
  connect(Button1, &QPushButton::clicked, this, &Tfrmrenfile::Button1Click);

  SetFolder(QDir::currentPath());
  resize(620, 340);
}

bool Tfrmrenfile::SetFolder(const QString& path) {
  if (!DirectoryListBox1->SetDirectory(path)) return false;
  // The same folder again is listed again, as it now is on disk.
  SetLabelText(Label4, Folder());
  ReadFileList();
  return true;
}

QString Tfrmrenfile::Folder() const {
  return DirectoryListBox1->Directory();
}

QStringList Tfrmrenfile::FileNames() const {
  QStringList names;
  for (int i = 0; i < FileListBox1->count(); ++i) names << FileListBox1->item(i)->text();
  return names;
}

QString Tfrmrenfile::Mask() const {
  // The index is -1 when nothing is selected; it then counts as 0, the first mask.
  const int index = std::max(0, FilterComboBox1->currentIndex());
  return QString::fromLatin1(kFilters[index].mask);
}

void Tfrmrenfile::ReadFileList() {
  {
    // Keeps changes of the current row from reaching FileListBox1Change while the list is half
    // filled. The inner scope ends the silence before the one call below, when the list is
    // complete.
    const QSignalBlocker quiet(FileListBox1);
    FileListBox1->clear();
    for (const std::string& name : ListRawFiles(Folder().toStdString(), Mask().toStdString())) {
      FileListBox1->addItem(QString::fromStdString(name));
    }
  }
  FileListBox1Change();
}

// Works from all listed names, not from the selected row, and gathers days and sessions apart:
// choosing a day does not narrow the sessions.
void Tfrmrenfile::FileListBox1Change() {
  std::vector<std::string> files;
  for (const QString& name : FileNames()) files.push_back(name.toStdString());
  const RawFileChoices choices = ReadRawFileChoices(files);
  Refill(ComboBox1, choices.days);
  Refill(ComboBox2, choices.sessions);
}

void Tfrmrenfile::Button1Click() {
  RenameRequest request;
  request.day = ComboBox1->currentText().toStdString();
  request.session = ComboBox2->currentText().toStdString();
  for (std::size_t i = 0; i < 4; ++i) {
    request.rows[i] = {receiverEdits_[i]->text().toStdString(), rowChecks_[i]->isChecked(),
                       pointEdits_[i]->text().toStdString()};
  }
  std::vector<std::string> files;
  for (const QString& name : FileNames()) files.push_back(name.toStdString());
  const RenameResult result = RenameRawFiles(Folder().toStdString(), files, request);
  // The numbers as they were compared: trimmed, rows 2 to 4 upper-cased.
  for (std::size_t i = 0; i < 4; ++i) {
    receiverEdits_[i]->setText(QString::fromStdString(request.rows[i].receiver));
  }
  // Comes before the messages, so the list is up to date when they are shown. With nothing renamed
  // the list keeps its selection.
  if (!result.renamed.empty()) ReadFileList();
  for (const std::string& message : result.messages) mainForm_.SharedPrompts().Message(message);
}

}  // namespace koral
