/*
 * Gathers two result tables as text, lays them out as a Word document and saves it.
 * GatherWordReport copies the visible columns out of the workbook, WordReportDocument turns the
 * copies into titled tables for the sections switched on, and CreateWordReport settles the file
 * name with the user before it writes. Once the data is gathered, the later steps no longer read
 * the workbook.
 */
#include "output/report_word.h"

#include <exception>
#include <filesystem>
#include <numeric>

#include "core/error.h"
#include "core/text.h"

namespace koral {

namespace {

namespace fs = std::filesystem;

// Turns each array position into an Id and compares that field's name with the one asked for, so
// the widths must stand in the order of the enum. Names must match exactly; an unknown one gives
// nullopt.
template <class Id, std::size_t N>
std::optional<int> WidthOf(const std::array<int, N>& widths, const std::string& field) {
  for (std::size_t k = 0; k < N; ++k) {
    if (field == FieldName(static_cast<Id>(k))) return widths[k];
  }
  return std::nullopt;
}

void AppendSection(DocxDocument& doc, const WordReportSection& section,
                   const ReportTableData& data) {
  doc.blocks.push_back(DocxParagraph{{section.title, section.subtitle}, true});
  DocxTable table;
  table.widthsPercent = ColumnPercents(data.widths);
  table.rows.reserve(data.cells.size() + 1);
  // The field names become the first row, which is why one row more than the records is reserved.
  table.rows.push_back(data.columns);
  for (const auto& row : data.cells) table.rows.push_back(row);
  doc.blocks.push_back(std::move(table));
}

}  // namespace

const WordReportKindInfo& InfoOf(WordReportKind kind) {
  // Indexed by the enum's value, so the entries must follow the order of WordReportKind. Static
  // storage keeps the returned reference valid after the call.
  static constexpr WordReportKindInfo kKinds[] = {
      {TableId::ADOconstructcoor, TableId::ADOconstructda, "独立坐标系坐标", "独立坐标系距离方位",
       kCoordinateReportTitle, kSideReportTitle},
      {TableId::ADOplanecoor, TableId::ADOplaneda, "约束平差坐标", "约束平差距离方位",
       kPlaneCoordinateReportTitle, kPlaneSideReportTitle},
  };
  return kKinds[static_cast<std::size_t>(kind)];
}

WordReportForm DefaultWordReportForm(WordReportKind kind) {
  const WordReportKindInfo& info = InfoOf(kind);
  WordReportForm form;
  form.coordinates.title = info.coordinateTitle;
  form.sides.title = info.sideTitle;
  return form;
}

std::vector<int> DefaultGridWidths(TableId table, const std::vector<std::string>& fields) {
  const bool coordinates = table == TableId::ADOconstructcoor || table == TableId::ADOplanecoor;
  const bool sides = table == TableId::ADOconstructda || table == TableId::ADOplaneda;
  std::vector<int> widths;
  for (const std::string& field : fields) {
    // A table of neither sort gets nullopt for its first field and so ends in the error below.
    const std::optional<int> width = coordinates ? WidthOf<PlaneField>(kCoordinateGridWidths, field)
                                     : sides     ? WidthOf<SideField>(kSideGridWidths, field)
                                                 : std::nullopt;
    if (!width) throw KoralError("表 " + SchemaOf(table).name + " 没有字段 " + field);
    widths.push_back(*width);
  }
  return widths;
}

ReportTableData GatherReportTable(const Table& table, const std::vector<std::string>& fields,
                                  const std::vector<int>& widths) {
  if (!table.IsOpen()) throw TableClosedError();
  // Widths and fields are paired by position, so a differing length is refused before any row is
  // read.
  if (widths.size() != fields.size()) {
    throw KoralError("报表的列宽与列数不符: " + std::to_string(widths.size()) + " / " +
                     std::to_string(fields.size()));
  }
  // Positions are looked up once, in the order of the fields, so a missing field raises before any
  // cell is copied.
  std::vector<std::size_t> index;
  for (const std::string& field : fields) {
    const std::optional<std::size_t> k = table.FindField(field);
    if (!k) throw KoralError("表 " + table.Name() + " 没有字段 " + field);
    index.push_back(*k);
  }
  ReportTableData data{fields, widths, {}};
  data.cells.reserve(table.RowCount());
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    std::vector<std::string> cells;
    cells.reserve(index.size());
    for (std::size_t k : index) cells.push_back(Trim(table.Text(row, k)));
    data.cells.push_back(std::move(cells));
  }
  return data;
}

WordReportData GatherWordReport(const Workbook& workbook, const ColumnChoice& coordinates,
                                const ColumnChoice& sides) {
  const auto gather = [&workbook](const ColumnChoice& choice) {
    // The same list serves as columns and as the source of the widths, which keeps both at the
    // length GatherReportTable demands.
    const std::vector<std::string> fields = VisibleFields(choice);
    return GatherReportTable(workbook.GetTable(choice.table), fields,
                             DefaultGridWidths(choice.table, fields));
  };
  return {gather(coordinates), gather(sides)};
}

std::vector<double> ColumnPercents(const std::vector<int>& widths) {
  const double sum = std::accumulate(widths.begin(), widths.end(), 0.0);
  std::vector<double> percents;
  for (int w : widths) {
    // Widths 40, 80 and 80 add up to 200 and give 20, 40 and 40. Four widths of zero give 25 each,
    // without a division by zero.
    percents.push_back(sum > 0 ? 100.0 * w / sum : 100.0 / static_cast<double>(widths.size()));
  }
  return percents;
}

DocxDocument WordReportDocument(const WordReportData& data, const WordReportForm& form) {
  DocxDocument doc;
  if (form.coordinates.create) AppendSection(doc, form.coordinates, data.coordinates);
  if (form.sides.create) AppendSection(doc, form.sides, data.sides);
  return doc;
}

std::string ReportFilePath(const std::string& folder, const std::string& name) {
  fs::path path = fs::path(folder) / fs::path(name);
  // 成果报表 becomes 成果报表.docx. A dot inside the name counts as well: in "run.1" the ".1" is taken for
  // an extension and nothing is added.
  if (!path.filename().has_extension()) path += ".docx";
  return path.string();
}

bool ReportFileExists(const std::string& folder, const std::string& name) {
  const fs::path path = fs::path(folder) / fs::path(name);
  // With an error code, a path that cannot be queried counts as absent instead of raising.
  std::error_code ec;
  return fs::exists(path, ec) || fs::exists(fs::path(path.string() + ".docx"), ec);
}

ReportResult CreateWordReport(const WordReportData& data, const WordReportForm& form,
                              Prompts& prompts) {
  std::string folder = form.folder;
  std::string name = form.fileName;
  if (ReportFileExists(folder, name)) {
    FileDialogRequest request;
    request.initialDir = folder;
    request.fileName = name;
    prompts.Message(kReportOverwrite);
    const std::optional<std::string> chosen = prompts.FileToSave(request);
    if (!chosen) return {ReportOutcome::Cancelled, {}, {}};
    // The dialog gives a whole path: it replaces the folder too.
    folder.clear();
    name = *chosen;
  }
  ReportResult result;
  result.path = ReportFilePath(folder, name);
  // The document is also built inside the try, so a failure there is reported like a failed write.
  try {
    WriteDocx(result.path, WordReportDocument(data, form));
  } catch (const std::exception& e) {
    prompts.Message(kReportFailure);
    return {ReportOutcome::Failed, result.path, e.what()};
  }
  return result;
}

}  // namespace koral
