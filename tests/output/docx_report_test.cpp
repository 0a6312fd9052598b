// The Word report read back by readers we did not write: the package opened
// with libzip, its parts parsed by Qt's XML reader.

#include <gtest/gtest.h>
#include <zip.h>

#include <QString>
#include <QXmlStreamReader>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "output/report_word.h"
#include "support/scratch_workbook.h"

namespace koral {
namespace {

using testing_support::ScratchWorkbook;
using testing_support::TempDir;
using Names = std::vector<std::string>;

// The parts of a zip package by name; nothing when it is no zip.
std::optional<std::map<std::string, std::string>> Unzip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from bytes, which must therefore
  // outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS adds consistency checks on the package, so a damaged directory fails here rather
  // than giving odd parts later.
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    // Only a successful open takes over the source; after a failed one it is still ours to free.
    if (source) zip_source_free(source);
    return std::nullopt;
  }
  std::map<std::string, std::string> parts;
  for (zip_int64_t k = 0; k < zip_get_num_entries(archive, 0); ++k) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(k), 0, &st);
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(k), 0);
    // st.size is the uncompressed size, so one read into a string of that length takes the whole
    // part.
    std::string text(st.size, '\0');
    zip_fread(file, text.data(), st.size);
    zip_fclose(file);
    parts[st.name] = text;
  }
  // Closing the archive also releases the source it took over.
  zip_close(archive);
  return parts;
}

// The reader's atEnd() also turns true at an error, so the loop stops on broken XML and hasError()
// tells the two endings apart.
bool WellFormed(const std::string& xml) {
  QXmlStreamReader r(QByteArray::fromStdString(xml));
  while (!r.atEnd()) r.readNext();
  return !r.hasError();
}

// What word/document.xml shows, block by block.
struct Block {
  // Chooses which half of the fields below has a meaning; the other half keeps its defaults.
  bool table = false;
  // A paragraph: its lines (split at the breaks), bold and centred when
  // every run and its own properties say so.
  Names lines;
  bool bold = false;
  bool centred = false;
  // A table.
  std::vector<Names> rows;
  // The whole width is 5000, so 1250 is 25 percent.
  std::vector<int> pct;  // tcW of the first row, in fiftieths of a percent
  // Keyed by the side's name without its prefix, such as "top" or "insideH"; the value is w:sz, in
  // eighths of a point, so 12 is a line of 1.5 points.
  std::map<std::string, int> borders;
  // Starts true and is cleared by the first cell that is not centred; cellsBold works the other
  // way, set by the first bold cell that has text.
  bool cellsCentred = true;
  bool cellsBold = false;
};

// Looks the attribute up by its qualified name, so the document has to use the prefix w itself. An
// absent attribute gives an empty string.
std::string Attr(const QXmlStreamReader& r, const char* name) {
  return r.attributes().value(QString("w:") + name).toString().toStdString();
}

// One forward pass over the XML. Start tags open blocks, rows, cells and runs and set the flags;
// end tags file the finished cell and clear them. Text goes to whichever paragraph is open, in the
// body or in a cell.
std::vector<Block> ReadBody(const std::string& xml) {
  std::vector<Block> blocks;
  QXmlStreamReader r(QByteArray::fromStdString(xml));
  int tableDepth = 0;
  // Points into blocks, which may move when it grows. It is therefore taken after the push and
  // cleared at the paragraph's end, before the next block is added.
  Block* para = nullptr;  // the paragraph being read outside a table
  Block cell;             // a paragraph inside a table cell
  bool inCell = false, inRun = false, runBold = false, inBorders = false;
  const auto current = [&]() -> Block& { return inCell ? cell : *para; };
  while (!r.atEnd()) {
    r.readNext();
    const std::string name = r.qualifiedName().toString().toStdString();
    if (r.isStartElement()) {
      if (name == "w:tbl") {
        ++tableDepth;
        blocks.emplace_back();
        blocks.back().table = true;
      } else if (name == "w:tr" && tableDepth > 0) {
        blocks.back().rows.emplace_back();
      } else if (name == "w:tcW" && blocks.back().rows.size() == 1) {
        // Only while the table has a single row, so pct holds one width per column and not one per
        // cell.
        blocks.back().pct.push_back(std::stoi(Attr(r, "w")));
      } else if (name == "w:tblBorders") {
        // Cell margins and cell borders also use names such as w:top, so those names count only
        // inside w:tblBorders.
        inBorders = true;
      } else if (inBorders && (name == "w:top" || name == "w:left" || name == "w:bottom" ||
                               name == "w:right" || name == "w:insideH" || name == "w:insideV")) {
        blocks.back().borders[name.substr(2)] = std::stoi(Attr(r, "sz"));
      } else if (name == "w:p") {
        if (tableDepth > 0) {
          inCell = true;
          cell = Block{};
          cell.lines.emplace_back();
          cell.bold = true;
        } else {
          blocks.push_back(Block{});
          para = &blocks.back();
          para->lines.emplace_back();
          // Bold begins true and each piece of text can only clear it, so one plain run makes the
          // paragraph not bold. A paragraph without text stays true.
          para->bold = true;
        }
      } else if (name == "w:jc" && (inCell || para)) {
        current().centred = Attr(r, "val") == "center";
      } else if (name == "w:r") {
        inRun = true;
        runBold = false;
      } else if (name == "w:b" && inRun) {
        runBold = true;
      } else if (name == "w:br") {
        // A break opens a new line, even if no text follows: a title with an empty subtitle reads
        // as two lines, the second "".
        current().lines.emplace_back();
      } else if (name == "w:t") {
        // readElementText() also consumes the closing w:t. Appending joins a line that is split
        // over several runs.
        current().lines.back() += r.readElementText().toStdString();
        current().bold = current().bold && runBold;
      }
    } else if (r.isEndElement()) {
      if (name == "w:tbl") --tableDepth;
      if (name == "w:tblBorders") inBorders = false;
      if (name == "w:r") inRun = false;
      if (name == "w:p" && inCell) {
        Block& t = blocks.back();
        // Each paragraph in a cell adds one entry to the row, and only its first line is kept.
        t.rows.back().push_back(cell.lines.front());
        t.cellsCentred = t.cellsCentred && cell.centred;
        // An empty cell still has the bold it began with, so it must not count here.
        t.cellsBold = t.cellsBold || (cell.bold && !cell.lines.front().empty());
        inCell = false;
      } else if (name == "w:p") {
        para = nullptr;
      }
    }
  }
  // Broken XML also ends the loop, and would otherwise look like a shorter document.
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  return blocks;
}

// A workbook whose two result tables hold `points` points and a side
// between each two that follow.
struct ReportWorkbook {
  ScratchWorkbook sw;
  // Points P1 to Pn give n coordinate rows and n - 1 side rows: 12 points make 11 sides. Columns
  // that are not set here stay empty, which the tests rely on.
  explicit ReportWorkbook(std::size_t points) {
    Table& coor = sw.wb.EnsureTable(TableId::ADOconstructcoor);
    Table& da = sw.wb.EnsureTable(TableId::ADOconstructda);
    for (std::size_t k = 0; k < points; ++k) {
      const std::size_t row = coor.AppendRow();
      const std::string name = "P" + std::to_string(k + 1);
      coor.SetText(row, "点名", name);
      coor.SetNumber(row, "x", 1000.0 + static_cast<double>(k) + 0.1234);
      coor.SetNumber(row, "y", 5000.5);
      coor.SetNumber(row, "Mx", 0.0012);
      coor.SetNumber(row, "My", 0.0008);
      coor.SetNumber(row, "Mp", 0.0014);
      // The blanks around this text, and before the bearing below, are there to be trimmed: the
      // report must show "砼桩" and "62-44-40.90".
      coor.SetText(row, "点类型", "  砼桩 ");
      if (k + 1 < points) {
        const std::size_t side = da.AppendRow();
        da.SetText(side, "起点", name);
        da.SetText(side, "终点", "P" + std::to_string(k + 2));
        da.SetNumber(side, "距离", 1856.0703);
        da.SetText(side, "方位", "   62-44-40.90");
      }
    }
  }
  WordReportData Gather(const ColumnChoice& coor = CoordinateColumnChoice()) const {
    return GatherWordReport(sw.wb, coor, SideColumnChoice());
  }
};

// Returns no blocks if the package or its main part cannot be read, so callers assert the count
// before they index.
std::vector<Block> DocumentOf(const std::string& path) {
  const auto parts = Unzip(ReadFileBytes(path));
  EXPECT_TRUE(parts.has_value()) << path;
  if (!parts || !parts->count("word/document.xml")) return {};
  return ReadBody(parts->at("word/document.xml"));
}

TEST(WordReport, ColumnWidthsAreSharesOfTheGridWidths) {
  struct Case {
    std::vector<int> widths;
    std::vector<double> percents;
  };
  const Case cases[] = {
      {{64, 64, 128}, {25, 25, 50}},
      {{100}, {100}},
      {{1, 3}, {25, 75}},
      {{0, 0}, {50, 50}},  // nothing to share: equal columns rather than none
  };
  for (const Case& c : cases) {
    const std::vector<double> p = ColumnPercents(c.widths);
    ASSERT_EQ(p.size(), c.percents.size());
    for (std::size_t k = 0; k < p.size(); ++k) EXPECT_DOUBLE_EQ(p[k], c.percents[k]);
  }
  // And in the document, where a width counts in fiftieths of a percent.
  TempDir dir;
  ReportWorkbook book(2);
  WordReportData data = book.Gather();
  // Replaces the gathered coordinates by three columns with widths that add up to 256: 64 of 256
  // is 25 percent, 128 is 50.
  data.coordinates = GatherReportTable(book.sw.wb.GetTable(TableId::ADOconstructcoor),
                                       {"点名", "x", "y"}, {64, 64, 128});
  WordReportForm form;
  form.sides.create = false;
  form.folder = dir.Path();
  ScriptedPrompts prompts;
  ASSERT_EQ(CreateWordReport(data, form, prompts).outcome, ReportOutcome::Written);
  const std::vector<Block> blocks = DocumentOf(dir.File("成果报表.docx"));
  ASSERT_GE(blocks.size(), 2u);
  // Block 0 is the title and block 1 its table. The shares of 25, 25 and 50 percent, times fifty,
  // give these numbers.
  EXPECT_EQ(blocks[1].pct, (std::vector<int>{1250, 1250, 2500}));
}

TEST(WordReport, TitlesAndTablesInTheirOrder) {
  TempDir dir;
  ReportWorkbook book(12);
  WordReportForm form;
  // The < and & would break the XML if they were written as they are; below they must come back
  // unchanged from the reader.
  form.coordinates.subtitle = "2006年6月 <复测> & 平差";
  form.sides.title = "边长";
  form.folder = dir.Path();
  ScriptedPrompts prompts;
  const ReportResult result = CreateWordReport(book.Gather(), form, prompts);
  ASSERT_EQ(result.outcome, ReportOutcome::Written) << result.detail;
  EXPECT_EQ(result.path, dir.File("成果报表.docx"));
  EXPECT_TRUE(prompts.AskedQuestions().empty());

  const auto parts = Unzip(ReadFileBytes(result.path));
  ASSERT_TRUE(parts.has_value());
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                           "word/_rels/document.xml.rels", "word/styles.xml"}) {
    // Asserted, since at() on the next line would throw for a part that is not there.
    ASSERT_TRUE(parts->count(part)) << part;
    EXPECT_TRUE(WellFormed(parts->at(part))) << part;
  }
  EXPECT_NE(parts->at("word/styles.xml").find("w:eastAsia=\"zh-CN\""), std::string::npos);
  EXPECT_NE(parts->at("word/styles.xml").find("w:eastAsia=\"SimSun\""), std::string::npos);

  const std::vector<Block> blocks = ReadBody(parts->at("word/document.xml"));
  // Title, table, title, table, and the paragraph a body ends with.
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_FALSE(blocks[0].table);
  EXPECT_EQ(blocks[0].lines, (Names{"独立坐标成果表", "2006年6月 <复测> & 平差"}));
  EXPECT_TRUE(blocks[0].bold);
  // No subtitle was given, but the break after the title is written all the same, hence the empty
  // second line.
  EXPECT_EQ(blocks[2].lines, (Names{"边长", ""}));
  EXPECT_TRUE(blocks[2].bold);
  for (const Block& b : blocks) EXPECT_TRUE(b.table ? b.cellsCentred : b.centred);

  const Block& coor = blocks[1];
  ASSERT_TRUE(coor.table);
  // 12 records under the row of the field names, as the grid shows them.
  ASSERT_EQ(coor.rows.size(), 13u);
  // The order is the grid's, with each error beside its coordinate, and not the order in which
  // ReportWorkbook fills the fields.
  EXPECT_EQ(coor.rows[0], (Names{"点名", "x", "Mx", "y", "My", "Mp", "点类型", "备注"}));
  EXPECT_EQ(coor.rows[1],
            (Names{"P1", "1000.1234", "0.0012", "5000.5", "0.0008", "0.0014", "砼桩", ""}));
  EXPECT_EQ(coor.rows[12][0], "P12");
  EXPECT_FALSE(coor.cellsBold);
  const std::map<std::string, int> borders{{"top", 12},   {"left", 12},   {"bottom", 12},
                                           {"right", 12}, {"insideH", 4}, {"insideV", 4}};
  EXPECT_EQ(coor.borders, borders);

  const Block& sides = blocks[3];
  ASSERT_TRUE(sides.table);
  // The field names and 11 sides, one fewer than the 12 points.
  ASSERT_EQ(sides.rows.size(), 12u);
  EXPECT_EQ(sides.rows[0], (Names{"起点", "终点", "距离", "距离误差", "方位", "方位误差"}));
  EXPECT_EQ(sides.rows[1], (Names{"P1", "P2", "1856.0703", "", "62-44-40.90", ""}));
  EXPECT_EQ(sides.borders, borders);
}

TEST(WordReport, TheColumnsAreTheOnesTheGridShows) {
  ReportWorkbook book(3);
  ColumnChoice coor = CoordinateColumnChoice();
  Table& table = book.sw.wb.GetTable(TableId::ADOconstructcoor);
  // Mp is among the columns shown by default, so this click takes it away; its width of 64 must go
  // with it, or the widths below would shift against the columns.
  ASSERT_TRUE(ClickColumnItem(coor, "Mp1", table));
  WordReportData data = book.Gather(coor);
  EXPECT_EQ(data.coordinates.columns, (Names{"点名", "x", "Mx", "y", "My", "点类型", "备注"}));
  EXPECT_EQ(data.coordinates.widths, (std::vector<int>{80, 100, 64, 100, 64, 64, 80}));
  for (const Names& row : data.coordinates.cells) EXPECT_EQ(row.size(), 7u);
  ASSERT_TRUE(ClickColumnItem(coor, "N20", table));  // "序号" shown and numbered
  data = book.Gather(coor);
  EXPECT_EQ(data.coordinates.columns.front(), "序号");
  // ReportWorkbook never fills this column, yet the third record shows 3.
  EXPECT_EQ(data.coordinates.cells[2].front(), "3");
}

TEST(WordReport, GatheringRefusesWhatTheTablesCannotGive) {
  ScratchWorkbook sw;  // no adjustment: the result tables were never opened
  EXPECT_THROW(GatherWordReport(sw.wb, CoordinateColumnChoice(), SideColumnChoice()),
               TableClosedError);
  ReportWorkbook book(1);
  const Table& coor = book.sw.wb.GetTable(TableId::ADOconstructcoor);
  // Three refusals: a column the table does not have, one column with two widths, and default
  // widths asked for a point name in the table of sides.
  EXPECT_THROW(GatherReportTable(coor, {"点名", "高程"}, {80, 80}), KoralError);
  EXPECT_THROW(GatherReportTable(coor, {"点名"}, {80, 80}), KoralError);
  EXPECT_THROW(DefaultGridWidths(TableId::ADOconstructda, {"点名"}), KoralError);
}

// The constrained tables take the widths of the independent ones, their
// relative precision its own; the window opens on their titles.
TEST(WordReport, TheConstrainedTablesHaveWidthsAndTitles) {
  EXPECT_EQ(DefaultGridWidths(TableId::ADOplanecoor, {"点名", "x", "Mp", "点类型"}),
            (std::vector<int>{80, 100, 64, 64}));
  EXPECT_EQ(DefaultGridWidths(TableId::ADOplaneda, {"起点", "距离", "相对精度", "方位误差"}),
            (std::vector<int>{80, 100, 80, 72}));
  // 点名 has a width in the table checked above, so it is the table that is refused here and not the
  // column.
  EXPECT_THROW(DefaultGridWidths(TableId::ADOgauscoor, {"点名"}), KoralError);
  const WordReportForm plane = DefaultWordReportForm(WordReportKind::Plane);
  EXPECT_EQ(plane.coordinates.title, "约束平差坐标成果表");
  EXPECT_EQ(plane.sides.title, "约束平差距离方位成果表");
  const WordReportForm independent = DefaultWordReportForm(WordReportKind::Independent);
  // The independent kind must open with the same titles as a form built without any kind.
  EXPECT_EQ(independent.coordinates.title, WordReportForm{}.coordinates.title);
  EXPECT_EQ(independent.sides.title, WordReportForm{}.sides.title);
}

TEST(WordReport, BothTablesClearedStillSavesADocument) {
  TempDir dir;
  ReportWorkbook book(2);
  WordReportForm form;
  form.coordinates.create = false;
  form.sides.create = false;
  form.folder = dir.Path();
  form.fileName = "空白";
  ScriptedPrompts prompts;
  ASSERT_EQ(CreateWordReport(book.Gather(), form, prompts).outcome, ReportOutcome::Written);
  const std::vector<Block> blocks = DocumentOf(dir.File("空白.docx"));
  // What is left is the paragraph a body ends with, the fifth block of a full report. Its single
  // empty line comes from ReadBody, which starts each paragraph with one.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].lines, Names{""});
  EXPECT_TRUE(blocks[0].centred);
}

TEST(WordReport, TextsThatXmlCannotHoldAsTheyAre) {
  TempDir dir;
  ReportWorkbook book(1);
  Table& coor = book.sw.wb.GetTable(TableId::ADOconstructcoor);
  coor.SetText(0, "点名", "A<1>&\"B\"");
  // XML 1.0 has no way to hold the character U+0001, not even as a reference, so a blank takes its
  // place. The signs in the name above can be escaped and come back whole.
  coor.SetText(0, "备注", "路\x01边");
  WordReportForm form;
  form.folder = dir.Path();
  ScriptedPrompts prompts;
  ASSERT_EQ(CreateWordReport(book.Gather(), form, prompts).outcome, ReportOutcome::Written);
  const std::vector<Block> blocks = DocumentOf(dir.File("成果报表.docx"));
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].rows[1].front(), "A<1>&\"B\"");
  EXPECT_EQ(blocks[1].rows[1].back(), "路 边");
}

TEST(WordReport, FileNames) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"out", "成果报表", "out/成果报表.docx"},
      {"out", "成果报表.docx", "out/成果报表.docx"},
      {"out", "成果报表.doc", "out/成果报表.doc"},  // an extension of the user's stays
      {"out", "v1.2/成果报表", "out/v1.2/成果报表.docx"},
      {"out", ".docx", "out/.docx.docx"},  // a leading dot is a name, not an extension
      {"", "成果报表", "成果报表.docx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportFilePath(c.folder, c.name), c.path) << c.name;
}

// The cases differ in what is already in the folder and how the save dialog is answered. A file
// with the bare name, without .docx, is asked about as well, while a .doc is not. Choosing the
// existing name again replaces that file, and another name gets the extension added.
TEST(WordReport, AnExistingFileAsksBeforeItIsReplaced) {
  struct Case {
    const char* existing;               // in the folder before "&B创建"
    std::optional<std::string> chosen;  // the save dialog's answer, a name in the folder
    ReportOutcome outcome;
    const char* written;  // the file the report is in afterwards, if any
  };
  const Case cases[] = {
      {nullptr, std::nullopt, ReportOutcome::Written, "成果报表.docx"},
      {"成果报表.docx", std::nullopt, ReportOutcome::Cancelled, nullptr},
      {"成果报表", std::nullopt, ReportOutcome::Cancelled, nullptr},
      {"成果报表.docx", "成果报表.docx", ReportOutcome::Written, "成果报表.docx"},
      {"成果报表.docx", "另一个", ReportOutcome::Written, "另一个.docx"},
      {"成果报表.doc", std::nullopt, ReportOutcome::Written, "成果报表.docx"},  // not ours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing ? c.existing : "none");
    TempDir dir;
    std::set<std::string> before;
    if (c.existing) {
      WriteFileAtomic(dir.File(c.existing), "old");
      before = dir.Entries();
    }
    ReportWorkbook book(2);
    WordReportForm form;
    form.folder = dir.Path();
    ScriptedPrompts prompts;
    const bool asks = c.existing && std::string(c.existing) != "成果报表.doc";
    // An empty answer stands for a dialog that was dismissed, which must end in Cancelled.
    if (asks) prompts.SaveFile(c.chosen ? std::optional(dir.File(*c.chosen)) : std::nullopt);
    const ReportResult result = CreateWordReport(book.Gather(), form, prompts);
    EXPECT_EQ(result.outcome, c.outcome);
    // Fails if an answer was scripted but the dialog never came up to take it.
    EXPECT_TRUE(prompts.ScriptUsedUp());
    if (asks) {
      // First the confirmation, then the save dialog, which starts in the form's folder with the
      // name before its extension. No third question follows, even if the chosen file exists.
      ASSERT_EQ(prompts.AskedQuestions().size(), 2u);
      EXPECT_EQ(prompts.AskedQuestions()[0].text, "确认文件覆盖!");
      const FileDialogRequest& request = prompts.AskedQuestions()[1].request;
      EXPECT_EQ(request.initialDir, dir.Path());
      EXPECT_EQ(request.fileName, "成果报表");
    } else {
      EXPECT_TRUE(prompts.AskedQuestions().empty());
    }
    if (c.written) {
      EXPECT_EQ(result.path, dir.File(c.written));
      // Five blocks are two titles, two tables and the closing paragraph, so the old content is
      // gone and the report is complete.
      EXPECT_EQ(DocumentOf(dir.File(c.written)).size(), 5u);
    } else {
      // After a cancel the folder must hold the same entries, with no partial report beside them,
      // and the old file its old bytes.
      EXPECT_EQ(dir.Entries(), before);
      EXPECT_EQ(ReadFileBytes(dir.File(c.existing)), "old");
    }
  }
}

TEST(WordReport, AFileThatCannotBeWrittenSaysSo) {
  TempDir dir;
  ReportWorkbook book(2);
  WordReportForm form;
  // This folder is never created, so the write has to fail.
  form.folder = dir.File("没有的文件夹");
  ScriptedPrompts prompts;
  const ReportResult result = CreateWordReport(book.Gather(), form, prompts);
  EXPECT_EQ(result.outcome, ReportOutcome::Failed);
  EXPECT_FALSE(result.detail.empty());
  EXPECT_EQ(prompts.Messages(), Names{"创建报表中出现错误!"});
  // Neither the folder nor a temporary file may be left behind by the failed attempt.
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace koral
