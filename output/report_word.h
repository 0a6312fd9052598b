#pragma once
// The Word report of the independent results, or of the two-dimensional
// constrained adjustment's: the coordinate table and the distance and
// azimuth table, each under its bold title and subtitle, with
// the columns the grids show (output/result_grids.h) in the proportions of
// their widths on screen. The report window only gathers its texts into a
// WordReportForm and calls CreateWordReport; the command line does the same.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/prompts.h"
#include "output/docx_writer.h"
#include "output/result_grids.h"
#include "project/table.h"
#include "project/workbook.h"
#include "project/working_tables.h"

namespace koral {

// The widths, in pixels, at which the two grids of the independent results
// show their columns until the user drags them: wide enough for a name of
// the usual length, a coordinate to the tenth of a millimetre and a dashed
// azimuth. Indexed by PlaneField and by SideField; the constrained tables
// take the same.
inline constexpr std::array<int, 9> kCoordinateGridWidths{
    40,   // 序号
    80,   // 点名
    64,   // 点类型
    100,  // x
    100,  // y
    64,   // Mx
    64,   // My
    64,   // Mp
    80,   // 备注
};
inline constexpr std::array<int, 8> kSideGridWidths{
    40,   // 序号
    80,   // 起点
    80,   // 终点
    100,  // 距离
    72,   // 距离误差
    110,  // 方位
    72,   // 方位误差
    80,   // 相对精度
};

// Whose two tables a report holds, and what tells them apart in the report
// window and the document.
enum class WordReportKind { Independent, Plane };
struct WordReportKindInfo {
  TableId coordinates;
  TableId sides;
  const char* coordinateGroup;  // the report window's groups
  const char* sideGroup;
  const char* coordinateTitle;  // the tables' default titles
  const char* sideTitle;
};
const WordReportKindInfo& InfoOf(WordReportKind kind);

// The data of one table of the report, as the workbook gathers it.
struct ReportTableData {
  std::vector<std::string> columns;             // field names, in grid order
  std::vector<int> widths;                      // on-screen widths of those columns
  std::vector<std::vector<std::string>> cells;  // a row per record, trimmed texts
};

// The default width of each of the fields of `table` (a coordinate or a side
// table of the independent or the constrained results); KoralError for a
// field the table does not have.
std::vector<int> DefaultGridWidths(TableId table, const std::vector<std::string>& fields);

// Every record of the table from first to last, the fields given. Raises
// TableClosedError when the table is not open, KoralError for a field it
// does not have or a widths list of another length.
ReportTableData GatherReportTable(const Table& table, const std::vector<std::string>& fields,
                                  const std::vector<int>& widths);

// Both tables with the columns the choices show at the grids' default widths.
struct WordReportData {
  ReportTableData coordinates;
  ReportTableData sides;
  WordReportKind kind = WordReportKind::Independent;
};
WordReportData GatherWordReport(const Workbook& workbook, const ColumnChoice& coordinates,
                                const ColumnChoice& sides);

// 100 * width / (sum of the widths) for each width; equal shares when the
// widths add up to nothing.
std::vector<double> ColumnPercents(const std::vector<int>& widths);

// What the report window holds, defaults as it opens.
struct WordReportSection {
  std::string title;
  std::string subtitle;
  bool create = true;  // CheckBox1 / CheckBox2 "创建"
};
inline constexpr const char* kCoordinateReportTitle = "独立坐标成果表";
inline constexpr const char* kSideReportTitle = "独立坐标系距离方位成果表";
inline constexpr const char* kPlaneCoordinateReportTitle = "约束平差坐标成果表";
inline constexpr const char* kPlaneSideReportTitle = "约束平差距离方位成果表";
inline constexpr const char* kReportFileName = "成果报表";
inline constexpr const char* kReportFailure = "创建报表中出现错误!";
inline constexpr const char* kReportOverwrite = "确认文件覆盖!";

struct WordReportForm {
  WordReportSection coordinates{kCoordinateReportTitle, "", true};  // LabeledEdit1, 2
  WordReportSection sides{kSideReportTitle, "", true};              // LabeledEdit3, 4
  std::string folder;                                               // DirectoryListBox1
  std::string fileName = kReportFileName;                           // EDT_docfilename
};

// The window's texts as it opens on a report of that kind: its titles.
WordReportForm DefaultWordReportForm(WordReportKind kind);

// The document: for each table asked for, its title and subtitle as one
// bold paragraph (the subtitle on the title's second line) and the table of
// the field names and the cells; every paragraph centred. Empty when neither
// table is asked for.
DocxDocument WordReportDocument(const WordReportData& data, const WordReportForm& form);

// The file a name is saved as: the folder joined with the name, ".docx"
// added when the name has no extension (a document of this format carries
// its own).
std::string ReportFilePath(const std::string& folder, const std::string& name);

// Whether saving under this name would overwrite a file: the name itself or
// the name with ".docx" exists.
bool ReportFileExists(const std::string& folder, const std::string& name);

enum class ReportOutcome {
  Written,    // saved; the window closes
  Cancelled,  // the save dialog was cancelled: nothing written, the window stays
  Failed,     // kReportFailure was shown; the window closes
};
struct ReportResult {
  ReportOutcome outcome = ReportOutcome::Written;
  std::string path;    // the file written
  std::string detail;  // for Failed: what went wrong
};

// "&B创建": when the file would overwrite one, kReportOverwrite is shown and
// the save dialog opens at the folder and the name; its choice is the name
// from then on. The document is written atomically, so a failure leaves an
// old file as it was.
ReportResult CreateWordReport(const WordReportData& data, const WordReportForm& form,
                              Prompts& prompts);

}  // namespace koral
