// Saving, saving under a new name and loading a workbook's project file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "core/text_file.h"
#include "project/project_file.h"
#include "project/workbook.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

namespace fs = std::filesystem;
using testing_support::kTwoWays;
using testing_support::TempDir;
using testing_support::WorkbookTest;

// Pairs of shown text and pattern, separated by bars: project files first, then all files.
const char* const kFilter = "*.KRL GPS项目文件|*.KRL|*.* 所有文件|*.*";

class ProjectIoTest : public WorkbookTest {
 protected:
  // The bytes come straight from the encoder, without a Workbook, so the loading tests do not
  // depend on saving.
  std::string WriteProject(const std::string& name, const ProjectSettings& s) {
    return dir.Write(name, EncodeProjectFile(s));
  }
  // This only names v.vct; a test that needs the vectors has to write the file itself. The name
  // has no folder, so loading must find it through the working directory.
  ProjectSettings WithVectors() {
    ProjectSettings s = DefaultProjectSettings(dir.Path());
    s.vectorFileName = "v.vct";
    return s;
  }
};

TEST_F(ProjectIoTest, ADefaultProjectSavedAndLoadedShowsTheSameValues) {
  Workbook saved(app);
  ScriptedPrompts prompts;
  prompts.SaveFile(dir.File("d.KRL"));
  // A new workbook has no file name yet, so Save has to ask for one.
  ASSERT_TRUE(saved.Save(prompts));

  const auto& asked = prompts.AskedQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].request.title, "KORAL保存文件");
  EXPECT_EQ(asked[0].request.filter, kFilter);
  EXPECT_EQ(asked[0].request.defaultExt, "KRL");
  EXPECT_EQ(asked[0].request.fileName, "工作簿-1.KRL");
  EXPECT_TRUE(asked[0].request.confirmOverwrite);
  EXPECT_EQ(saved.caption, dir.File("d.KRL"));
  EXPECT_TRUE(saved.hasFileName);
  // A successful save moves the directory list to the folder of the saved file, and the
  // application's working directory follows it.
  EXPECT_EQ(saved.form.directory, dir.Path() + "/");
  EXPECT_EQ(app.workingDirectory, dir.Path() + "/");

  Workbook loaded(app);
  ScriptedPrompts none;
  // The second workbook shares app with the first but has a form of its own, so the values below
  // come from the file.
  ASSERT_TRUE(loaded.LoadProject(dir.File("d.KRL"), none));
  EXPECT_TRUE(none.AskedQuestions().empty());
  const WorkbookForm& f = loaded.form;
  // This number is padded on the left to ten characters: three spaces and 50.0000. The other
  // numbers below carry no padding.
  EXPECT_EQ(f.falseEastingKm, "   50.0000");
  EXPECT_EQ(f.datumZ, "0.0000");
  EXPECT_EQ(f.datumX, "0.000000000000");
  EXPECT_EQ(f.datumY, "0.000000000000");
  EXPECT_EQ(f.centralMeridian, "0.0000000000");
  EXPECT_EQ(f.customAzimuth, "0.00000000");
  EXPECT_EQ(f.breakthroughX, "0.0000");
  EXPECT_EQ(f.fixedErrorMm, "10");
  EXPECT_EQ(f.scaleErrorPpm, "5");
  EXPECT_EQ(f.rejectMultiple, "2");
  EXPECT_EQ(f.ellipsoidConstants, "a=6378137 α=1/298.257223563");
  EXPECT_EQ(loaded.caption, dir.File("d.KRL"));
  // Loading sets the caption but not hasFileName, so the first Save after it still asks where to
  // write.
  EXPECT_FALSE(loaded.hasFileName);
  // The file holds the directory the list showed when it was written.
  EXPECT_EQ(loaded.SettingsFromForm(), DefaultProjectSettings(dir.Path()));
  // The load ends by confirming, here without a vector file.
  EXPECT_EQ(app.infoPane.Lines().back(), (LogLine{kRed, "基线向量文件不存在！"}));
}

TEST_F(ProjectIoTest, DatumCoordinatesShowAsMetresOrAsDmsNumbers) {
  struct Case {
    std::uint8_t type;
    double x, y, z;
    const char* shownX;
    const char* shownY;
    const char* shownZ;
  };
  // The size of X and Y decides the format, not the coordinate type. With both within 400 either
  // way they show twelve decimals, as 400 and -400 do under type 0. A Y of 400.5 brings both down
  // to four, even X = 30.38 under type 1. Z has four decimals in each case.
  const Case cases[] = {
      {0, -1334998.9, 5328512.4, 3231580.0, "-1334998.9000", "5328512.4000", "3231580.0000"},
      {1, 30.3812345678, 104.0412345678, 512.25, "30.381234567800", "104.041234567800", "512.2500"},
      {1, 30.38, 400.5, 0, "30.3800", "400.5000", "0.0000"},
      {0, 400, -400, 1, "400.000000000000", "-400.000000000000", "1.0000"},
  };
  for (const Case& c : cases) {
    ProjectSettings s = DefaultProjectSettings(dir.Path());
    s.datumCoordType = c.type;
    s.datumX = c.x;
    s.datumY = c.y;
    s.datumZ = c.z;
    Workbook wb(app);
    ScriptedPrompts prompts;
    ASSERT_TRUE(wb.LoadProject(WriteProject("p.KRL", s), prompts));
    EXPECT_EQ(wb.form.datumCoordType, c.type);
    EXPECT_EQ(wb.form.datumX, c.shownX);
    EXPECT_EQ(wb.form.datumY, c.shownY);
    EXPECT_EQ(wb.form.datumZ, c.shownZ);
  }
}

TEST_F(ProjectIoTest, LoadingShowsEverySettingAndLoadsTheVectors) {
  // Three vectors in a chain join four points, which gives the counts and the list of box items
  // checked below.
  WriteVectors("v.vct", {"GP01 GP02 1 1 1 1 1 1 0 0 0 1", "GP02 GP03 1 1 1 1 1 1 0 0 0 1",
                         "GP03 GP04 1 1 1 1 1 1 0 0 0 1"});
  ProjectSettings s = WithVectors();
  s.ellipsoidIndex = 1;
  s.fixedErrorMm = 8;
  s.scaleErrorPpm = 1;
  s.rejectMultiple = 3;
  s.datumPoint = "GP01";
  s.customRefPoint = "GP02";
  s.customAzimuthFrom = "GP02";
  s.customAzimuthTo = "GP03";
  // In lower case on purpose: the box must show the name as stored, not the spelling found in the
  // point list.
  s.tunnelEntryPoint = "gp01";
  s.tunnelEntryBacksight = "GP02";
  s.tunnelExitPoint = "GP04";
  s.tunnelExitBacksight = "GP03";
  s.useGivenMeridian = true;
  s.convertToCustom = true;
  s.rejectOutliers = false;
  s.centralMeridian = 104.3;
  s.falseEastingKm = 500;
  s.customAzimuth = 45.3015;
  s.tunnelAzimuth = 90.0001;
  s.breakthroughX = 1234.5;
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(WriteProject("p.KRL", s), prompts));
  const WorkbookForm& f = wb.form;
  EXPECT_EQ(f.ellipsoidIndex, 1);
  EXPECT_EQ(f.ellipsoidConstants, "a=6378245 α=1/298.3");
  EXPECT_EQ(f.fixedErrorMm, "8");
  EXPECT_EQ(f.scaleErrorPpm, "1");
  EXPECT_EQ(f.rejectMultiple, "3");
  // The items come from the vector file. Not one of the project's settings names all four points
  // together.
  EXPECT_EQ(f.pointBoxItems, (std::vector<std::string>{"GP01", "GP02", "GP03", "GP04"}));
  EXPECT_EQ(f.datumPoint, "GP01");
  EXPECT_EQ(f.tunnelEntryPoint, "gp01");
  EXPECT_EQ(f.tunnelExitBacksight, "GP03");
  EXPECT_TRUE(f.useGivenMeridian);
  EXPECT_TRUE(f.useFalseEasting);
  EXPECT_TRUE(f.convertToCustom);
  EXPECT_FALSE(f.rejectOutliers);
  EXPECT_EQ(f.centralMeridian, "104.3000000000");
  EXPECT_EQ(f.falseEastingKm, "  500.0000");
  EXPECT_EQ(f.customAzimuth, "45.30150000");
  EXPECT_EQ(f.tunnelAzimuth, "90.00010000");
  EXPECT_EQ(f.breakthroughX, "1234.5000");
  EXPECT_EQ(f.breakthroughY, "0.0000");
  // The grade list is not stored; the confirmation captured the loaded values.
  EXPECT_EQ(GradeLetter(f), "C");
  EXPECT_EQ(wb.capturedA, 8);
  EXPECT_EQ(wb.capturedB, 1);
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).RowCount(), 3u);
  EXPECT_EQ(wb.pointList.size(), 4u);
  EXPECT_EQ(wb.SettingsFromForm(), StorageForm(s));
}

TEST_F(ProjectIoTest, EverySettingIsShownInItsOwnControlWithItsDecimals) {
  ProjectSettings s = DefaultProjectSettings(dir.Path());
  s.vectorFileName = "隧道口.vct";
  s.ellipsoidIndex = 2;
  // Zero and 255 are the two ends of what the stored byte can hold.
  s.fixedErrorMm = 0;
  s.scaleErrorPpm = 255;
  s.rejectMultiple = 9;
  s.datumCoordType = 1;
  // The eight point names differ from one another, so a name shown in the wrong box is caught.
  s.datumPoint = "D1";
  s.customRefPoint = "R1";
  s.customAzimuthFrom = "F1";
  s.customAzimuthTo = "T1";
  s.tunnelEntryPoint = "E1";
  s.tunnelEntryBacksight = "E2";
  s.tunnelExitPoint = "X1";
  s.tunnelExitBacksight = "X2";
  s.useFalseEasting = false;
  s.showGaussDiagram = true;
  s.showCustomDiagram = true;
  // Several numbers from here on have more digits than their control shows, so the rounding is
  // tested along with the place.
  s.datumX = 30.3812345678;
  s.datumY = -104.04123456789;
  s.datumZ = -512.25;
  s.centralMeridian = 104.30123456789;
  s.falseEastingKm = 123456.5;  // wider than its 10 characters
  s.projectionHeight = 480.56789;
  s.heightAnomaly = -41.25;
  // This and the next value lie on either side of half a unit in the fourth decimal: 1000.00004
  // shows as 1000.0000 and 2000.00006 as 2000.0001.
  s.customX = 1000.00004;
  s.customY = 2000.00006;
  s.customAzimuth = 45.301512346;
  s.tunnelAzimuth = -0.000000004;  // rounds to zero, shown without its sign
  s.breakthroughX = 1234.5;
  s.breakthroughY = -0.125;
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(WriteProject("every.KRL", s), prompts));
  const WorkbookForm& f = wb.form;
  // Pairs of a form member and the text expected in it. The number of decimals belongs to the
  // control: twelve for these datum X and Y, ten for the central meridian, eight for the azimuths
  // and four for the rest.
  const std::pair<std::string WorkbookForm::*, const char*> texts[] = {
      {&WorkbookForm::vectorFileName, "隧道口.vct"},
      {&WorkbookForm::fixedErrorMm, "0"},
      {&WorkbookForm::scaleErrorPpm, "255"},
      {&WorkbookForm::rejectMultiple, "9"},
      {&WorkbookForm::datumPoint, "D1"},
      {&WorkbookForm::customRefPoint, "R1"},
      {&WorkbookForm::customAzimuthFrom, "F1"},
      {&WorkbookForm::customAzimuthTo, "T1"},
      {&WorkbookForm::tunnelEntryPoint, "E1"},
      {&WorkbookForm::tunnelEntryBacksight, "E2"},
      {&WorkbookForm::tunnelExitPoint, "X1"},
      {&WorkbookForm::tunnelExitBacksight, "X2"},
      {&WorkbookForm::datumX, "30.381234567800"},
      {&WorkbookForm::datumY, "-104.041234567890"},
      {&WorkbookForm::datumZ, "-512.2500"},
      {&WorkbookForm::centralMeridian, "104.3012345679"},
      {&WorkbookForm::falseEastingKm, "123456.5000"},
      {&WorkbookForm::projectionHeight, "480.5679"},
      {&WorkbookForm::heightAnomaly, "-41.2500"},
      {&WorkbookForm::customX, "1000.0000"},
      {&WorkbookForm::customY, "2000.0001"},
      {&WorkbookForm::customAzimuth, "45.30151235"},
      {&WorkbookForm::tunnelAzimuth, "0.00000000"},
      {&WorkbookForm::breakthroughX, "1234.5000"},
      {&WorkbookForm::breakthroughY, "-0.1250"},
  };
  for (const auto& [member, shown] : texts) EXPECT_EQ(f.*member, shown);
  // Neither all true nor all false, and both diagram flags differ from their defaults, so flags
  // left unset by the load are noticed.
  const std::pair<bool WorkbookForm::*, bool> flags[] = {
      {&WorkbookForm::useGivenMeridian, false}, {&WorkbookForm::useFalseEasting, false},
      {&WorkbookForm::convertToCustom, false},  {&WorkbookForm::rejectOutliers, true},
      {&WorkbookForm::showGaussDiagram, true},  {&WorkbookForm::showCustomDiagram, true},
  };
  for (const auto& [member, checked] : flags) EXPECT_EQ(f.*member, checked);
  EXPECT_EQ(f.ellipsoidIndex, 2);
  EXPECT_EQ(f.ellipsoidConstants, "a=6378140 α=1/298.257");
  EXPECT_EQ(f.datumCoordType, 1);
  // What is shown is saved again as it was loaded, up to the decimals shown.
  ProjectSettings shown = StorageForm(s);
  // The form keeps the text and not the loaded number, so digits beyond the shown decimals are
  // lost on reading it back. The six values below are the ones that had such digits; datumY has
  // eleven decimals and fits in its twelve.
  shown.centralMeridian = 104.3012345679;
  shown.projectionHeight = 480.5679;
  shown.customX = 1000;
  shown.customY = 2000.0001;
  shown.customAzimuth = 45.30151235;
  shown.tunnelAzimuth = 0;
  EXPECT_EQ(wb.SettingsFromForm(), shown);
}

TEST_F(ProjectIoTest, ShortOrMissingFilesApplyNothing) {
  ProjectSettings s = WithVectors();
  s.datumPoint = "GP01";
  std::string bytes = EncodeProjectFile(s);
  std::string wrongHeader = bytes;
  // The first byte is the header's length, 37 in a valid file. This damage alone would bring a
  // warning, not a refusal.
  wrongHeader[0] = 36;
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    std::size_t messages;
  };
  const Case cases[] = {
      {"487 bytes", bytes.substr(0, 487), 0},
      {"40 bytes", bytes.substr(0, 40), 0},
      {"10 bytes", bytes.substr(0, 10), 0},
      // No project file at all: refused before its header is warned of.
      {"a wrong header and 487 bytes", wrongHeader.substr(0, 487), 0},
      {"no file", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // A marker that no load would produce, so any write to the working directory shows in the
    // check below.
    app.workingDirectory = "unchanged";
    // The pane belongs to app, which outlives the workbook of each case. Its count runs on, so the
    // difference is compared.
    const int beeps = app.infoPane.BeepCount();
    Workbook wb(app);
    const std::string caption = wb.caption;
    const std::string path = c.bytes ? dir.Write("short.KRL", *c.bytes) : dir.File("none.KRL");
    ScriptedPrompts prompts;
    EXPECT_FALSE(wb.LoadProject(path, prompts)) << c.name;
    EXPECT_EQ(prompts.Messages().size(), c.messages) << c.name;
    EXPECT_EQ(app.infoPane.BeepCount() - beeps, static_cast<int>(c.messages)) << c.name;
    // The form must still hold the defaults; GP01 from the cut file may not appear even though its
    // bytes were present in the longer cases.
    EXPECT_EQ(wb.SettingsFromForm(), DefaultProjectSettings(dir.Path())) << c.name;
    EXPECT_EQ(wb.caption, caption);
    EXPECT_EQ(app.workingDirectory, "unchanged");
    EXPECT_FALSE(wb.GetTable(TableId::ADOvector).IsOpen());
  }
}

TEST_F(ProjectIoTest, AWrongHeaderWarnsAndStillLoads) {
  WriteVectors("v.vct", kTwoWays);
  ProjectSettings s = WithVectors();
  s.datumPoint = "A";
  std::string bytes = EncodeProjectFile(s);
  // The four version characters are exchanged for four others, so the fields behind the header
  // keep their places.
  bytes.replace(23, 4, "1.30");
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(dir.Write("old.KRL", bytes), prompts));
  // The prompt gets the text of ProjectVersionWarning unchanged, with its carriage returns.
  EXPECT_EQ(prompts.Messages(),
            (std::vector<std::string>{"KORAL的版本不兼容！\rKORAL file format Ver 1.30 2002.9.10 "
                                      "\rKORAL file format Ver 1.28 2002.9.10 "}));
  EXPECT_EQ(app.infoPane.BeepCount(), 1);
  EXPECT_EQ(wb.form.datumPoint, "A");
  // The warning does not cut the load short: it goes on to read the vector file.
  EXPECT_EQ(wb.vectorsInUse->size(), 2u);
}

TEST_F(ProjectIoTest, ChoicesOutOfRangeAreReplacedAndTold) {
  ProjectSettings s = DefaultProjectSettings(dir.Path());
  s.datumX = 12;
  std::string bytes = EncodeProjectFile(s);
  // The two choice bytes are patched after encoding, at 202 for the ellipsoid and 206 for the
  // coordinate type.
  bytes[202] = 7;
  bytes[206] = 3;
  Workbook wb(app);
  // Both choices are first moved away from 0. Otherwise the zeros expected below could simply be
  // left over from a new form.
  wb.ChooseEllipsoid(2);
  wb.form.datumCoordType = 1;
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(dir.Write("odd.KRL", bytes), prompts));
  EXPECT_EQ(prompts.Messages(),
            (std::vector<std::string>{"项目文件中的椭球选择 7 超出范围，已改为WGS-84椭球。",
                                      "项目文件中的坐标类型 3 超出范围，已改为地心坐标。"}));
  EXPECT_EQ(wb.form.ellipsoidIndex, 0);
  EXPECT_EQ(wb.form.ellipsoidConstants, "a=6378137 α=1/298.257223563");
  EXPECT_EQ(wb.form.datumCoordType, 0);
  // A replaced choice does not stop the other settings from being applied.
  EXPECT_EQ(wb.form.datumX, "12.000000000000");
}

TEST_F(ProjectIoTest, ARelativeWorkingDirectoryIsTheProjectsFolder) {
  const fs::path folder = fs::path(dir.Path()) / "moved";
  fs::create_directories(folder);
  // v.vct exists only in this subfolder, so finding it shows that "." was resolved against the
  // project's own folder and not the test directory.
  WriteVectors("moved/v.vct", kTwoWays);
  ProjectSettings s = WithVectors();
  s.workingDirectory = ".";
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(WriteProject("moved/p.KRL", s), prompts));
  // Appending an empty name adds the final separator. Path comparison goes by elements and would
  // tell the folder with it from the folder without it.
  EXPECT_EQ(fs::path(wb.form.directory), folder / "");
  EXPECT_EQ(fs::path(app.workingDirectory), folder / "");
  EXPECT_EQ(wb.vectorsInUse->size(), 2u);
  EXPECT_EQ(fs::path(wb.GetTable(TableId::ADOvector).FileName()).parent_path(), folder);
}

TEST_F(ProjectIoTest, AStoredDirectoryThatIsGoneLeavesTheDirectoryList) {
  const std::string vectors = WriteVectors("v.vct", kTwoWays);
  ProjectSettings s = DefaultProjectSettings("/no/such/krd/");
  // The vector file is given by the path that WriteVectors returned, since a plain name could not
  // be found through a directory that does not exist.
  s.vectorFileName = vectors;
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(WriteProject("p.KRL", s), prompts));
  EXPECT_EQ(wb.form.directory, dir.Path());
  EXPECT_EQ(wb.vectorsInUse->size(), 2u);
  // Saved again, the project keeps the directory the list shows.
  EXPECT_EQ(wb.SettingsFromForm().workingDirectory, dir.Path());
}

TEST_F(ProjectIoTest, NamesAreStoredCut) {
  Workbook wb(app);
  wb.form.datumPoint = "C:\\pts\\ABCDEFGHIJKLMNOPQRSTUVWXY";
  wb.form.tunnelExitPoint = "A测量控制点甲乙丙丁戊";
  // One slash and 90 letters make 91 bytes, of which 80 are stored. The folder need not exist,
  // because SaveProject writes to the path it is given.
  wb.form.directory = "/" + std::string(90, 'w');
  ASSERT_TRUE(wb.SaveProject(dir.File("n.KRL")));
  const ProjectSettings back = *ReadProjectFile(dir.File("n.KRL")).settings;
  EXPECT_EQ(back.datumPoint, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(back.tunnelExitPoint, "A测量控制点甲乙丙丁");
  EXPECT_EQ(back.workingDirectory, "/" + std::string(79, 'w'));
}

TEST_F(ProjectIoTest, AFailedSaveLeavesTheOldFileAndTheWorkbookAsTheyWere) {
  Workbook wb(app);
  ScriptedPrompts first;
  first.SaveFile(dir.File("p.KRL"));
  // This first save gives the workbook its file name, so the later calls of Save write without
  // asking.
  ASSERT_TRUE(wb.Save(first));
  const std::string before = dir.Read(dir.File("p.KRL"));

  struct Case {
    const char* name;
    std::function<void(WorkbookForm&)> edit;
  };
  // Each edit spoils one field. The first four numbers fail because the file holds them as whole
  // numbers from 0 to 255.
  const Case cases[] = {
      {"Edit3 holds 300", [](WorkbookForm& f) { f.rejectMultiple = "300"; }},
      {"Edit9 is empty", [](WorkbookForm& f) { f.fixedErrorMm = " "; }},
      {"Edit10 is negative", [](WorkbookForm& f) { f.scaleErrorPpm = "-1"; }},
      {"Edit9 is not an integer", [](WorkbookForm& f) { f.fixedErrorMm = "1.5"; }},
      {"no ellipsoid", [](WorkbookForm& f) { f.ellipsoidIndex = -1; }},
      {"a name GBK cannot hold", [](WorkbookForm& f) { f.datumPoint = "GP\xF0\x9F\x98\x80"; }},
  };
  for (const Case& c : cases) {
    // The form is put back at the end of the round, so a case does not inherit the fault of the
    // one before.
    const WorkbookForm good = wb.form;
    c.edit(wb.form);
    // SaveProject shows no dialog. It returns false and leaves the reason in LastSaveError.
    EXPECT_FALSE(wb.SaveProject(dir.File("p.KRL"))) << c.name;
    EXPECT_FALSE(wb.LastSaveError().empty()) << c.name;
    ScriptedPrompts prompts;
    // Save goes through the prompts and has to show that reason in exactly one message.
    EXPECT_FALSE(wb.Save(prompts)) << c.name;
    ASSERT_EQ(prompts.Messages().size(), 1u) << c.name;
    EXPECT_EQ(prompts.Messages()[0], "项目文件没有保存: " + wb.LastSaveError());
    EXPECT_TRUE(wb.hasFileName);

    ScriptedPrompts saveAs;
    saveAs.SaveFile(dir.File("other.KRL"));
    // The user has already chosen a new name when the save fails. The workbook must then keep its
    // old caption, and the new file must not appear.
    EXPECT_FALSE(wb.SaveAs(saveAs)) << c.name;
    EXPECT_EQ(wb.caption, dir.File("p.KRL"));
    EXPECT_EQ(dir.Read(dir.File("p.KRL")), before) << c.name;
    EXPECT_FALSE(fs::exists(dir.File("other.KRL")));
    wb.form = good;
  }
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"p.KRL"})) << "no temporary file is left";
  // The form is valid again here, so the missing folder is what makes the save fail, and the
  // message has to name the path.
  EXPECT_FALSE(wb.SaveProject(dir.File("no/such/folder/p.KRL")));
  EXPECT_NE(wb.LastSaveError().find("no/such/folder/p.KRL"), std::string::npos);
}

TEST_F(ProjectIoTest, SaveAndSaveAsDialogs) {
  WriteVectors("v.vct", kTwoWays);
  const std::string opened = WriteProject("p.KRL", WithVectors());
  Workbook wb(app);
  ScriptedPrompts none;
  ASSERT_TRUE(wb.LoadProject(opened, none));

  // After opening, Save asks, proposing the opened path; cancelling changes nothing.
  ScriptedPrompts cancel;
  // An empty optional stands for a dialog that the user cancelled.
  cancel.SaveFile(std::nullopt);
  EXPECT_FALSE(wb.Save(cancel));
  EXPECT_EQ(cancel.AskedQuestions().at(0).request.fileName, "p.KRL");
  EXPECT_EQ(cancel.AskedQuestions().at(0).request.initialDir,
            fs::path(opened).parent_path().string());
  EXPECT_FALSE(wb.hasFileName);

  const fs::path sub = fs::path(dir.Path()) / "sub";
  // The folder is made beforehand, since saving does not create missing ones.
  fs::create_directories(sub);
  ScriptedPrompts saveAs;
  saveAs.SaveFile((sub / "q.KRL").string());
  ASSERT_TRUE(wb.SaveAs(saveAs));
  EXPECT_EQ(wb.caption, (sub / "q.KRL").string());
  EXPECT_TRUE(wb.hasFileName);
  // Saving under another name moves the directory list and the working directory to the new
  // folder.
  EXPECT_EQ(wb.form.directory, sub.string() + "/");
  EXPECT_EQ(app.workingDirectory, sub.string() + "/");

  // With a file, Save writes without asking; SaveAs still asks.
  wb.form.datumPoint = "B";
  ScriptedPrompts quiet;
  ASSERT_TRUE(wb.Save(quiet));
  EXPECT_TRUE(quiet.AskedQuestions().empty());
  EXPECT_EQ(ReadProjectFile((sub / "q.KRL").string()).settings->datumPoint, "B");
  ScriptedPrompts again;
  again.SaveFile(std::nullopt);
  // Cancelling returns false but must not take away the file name the workbook already has.
  EXPECT_FALSE(wb.SaveAs(again));
  EXPECT_EQ(again.AskedQuestions().size(), 1u);
  EXPECT_TRUE(wb.hasFileName);
}

TEST_F(ProjectIoTest, TheSampleProjectLoadsWhereverItIsCopied) {
  const fs::path samples = fs::path(KORAL_SOURCE_DIR) / "data" / "samples";
  const fs::path copy = fs::path(dir.Path()) / "elsewhere";
  fs::create_directories(copy);
  // Project and vectors are copied together, because the project names sample.vct without a
  // folder.
  fs::copy_file(samples / "sample.KRL", copy / "sample.KRL");
  fs::copy_file(samples / "sample.vct", copy / "sample.vct");
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject((copy / "sample.KRL").string(), prompts));
  EXPECT_TRUE(prompts.AskedQuestions().empty());
  // An empty pane means that the confirmation at the end of the load found nothing to report,
  // unlike a load without a vector file, which leaves a red line.
  EXPECT_TRUE(app.infoPane.Lines().empty());
  EXPECT_EQ(wb.form.vectorFileName, "sample.vct");
  EXPECT_EQ(wb.form.datumPoint, "GP01");
  EXPECT_EQ(wb.form.datumCoordType, 0);
  EXPECT_EQ(wb.form.datumX, "-1334998.9000");
  EXPECT_EQ(wb.form.datumY, "5328512.4000");
  EXPECT_EQ(wb.form.datumZ, "3231580.0000");
  // The vectors as the vector file's own reader takes them.
  const auto records = ReadVectorLines(ReadTextLines((samples / "sample.vct").string()));
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).RowCount(), records.size());
  EXPECT_EQ(wb.vectorsInUse->size(), VectorsInUse(records).size());
  EXPECT_EQ(wb.pointList.front(), "GP01");
  // The boxes are form members reached by pointer. An empty box fails too unless the point list
  // holds an empty name, so the sample has to fill them all.
  for (auto box : kPointBoxes) {
    const std::string& name = wb.form.*box;
    EXPECT_NE(std::find(wb.pointList.begin(), wb.pointList.end(), name), wb.pointList.end())
        << name << " is a point of the sample net";
  }
}

}  // namespace
}  // namespace koral
