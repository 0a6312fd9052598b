// The side file beside a project: its lines, the settings it holds, and the
// workbook's load and save of a project that has one.

#include "project/side_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "core/error.h"
#include "core/gbk.h"
#include "project/project_file.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WorkbookTest;
using S = ProjectSettings;
using F = WorkbookForm;

// Text written as the file holds it: GBK.
std::string Gbk(std::string_view utf8) {
  return Utf8ToGbkOrThrow(utf8);
}

// Parsing goes on past every bad line and gathers the messages in line order, so one text can show
// all of them. The test then looks entries up, writes the untouched file back and ends with a key
// that has no header and with blank files.
TEST(SideFile, ReadsHeadersEntriesAndCommentsAndNamesEveryLineItCannot) {
  // The line ends are mixed on purpose: CR LF, a lone LF after [Adjust] and a lone CR after
  // rejectMultiple each count as one line, or the numbers in the messages would drift. The entry
  // under the broken header is dropped without a message of its own, since the header has already
  // been told.
  const std::string bytes = Gbk("; 手工填写\r\n"
                                "\r\n"
                                "[Adjust]\n"
                                " rejectMultiple = 3 \r"
                                "# note=ignored\r\n"
                                "method=tau\r\n"
                                "[custom\r\n"
                                "refPoint=X\r\n"
                                "[ ]\r\n"
                                "[custom]\r\n"
                                "refPoint = 甲1\r\n"
                                "REFPOINT=B\r\n"
                                "=5\r\n"
                                "just text\r\n") +
                            "\xFF\xFE\r\n" + Gbk("empty=");
  std::vector<std::string> problems;
  const SideFile file = SideFile::Parse(bytes, "P.KRL.ini", problems);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "文件 P.KRL.ini 第7行: 节名缺少 ']'",
                          "文件 P.KRL.ini 第9行: 节名是空的",
                          "文件 P.KRL.ini 第12行: 键 REFPOINT 在 [custom] 中重复, 以第11行为准",
                          "文件 P.KRL.ini 第13行: 等号前没有键名",
                          "文件 P.KRL.ini 第14行: 既不是 [节] 也不是 键=值",
                          "文件 P.KRL.ini 第15行: 不是有效的GBK文本",
                      }));
  // An empty optional means the key must not be found, and then line is not looked at. That
  // differs from an empty string, which is an entry with nothing after its equals sign.
  struct Lookup {
    const char* section;
    const char* key;
    std::optional<std::string> value;
    int line;
  };
  // Sections and keys are found in any letter case, and blanks around the key and value are gone.
  // Of refPoint and REFPOINT the first wins. A comment with an equals sign in it is not an entry.
  const Lookup lookups[] = {
      {"adjust", "REJECTMULTIPLE", "3", 4},  {"Adjust", "method", "tau", 6},
      {"custom", "refPoint", "甲1", 11},  // not the one under the broken header
      {"custom", "empty", "", 16},           {"custom", "missing", std::nullopt, 0},
      {"adjust", "# note", std::nullopt, 0},
  };
  for (const Lookup& l : lookups) {
    const auto found = file.Find(l.section, l.key);
    // This must stop the test on a mismatch: the lines below read both optionals, which is allowed
    // only when both hold a value.
    ASSERT_EQ(found.has_value(), l.value.has_value()) << l.section << " " << l.key;
    if (!found) continue;
    EXPECT_EQ(found->value, *l.value);
    EXPECT_EQ(found->line, l.line);
  }
  // Untouched, every line is written back as it was read, ends made CR LF.
  std::string expected = bytes;
  // Every end becomes CR LF. A pair is replaced by itself and a lone CR or LF grows by one byte;
  // either way i moves two on, past what was just written, or the LF would be found again and
  // doubled. Searching byte by byte works in GBK because the second byte of a character is never
  // CR or LF.
  for (std::size_t i = 0; (i = expected.find_first_of("\r\n", i)) != std::string::npos;) {
    const bool pair = expected.compare(i, 2, "\r\n") == 0;
    expected.replace(i, pair ? 2 : 1, "\r\n");
    i += 2;
  }
  // The last line, "empty=", had no end and gets one. Neither this nor the evened line ends count
  // as a change, so such a file alone gives a save no reason to rewrite it.
  EXPECT_EQ(file.Bytes(), expected + "\r\n");
  EXPECT_FALSE(file.Changed());

  problems.clear();
  SideFile::Parse("k=v\r\n[a]\r\n", "x.ini", problems);
  EXPECT_EQ(problems, (std::vector<std::string>{"文件 x.ini 第1行: 键 k 不在任何 [节] 之下"}));
  problems.clear();
  EXPECT_TRUE(SideFile::Parse("", "x.ini", problems).IsBlank());
  // Lines holding only spaces are as blank as no lines at all.
  EXPECT_TRUE(SideFile::Parse(" \r\n\r\n", "x.ini", problems).IsBlank());
  EXPECT_TRUE(problems.empty());
}

// Each case parses a text, makes one edit and compares all the bytes as well as the changed flag,
// so a stray edit to a neighbouring line is caught.
TEST(SideFile, SetAndRemoveChangeOnlyTheirOwnLines) {
  struct Case {
    const char* name;
    const char* before;
    std::function<void(SideFile&)> edit;
    const char* after;
    bool changed;
  };
  // Set leaves a line alone when the value is equal, even its spacing "k = 1"; a new value
  // rewrites it as "k=value". A new key goes below the section's last line that is not blank, and
  // a new section gets a blank line before it. Setting k to the 1 it already has still counts as a
  // change when a later k=2 must go. Remove takes the header along only if nothing but blank lines
  // is left under it, so a comment keeps the section.
  const Case cases[] = {
      {"a first entry", "", [](SideFile& f) { f.Set("a", "k", "1"); }, "[a]\r\nk=1\r\n", true},
      {"a new section after a comment", "; c\r\n", [](SideFile& f) { f.Set("a", "k", "1"); },
       "; c\r\n\r\n[a]\r\nk=1\r\n", true},
      {"the same value in other letter case", "[a]\r\nk = 1\r\n\r\n[b]\r\nx=2\r\n",
       [](SideFile& f) { f.Set("A", "K", "1"); }, "[a]\r\nk = 1\r\n\r\n[b]\r\nx=2\r\n", false},
      {"a new value", "[a]\r\nk = 1\r\n\r\n[b]\r\nx=2\r\n",
       [](SideFile& f) { f.Set("a", "k", "甲"); }, "[a]\r\nk=甲\r\n\r\n[b]\r\nx=2\r\n", true},
      {"a new key after the section's last line", "[a]\r\nx=1\r\n; end of a\r\n\r\n[b]\r\ny=2\r\n",
       [](SideFile& f) { f.Set("a", "k", "3"); },
       "[a]\r\nx=1\r\n; end of a\r\nk=3\r\n\r\n[b]\r\ny=2\r\n", true},
      {"later duplicates dropped", "[a]\r\nk=1\r\nx=0\r\nk=2\r\n",
       [](SideFile& f) { f.Set("a", "k", "1"); }, "[a]\r\nk=1\r\nx=0\r\n", true},
      {"an emptied section goes", "[a]\r\nk=1\r\n\r\n[b]\r\ny=2\r\n",
       [](SideFile& f) { f.Remove("a", "k"); }, "[b]\r\ny=2\r\n", true},
      {"a section with a comment stays", "[a]\r\n; note\r\nk=1\r\n",
       [](SideFile& f) { f.Remove("a", "k"); }, "[a]\r\n; note\r\n", true},
      {"the last section goes with the blank before it", "[b]\r\ny=2\r\n\r\n[a]\r\nk=1\r\n",
       [](SideFile& f) { f.Remove("a", "k"); }, "[b]\r\ny=2\r\n", true},
      {"every duplicate goes", "[a]\r\nk=1\r\nx=0\r\nK=2\r\n",
       [](SideFile& f) { f.Remove("a", "k"); }, "[a]\r\nx=0\r\n", true},
      {"a key that is not there", "[a]\r\nx=1\r\n", [](SideFile& f) { f.Remove("a", "k"); },
       "[a]\r\nx=1\r\n", false},
      {"the same key in another section stays", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n",
       [](SideFile& f) { f.Remove("b", "k"); }, "[a]\r\nk=1\r\n", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    // The cases with a repeated key make Parse report it; the list is not checked here because the
    // edit is what matters.
    SideFile file = SideFile::Parse(Gbk(c.before), "x.ini", problems);
    c.edit(file);
    EXPECT_EQ(file.Bytes(), Gbk(c.after)) << c.name;
    EXPECT_EQ(file.Changed(), c.changed) << c.name;
  }
}

// Settings that live in the side file, for these tests only, beside one
// that lives in the project file.
const std::array<SettingsField, 5> kRows{
    settings_rows::Byte("rejectMultiple", &S::rejectMultiple, &F::rejectMultiple, 2,
                        InSideFile("adjust", "rejectMultiple"), "剔除改正数的倍数", "限值"),
    settings_rows::Text("customRefPoint", &S::customRefPoint, &F::customRefPoint,
                        kSettingsNameBytes, InSideFile("custom", "refPoint"), "参考基点", "参考点"),
    settings_rows::Number("heightAnomaly", &S::heightAnomaly, &F::heightAnomaly, 0,
                          Fixed(kShownMetreDecimals), InSideFile("custom", "heightAnomaly"),
                          "高程异常", "高程异常"),
    settings_rows::Flag("showGaussDiagram", &S::showGaussDiagram, &F::showGaussDiagram, false,
                        InSideFile("diagram", "gauss"), "高斯网图", "网图"),
    *FindSettingsField("fixedErrorMm"),
};

// Googletest builds the fixture anew for each test, so each gets a directory of its own. The side
// file's name is the project's whole name with .ini added, not put in place of .KRL. P.KRL itself
// is never written by these tests; its path only serves to find the side file.
class SideSettingsTest : public testing::Test {
 protected:
  std::string Project() const { return dir.File("P.KRL"); }
  std::string Side() const { return dir.File("P.KRL.ini"); }
  TempDir dir;
};

// Each case plans a save over kRows, applies it, compares the file on disk and loads it again. The
// plan compares the settings with their defaults and with what the side file already holds, and
// comes out as Leave, Write or Remove.
TEST_F(SideSettingsTest, ASaveWritesOnlyWhatDiffersAndKeepsWhatItDoesNotKnow) {
  using Action = SideFileUpdate::Action;
  // An empty optional in before means that no side file exists at the start, and in after that
  // none may exist at the end.
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the side file's bytes
    std::function<void(ProjectSettings&)> edit;
    Action action;
    std::optional<std::string> after;
    // Counted on the load after the save, so it speaks of the file as saved: the unreadable line
    // is kept and is therefore told again.
    std::size_t problemsOnLoad;
  };
  auto defaults = [](ProjectSettings&) {};
  // Going back to the default removes the entry and does not write the default out. With
  // method=tau beside it the file stays and is written; with nothing else in it the file is
  // removed. When the values already agree the action is Leave, and even the lone LF ends stay as
  // they are on disk.
  const Case cases[] = {
      {"no side file, all at their defaults", std::nullopt, defaults, Action::Leave, std::nullopt,
       0},
      {"a setting of the project file only", std::nullopt,
       [](ProjectSettings& s) { s.fixedErrorMm = 8; }, Action::Leave, std::nullopt, 0},
      {"one side setting differs", std::nullopt, [](ProjectSettings& s) { s.rejectMultiple = 3; },
       Action::Write, "[adjust]\r\nrejectMultiple=3\r\n", 0},
      {"every side setting differs", std::nullopt,
       [](ProjectSettings& s) {
         s.rejectMultiple = 3;
         s.customRefPoint = "甲1";
         s.heightAnomaly = -41.25;
         s.showGaussDiagram = true;
       },
       Action::Write,
       Gbk("[adjust]\r\nrejectMultiple=3\r\n\r\n[custom]\r\nrefPoint=甲1\r\nheightAnomaly=-41."
           "25\r\n"
           "\r\n[diagram]\r\ngauss=true\r\n"),
       0},
      {"back to the default beside an unknown key",
       "; by hand\r\n[adjust]\r\nrejectMultiple=3\r\nmethod=tau\r\n", defaults, Action::Write,
       "; by hand\r\n[adjust]\r\nmethod=tau\r\n", 0},
      {"back to the default, nothing else", "[adjust]\r\nrejectMultiple=3\r\n", defaults,
       Action::Remove, std::nullopt, 0},
      {"the values it holds", "[adjust]\nrejectMultiple = 3\n",
       [](ProjectSettings& s) { s.rejectMultiple = 3; }, Action::Leave,
       "[adjust]\nrejectMultiple = 3\n", 0},
      {"unknown keys only", "[later]\r\nx=1\r\n", defaults, Action::Leave, "[later]\r\nx=1\r\n", 0},
      {"a line it cannot read is kept", "[adjust]\r\n\xFF\xFE\r\nrejectMultiple=3\r\n", defaults,
       Action::Write, "[adjust]\r\n\xFF\xFE\r\n", 1},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // The cases share one directory, so the side file of the case before has to go first. The
    // error_code overload keeps a failed removal from throwing.
    fs::remove(Side(), ec);
    if (c.before) dir.Write("P.KRL.ini", *c.before);
    ProjectSettings s;
    c.edit(s);
    const SideFileUpdate update = PlanSideFile(Project(), s, kRows);
    EXPECT_EQ(update.action, c.action) << c.name;
    EXPECT_EQ(update.path, Side());
    ApplySideFile(update);
    EXPECT_EQ(fs::exists(Side()), c.after.has_value()) << c.name;
    if (c.after) {
      // Raw GBK bytes are compared, so line ends and the bytes that are not text must match too.
      EXPECT_EQ(TempDir::Read(Side()), *c.after) << c.name;
    }

    // Loaded again, the side settings are those saved.
    ProjectSettings back;
    // A value other than the default, set before the load, shows whether loading touches a row
    // that belongs to the project file.
    back.fixedErrorMm = 8;
    EXPECT_EQ(LoadSideSettings(Project(), back, kRows).size(), c.problemsOnLoad) << c.name;
    for (const SettingsField& f : kRows) {
      // Project file rows are left out because back holds 8 there by hand, while s has the default
      // in all cases but one.
      if (f.place.InProjectFile()) continue;
      EXPECT_EQ(SettingsFieldText(back, f), SettingsFieldText(s, f)) << c.name << " " << f.name;
    }
    EXPECT_EQ(back.fixedErrorMm, 8) << "never read from the side file";
  }
}

// A bad value costs only its own setting: 300 and "1,5" are told with their line in the file and
// leave the defaults 2 and 0, while the entries after them are still read.
TEST_F(SideSettingsTest, ValuesItCannotTakeAreToldAndKeepTheirDefaults) {
  dir.Write("P.KRL.ini", Gbk("[adjust]\r\nrejectMultiple=300\r\n[custom]\r\nheightAnomaly=1,5\r\n"
                             "refPoint=测量控制点甲乙丙丁戊己\r\n[diagram]\r\ngauss=1\r\n"));
  ProjectSettings s;
  const auto problems = LoadSideSettings(Project(), s, kRows);
  // The exact list also shows what is not told: the name that is cut to length and gauss=1, which
  // is taken as true.
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "文件 " + Side() + " 第2行: 设置项 rejectMultiple 的值 '300' 不是0到255之间的整数",
                "文件 " + Side() + " 第4行: 设置项 heightAnomaly 的值 '1,5' 不是数",
            }));
  EXPECT_EQ(s.rejectMultiple, 2);
  EXPECT_EQ(s.heightAnomaly, 0);
  EXPECT_EQ(s.customRefPoint, "测量控制点甲乙丙丁戊") << "cut to 20 bytes, as typed in";
  EXPECT_TRUE(s.showGaussDiagram);
}

// A file of garbage tells its first twenty problems and counts the rest.
TEST_F(SideSettingsTest, GarbageGivesTwentyProblemsAndTheCountOfTheRest) {
  // Twenty is the last count listed in full. From 21 on the list stays at 21 entries, twenty
  // problems and one closing line, which counts 1 left over for 21 lines and 480 for 500.
  for (const int lines : {20, 21, 500}) {
    std::string garbage;
    for (int i = 0; i < lines; ++i) garbage += "junk\r\n";
    dir.Write("P.KRL.ini", garbage);
    ProjectSettings s;
    const auto problems = LoadSideSettings(Project(), s, kRows);
    if (lines <= 20) {
      EXPECT_EQ(problems.size(), static_cast<std::size_t>(lines));
      continue;
    }
    ASSERT_EQ(problems.size(), 21u) << lines;
    EXPECT_EQ(problems[19], "文件 " + Side() + " 第20行: 既不是 [节] 也不是 键=值");
    EXPECT_EQ(problems[20],
              "文件 " + Side() + " 另有" + std::to_string(lines - 20) + "处问题没有列出");
  }
}

TEST_F(SideSettingsTest, ASideFileThatCannotBeReadFailsOnlyASaveThatNeedsIt) {
  // A directory under the side file's name makes a path that exists but cannot be opened as a
  // file.
  fs::create_directory(Side());
  ProjectSettings s;
  const auto problems = LoadSideSettings(Project(), s, kRows);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].starts_with("无法打开文件 " + Side())) << problems[0];
  EXPECT_EQ(s, ProjectSettings{});

  // With every side setting at its default a save has nothing to put there
  // and leaves whatever is there alone; with one that differs it fails.
  EXPECT_EQ(PlanSideFile(Project(), s, kRows).action, SideFileUpdate::Action::Leave);
  // The same holds for the rows used when none are passed.
  EXPECT_EQ(PlanSideFile(Project(), s).action, SideFileUpdate::Action::Leave);
  ProjectSettings changed = s;
  changed.showGaussDiagram = true;
  // Lines the program does not know must survive a save, so the old content has to be read before
  // a new one can be written. If it cannot be read, the plan throws and does not replace it.
  EXPECT_THROW(PlanSideFile(Project(), changed, kRows), FileError);
  // The directory has to go first, so that the next plan can fail only over its text and the
  // listing after it can be empty.
  fs::remove(Side());

  // The four bytes are one UTF-8 character that GBK has no code for. The plan throws over it, and
  // the empty directory shows that no half-written side file is left behind.
  s.customRefPoint = "GP\xF0\x9F\x98\x80";
  EXPECT_THROW(PlanSideFile(Project(), s, kRows), KoralError);
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_TRUE(LoadSideSettings(Project(), s, kRows).empty()) << "no side file, nothing to tell";
}

class WorkbookSideFileTest : public WorkbookTest {
 protected:
  // Writes the project file alone, straight from the encoder and not through a workbook, so a side
  // file exists only if a test or a save makes one. It returns the path to load, and GP01 is the
  // mark by which a test can tell that the project's values arrived.
  std::string WriteProject(const std::string& name) {
    ProjectSettings s = DefaultProjectSettings(dir.Path());
    s.datumPoint = "GP01";
    return dir.Write(name, EncodeProjectFile(s));
  }
};

TEST_F(WorkbookSideFileTest, AnOldProjectLoadsAndSavesWithoutOne) {
  const std::string path = WriteProject("p.KRL");
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(path, prompts));
  ASSERT_TRUE(wb.SaveProject(path));
  ScriptedPrompts saveAs;
  // The answer to the file prompt is put in place before SaveAs asks for it.
  saveAs.SaveFile(dir.File("q.KRL"));
  ASSERT_TRUE(wb.SaveAs(saveAs));
  // The whole directory is listed, so a side file under any name, beside either project, would be
  // seen.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"p.KRL", "q.KRL"}));
}

// The entry in [adjust] must neither raise a message on load nor be lost on save. The change to
// datumPoint belongs to the project file, which shows that the save really wrote something while
// the side file stayed the same byte for byte.
TEST_F(WorkbookSideFileTest, KeysOfALaterVersionStayThroughASave) {
  const std::string path = WriteProject("p.KRL");
  const std::string side = Gbk("; 新版本\r\n[adjust]\r\nrejectionMethod=tau\r\n");
  dir.Write("p.KRL.ini", side);
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(path, prompts));
  EXPECT_EQ(app.infoPane.Lines().back(), (LogLine{kRed, "基线向量文件不存在！"}))
      << "the side file has nothing to tell";
  EXPECT_EQ(app.infoPane.Lines().size(), 1u);
  wb.form.datumPoint = "GP02";
  ASSERT_TRUE(wb.SaveProject(path));
  EXPECT_EQ(ReadProjectFile(path).settings->datumPoint, "GP02");
  EXPECT_EQ(TempDir::Read(dir.File("p.KRL.ini")), side);
}

// The form holds the model as an item number and the file holds its word: 1 is plane and 3 is
// multiquadric. The first workbook is gone before the second loads, so what the second shows has
// come from disk.
TEST_F(WorkbookSideFileTest, TheHeightFittingGroupIsKeptUnderHeightsWithTheModelsWord) {
  const std::string path = WriteProject("p.KRL");
  {
    Workbook wb(app);
    ScriptedPrompts prompts;
    ASSERT_TRUE(wb.LoadProject(path, prompts));
    EXPECT_EQ(wb.form.heightModel, 1) << "plane by default";
    EXPECT_EQ(wb.form.heightGeoid, "none");
    EXPECT_EQ(wb.form.heightDelta, "1.000") << "shown with three decimals";
    wb.form.heightsFile = "已知高程.txt";
    wb.form.heightModel = 3;
    wb.form.heightGeoid = "egm96";
    wb.form.heightDelta = "2.5";
    ASSERT_TRUE(wb.SaveProject(path));
  }
  // Only this group is written because the other side settings are at their defaults. The delta is
  // kept as the shortest text, 2.5, although the form shows it as 2.500.
  EXPECT_EQ(TempDir::Read(dir.File("p.KRL.ini")),
            Gbk("[heights]\r\nfile=已知高程.txt\r\nmodel=multiquadric\r\ngeoid=egm96\r\n"
                "delta=2.5\r\n"));
  Workbook back(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(back.LoadProject(path, prompts));
  EXPECT_EQ(back.form.heightsFile, "已知高程.txt");
  EXPECT_EQ(back.form.heightModel, 3);
  EXPECT_EQ(back.form.heightGeoid, "egm96");
  EXPECT_EQ(back.form.heightDelta, "2.500");

  // Back at the defaults, the side file goes.
  back.form.heightsFile.clear();
  back.form.heightModel = 1;
  back.form.heightGeoid = "none";
  // The text differs from the "1.000" shown at first, but it is the number that is compared with
  // the default, so no entry remains and the file is removed.
  back.form.heightDelta = "1";
  ASSERT_TRUE(back.SaveProject(path));
  EXPECT_FALSE(fs::exists(dir.File("p.KRL.ini")));
}

// A bad side file is no reason to refuse the project: the load succeeds, the message goes to the
// info pane in red, and the settings and the caption are set as usual.
TEST_F(WorkbookSideFileTest, ALineItCannotReadIsToldAndTheLoadGoesOn) {
  const std::string path = WriteProject("p.KRL");
  dir.Write("p.KRL.ini", "[adjust]\r\nnonsense\r\n");
  Workbook wb(app);
  ScriptedPrompts prompts;
  ASSERT_TRUE(wb.LoadProject(path, prompts));
  // The side file's message comes first. The second line is counted but not compared.
  ASSERT_EQ(app.infoPane.Lines().size(), 2u);
  EXPECT_EQ(app.infoPane.Lines()[0],
            (LogLine{kRed, "文件 " + path + ".ini 第2行: 既不是 [节] 也不是 键=值"}));
  EXPECT_EQ(wb.form.datumPoint, "GP01");
  EXPECT_EQ(wb.caption, path);
  // The user is not stopped by a message box over it.
  EXPECT_TRUE(prompts.Messages().empty());
}

}  // namespace
}  // namespace koral
