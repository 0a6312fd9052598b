#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text_file.h"
#include "shown.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::Shown;

using testing_support::TempDir;
using Lines = std::vector<std::string>;

// "点" and "国家80椭球" in GBK.
const std::string kDianGbk = "\xB5\xE3";
const std::string kEllipsoidGbk =
    "\xB9\xFA\xBC\xD2"
    "80"
    "\xCD\xD6\xC7\xF2";

TEST(Gbk, ConvertsBothWays) {
  EXPECT_EQ(GbkToUtf8(kDianGbk), "点");
  EXPECT_EQ(GbkToUtf8(kEllipsoidGbk), "国家80椭球");
  EXPECT_EQ(Utf8ToGbk("国家80椭球"), kEllipsoidGbk);
  EXPECT_EQ(Utf8ToGbk("点 1"), kDianGbk + " 1");
  EXPECT_EQ(GbkToUtf8(""), "");
  EXPECT_EQ(Utf8ToGbk("plain ASCII\t~"), "plain ASCII\t~");
  EXPECT_EQ(Utf8ToGbk("α=1/298.3"), "\xA6\xC1=1/298.3");
}

TEST(Gbk, BytesThatAreNotGbkAreRefused) {
  for (const std::string& bad :
       {std::string("\xFF"), std::string("\x81"), std::string("a\xB5"), std::string("\x81\x20"),
        std::string("\xB5\xE3\xB5"), std::string("\xFE\xFF")}) {
    EXPECT_EQ(GbkToUtf8(bad), std::nullopt) << testing::PrintToString(bad);
  }
}

TEST(Gbk, CharactersOutsideGbkAreRefusedNotReplaced) {
  for (const std::string& bad : {std::string("ä"), std::string("😀"), std::string("a\xC3"),
                                 std::string("\xFF"), std::string("点\x80")}) {
    EXPECT_EQ(Utf8ToGbk(bad), std::nullopt) << bad;
    EXPECT_THROW(Utf8ToGbkOrThrow(bad), KoralError) << bad;
  }
}

TEST(GbkByteLength, CountsOneForAsciiAndTwoForOtherCharacters) {
  EXPECT_EQ(GbkByteLength(""), 0u);
  EXPECT_EQ(GbkByteLength("GPS01"), 5u);
  EXPECT_EQ(GbkByteLength("点1"), 3u);
  EXPECT_EQ(GbkByteLength("国家80椭球"), 10u);
  EXPECT_EQ(GbkByteLength("α"), 2u);
  // The euro sign is the single byte 0x80 of the code page.
  EXPECT_EQ(Utf8ToGbk("€")->size(), 1u);
  EXPECT_EQ(GbkByteLength("€1"), 2u);
  for (const char* s : {"国家80椭球", "点 1", "a·b—c", "€点"}) {
    EXPECT_EQ(GbkByteLength(s), Utf8ToGbk(s)->size()) << s;
  }
}

struct CutCase {
  std::string text;
  std::size_t maxBytes;
  std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << Shown(c.text) << " " << c.maxBytes;
}

class CutToGbkBytesCases : public testing::TestWithParam<CutCase> {};

TEST_P(CutToGbkBytesCases, NeverSplitsACharacter) {
  const CutCase& c = GetParam();
  EXPECT_EQ(CutToGbkBytes(c.text, c.maxBytes), c.expected) << c.text << " " << c.maxBytes;
}

INSTANTIATE_TEST_SUITE_P(CutToGbkBytes, CutToGbkBytesCases,
                         testing::Values(CutCase{"点名ABC", 3, "点"}, CutCase{"点名ABC", 4, "点名"},
                                         CutCase{"点名ABC", 5, "点名A"}, CutCase{"A点", 2, "A"},
                                         CutCase{"A点", 3, "A点"}, CutCase{"点", 1, ""},
                                         CutCase{"abc", 0, ""}, CutCase{"abc", 10, "abc"},
                                         CutCase{"", 5, ""}, CutCase{"€€", 1, "€"}));

TEST(CutToGbkBytes, EveryLimitGivesTheLongestWholePrefix) {
  const std::string text = "GPS点A国家80椭球 z";
  const std::size_t total = GbkByteLength(text);
  for (std::size_t limit = 0; limit <= total + 1; ++limit) {
    const std::string cut = CutToGbkBytes(text, limit);
    ASSERT_TRUE(text.starts_with(cut));
    ASSERT_LE(GbkByteLength(cut), limit);
    const auto gbk = Utf8ToGbk(cut);
    ASSERT_TRUE(gbk.has_value()) << "split character at limit " << limit;
    ASSERT_EQ(gbk->size(), GbkByteLength(cut));
    if (cut.size() < text.size()) {
      // The next whole character would not have fitted.
      std::size_t next = cut.size() + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      EXPECT_GT(GbkByteLength(text.substr(0, next)), limit) << limit;
    }
  }
}

struct ReadCase {
  const char* name;
  std::string bytes;
  Lines expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << Shown(c.bytes, true);
}

class ReadTextLinesCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTextLinesCases, AcceptsEveryLineEnd) {
  const ReadCase& c = GetParam();
  TempDir dir;
  EXPECT_EQ(ReadTextLines(dir.Write("in.txt", c.bytes)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ReadTextLines, ReadTextLinesCases,
    testing::Values(
        ReadCase{"Empty", "", {}}, ReadCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        ReadCase{"LfOnly", "a\nb\n", {"a", "b"}}, ReadCase{"CrOnly", "a\rb\r", {"a", "b"}},
        ReadCase{"NoFinalLineEnd", "a\r\nb", {"a", "b"}}, ReadCase{"OneLineNoEnd", "x", {"x"}},
        ReadCase{"OnlyALineEnd", "\r\n", {""}},
        ReadCase{"EmptyLinesKept", "a\r\n\r\n\nb\r", {"a", "", "", "b"}},
        ReadCase{"Mixed", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        ReadCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}}, ReadCase{"LfCr", "a\n\rb", {"a", "", "b"}},
        ReadCase{"BlanksAndTabsKept", "  a \t\r\n", {"  a \t"}},
        ReadCase{"Chinese", kDianGbk + " 1\r\n" + kEllipsoidGbk, {"点 1", "国家80椭球"}},
        ReadCase{"NulByteKept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

TEST(ReadTextLines, VeryLongLine) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 500000; ++i) bytes += kDianGbk;
  bytes += "\r\nx";
  const Lines lines = ReadTextLines(dir.Write("long.txt", bytes));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 1500000u);
  EXPECT_TRUE(lines[0].starts_with("点点") && lines[0].ends_with("点点"));
  EXPECT_EQ(lines[1], "x");
}

struct BadGbkCase {
  const char* name;
  std::string bytes;
  int line;
};

void PrintTo(const BadGbkCase& c, std::ostream* os) {
  *os << Shown(c.bytes, true);
}

class ReadTextLinesBadBytes : public testing::TestWithParam<BadGbkCase> {};

TEST_P(ReadTextLinesBadBytes, FailsNamingTheFileAndTheLine) {
  const BadGbkCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.Write("bad.vct", c.bytes);
  try {
    ReadTextLines(file);
    FAIL() << "read without error";
  } catch (const FileError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_NE(message.find("第" + std::to_string(c.line) + "行"), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ReadTextLines, ReadTextLinesBadBytes,
    testing::Values(BadGbkCase{"ThirdLineCrLf",
                               "a\r\n" + kDianGbk +
                                   "\r\nb\xFF"
                                   "c\r\nd\r\n",
                               3},
                    BadGbkCase{"ThirdLineCrOnly", "a\rb\r\x81\x20\rd", 3},
                    BadGbkCase{"LastLineWithoutEnd", "a\nb\n" + kDianGbk + "\xB5", 3},
                    // A lead byte right before the line end does not swallow it.
                    BadGbkCase{"LeadByteBeforeLineEnd", "ok\r\nx\xB5\r\n" + kDianGbk, 2},
                    BadGbkCase{"FirstLine", "\xFF", 1}),
    [](const testing::TestParamInfo<BadGbkCase>& p) { return std::string(p.param.name); });

TEST(ReadTextLines, MissingFileOrFolderIsAFileErrorNamingIt) {
  TempDir dir;
  for (const std::string& path : {dir.File("missing.txt"), dir.File("")}) {
    try {
      ReadTextLines(path);
      FAIL() << "read " << path;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST(ReadTextLines, NamedPipeIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ReadTextLines(fifo), FileError);
}

TEST(SplitLines, SameRuleForDecodedText) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("a\r\n"), Lines{"a"});
}

TEST(WriteTextLines, WritesGbkWithCrLfAfterEveryLine) {
  TempDir dir;
  const std::string file = dir.File("out.txt");
  WriteTextLines(file, {"点 1", "", "abc"});
  EXPECT_EQ(TempDir::Read(file), kDianGbk + " 1\r\n\r\nabc\r\n");
  EXPECT_EQ(ReadTextLines(file), (Lines{"点 1", "", "abc"}));
  WriteTextLines(file, {});
  EXPECT_EQ(TempDir::Read(file), "");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(WriteTextLines, ReplacesTheOldContentsWhole) {
  TempDir dir;
  const std::string file = dir.Write("out.txt", std::string(10000, 'x'));
  WriteTextLines(file, {"y"});
  EXPECT_EQ(TempDir::Read(file), "y\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(WriteTextLines, CharacterOutsideGbkLeavesTheTargetUntouched) {
  TempDir dir;
  const std::string file = dir.Write("out.txt", "old\r\n");
  EXPECT_THROW(WriteTextLines(file, {"fine", "Mäller"}), KoralError);
  EXPECT_THROW(WriteTextLines(dir.File("new.txt"), {"😀"}), KoralError);
  EXPECT_EQ(TempDir::Read(file), "old\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(WriteFileAtomic, WritesTheBytesExactly) {
  TempDir dir;
  const std::string bytes("a\0\xFF\r\n", 5);
  WriteFileAtomic(dir.File("b.bin"), bytes);
  EXPECT_EQ(TempDir::Read(dir.File("b.bin")), bytes);
  EXPECT_EQ(ReadFileBytes(dir.File("b.bin")), bytes);
}

TEST(WriteFileAtomic, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder in the way of the target: the temporary file is written, then
  // cannot replace it.
  std::filesystem::create_directory(dir.File("target"));
  dir.Write("target/keep.txt", "kept");
  try {
    WriteTextLines(dir.File("target"), {"x"});
    FAIL() << "wrote over a folder";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("target")), std::string::npos) << e.what();
  }
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"target"});
  EXPECT_EQ(TempDir::Read(dir.File("target/keep.txt")), "kept");
}

TEST(WriteFileAtomic, MissingFolderIsAFileError) {
  TempDir dir;
  EXPECT_THROW(WriteTextLines(dir.File("no/such/folder/x.txt"), {"x"}), FileError);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(WriteFileAtomic, WriteThatFailsHalfwayKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir.Write("out.txt", "old contents\r\n");
  // In a child process, cap the file size so that the write fails after
  // some bytes, as on a full disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteTextLines(file, Lines(100, "a line that is long enough"));
    } catch (const FileError&) {
      _exit(0);
    } catch (...) {
      _exit(2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error raised, 2: wrong error type";
  EXPECT_EQ(TempDir::Read(file), "old contents\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(WriteFileAtomic, WritesThroughASymbolicLinkAndKeepsIt) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string target = dir.Write("real/data.txt", "old");
  std::filesystem::create_symlink("real/data.txt", dir.File("link.txt"));
  WriteFileAtomic(dir.File("link.txt"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
  EXPECT_EQ(TempDir::Read(target), "new");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"link.txt", "real"}));
}

TEST(WriteFileAtomic, KeepsThePermissionsAndRefusesAReadOnlyFile) {
  TempDir dir;
  const std::string secret = dir.Write("secret.txt", "old");
  std::filesystem::permissions(secret, std::filesystem::perms(0600));
  WriteFileAtomic(secret, "new");
  EXPECT_EQ(std::filesystem::status(secret).permissions(), std::filesystem::perms(0600));

  // The mode bits decide, so that the refusal holds for root as well.
  const std::string locked = dir.Write("locked.txt", "keep");
  std::filesystem::permissions(locked, std::filesystem::perms(0444));
  try {
    WriteFileAtomic(locked, "new");
    FAIL() << "replaced a read-only file";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("只读"), std::string::npos) << e.what();
  }
  EXPECT_EQ(TempDir::Read(locked), "keep");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"locked.txt", "secret.txt"}));
}

TEST(WriteFileAtomic, TemporariesOfADeadProcessAreRemovedNextTime) {
  struct Case {
    const char* name;
    std::optional<long> owner;
  };
  for (const Case& c :
       {Case{"a.csv.koral-123-4.tmp", 123}, Case{"a.csv.koral-1-0.tmp", 1},
        Case{"a.csv.koral--4.tmp", std::nullopt}, Case{"a.csv.koral-12x-4.tmp", std::nullopt},
        Case{"a.csv.koral-12-.tmp", std::nullopt}, Case{"a.csv", std::nullopt},
        Case{"a.csv.XXXXXX", std::nullopt}}) {
    EXPECT_EQ(TemporaryOwner(c.name), c.owner) << c.name;
  }
  // A process that has ended: its pid is free (and not reused this soon).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  TempDir dir;
  const std::string dead = "out.csv.koral-" + std::to_string(child) + "-0.tmp";
  const std::string mine = "out.csv.koral-" + std::to_string(getpid()) + "-99.tmp";
  dir.Write(dead, "half");
  dir.Write(mine, "still writing");
  WriteFileAtomic(dir.File("report.txt"), "x");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{mine, "report.txt"}));
}

TEST(FileExists, OnlyRegularFiles) {
  TempDir dir;
  EXPECT_TRUE(FileExists(dir.Write("f", "")));
  EXPECT_FALSE(FileExists(dir.File("g")));
  EXPECT_FALSE(FileExists(dir.File("")));
}

}  // namespace
}  // namespace koral
