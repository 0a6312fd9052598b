// The files of --out as they are streamed, and the order of stdout and
// stderr when both go to one place.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/cli_support.h"
#include "core/error.h"
#include "core/gbk.h"
#include "project/table.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace koral::cli {
namespace {

using testing_support::TempDir;

const TableSchema kSchema = {"points",
                             {{"name", FieldType::Text, 20, "", 0},
                              {"note", FieldType::Text, 60, "", 0},
                              {"x", FieldType::Float, 0, "", 0}},
                             {}};

Table PointsTable(const std::vector<std::vector<std::string>>& rows) {
  Table t(kSchema);
  t.Open("points");
  for (const auto& cells : rows) {
    const std::size_t row = t.AppendRow();
    for (std::size_t f = 0; f < cells.size(); ++f) t.SetText(row, f, cells[f]);
  }
  return t;
}

TEST(WriteTableCsv, QuotesOnlyTheCellsThatNeedItInEitherEncoding) {
  TempDir dir;
  const Table t = PointsTable({{"GP01", "plain", "1.5"},
                               {"GP02", "a, b", "-2"},
                               {"点3", "say \"hi\"", ""},
                               {"GP04", "two\r\nlines", "0.25"}});
  const std::string csv =
      "name,note,x\r\nGP01,plain,1.5\r\nGP02,\"a, b\",-2\r\n点3,\"say \"\"hi\"\"\",\r\n"
      "GP04,\"two\r\nlines\",0.25\r\n";
  WriteTableCsv(t, dir.File("utf8.csv"), OutputEncoding::Utf8);
  EXPECT_EQ(TempDir::Read(dir.File("utf8.csv")), "\xEF\xBB\xBF" + csv);
  WriteTableCsv(t, dir.File("gbk.csv"), OutputEncoding::Gbk);
  EXPECT_EQ(TempDir::Read(dir.File("gbk.csv")), Utf8ToGbkOrThrow(csv));
}

// Rows are formed in the writer's own buffer: over several of its flushes,
// Chinese rows among ASCII ones, and a last row GBK cannot hold, which must
// refuse the file with the whole text and leave nothing behind.
TEST(WriteTableCsv, LongTablesInEitherEncodingAndARowOutsideGbk) {
  TempDir dir;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 60000; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(
        {i % 5 == 0 ? "点" + n : "GP" + n, i % 3 == 0 ? "复测, 第" + n : "ok", n + ".0625"});
  }
  const Table good = PointsTable(rows);
  std::string csv = "name,note,x\r\n";
  for (const auto& r : rows) {
    csv += r[0] + "," + (r[1].find(',') != std::string::npos ? "\"" + r[1] + "\"" : r[1]) + "," +
           r[2] + "\r\n";
  }
  ASSERT_GT(csv.size(), 1u << 20);
  WriteTableCsv(good, dir.File("utf8.csv"), OutputEncoding::Utf8);
  EXPECT_EQ(TempDir::Read(dir.File("utf8.csv")), "\xEF\xBB\xBF" + csv);
  WriteTableCsv(good, dir.File("gbk.csv"), OutputEncoding::Gbk);
  EXPECT_EQ(TempDir::Read(dir.File("gbk.csv")), Utf8ToGbkOrThrow(csv));

  rows.push_back({"Mäller", "ok", "1"});
  const Table bad = PointsTable(rows);
  try {
    WriteTableCsv(bad, dir.File("bad.csv"), OutputEncoding::Gbk);
    FAIL() << "wrote a character GBK lacks";
  } catch (const FileError& e) {
    FAIL() << e.what();
  } catch (const KoralError& e) {
    EXPECT_EQ(std::string(e.what()), "文本含有GBK不能表示的字符: " + csv + "Mäller,ok,1\r\n");
  }
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"gbk.csv", "utf8.csv"}));
}

TEST(WriteTextFile, TextOutsideGbkRefusesTheFileNamingItsWholeText) {
  TempDir dir;
  // More lines than one buffer of the writer holds, the bad one last.
  std::vector<std::string> lines(40000, "G000234 G000235    -1698.1893   -1027.5226");
  lines.push_back("Mäller");
  std::string whole;
  for (const std::string& line : lines) whole += line + "\r\n";
  try {
    WriteTextFile(lines, dir.File("report.txt"), OutputEncoding::Gbk);
    FAIL() << "wrote a character GBK lacks";
  } catch (const FileError& e) {
    FAIL() << e.what();
  } catch (const KoralError& e) {
    EXPECT_EQ(std::string(e.what()), "文本含有GBK不能表示的字符: " + whole);
  }
  EXPECT_TRUE(dir.Entries().empty());
  // In UTF-8 it is only text.
  WriteTextFile(lines, dir.File("report.txt"), OutputEncoding::Utf8);
  EXPECT_EQ(TempDir::Read(dir.File("report.txt")), whole);
}

TEST(LogPrinter, StderrComesAfterWhatWasPrintedBeforeIt) {
  // The station angles are printed after the report, then the rich-text
  // file fails under a file-size limit of 8 kB: a few kilobytes that stay
  // in the print buffer unless writing to stderr flushes it first. Stdout
  // goes through a pipe, which the limit does not cap.
  TempDir dir;
  const std::string samples = std::string(KORAL_SOURCE_DIR) + "/data/samples/";
  const std::string run = "( trap '' XFSZ; ulimit -f 16; exec " + std::string(KORAL_CLI) +
                          " adjust " + samples + "sample.KRL --statistics --angles " + samples +
                          "angles.txt --out " + dir.File("out");
  ASSERT_EQ(
      std::system((run + " ) 2>" + dir.File("err") + " | cat >" + dir.File("out.txt")).c_str()), 0);
  const std::string out = TempDir::Read(dir.File("out.txt"));
  const std::string err = TempDir::Read(dir.File("err"));
  ASSERT_NE(out.find("GP02  GP01  GP03"), std::string::npos) << out;
  ASSERT_TRUE(err.starts_with("koral-cli: 写入文件失败 ")) << err;
  ASSERT_EQ(std::system((run + " 2>&1 ) | cat >" + dir.File("both.txt")).c_str()), 0);
  EXPECT_EQ(TempDir::Read(dir.File("both.txt")), out + err);
}

}  // namespace
}  // namespace koral::cli
