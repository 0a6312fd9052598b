/*
 * Checks the text exports of independent coordinates and of station angles, to a file and to the
 * info pane. The first test pins the exact coordinate text; the others run the same checks over
 * the entries of Exports(), taking the expected lines from the export's own text function. Saving
 * returns the path, or nothing after a cancel, and throws when the table is closed or the file
 * cannot be written.
 */
#include "output/text_exports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "analysis/workbook_analysis.h"
#include "core/text_file.h"
#include "support/scratch_workbook.h"

namespace koral {
namespace {

using testing_support::ScratchWorkbook;

// Compared byte for byte. Its blanks are fixed and do not line up with the fields of the rows.
const char* const kCoordinateHeader = "     点名    点类型     x   ±Mx       y  ±My      备注";

// Each field is followed by four blanks, the last one too, and "±" stands before Mx and My even
// when they are empty.
TEST(IndependentCoordinatesText, FieldsAsStoredFourBlanksApart) {
  ScratchWorkbook sw;
  Table& t = sw.wb.EnsureTable(TableId::ADOconstructcoor);
  EXPECT_EQ(IndependentCoordinatesText(t), std::vector<std::string>{kCoordinateHeader});

  std::size_t r = t.AppendRow();
  // 序号 here and Mp below are filled to show that neither reaches the text.
  t.SetNumber(r, "序号", 7);
  t.SetText(r, "点名", "G1");
  t.SetText(r, "点类型", "木桩");
  // As the results store them: from their fixed-width texts.
  t.SetText(r, "x", "3512345.1234");
  t.SetText(r, "Mx", " 0.0012");
  // The padding and the trailing zeros do not survive: "  512345.6780" comes out as 512345.678,
  // and My as 0.002.
  t.SetText(r, "y", "  512345.6780");
  t.SetText(r, "My", " 0.0020");
  t.SetText(r, "Mp", "0.0023");
  t.SetText(r, "备注", "公路边");
  r = t.AppendRow();
  // Only the name is set, so twelve blanks come before the first "±": four each after the name,
  // the empty type and the empty x.
  t.SetText(r, "点名", "G2");
  r = t.AppendRow();
  // A number without a short decimal form is written with 15 significant digits.
  t.SetNumber(r, "x", 1.0 / 3);
  EXPECT_EQ(IndependentCoordinatesText(t),
            (std::vector<std::string>{
                kCoordinateHeader,
                "G1    木桩    3512345.1234    ±0.0012    512345.678    ±0.002    公路边    ",
                "G2            ±        ±        ",
                "        0.333333333333333    ±        ±        ",
            }));
}

// The two text exports of the workbook, each with its table, a filled
// table and what its commands say.
struct Export {
  const char* what;
  TableId table;
  // Adds exactly one row, on which the count of two lines in the save test depends.
  std::function<void(Table&)> fill;
  std::function<std::vector<std::string>(const Table&)> text;
  // Gives the path written, or nullopt when the dialog was cancelled.
  std::function<std::optional<std::string>(Workbook&, Prompts&, RichLog&)> save;
  std::function<void(const Workbook&, RichLog&)> toPane;
  std::function<bool(const Workbook&)> enabled;
  const char* title;
  // The text posted before the path after a successful save.
  const char* posted;
};

std::vector<Export> Exports() {
  return {
      {"independent coordinates", TableId::ADOconstructcoor,
       [](Table& t) {
         const std::size_t r = t.AppendRow();
         t.SetText(r, "点名", "点甲");
         t.SetText(r, "x", "100.5");
       },
       IndependentCoordinatesText, SaveIndependentCoordinates, IndependentCoordinatesToPane,
       CanExportIndependentCoordinates, "保存导出的独立坐标文件", "独立坐标已保存到文件"},
      {"station angles", TableId::ADODistazim,
       [](Table& t) {
         // The table is new, so the row appended here is row 0, which the next lines fill.
         AppendStationRow(t, "甲", "乙", "丙");
         t.SetNumber(0, "distance", 12.25);
         t.SetText(0, "angle", "   90-0-0.00");
       },
       StationAnglesText, SaveStationAngles, StationAnglesToPane, CanExportStationAngles,
       "保存计算出的距离角度结果", "计算的角度距离已保存到文件"},
  };
}

TEST(TextExports, SavedThroughTheDialogAsGbkLines) {
  for (const Export& e : Exports()) {
    ScratchWorkbook sw;
    RichLog& pane = sw.app.infoPane;
    e.fill(sw.wb.EnsureTable(e.table));
    const std::string path = sw.folder.File("out.txt");
    ScriptedPrompts prompts;
    prompts.SaveFile(path);
    EXPECT_EQ(e.save(sw.wb, prompts, pane), path) << e.what;

    ASSERT_EQ(prompts.AskedQuestions().size(), 1u);
    const FileDialogRequest& req = prompts.AskedQuestions()[0].request;
    EXPECT_EQ(req.title, e.title);
    EXPECT_EQ(req.initialDir, sw.folder.Path());
    EXPECT_EQ(req.filter, kTextExportFilter);
    EXPECT_EQ(req.defaultExt, "txt");

    const std::vector<std::string> lines = e.text(sw.wb.GetTable(e.table));
    ASSERT_EQ(lines.size(), 2u) << e.what;
    EXPECT_EQ(ReadTextLines(path), lines) << e.what;
    // Read as raw bytes to see the line end itself: the last line is closed by CR LF as well.
    const std::string bytes = ReadFileBytes(path);
    EXPECT_TRUE(bytes.ends_with("  \r\n")) << e.what;  // the last field's blanks stay
    EXPECT_EQ(pane.Lines(), (std::vector<LogLine>{{kGreen, std::string(e.posted) + path}}));
    EXPECT_EQ(pane.BeepCount(), 0);
  }
}

TEST(TextExports, CancelClosedTableAndUnwritableFile) {
  for (const Export& e : Exports()) {
    ScratchWorkbook sw;
    RichLog& pane = sw.app.infoPane;
    {
      // The table has not been opened yet. Saving must throw before it asks for a file name, so
      // the prompts record no question.
      ScriptedPrompts prompts;
      EXPECT_FALSE(e.enabled(sw.wb)) << e.what;
      EXPECT_THROW(e.save(sw.wb, prompts, pane), TableClosedError) << e.what;
      EXPECT_THROW(e.toPane(sw.wb, pane), TableClosedError) << e.what;
      EXPECT_TRUE(prompts.AskedQuestions().empty());
    }
    e.fill(sw.wb.EnsureTable(e.table));
    EXPECT_TRUE(e.enabled(sw.wb)) << e.what;
    {
      ScriptedPrompts prompts;
      prompts.SaveFile(std::nullopt);
      EXPECT_EQ(e.save(sw.wb, prompts, pane), std::nullopt) << e.what;
    }
    {
      ScriptedPrompts prompts;
      // The folder does not exist, so the file cannot be created and the error reaches the caller.
      prompts.SaveFile(sw.folder.File("no-such-folder/out.txt"));
      EXPECT_THROW(e.save(sw.wb, prompts, pane), FileError) << e.what;
    }
    // Covers all the attempts above: neither the cancel nor the exceptions leave a line in the
    // pane.
    EXPECT_TRUE(pane.Lines().empty()) << e.what;
  }
}

TEST(TextExports, ToThePaneInItsCurrentColour) {
  for (const Export& e : Exports()) {
    ScratchWorkbook sw;
    RichLog& pane = sw.app.infoPane;
    e.fill(sw.wb.EnsureTable(e.table));
    // Magenta differs from the green of the save message, so the lines must have taken the colour
    // set on the pane.
    SetPaneColour(pane, kMagenta);
    e.toPane(sw.wb, pane);
    std::vector<LogLine> expected;
    for (const std::string& line : e.text(sw.wb.GetTable(e.table))) {
      expected.push_back({kMagenta, line});
    }
    EXPECT_EQ(pane.Lines(), expected) << e.what;
    EXPECT_EQ(pane.BeepCount(), 0);
  }
}

}  // namespace
}  // namespace koral
