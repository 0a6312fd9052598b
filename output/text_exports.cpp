/*
 * Turns the coordinate and station-angle tables of a workbook into lines of text and delivers them
 * either to a file picked in a save dialog or to the information pane. An export first fetches its
 * table through OpenTable, which throws when the table is closed, then builds the lines and hands
 * them to SaveLines or ToPane, which hold the delivery steps shared by the exports. The two
 * coordinate layouts are built here, while the station angles get their lines from
 * StationAnglesText. The CanExport functions test the same open state, so a caller that asks them
 * first does not meet the exception.
 */
#include "output/text_exports.h"

#include "analysis/workbook_analysis.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {

namespace {

// Raises TableClosedError rather than returning a closed table, so the formatters below can read
// cells without testing for it.
const Table& OpenTable(const Workbook& workbook, TableId id) {
  const Table& table = workbook.GetTable(id);
  if (!table.IsOpen()) throw TableClosedError();
  return table;
}

// Returns the path only after the file is written and the green line posted; a cancelled dialog
// gives nullopt and leaves both file and pane untouched.
std::optional<std::string> SaveLines(Workbook& workbook, Prompts& prompts, RichLog& pane,
                                     const char* title, const char* name,
                                     const std::vector<std::string>& lines,
                                     const std::string& posted) {
  FileDialogRequest request;
  request.title = title;
  // The extension is added here, so callers pass the bare name: "独立坐标" is proposed as "独立坐标.txt".
  auto [folder, file] = workbook.ProposedFile(std::string(name) + "." + kTextExportExtension);
  // A blank folder is not passed on; initialDir then keeps the request's own default.
  if (!Trim(folder).empty()) request.initialDir = std::move(folder);
  request.fileName = std::move(file);
  // The shared dialog may still hold the project file type from its last
  // use; a text export typed without an extension should not become one.
  request.filter = kTextExportFilter;
  request.defaultExt = kTextExportExtension;
  auto path = prompts.FileToSave(request);
  if (!path) return std::nullopt;
  // Writing comes before posting: if it throws, the exception leaves this function and no success
  // line appears.
  WriteTextLines(*path, lines);
  PostLine(kGreen, posted + *path, false, pane);
  return path;
}

void ToPane(const std::vector<std::string>& lines, RichLog& pane) {
  for (const std::string& line : lines) AppendPlain(pane, line);
}

}  // namespace

std::vector<std::string> IndependentCoordinatesText(const Table& constructcoor) {
  // The header goes in before the loop, so a table without rows still yields one line.
  std::vector<std::string> lines{"     点名    点类型     x   ±Mx       y  ±My      备注"};
  const FieldMap<PlaneField> fields(constructcoor);
  // The columns are looked up once, before the loop, and the row lambda below uses only their
  // indexes.
  const std::size_t name = fields[PlaneField::Name], type = fields[PlaneField::PointType],
                    x = fields[PlaneField::X], mx = fields[PlaneField::Mx],
                    y = fields[PlaneField::Y], my = fields[PlaneField::My],
                    remark = fields[PlaneField::Remark];
  for (std::size_t row = 0; row < constructcoor.RowCount(); ++row) {
    const auto t = [&](std::size_t f) { return constructcoor.Text(row, f); };
    // The separators are written even around empty cells: an empty Mx leaves "±" followed by four
    // blanks, so the order of the values in a line stays the same.
    lines.push_back(t(name) + "    " + t(type) + "    " + t(x) + "    ±" + t(mx) + "    " + t(y) +
                    "    ±" + t(my) + "    " + t(remark) + "    ");
  }
  return lines;
}

// Reads its table through the same PlaneField map as the independent coordinates, but ends each
// line with Mp where that one has the remark. A change to the shared columns has to be made in
// both.
std::vector<std::string> PlaneCoordinatesText(const Table& planecoor) {
  std::vector<std::string> lines{"     点名    点类型     x   ±Mx       y  ±My      Mp"};
  const FieldMap<PlaneField> fields(planecoor);
  const std::size_t name = fields[PlaneField::Name], type = fields[PlaneField::PointType],
                    x = fields[PlaneField::X], mx = fields[PlaneField::Mx],
                    y = fields[PlaneField::Y], my = fields[PlaneField::My],
                    mp = fields[PlaneField::Mp];
  for (std::size_t row = 0; row < planecoor.RowCount(); ++row) {
    const auto t = [&](std::size_t f) { return planecoor.Text(row, f); };
    lines.push_back(t(name) + "    " + t(type) + "    " + t(x) + "    ±" + t(mx) + "    " + t(y) +
                    "    ±" + t(my) + "    " + t(mp) + "    ");
  }
  return lines;
}

bool CanExportPlaneCoordinates(const Workbook& workbook) {
  return workbook.GetTable(TableId::ADOplanecoor).IsOpen();
}

std::optional<std::string> SavePlaneCoordinates(Workbook& workbook, Prompts& prompts,
                                                RichLog& pane) {
  // The text is complete before the dialog opens, so a closed table raises its error without the
  // user being asked for a file name first.
  const auto lines = PlaneCoordinatesText(OpenTable(workbook, TableId::ADOplanecoor));
  return SaveLines(workbook, prompts, pane, "保存导出的约束平差坐标文件", "约束平差坐标", lines,
                   "约束平差坐标已保存到文件");
}

void PlaneCoordinatesToPane(const Workbook& workbook, RichLog& pane) {
  ToPane(PlaneCoordinatesText(OpenTable(workbook, TableId::ADOplanecoor)), pane);
}

bool CanExportIndependentCoordinates(const Workbook& workbook) {
  return workbook.GetTable(TableId::ADOconstructcoor).IsOpen();
}

bool CanExportStationAngles(const Workbook& workbook) {
  return workbook.GetTable(TableId::ADODistazim).IsOpen();
}

std::optional<std::string> SaveIndependentCoordinates(Workbook& workbook, Prompts& prompts,
                                                      RichLog& pane) {
  const auto lines = IndependentCoordinatesText(OpenTable(workbook, TableId::ADOconstructcoor));
  return SaveLines(workbook, prompts, pane, "保存导出的独立坐标文件", "独立坐标", lines,
                   "独立坐标已保存到文件");
}

void IndependentCoordinatesToPane(const Workbook& workbook, RichLog& pane) {
  ToPane(IndependentCoordinatesText(OpenTable(workbook, TableId::ADOconstructcoor)), pane);
}

std::optional<std::string> SaveStationAngles(Workbook& workbook, Prompts& prompts, RichLog& pane) {
  const auto lines = StationAnglesText(OpenTable(workbook, TableId::ADODistazim));
  return SaveLines(workbook, prompts, pane, "保存计算出的距离角度结果", "角度距离", lines,
                   "计算的角度距离已保存到文件");
}

void StationAnglesToPane(const Workbook& workbook, RichLog& pane) {
  ToPane(StationAnglesText(OpenTable(workbook, TableId::ADODistazim)), pane);
}

}  // namespace koral
