/*
 * Checks how Windows filter strings become Qt name filters, and how the shared file dialogs and
 * the prompts built on them treat a user's answers. Tests queue file names and yes/no answers in a
 * fake, call Execute, then read what the fake recorded: dialogs shown, questions and messages. A
 * dialog that finds no queued file counts as cancelled. A shared dialog carries some settings from
 * one Execute to the next, so the order of calls within a test is part of what it checks.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fake_dialogs.h"

namespace koral {
namespace {

TEST(QtNameFilters, ConvertsTheWindowsFilters) {
  struct Case {
    const char* filter;
    QStringList qt;
  };
  // Descriptions and patterns alternate between the bars, and each pair makes one Qt filter. A
  // "(*.*)" in the description is replaced, giving "All files (*)", while a bare "*.*" there stays
  // and gets "(*)" added. Semicolons become spaces, and text without a pattern gives no filter.
  const Case cases[] = {
      {"All files (*.*)|*.*", {"All files (*)"}},
      {"*.KRL GPS项目文件|*.KRL|*.vct  基线向量|*.vct|*.* 所有文件|*.*",
       {"*.KRL GPS项目文件 (*.KRL)", "*.vct  基线向量 (*.vct)", "*.* 所有文件 (*)"}},
      {"KRL项目文件|*.krL|所有文件*.*|*.*", {"KRL项目文件 (*.krL)", "所有文件*.* (*)"}},
      {"Texts|*.txt;*.lst", {"Texts (*.txt *.lst)"}},
      {"", {}},
      {"a description without patterns", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QtNameFilters(QString::fromUtf8(c.filter)), c.qt) << c.filter;
}

class SharedFileDialogTest : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir dir_;
  // Must be declared before save_, which is constructed from it and shows its dialogs through it.
  FakeDialogs dialogs_;
  SharedFileDialog save_{dialogs_, FileDialogMode::Save, {"KORAL保存文件", {}, {}, {}, {}}};
};

TEST_F(SharedFileDialogTest, WhatACallerSetsStaysForTheNext) {
  FileDialogRequest extraction;
  extraction.title = "保存提取的基线向量数据";
  extraction.initialDir = dir_.path().toStdString();
  extraction.fileName = "a.vct";
  dialogs_.File(Path("a.vct"));
  EXPECT_EQ(save_.Execute(extraction), Path("a.vct").toStdString());

  FileDialogRequest editor;
  // Only the file name is set here, so the title and folder seen in shown[1] come from the request
  // before.
  editor.fileName = "3";
  save_.Execute(editor);  // cancelled

  save_.Execute({});
  ASSERT_EQ(dialogs_.shown.size(), 3u);
  EXPECT_EQ(dialogs_.shown[0].state.title, "保存提取的基线向量数据");
  EXPECT_EQ(dialogs_.shown[1].state.title, "保存提取的基线向量数据");
  EXPECT_EQ(dialogs_.shown[1].state.initialDir, dir_.path());
  EXPECT_EQ(dialogs_.shown[1].state.fileName, "3");
  // A save proposes no name another caller gave or chose: only its own.
  EXPECT_EQ(dialogs_.shown[2].state.fileName, "");
  EXPECT_EQ(dialogs_.shown[2].mode, FileDialogMode::Save);
}

TEST_F(SharedFileDialogTest, TheChosenFileIsProposedNextTimeOnlyByTheOpenDialog) {
  SharedFileDialog open(dialogs_, FileDialogMode::Open, {});
  dialogs_.File(Path("x.txt"));
  open.Execute({});
  open.Execute({});
  EXPECT_EQ(dialogs_.shown[1].state.fileName, Path("x.txt"));

  FileDialogRequest typed;
  typed.defaultExt = "vct";
  dialogs_.File(Path("y.vct"));
  // Both dialogs record into the same fake: the open dialog made shown[0] and shown[1], so the two
  // saves are shown[2] and shown[3].
  save_.Execute(typed);
  save_.Execute({});
  EXPECT_EQ(dialogs_.shown[3].state.fileName, "");
  EXPECT_EQ(dialogs_.shown[3].state.defaultExt, "");
}

TEST_F(SharedFileDialogTest, AsksBeforeReplacingAFile) {
  Touch(Path("old.vct"));
  dialogs_.File(Path("old.vct")).File(Path("old.vct"));
  // The answers are used in order: "no" to the first old.vct brings the dialog back, "yes" to the
  // second returns it.
  dialogs_.yesNo = {false, true};
  EXPECT_EQ(save_.Execute({}), Path("old.vct").toStdString());
  EXPECT_EQ(dialogs_.shown.size(), 2u);  // "no" sends the user back to the dialog
  ASSERT_EQ(dialogs_.questions.size(), 2u);
  EXPECT_TRUE(dialogs_.questions[0].contains(QStringLiteral("已经存在")));

  FileDialogRequest quiet;
  quiet.confirmOverwrite = false;
  dialogs_.File(Path("old.vct"));
  EXPECT_EQ(save_.Execute(quiet), Path("old.vct").toStdString());
  EXPECT_EQ(dialogs_.questions.size(), 2u);
}

TEST_F(SharedFileDialogTest, RefusesAMissingFolderAndReadOnlyFiles) {
  Touch(Path("ro.vct"));
  QFile::setPermissions(Path("ro.vct"), QFileDevice::ReadOwner);
  FileDialogRequest request;
  request.refuseReadOnly = true;
  // Each refused name costs one message and shows the dialog again. The third showing finds the
  // queue empty and is cancelled, hence three dialogs, two messages and no result.
  dialogs_.File(Path("no/such/folder/a.vct")).File(Path("ro.vct"));
  EXPECT_EQ(save_.Execute(request), std::nullopt);
  EXPECT_EQ(dialogs_.shown.size(), 3u);
  ASSERT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_TRUE(dialogs_.messages[0].contains(QStringLiteral("路径不存在")));
  EXPECT_TRUE(dialogs_.messages[1].contains(QStringLiteral("只读")));
}

TEST_F(SharedFileDialogTest, AsksBeforeCreatingWhenTold) {
  FileDialogRequest request;
  request.confirmCreate = true;
  dialogs_.File(Path("new.txt")).File(Path("new.txt"));
  dialogs_.yesNo = {false, true};
  EXPECT_EQ(save_.Execute(request), Path("new.txt").toStdString());
  EXPECT_EQ(dialogs_.shown.size(), 2u);
  EXPECT_TRUE(dialogs_.questions[0].contains(QStringLiteral("不存在")));
}

TEST_F(SharedFileDialogTest, AddsTheDefaultExtensionToANameWithout) {
  FileDialogRequest request;
  request.defaultExt = "KRL";
  // "project" gains ".KRL", while "other.krl" already has an extension and comes back unchanged.
  dialogs_.File(Path("project")).File(Path("other.krl"));
  EXPECT_EQ(save_.Execute(request), Path("project.KRL").toStdString());
  EXPECT_EQ(save_.Execute({}), Path("other.krl").toStdString());
}

TEST(QtPrompts, UseTheSharedDialogsAndMessageBoxes) {
  FakeDialogs dialogs;
  SharedFileDialog open(dialogs, FileDialogMode::Open, {{}, {}, {}, {}, "All files (*.*)|*.*"});
  SharedFileDialog save(dialogs, FileDialogMode::Save, {"KORAL保存文件", {}, {}, {}, {}});
  QtPrompts prompts(dialogs, open, save);

  dialogs.File("/nowhere/but/allowed.txt");
  // The path does not exist, yet the open dialog returns it: existence is left to the caller.
  EXPECT_EQ(prompts.FileToOpen({}), "/nowhere/but/allowed.txt");
  EXPECT_EQ(dialogs.shown.back().mode, FileDialogMode::Open);
  EXPECT_EQ(dialogs.shown.back().state.filter, "All files (*.*)|*.*");
  EXPECT_EQ(dialogs.shown.back().state.title, "");

  EXPECT_EQ(prompts.FileToSave({}), std::nullopt);
  EXPECT_EQ(dialogs.shown.back().state.title, "KORAL保存文件");

  prompts.Message("平差完成");
  EXPECT_EQ(dialogs.messages, std::vector<QString>{"平差完成"});
  dialogs.yesNo = {true};
  EXPECT_TRUE(prompts.AskYesNo("", "继续?"));
  // The single queued "yes" was used up by the line before, and the fake answers "no" once none is
  // left.
  EXPECT_FALSE(prompts.AskYesNo("", "继续?"));
  EXPECT_EQ(prompts.InputText("输入", "点名", ""), std::nullopt);
}

}  // namespace
}  // namespace koral
