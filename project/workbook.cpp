#include "project/workbook.h"

#include <sys/stat.h>
#include <utility>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>

#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/thread_pool.h"
#include "project/project_file.h"
#include "project/side_file.h"
#include "project/temp_names.h"

namespace koral {

namespace fs = std::filesystem;

namespace {

template <std::size_t... k>
std::array<Table, kTableCount> MakeTables(std::index_sequence<k...>) {
  return {Table(SchemaOf(kAllTables[k]))...};
}

std::array<Table, kTableCount> MakeTables() {
  return MakeTables(std::make_index_sequence<kTableCount>());
}

float CovarianceTerm(double value, const char* field) {
  // Converting a finite double beyond float range is undefined, so it is refused first: 1e39
  // throws, as float ends near 3.4e38. NaN and infinity exist in float and pass through.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    throw RangeError("'" + FormatGeneral15(value) + "' is out of range for field '" + field + "'");
  }
  return static_cast<float>(value);
}

// Each save offers files of its own kind only, so that a name typed without
// an extension becomes one of that kind.
const char* const kSaveFilter = "*.KRL GPS项目文件|*.KRL|*.* 所有文件|*.*";
const char* const kVectorSaveFilter = "*.vct  基线向量|*.vct|*.* 所有文件|*.*";

// The caption's name with the extension of the file about to be saved, and
// the caption's folder when it is a path; else the folder given.
std::pair<std::string, std::string> ProposedName(const std::string& caption,
                                                 const std::string& folder,
                                                 const std::string& extension) {
  const fs::path path(caption);
  const std::string dir =
      path.has_parent_path() ? fs::absolute(path).parent_path().string() : folder;
  return {dir, path.stem().string() + extension};
}

// Lines per part of a vector file read on the pool: enough that a part
// costs far more than handing it to a thread, few enough that four or eight
// threads share a file of some tens of thousands of lines.
constexpr std::size_t kVectorLinesPerPart = 8192;

// The parts [begin, end) of a file of `count` lines; one part when the pool
// has one thread or the file is small, so that such a load reads straight
// into the workbook's table as it always has.
std::vector<std::pair<std::size_t, std::size_t>> VectorLineParts(std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  const std::size_t threads = WorkerThreads();
  if (threads <= 1 || count <= kVectorLinesPerPart) {
    parts.emplace_back(0, count);
    return parts;
  }
  // A few parts per thread even out parts of unequal cost (long names,
  // blank or short lines).
  const std::size_t size =
      std::max(kVectorLinesPerPart, (count + 4 * threads - 1) / (4 * threads));
  for (std::size_t begin = 0; begin < count; begin += size) {
    parts.emplace_back(begin, std::min(count, begin + size));
  }
  return parts;
}

struct VectorLineFault {
  int line = 0;  // counted from 1
  std::string detail;
};

// Appends to `table` a row for every baseline among lines [begin, end);
// stops at the first line that cannot be read, whose row is not kept, and
// returns what is wrong with it.
std::optional<VectorLineFault> ReadVectorRows(const std::vector<std::string_view>& lines, std::size_t begin,
                               std::size_t end, Table& table,
                               const std::array<std::size_t, kVectorFileColumns.size()>& field) {
  std::vector<std::string_view> f;
  for (std::size_t i = begin; i < end; ++i) {
    // The fields of the trimmed line; a blank one has a single field.
    SplitBlankFields(lines[i], f);
    if (f.size() <= 11) continue;
    const std::size_t row = table.AppendRow();
    try {
      for (std::size_t k = 0; k < 12; ++k) table.SetText(row, field[k], f[k]);
      if (f.size() > 12) table.SetText(row, field[12], f[12]);
      for (std::size_t k = 2; k <= 10; ++k) {
        if (auto fault = VectorValueFault(k, table.Number(row, field[k]), f[k])) {
          throw ConversionError(*fault);
        }
      }
    } catch (const ConversionError& e) {
      // The row being filled was never posted; those before it stay.
      table.DeleteRow(row);
      return VectorLineFault{static_cast<int>(i) + 1, e.what()};
    }
  }
  return std::nullopt;
}

// Appends the vectors of the table's rows whose status does not leave them
// out, in row order, and the row of each, counted from `firstRow`.
void AppendVectorsInUse(const Table& t, std::vector<tvectordata>& out,
                        std::vector<std::size_t>& rows, std::size_t firstRow) {
  using V = VectorField;
  const FieldMap<V> f(t);
  const std::size_t from = f[V::From], to = f[V::To], session = f[V::Session],
                    status = f[V::Status];
  const std::size_t dx = f[V::DX], dy = f[V::DY], dz = f[V::DZ];
  const V covIds[] = {V::Dxx, V::Dyy, V::Dzz, V::Dxy, V::Dxz, V::Dyz};
  std::size_t cov[6];
  for (std::size_t k = 0; k < 6; ++k) cov[k] = f[covIds[k]];
  for (std::size_t row = 0; row < t.RowCount(); ++row) {
    if (Trim(t.Text(row, status)) == "*") continue;
    tvectordata v;
    v.from = t.Text(row, from);
    v.to = t.Text(row, to);
    v.session = t.Text(row, session);
    v.dx = t.Number(row, dx);
    v.dy = t.Number(row, dy);
    v.dz = t.Number(row, dz);
    float* terms[] = {&v.dxx, &v.dyy, &v.dzz, &v.dxy, &v.dxz, &v.dyz};
    for (std::size_t k = 0; k < 6; ++k)
      *terms[k] = CovarianceTerm(t.Number(row, cov[k]), FieldName(covIds[k]));
    out.push_back(std::move(v));
    rows.push_back(firstRow + row);
  }
}

}  // namespace

// The message names file and line for the user, while line_ and detail_ keep the parts for code
// that needs them alone.
VectorLoadError::VectorLoadError(const std::string& path, int line, const std::string& detail)
    : ConversionError("文件 " + path + " 第" + std::to_string(line) + "行: " + detail),
      line_(line),
      detail_(detail) {}

std::vector<std::string> SortedNames(std::vector<std::string> names) {
  // GBK keeps ASCII as it is; only other names need converting. The keys
  // are made on the pool; the names are then put in the order of their
  // keys, equal keys in the order given.
  std::vector<std::string> keys(names.size());
  ForEachChunk(names.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::string& name = names[i];
      const bool ascii = std::all_of(name.begin(), name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      keys[i] = AsciiLower(ascii ? name : Utf8ToGbk(name).value_or(name));
    }
  });
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
    const int c = keys[a].compare(keys[b]);
    return c < 0 || (c == 0 && a < b);
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (std::size_t i : order) sorted.push_back(std::move(names[i]));
  return sorted;
}

Workbook::Workbook(AppState& app) : app_(app), tables_(MakeTables()) {
  // Set at once so that relative file names can be resolved before any directory is chosen.
  form.directory = app_.executableDirectory;
  caption = "工作簿-" + std::to_string(app_.newDocumentCounter++);
}

Workbook::~Workbook() {
  // Reservations last for the process, not the workbook, so names not released here would stay
  // taken.
  for (const std::string& name : tempTableNames_) ReleaseTempName(name);
}

// Hands back an open table with no rows, whatever its state before. References stay good, but rows
// and views of their texts do not.
Table& Workbook::EnsureTable(TableId id) {
  Table& table = GetTable(id);
  if (table.IsOpen()) {
    // A table already open keeps its file name, so no second name is reserved.
    table.DeleteAllRows();
    return table;
  }
  // Without a name (no such directory) the table still works in memory.
  std::string name;
  if (auto reserved = ReserveTempName(app_.workingDirectory)) {
    name = *reserved;
    // Recorded so that the destructor can release it.
    tempTableNames_.push_back(name);
  }
  table.Open(std::move(name));
  return table;
}

std::string Workbook::LookUpFile(const std::string& name) const {
  fs::path p(name);
  // An absolute name is used as it is. A relative one joins the form's directory, or stays
  // relative to the process when that is empty.
  if (p.is_relative() && !form.directory.empty()) p = fs::path(form.directory) / p;
  return p.string();
}

const std::vector<std::string_view>& Workbook::VectorFileLines(const std::string& path) {
  struct stat st {};
  // When stat fails, the cache is neither used nor stamped, and the read below decides what
  // happens.
  const bool known = stat(path.c_str(), &st) == 0;
  const auto stamp =
      std::make_tuple(static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long long>(st.st_mtim.tv_nsec));
  // Path, size and modification time down to nanoseconds must all agree before the earlier lines
  // are used again.
  if (!(known && readCache_.path == path && readCache_.stamp == stamp)) {
    // Cleared before reading, so a read that throws leaves no old stamp to match later.
    readCache_ = {};
    readCache_.file = ReadTextLineViews(path);
    // Without a stamp the lines still serve this caller, but the next call reads the file again.
    if (known) {
      readCache_.path = path;
      readCache_.stamp = stamp;
    }
  }
  // The reference and the views in it last until the next fresh read, or until ConfirmSettings
  // takes the file out.
  return readCache_.file.lines;
}

void Workbook::FillPointBoxes() {
  // With no file named, the boxes keep their items and selections.
  if (Trim(form.vectorFileName).empty()) return;
  const std::string path = LookUpFile(form.vectorFileName);
  if (!FileExists(path)) {
    PostLine(kRed, "选择的向量文件不存在!", true, app_.infoPane);
    return;
  }
  form.pointBoxItems = SortedNames(CollectPointNames(VectorFileLines(path)));
  for (std::string WorkbookForm::*box : kPointBoxes) {
    // Boxes that are not drop-downs keep their text even when the file has no such point.
    if (!IsDropDownPointBox(box)) continue;
    std::string& selected = form.*box;
    const auto it = std::find_if(
        form.pointBoxItems.begin(), form.pointBoxItems.end(),
        [&](const std::string& item) { return EqualsIgnoringAsciiCase(item, selected); });
    // The selection takes the file's spelling: "p01" becomes "P01" if that is the item. A point
    // the file does not have is cleared.
    selected = it == form.pointBoxItems.end() ? std::string() : *it;
  }
}

bool Workbook::ConfirmSettings() {
  app_.workingDirectory = form.directory;
  std::string path = LookUpFile(form.vectorFileName);
  if (!FileExists(path)) {
    path = (fs::path(app_.workingDirectory) / form.vectorFileName).string();
    if (!FileExists(path)) {
      PostLine(kRed, "基线向量文件不存在！", true, app_.infoPane);
      return false;
    }
  }
  // Read once when the point boxes have just read the same, unchanged file
  // (loading a project does both); the cache is let go here.
  VectorFileLines(path);
  const LineViews file = std::move(readCache_.file);
  const std::vector<std::string_view>& lines = file.lines;
  readCache_ = {};
  vectorFilePath = path;

  Table& table = EnsureTable(TableId::ADOvector);
  const FieldMap<VectorField> fields(table);
  std::array<std::size_t, kVectorFileColumns.size()> field{};
  for (std::size_t i = 0; i < field.size(); ++i) field[i] = fields[kVectorFileColumns[i]];

  // Parts of the file are read into tables of their own, on the pool, and
  // gathered here in file order: the workbook's table is only ever touched
  // by the thread that owns the workbook. Each part stops at its first bad
  // line; the first part (in file order) that has one decides what is
  // reported, so the message and the rows kept before it are those of a
  // reading from the top, whatever the threads' timing.
  loadedRowCount = 0;
  table.ReserveRows(lines.size());
  const auto parts = VectorLineParts(lines.size());
  if (parts.size() <= 1) {
    const auto fault = ReadVectorRows(lines, 0, lines.size(), table, field);
    loadedRowCount = static_cast<int>(table.RowCount());
    if (fault) throw VectorLoadError(path, fault->line, fault->detail);
  } else {
    std::vector<Table> partTables(parts.size(), Table(table.Schema()));
    std::vector<std::optional<VectorLineFault>> faults(parts.size());
    // Each part also turns its rows into the vectors in use, which a load
    // from the top builds from the whole table after it: the same rows in
    // the same order give the same vectors.
    // A part whose vectors cannot be built leaves them to BuildVectorsInUse
    // below, which reports that as it always has.
    std::vector<std::vector<tvectordata>> partVectors(parts.size());
    std::vector<std::vector<std::size_t>> partRows(parts.size());
    std::vector<char> vectorsBuilt(parts.size(), 0);
    ForEach(parts.size(), [&](std::size_t p) {
      Table& rows = partTables[p];
      rows.Open("");
      rows.ReserveRows(parts[p].second - parts[p].first);
      faults[p] = ReadVectorRows(lines, parts[p].first, parts[p].second, rows, field);
      if (faults[p]) return;
      try {
        partVectors[p].reserve(rows.RowCount());
        partRows[p].reserve(rows.RowCount());
        AppendVectorsInUse(rows, partVectors[p], partRows[p], 0);
        vectorsBuilt[p] = 1;
      } catch (const KoralError&) {
        partVectors[p] = {};
        partRows[p] = {};
      }
    });
    // Where each part's rows begin in the table.
    std::vector<std::size_t> partStart(parts.size(), 0);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      partStart[p] = table.RowCount();
      table.AppendRows(std::move(partTables[p]));
      loadedRowCount = static_cast<int>(table.RowCount());
      if (faults[p]) throw VectorLoadError(path, faults[p]->line, faults[p]->detail);
    }
    if (std::all_of(vectorsBuilt.begin(), vectorsBuilt.end(), [](char b) { return b != 0; })) {
      std::size_t used = 0;
      for (const auto& v : partVectors) used += v.size();
      vectorsBuiltFrom_.reset();
      ++vectorsBuilds_;
      vectorsInUse = ShareVectors({});
      vectorRows.clear();
      vectorRows.reserve(used);
      std::vector<tvectordata> built;
      built.reserve(used);
      for (std::size_t p = 0; p < parts.size(); ++p) {
        std::vector<tvectordata>& v = partVectors[p];
        std::move(v.begin(), v.end(), std::back_inserter(built));
        std::vector<tvectordata>().swap(v);
        for (std::size_t row : partRows[p]) vectorRows.push_back(partStart[p] + row);
        std::vector<std::size_t>().swap(partRows[p]);
      }
      vectorsInUse = ShareVectors(std::move(built));
      vectorsBuiltFrom_ = table.CurrentStamp();
    }
  }

  capturedA = ParseInt32(Trim(form.fixedErrorMm));
  capturedB = ParseInt32(Trim(form.scaleErrorPpm));
  if (app_.settingsConfirmed) app_.settingsConfirmed();
  BuildVectorsInUse();
  BuildPointList();
  form.loopPointItems = SortedPointList();
  loopRoute.clear();
  loopOfferedPoints.clear();
  return true;
}

bool Workbook::VectorsInUseCurrent() const {
  return vectorsBuiltFrom_ == GetTable(TableId::ADOvector).CurrentStamp();
}

void Workbook::BuildVectorsInUse() {
  if (VectorsInUseCurrent()) return;
  const Table& t = GetTable(TableId::ADOvector);
  vectorsBuiltFrom_.reset();
  ++vectorsBuilds_;
  // The vectors the last build made go now, unless a result still holds
  // them; the new ones never replace them in place.
  vectorsInUse = ShareVectors({});
  vectorRows.clear();
  if (!t.IsOpen()) {
    vectorsBuiltFrom_ = t.CurrentStamp();
    return;
  }
  std::vector<tvectordata> built;
  built.reserve(t.RowCount());
  vectorRows.reserve(t.RowCount());
  try {
    AppendVectorsInUse(t, built, vectorRows, 0);
  } catch (...) {
    // The rows before the failing one keep their vectors.
    vectorsInUse = ShareVectors(std::move(built));
    throw;
  }
  vectorsInUse = ShareVectors(std::move(built));
  vectorsBuiltFrom_ = t.CurrentStamp();
}

const PointList& Workbook::PointListOfVectors() {
  if (pointsBuiltFrom_ != vectorsBuilds_) {
    builtPointList_ = PointListOf(*vectorsInUse);
    pointsBuiltFrom_ = vectorsBuilds_;
  }
  return builtPointList_;
}

void Workbook::BuildPointList() {
  // A copy, so later changes to pointList do not reach the kept list.
  pointList = PointListOfVectors();
}

const std::vector<std::string>& Workbook::SortedPointList() {
  if (sortedBuiltFrom_ != vectorsBuilds_) {
    // Goes through PointListOfVectors, which brings the unsorted list up to date first.
    sortedPointList_ = SortedNames(PointListOfVectors());
    sortedBuiltFrom_ = vectorsBuilds_;
  }
  return sortedPointList_;
}

std::pair<std::string, std::string> Workbook::ProposedFile(const std::string& ending) const {
  const std::string folder =
      Trim(app_.workingDirectory).empty() ? form.directory : app_.workingDirectory;
  return ProposedName(caption, folder, ending);
}

std::optional<std::string> Workbook::ExportVectors(Prompts& prompts) {
  FileDialogRequest request;
  request.title = "输出向量文件";
  request.initialDir = app_.workingDirectory.empty() ? form.directory : app_.workingDirectory;
  request.fileName = fs::path(caption).stem().string() + ".vct";
  request.defaultExt = "vct";
  request.filter = kVectorSaveFilter;
  const auto path = prompts.FileToSave(request);
  if (!path) return std::nullopt;
  const Table& t = GetTable(TableId::ADOvector);
  if (!t.IsOpen()) throw TableClosedError();
  const FieldMap<VectorField> fields(t);
  std::array<std::size_t, kVectorFileColumns.size()> field{};
  for (std::size_t i = 0; i < field.size(); ++i) field[i] = fields[kVectorFileColumns[i]];
  std::vector<std::string> lines;
  lines.reserve(t.RowCount());
  for (std::size_t row = 0; row < t.RowCount(); ++row) {
    VectorExportRow r;
    r.from = t.Text(row, field[0]);
    r.to = t.Text(row, field[1]);
    for (std::size_t k = 0; k < r.values.size(); ++k)
      r.values[k] = t.NumberOrEmpty(row, field[2 + k]);
    r.session = t.Text(row, field[11]);
    r.status = t.Text(row, field[12]);
    lines.push_back(WriteVectorLine(r));
  }
  WriteTextLines(*path, lines);
  return path;
}

void Workbook::ChooseEllipsoid(int index) {
  form.ellipsoidIndex = index;
  // An index outside the list is kept, but the constants shown stay as they were.
  if (index >= 0 && index < static_cast<int>(kEllipsoids.size())) {
    form.ellipsoidConstants = kEllipsoids[static_cast<std::size_t>(index)].caption;
  }
}

void Workbook::ChooseGrade(int item) {
  form.gradeIndex = item;
  ComboBox7Change();
}

void Workbook::ComboBox7Change() {
  // Item 0 stands for no grade, so it and any index out of range leave the two error values alone.
  if (form.gradeIndex < 1 || form.gradeIndex >= static_cast<int>(kNetworkGrades.size())) return;
  const NetworkGrade& g = kNetworkGrades[static_cast<std::size_t>(form.gradeIndex)];
  form.fixedErrorMm = g.fixedErrorMm;
  form.scaleErrorPpm = g.scaleErrorPpm;
}

void Workbook::Edit9KeyDown() {
  // Set directly, without ComboBox7Change, so the values in the boxes are kept.
  form.gradeIndex = 0;
}

void Workbook::UpDown6Click(Spin spin, int step) {
  if (spin == Spin::FixedError) {
    // The bound spin button takes its position from the box's digits.
    const int current = TryParseInt32(Trim(form.fixedErrorMm)).value_or(form.fixedErrorSpin);
    form.fixedErrorSpin = std::clamp(current + step, 0, 100);
    form.fixedErrorMm = std::to_string(form.fixedErrorSpin);
  } else {
    form.scaleErrorSpin = std::clamp(form.scaleErrorSpin + step, 0, 100);
  }
  form.gradeIndex = 0;
}

ProjectSettings Workbook::SettingsFromForm() const {
  ProjectSettings s;
  // The same field list drives ShowSettings, so an entry added there is handled in both
  // directions.
  for (const SettingsField& f : kSettingsFields) TakeFromForm(form, f, s);
  return StorageForm(std::move(s));
}

void Workbook::ShowSettings(const ProjectSettings& s) {
  for (const SettingsField& f : kSettingsFields) {
    if (f.show == ShowRule::Ellipsoid) {
      // Taken through ChooseEllipsoid so that the constants shown change with the index.
      ChooseEllipsoid(ShownItem(s, f));
    } else {
      ShowInForm(s, f, form);
    }
  }
}

bool Workbook::SaveProject(const std::string& path) {
  lastSaveError_.clear();
  try {
    // Settings are gathered and encoded inside the try, so a form value that raises KoralError is
    // reported like a failed write.
    const ProjectSettings settings = SettingsFromForm();
    const std::string bytes = EncodeProjectFile(settings);
    // Worked out before either file is written, so that a side file that
    // cannot be read or a value GBK cannot hold leaves both as they were.
    const SideFileUpdate side = PlanSideFile(path, settings);
    WriteFileAtomic(path, bytes);
    ApplySideFile(side);
  } catch (const KoralError& e) {
    // Kept for the callers, which show it to the user; other kinds of exception pass through.
    lastSaveError_ = e.what();
    return false;
  }
  hasFileName = true;
  return true;
}

bool Workbook::Save(Prompts& prompts) {
  if (!hasFileName) return SaveThroughDialog(prompts);
  // Once hasFileName is set, the caption is also the path to write to.
  if (SaveProject(caption)) return true;
  prompts.Message("项目文件没有保存: " + lastSaveError_);
  return false;
}

bool Workbook::SaveAs(Prompts& prompts) {
  const bool had = hasFileName;
  hasFileName = false;
  const bool saved = SaveThroughDialog(prompts);
  // A cancelled or failed dialog must not make a workbook that had a file lose it.
  if (had) hasFileName = true;
  return saved;
}

bool Workbook::SaveThroughDialog(Prompts& prompts) {
  FileDialogRequest request;
  request.title = "KORAL保存文件";
  request.filter = kSaveFilter;
  request.confirmOverwrite = true;
  request.defaultExt = "KRL";
  std::tie(request.initialDir, request.fileName) = ProposedName(caption, form.directory, ".KRL");
  const auto path = prompts.FileToSave(request);
  if (!path) return false;
  if (!SaveProject(*path)) {
    prompts.Message("项目文件没有保存: " + lastSaveError_);
    return false;
  }
  caption = *path;
  std::string dir = fs::absolute(fs::path(*path)).parent_path().string();
  if (!dir.ends_with('/')) dir += '/';
  form.directory = dir;
  app_.workingDirectory = dir;
  return true;
}

bool Workbook::LoadProject(const std::string& path, Prompts& prompts) {
  const ProjectFileContents file = ReadProjectFile(path);
  if (!file.opened || IsNoProjectFile(file)) return false;
  if (file.versionWarning) {
    app_.Beep();
    prompts.Message(*file.versionWarning);
  }
  if (!file.settings) return false;
  // A number no box can show (NaN, infinity) would run as nonsense.
  if (file.invalidNumber) {
    prompts.Message(*file.invalidNumber);
    return false;
  }
  ProjectSettings s = *file.settings;

  // A relative working directory is taken from the project's own folder, so
  // that a project and its vector file can move together.
  std::string dir = s.workingDirectory;
  if (!dir.empty() && fs::path(dir).is_relative()) {
    std::error_code ec;
    const fs::path base = fs::absolute(fs::path(path), ec).parent_path();
    dir = (base / dir).lexically_normal().string();
  }
  std::error_code ec;
  if (!dir.empty() && fs::is_directory(dir, ec)) {
    form.directory = dir;
    app_.workingDirectory = dir;
  } else {
    // The directory list cannot show a directory that is not there.
    app_.workingDirectory = s.workingDirectory;
  }

  // Values the choices cannot show are replaced by the defaults, and the
  // user is told so.
  if (s.ellipsoidIndex >= kEllipsoidChoices) {
    prompts.Message("项目文件中的椭球选择 " + std::to_string(s.ellipsoidIndex) +
                    " 超出范围，已改为WGS-84椭球。");
    s.ellipsoidIndex = 0;
  }
  if (s.datumCoordType >= kDatumCoordTypeChoices) {
    prompts.Message("项目文件中的坐标类型 " + std::to_string(s.datumCoordType) +
                    " 超出范围，已改为地心坐标。");
    s.datumCoordType = 0;
  }

  // The settings beyond the project file; without a side file, none.
  for (const std::string& problem : LoadSideSettings(path, s)) {
    PostLine(kRed, problem, false, app_.infoPane);
  }

  form.vectorFileName = s.vectorFileName;
  try {
    FillPointBoxes();
  } catch (const KoralError&) {
    // An unreadable vector file is reported once, by the confirmation below.
  }
  ShowSettings(s);
  caption = path;
  hasFileName = false;
  ConfirmSettings();
  return true;
}

}  // namespace koral
