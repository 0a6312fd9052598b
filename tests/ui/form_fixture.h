#pragma once
// A main window with scripted dialogs, working in a folder of its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "core/gbk.h"
#include "core/text_file.h"
#include "fake_dialogs.h"
#include "ui/main_form.h"

namespace koral {

class FormTest : public ::testing::Test {
 protected:
  FormTest() : previousDir_(QDir::currentPath()) {
    auto dialogs = std::make_unique<FakeDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<TMainForm>(std::move(dialogs));
    // New documents are looked for in the current folder.
    QDir::setCurrent(dir_.path());
  }
  ~FormTest() override {
    form_.reset();
    QDir::setCurrent(previousDir_);
  }

  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  static void WriteGbk(const QString& path, const std::string& utf8) {
    WriteFileAtomic(path.toStdString(), *Utf8ToGbk(utf8));
  }
  static std::string Bytes(const QString& path) { return ReadFileBytes(path.toStdString()); }

  QTemporaryDir dir_;
  QString previousDir_;
  FakeDialogs* dialogs_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace koral
