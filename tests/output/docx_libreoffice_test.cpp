// The Word report of the sample project opened by another word processor:
// LibreOffice converts it to PDF headless and the PDF's text holds the
// titles and the tables. Skipped where LibreOffice is not installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "command/adjustment_command.h"
#include "core/text_file.h"
#include "output/report_word.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Tries the PATH folders in turn and tests that the name exists, not that it can be executed. An
// unset PATH counts as empty and finds nothing.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // With an error code, a folder that cannot be looked into counts as not holding the program
    // instead of throwing.
    std::error_code ec;
    if (!dir.empty() && fs::exists(fs::path(dir) / program, ec)) return true;
  }
  return false;
}

// Keeps the shell from splitting or expanding a path; s must contain no single quote itself.
std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

TEST(WordReportInLibreOffice, TheSampleReportConvertsToPdfWithItsTables) {
  if (!OnPath("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  TempDir dir;
  const fs::path samples = fs::path(KORAL_SOURCE_DIR) / "data" / "samples";
  for (const char* name : {"sample.KRL", "sample.vct"}) {
    fs::copy_file(samples / name, fs::path(dir.Path()) / name);
  }
  AppState app(dir.Path());
  Workbook wb(app);
  ScriptedPrompts prompts;
  // Yes/no questions from the loading and the run get a yes, as nobody is there to answer.
  prompts.SetDefaultYesNo(true);
  ASSERT_TRUE(wb.LoadProject(dir.File("sample.KRL"), prompts));
  WorkbookResults results;
  ASSERT_EQ(RunAdjustmentCommand(wb, results, prompts, nullptr).outcome, CommandOutcome::Completed);

  WordReportForm form;
  form.folder = dir.Path();
  form.coordinates.subtitle = "示例工程";
  const ReportResult report = CreateWordReport(
      GatherWordReport(wb, CoordinateColumnChoice(), SideColumnChoice()), form, prompts);
  ASSERT_EQ(report.outcome, ReportOutcome::Written) << report.detail;

  // A profile of its own, so that the test neither needs nor touches the
  // user's.
  const std::string command = "soffice -env:UserInstallation=file://" + dir.File("profile") +
                              " --headless --convert-to pdf --outdir " + Quoted(dir.Path()) + " " +
                              Quoted(report.path) + " > " + Quoted(dir.File("soffice.log")) +
                              " 2>&1";
  // The converter's output went to the log, which serves as the failure message. The PDF is looked
  // for separately, because an exit code of 0 does not prove that a file was written.
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFileBytes(dir.File("soffice.log"));
  // The conversion keeps the report's base name and changes the extension.
  const std::string pdf = dir.File("成果报表.pdf");
  ASSERT_TRUE(fs::exists(pdf)) << ReadFileBytes(dir.File("soffice.log"));
  EXPECT_EQ(ReadFileBytes(pdf).substr(0, 5), "%PDF-");

  // The second tool is optional too: without it the test passes on the PDF's existence and
  // signature alone, and the words go unchecked.
  if (!OnPath("pdftotext")) return;
  const std::string text = dir.File("成果报表.txt");
  ASSERT_EQ(std::system(("pdftotext -layout " + Quoted(pdf) + " " + Quoted(text)).c_str()), 0);
  const std::string words = ReadFileBytes(text);
  for (const char* expected : {"独立坐标成果表", "示例工程", "独立坐标系距离方位成果表", "点名",
                               "方位误差", "GP05", "9689.9995"}) {
    EXPECT_NE(words.find(expected), std::string::npos) << expected << "\n" << words;
  }
}

}  // namespace
}  // namespace koral
