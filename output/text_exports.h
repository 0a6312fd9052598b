#pragma once
// The text exports of the workbook: the independent coordinates, the
// coordinates of the two-dimensional constrained adjustment and the station
// angles and distances, each saved as a GBK text file through the
// save dialog or appended to the information pane as plain lines.

#include <optional>
#include <string>
#include <vector>

#include "core/prompts.h"
#include "core/rich_log.h"
#include "project/table.h"
#include "project/workbook.h"

namespace koral {

// The coordinate table as text: a header line, then per row 点名, 点类型,
// x, ±Mx, y, ±My, 备注, each followed by four blanks ("序号" and "Mp" are
// not written); numbers as plain decimal text of up to 15 significant
// digits, an empty cell as empty text.
std::vector<std::string> IndependentCoordinatesText(const Table& constructcoor);

// The constrained coordinate table (ADOplanecoor) as text: a header line,
// then per row 点名, 点类型, x, ±Mx, y, ±My, Mp, each followed by four
// blanks; cells as the independent coordinates' are written.
std::vector<std::string> PlaneCoordinatesText(const Table& planecoor);

// Whether the export menu items may be used: their table is open.
bool CanExportIndependentCoordinates(const Workbook& workbook);
bool CanExportPlaneCoordinates(const Workbook& workbook);
bool CanExportStationAngles(const Workbook& workbook);

// N7Click: the save dialog titled "保存导出的独立坐标文件" in the global
// working directory; on confirmation the file is written and
// "独立坐标已保存到文件" + its name is posted in green. The path written, or
// nothing when the dialog was cancelled. Raises TableClosedError when the
// table is not open and FileError when the file cannot be written (the old
// file stays).
std::optional<std::string> SaveIndependentCoordinates(Workbook& workbook, Prompts& prompts,
                                                      RichLog& pane);
// N8Click: the text appended in the pane's current colour.
void IndependentCoordinatesToPane(const Workbook& workbook, RichLog& pane);

// The constrained coordinates' items, as N7Click and N8Click: the save
// dialog titled "保存导出的约束平差坐标文件", posting "约束平差坐标已保存到文件"
// + the name.
std::optional<std::string> SavePlaneCoordinates(Workbook& workbook, Prompts& prompts,
                                                RichLog& pane);
void PlaneCoordinatesToPane(const Workbook& workbook, RichLog& pane);

// N4Click and N6Click for the angle/distance table: as above, titled
// "保存计算出的距离角度结果", posting "计算的角度距离已保存到文件" + the name.
std::optional<std::string> SaveStationAngles(Workbook& workbook, Prompts& prompts, RichLog& pane);
void StationAnglesToPane(const Workbook& workbook, RichLog& pane);

// What the two saves ask the dialog for besides the title and the folder:
// text files, and ".txt" for a name typed without an extension.
inline constexpr const char* kTextExportFilter = "文本文件(*.txt)|*.txt|所有文件(*.*)|*.*";
inline constexpr const char* kTextExportExtension = "txt";

}  // namespace koral
