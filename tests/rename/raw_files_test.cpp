/*
 * Checks how raw observation files are picked by mask, day and session and renamed from a receiver
 * number to a point name. A request carries four rows that pair a receiver with a point; the tests
 * fill it in, run it on a scratch folder and compare the names found there afterwards. The request
 * is also an output, since the receivers are written back tidied. Unusable input stops the run
 * before any rename, while a single rename that fails is reported and the run goes on.
 */
#include "rename/raw_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// The points are left empty, and a row without a point renames nothing, so a test sets just the
// rows it needs.
RenameRequest Request(const std::string& day, const std::string& session) {
  RenameRequest r;
  r.day = day;
  r.session = session;
  for (std::size_t i = 0; i < 4; ++i) r.rows[i].receiver = kDefaultReceivers[i];
  return r;
}

TEST(RawFiles, MasksAndTheListsOfDaysAndSessions) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  // Letter case is ignored, the first letter must be B or E, and a dot is required: "b" fails
  // where "b.x" passes.
  for (const Case& c :
       {Case{"B1109A02.123", kRawFileMask, true}, Case{"e1109a02.123", kRawFileMask, true},
        Case{"X1109A02.123", kRawFileMask, false}, Case{"README", kAllFilesMask, true},
        Case{"b", kRawFileMask, false}, Case{"b.x", kRawFileMask, true}}) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
  }
  const RawFileChoices choices =
      ReadRawFileChoices({"B1109A02.123", "b1125a02.123", "E1109B02.124", "e.1", "B12", "BX.124"});
  // The day is the text after the dot, listed once in the order first met; "B12" has no dot and
  // gives the empty entry.
  EXPECT_EQ(choices.days, (std::vector<std::string>{"123", "124", "1", ""}));
  // Three characters before the first dot; "e.1" and "BX.124" have none there.
  EXPECT_EQ(choices.sessions, (std::vector<std::string>{"A", "B"}));
}

class Renaming : public testing::Test {
 protected:
  // Each file contains its own first name, so a test can tell after a rename which file it is
  // looking at.
  void Files(std::initializer_list<const char*> names) {
    for (const char* n : names) dir.Write(n, n);
  }
  std::set<std::string> Names() const { return dir.Entries(); }
  RenameResult Run(RenameRequest& r) {
    return RenameRawFiles(dir.Path(), ListRawFiles(dir.Path(), kRawFileMask), r);
  }
  TempDir dir;
};

TEST_F(Renaming, TheDayAndTheSessionChooseTheFiles) {
  Files({"B1109A02.123", "E1109A02.123", "B1109B02.123", "B1109A02.124", "b1109a03.123"});
  RenameRequest r = Request("123", "A");
  // The point takes the place of the receiver's four characters: B1109A02.123 becomes
  // BGP01A02.123. The leading letter and the rest keep their case, and the E file of the same
  // receiver is renamed along with the B file.
  r.rows[0].point = "GP01";
  const RenameResult result = Run(r);
  EXPECT_TRUE(result.ran);
  EXPECT_EQ(result.messages, std::vector<std::string>{kRenameDone});
  // A lower-case session letter matches too.
  EXPECT_EQ(Names(), (std::set<std::string>{"BGP01A02.123", "EGP01A02.123", "B1109B02.123",
                                            "B1109A02.124", "bGP01a03.123"}));
  // The contents moved with the names.
  EXPECT_EQ(TempDir::Read(dir.File("BGP01A02.123")), "B1109A02.123");
}

TEST_F(Renaming, ShortNamesRowOrderAndRowsLeftOut) {
  Files({"B1109A02.123", "B1125A02.123", "B1128A02.123", "B4218A02.123"});
  RenameRequest r = Request("123", "A");
  r.rows[0].point = "GP1";  // three characters: the name is one shorter
  r.rows[1].point = "";     // no point name: never renamed
  r.rows[2].point = "GP3";
  r.rows[2].enabled = false;  // a cleared box leaves its row out
  r.rows[3].point = "GP4";
  Run(r);
  EXPECT_EQ(Names(),
            (std::set<std::string>{"BGP1A02.123", "B1125A02.123", "B1128A02.123", "BGP4A02.123"}));
}

TEST_F(Renaming, DuplicateReceiversRenameNothing) {
  struct Case {
    const char* name;
    std::array<const char*, 4> receivers;
    bool duplicate;
  };
  // Receivers are compared after trimming and without regard to case, so "" and " " are duplicates
  // of each other. A single empty receiver is allowed.
  for (const Case& c : {Case{"trailing blank", {"1109", "1109 ", "1128", "4218"}, true},
                        Case{"letter case", {"ab12", "AB12", "1128", "4218"}, true},
                        Case{"two empty", {"1109", "", " ", "4218"}, true},
                        Case{"row 1 empty", {"", "1125", "1128", "4218"}, false}}) {
    SCOPED_TRACE(c.name);
    RenameRequest r = Request("123", "A");
    for (std::size_t i = 0; i < 4; ++i) r.rows[i].receiver = c.receivers[i];
    // No files are passed, so ran alone tells whether the check let the request through.
    const RenameResult result = RenameRawFiles(dir.Path(), {}, r, true);
    EXPECT_EQ(result.ran, !c.duplicate);
    if (c.duplicate) {
      EXPECT_EQ(result.messages, std::vector<std::string>{kDuplicateReceivers});
    }
  }
  // Written back: row 1 trimmed with its case, the others also upper-cased.
  RenameRequest r = Request("123", "A");
  r.rows[0].receiver = " ab12 ";
  r.rows[1].receiver = " cd34 ";
  RenameRawFiles(dir.Path(), {}, r, true);
  EXPECT_EQ(r.rows[0].receiver, "ab12");
  EXPECT_EQ(r.rows[1].receiver, "CD34");
}

TEST_F(Renaming, NeverReplacesAFileNorLeavesTheFolder) {
  // Row 1's target already exists as a file, row 2's as a folder. Both renames fail, each with its
  // own message, and the closing message still comes last.
  Files({"B1109A02.123", "B1125A02.123", "BGP01A02.123"});
  // A folder of the new name: the file system refuses the rename.
  fs::create_directory(dir.File("BGP02A02.123"));
  RenameRequest r = Request("123", "A");
  r.rows[0].point = "GP01";
  r.rows[1].point = "GP02";
  const RenameResult result = RenameRawFiles(dir.Path(), {"B1109A02.123", "B1125A02.123"}, r);
  EXPECT_EQ(result.messages,
            (std::vector<std::string>{std::string("1109") + kNotRenamedSuffix,
                                      std::string("1125") + kNotRenamedSuffix, kRenameDone}));
  EXPECT_EQ(result.failed, 2u);
  // The file that already had the name keeps its contents.
  EXPECT_EQ(TempDir::Read(dir.File("BGP01A02.123")), "BGP01A02.123");

  // A point with a path separator or ".." could lead out of the folder. One such row refuses the
  // whole run, and the source file stays where it was.
  for (const char* point : {"../x", "a/b", "..", "c\\d"}) {
    RenameRequest bad = Request("123", "A");
    bad.rows[0].point = point;
    const RenameResult refused = RenameRawFiles(dir.Path(), {"B1109A02.123"}, bad);
    EXPECT_FALSE(refused.ran) << point;
    EXPECT_TRUE(refused.renamed.empty()) << point;
  }
  EXPECT_TRUE(fs::exists(dir.File("B1109A02.123")));
}

}  // namespace
}  // namespace koral
