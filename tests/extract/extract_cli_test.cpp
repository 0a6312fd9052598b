// koral-cli extract as a user runs it: the file it writes, what it prints,
// its exit codes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "core/gbk.h"
#include "core/text_file.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"
#include "vectors/vector_file.h"

namespace koral {
namespace {

using testing_support::CliRun;
using testing_support::TempDir;

std::string Fixture(const std::string& name) {
  return std::string(KORAL_SOURCE_DIR) + "/tests/extract/data/" + name;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// GoogleTest builds a new object of this class for each test, so each starts with an empty
// directory. Members are initialised in the order they stand: out_ is made from dir and has to
// stay below it.
class ExtractCli : public testing::Test {
 protected:
  static CliRun Koral(const std::string& args) {
    return testing_support::RunCli("extract " + args);
  }
  // The count tells whether a run left something behind: 0 after a refused run and 1 after a good
  // one, unless a test has put files of its own there. A temporary file would show up too.
  std::size_t FilesInDir() const { return dir.Entries().size(); }

  TempDir dir;
  std::string out_ = dir.File("out.vct");
};

TEST_F(ExtractCli, PinnacleWritesTheVectorFileWithTheGivenSession) {
  const std::string report = Fixture("p_two_blocks.txt");
  const CliRun r = Koral("--pinnacle " + report + " --session " + report + "=S1 -o " + out_);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "提取由Pinnacle报表中的基线向量数据......\n根据3个点计算:\n"
            "平均经度:   30-40-14.92平均经度:  104-31-5.92 平均大地高 :  503.7037m\n"
            "提取的基线向量数据已保存到:" +
                out_ + "\n");
  const std::string bytes = TempDir::Read(out_);
  // The bytes are checked before the parsed records because the reader could hide the line ending.
  // This file ends with its last vector line; the O-file output further down adds a line holding
  // one blank.
  EXPECT_TRUE(bytes.ends_with("  S1\r\n"));
  const auto records = ReadVectorLines(ReadTextLines(out_));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].vector.session, "S1");
  EXPECT_EQ(records[1].vector.to, "C003");
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ExtractCli, ReportsWithoutSessionGetA) {
  const CliRun r = Koral("--pinnacle " + Fixture("p_one_block.txt") + " -o " + out_);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto records = ReadVectorLines(ReadTextLines(out_));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].vector.session, "A");
}

TEST_F(ExtractCli, RedLinesAreMarkedAndChecksCanBeTurnedOff) {
  const std::string partial = Fixture("p_partial.txt");
  CliRun r = Koral("--pinnacle " + partial + " -o " + out_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The search starts at a line break, so the mark has to stand at the very start of the line, and
  // each of the two lines of the message carries its own mark.
  EXPECT_TRUE(Has(r.out, "\n! 基线向量数据中有超指标数据！\n! Vector: A001 -> B002\n")) << r.out;
  r = Koral("--pinnacle " + partial + " --no-fixed-check -o " + out_);
  EXPECT_FALSE(Has(r.out, "! ")) << r.out;

  const std::string precision = Fixture("p_precision.txt");
  r = Koral("--pinnacle " + precision + " -o " + out_);
  EXPECT_TRUE(Has(r.out, "! 基线向量数据中有超指标数据！")) << r.out;
  // Two ways to clear the same red line: this run gives values with -a and -b, and the next one
  // drops the check.
  r = Koral("--pinnacle " + precision + " -a 5 -b 1 -o " + out_);
  EXPECT_FALSE(Has(r.out, "! ")) << r.out;
  r = Koral("--pinnacle " + precision + " --no-sigma-check -o " + out_);
  EXPECT_FALSE(Has(r.out, "! ")) << r.out;
}

TEST_F(ExtractCli, OFileWritesGbkWithTheClosingBlankLine) {
  const CliRun r =
      Koral("--ofile " + Fixture("o_basic.txt") + " " + Fixture("o_chinese.txt") + " -o " + out_);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("提取O-file数据...\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\nOK!\n")) << r.out;
  const std::string bytes = TempDir::Read(out_);
  // The expected text is turned from UTF-8 into GBK because the file is compared as raw bytes. The
  // line break in front pins 南山 to the start of a line, after the first vector.
  EXPECT_TRUE(Has(bytes, *Utf8ToGbk("\r\n南山 北岭 1234.5678 ")));
  EXPECT_TRUE(bytes.ends_with(" 101\r\n \r\n"));
  EXPECT_EQ(ReadVectorLines(ReadTextLines(out_)).size(), 2u);
}

TEST_F(ExtractCli, FailedExtractionWritesNothing) {
  const std::string bad = Fixture("p_bad_sigma.txt");
  // The good report stands first, so there is work done when the second one fails. The empty
  // directory checked below shows that the file is not written piece by piece as the reports are
  // read.
  CliRun r = Koral("--pinnacle " + Fixture("p_one_block.txt") + " " + bad + " -o " + out_);
  EXPECT_EQ(r.exitCode, 2);
  // The error on stderr, the work before it on stdout.
  EXPECT_EQ(r.err, "koral-cli: 文件 " + bad +
                       " 第8行: '4.O' is not a valid floating point value\n"
                       "koral-cli: 提取基线数据出错！\n");
  EXPECT_FALSE(Has(r.out, "第8行")) << r.out;
  EXPECT_FALSE(Has(r.out, "出错")) << r.out;
  EXPECT_EQ(FilesInDir(), 0u);

  r = Koral("--ofile " + Fixture("o_truncated_heights.txt") + " -o " + out_);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.starts_with("koral-cli: 文件 ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nkoral-cli: 提取基线数据出错！\n")) << r.err;
  EXPECT_FALSE(Has(r.out, "出错")) << r.out;
  EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ExtractCli, UsageErrors) {
  const std::string report = Fixture("p_one_block.txt");
  const std::pair<std::string, std::string> cases[] = {
      {report + " -o " + out_, "缺少 --ofile 或 --pinnacle"},
      {"--pinnacle -o " + out_, "缺少报表文件"},
      {"--pinnacle " + report, "缺少 -o OUT.vct"},
      {"--ofile --pinnacle " + report + " -o " + out_, "--ofile 与 --pinnacle 只能给一个"},
      {"--ofile " + report + " --no-rdop-check -o " + out_, "只用于 --pinnacle"},
      {"--pinnacle " + report + " --session other=1 -o " + out_,
       "--session 给的 'other' 不在报表文件之中"},
      {"--pinnacle " + report + " --session " + report + " -o " + out_,
       "--session 需要 FILE=LABEL"},
      {"--pinnacle " + report + " --frobnicate -o " + out_, "未知的选项 '--frobnicate'"},
      {"--pinnacle " + report + " -o", "-o 后面缺少值"},
  };
  for (const auto& [args, reason] : cases) {
    const CliRun r = Koral(args);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_TRUE(r.err.starts_with("koral-cli: ")) << args << "\n" << r.err;
    // Just the first line of stderr is searched, since the usage text that follows names options
    // too and could match by itself. Without a line break find returns npos and substr keeps the
    // whole text.
    EXPECT_TRUE(Has(r.err.substr(0, r.err.find('\n')), reason)) << args << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, "usage: koral-cli extract")) << args;
    EXPECT_EQ(FilesInDir(), 0u) << args;
  }
  const CliRun help = Koral("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Has(help.out, "start with \"! \"")) << help.out;
}

TEST_F(ExtractCli, ReportsThatCannotBeReadAreRefused) {
  const std::string good = Fixture("p_one_block.txt");
  // This file is the test's own, so the count to expect after a refused run is 1 here, not 0.
  const std::string plain = dir.Write("plain.txt", "x");
  struct Case {
    std::string args;
    std::string message;  // after "koral-cli: "
  };
  const Case cases[] = {
      {"--pinnacle " + good + " " + dir.File("gone.txt") + " -o " + out_,
       "报表文件 " + dir.File("gone.txt") + " 不存在\n"},
      {"--ofile " + dir.File("gone.txt") + " -o " + out_,
       "报表文件 " + dir.File("gone.txt") + " 不存在\n"},
      {"--ofile " + dir.Path() + " -o " + out_, "报表文件 " + dir.Path() + " 是一个目录\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = Koral(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    // Empty output shows that the paths are looked at before the extraction prints its heading. In
    // the first case this holds although a readable report stands before the missing one.
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, "koral-cli: " + c.message) << c.args;
    EXPECT_EQ(FilesInDir(), 1u) << c.args;
  }
  // The vector file cannot be written: told in red, nothing left behind.
  const CliRun r = Koral("--pinnacle " + good + " -o " + plain + "/out.vct");
  // A path below a regular file cannot be created whatever the user's rights are, so this case
  // also works for root, where a read-only directory would not stop the write.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.starts_with("koral-cli: ")) << r.err;
  EXPECT_TRUE(Has(r.err, plain + "/out.vct")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nkoral-cli: 提取的基线向量数据未保存\n")) << r.err;
  EXPECT_FALSE(Has(r.out, "未保存")) << r.out;
  EXPECT_EQ(TempDir::Read(plain), "x");
  EXPECT_EQ(FilesInDir(), 1u);
}

// Something that is no regular file where the vector file goes is refused
// before the extraction and left as it is.
TEST_F(ExtractCli, ATargetThatIsNoRegularFileIsRefused) {
  const std::string good = Fixture("p_one_block.txt");
  const std::string fifo = dir.File("pipe.vct");
  // Opening a FIFO for writing waits until a reader comes. Nobody reads this one, so a program
  // that opened it instead of looking at its type first would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder.vct"));
  for (const std::string& target : {fifo, dir.File("folder.vct"), std::string("/dev/null")}) {
    const CliRun r = Koral("--pinnacle " + good + " -o " + target);
    EXPECT_EQ(r.exitCode, 2) << target;
    EXPECT_EQ(r.out, "") << target;
    EXPECT_EQ(r.err, "koral-cli: " + target + " 不是普通文件\n") << target;
  }
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"pipe.vct", "folder.vct"}));
}

TEST_F(ExtractCli, NoBaselineFoundWritesNothingAndSaysSo) {
  const CliRun r = Koral("--ofile " + Fixture("o_no_vector.txt") + " -o " + out_);
  // Exit code 1 sets this outcome apart from the errors above, which give 2: the report was read
  // and the extraction went through, but it held no vector.
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "没有找到基线向量！")) << r.out;
  EXPECT_EQ(r.err, "koral-cli: 没有提取到基线向量, 没有写出 " + out_ + "\n");
  EXPECT_EQ(FilesInDir(), 0u);
}

}  // namespace
}  // namespace koral
