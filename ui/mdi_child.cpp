#include "ui/mdi_child.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/error.h"
#include "core/text_file.h"
#include "ui/text_encoding.h"

namespace koral {

std::unique_ptr<TMDIChild> TMDIChild::Open(const QString& path, Prompts& prompts) {
  DecodedText text;
  const std::string file = path.toStdString();
  if (FileExists(file)) {
    try {
      text = ReadTextFileDetected(file);
    } catch (const KoralError& e) {
      prompts.Message(e.what());
      return nullptr;
    }
  }
  std::unique_ptr<TMDIChild> child(new TMDIChild(path, prompts));
  child->SetLines(text.lines);
  child->savedText_ = child->memo_->toPlainText();
  child->encoding_ = text.encoding;
  // Loading is not an edit: only what the user changes afterwards is.
  connect(child->memo_, &QPlainTextEdit::textChanged, child.get(),
          [c = child.get()] { emit c->saveButtonWanted(true); });
  return child;
}

TMDIChild::TMDIChild(const QString& path, Prompts& prompts)
    : prompts_(prompts), memo_(new QPlainTextEdit(this)) {
  setWindowTitle(path);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Report files line their columns up by GBK bytes; a fixed-pitch font
  // whose Chinese characters are two columns wide shows them aligned.
  QFont fixed;
  fixed.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Monospace")});
  fixed.setStyleHint(QFont::TypeWriter);
  memo_->setFont(fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memo_);
  resize(480, 320);
}

std::vector<std::string> TMDIChild::Lines() const {
  const QString text = memo_->toPlainText();
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

void TMDIChild::SetLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  memo_->setPlainText(text.join(QLatin1Char('\n')));
}

bool TMDIChild::WriteTo(const std::string& path) {
  try {
    WriteTextFileEncoded(path, Lines(), encoding_);
    savedText_ = memo_->toPlainText();
    return true;
  } catch (const KoralError& e) {
    prompts_.Message(e.what());
    return false;
  }
}

bool TMDIChild::HasUnsavedChanges() const {
  return memo_->toPlainText() != savedText_;
}

void TMDIChild::Save() {
  if (hasFileName_) {
    WriteTo(Path().toStdString());
    return;
  }
  FileDialogRequest request;
  const QFileInfo file(Path());
  request.fileName = Path().toStdString();
  request.initialDir = file.absolutePath().toStdString();
  request.filter = "所有文件|*.*";
  const auto path = prompts_.FileToSave(request);
  if (!path || !WriteTo(*path)) return;
  emit saveButtonWanted(false);
  hasFileName_ = true;
  setWindowTitle(QString::fromStdString(*path));
}

void TMDIChild::SaveAs() {
  // Cleared so that the dialog shows. A cancelled dialog leaves the flag
  // as it was: a later Save must not write to a name the user never chose.
  const bool had = hasFileName_;
  hasFileName_ = false;
  Save();
  if (!hasFileName_) hasFileName_ = had;
}

}  // namespace koral
