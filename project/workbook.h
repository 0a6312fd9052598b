#pragma once
// A project workbook without its window: the settings as its controls hold
// them, its working tables, the baselines and points it loaded, and
// its two logs. The application state shared by all windows is handed in.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/prompts.h"
#include "core/rich_log.h"
#include "core/text_file.h"
#include "project/form_state.h"
#include "project/settings.h"
#include "project/table.h"
#include "project/working_tables.h"
#include "vectors/vector_file.h"

namespace koral {

// What every window of the application shares.
struct AppState {
  explicit AppState(std::string executableDir) : executableDirectory(std::move(executableDir)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  std::string executableDirectory;
  // Set from a workbook when its settings are confirmed, when a project is
  // loaded or saved under a new name; temporary tables are reserved here.
  std::string workingDirectory;
  RichLog infoPane;
  // Numbers new workbooks and new text documents alike.
  int newDocumentCounter = 1;
  // Told when a workbook's settings were confirmed (the main window enables
  // its adjustment button).
  std::function<void()> settingsConfirmed;

  // The system beep, sounded through the information pane's hook.
  void Beep() { infoPane.Beep(); }
};

// The ordered point names of the vectors in use, each once (letter case
// ignored), in order of first appearance.
using PointList = std::vector<std::string>;

// A line of the vector file that the vector table would not take; the text
// names the file and the line, then the table's own message.
class VectorLoadError : public ConversionError {
 public:
  VectorLoadError(const std::string& path, int line, const std::string& detail);
  int Line() const { return line_; }
  const std::string& Detail() const { return detail_; }

 private:
  int line_;
  std::string detail_;
};

class Workbook {
 public:
  // A new workbook with the defaults, captioned "工作簿-" and the next
  // number of the application's counter.
  explicit Workbook(AppState& app);
  // Deletes every temporary file the workbook reserved.
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  AppState& App() { return app_; }

  // --- the window's state -------------------------------------------------
  WorkbookForm form;
  std::string caption;
  bool hasFileName = false;  // the caption is a file the user chose to save to

  // --- what confirming the settings built ---------------------------------
  std::string vectorFilePath;  // the file last loaded
  int loadedRowCount = 0;      // rows appended from it by the last load
  // Never null; shared with the results of the runs made from them.
  SharedVectors vectorsInUse = ShareVectors({});
  // The row of ADOvector each of them was built from, while the table has
  // not changed since; a hint that the key of each row confirms.
  std::vector<std::size_t> vectorRows;
  PointList pointList;
  std::int32_t capturedA = 0;  // fixed error, mm
  std::int32_t capturedB = 0;  // proportional error, ppm
  // The loop builder's route and offered points, emptied at every
  // confirmation.
  std::vector<std::string> loopRoute;
  std::vector<std::string> loopOfferedPoints;

  // The page logs of the repeated-baseline check and of the loop closures.
  RichLog repeatedLog;
  RichLog loopLog;

  // --- working tables -----------------------------------------------------
  Table& GetTable(TableId id) { return tables_[static_cast<std::size_t>(id)]; }
  const Table& GetTable(TableId id) const { return tables_[static_cast<std::size_t>(id)]; }
  // Creates the table on its first call (reserving a temporary name in the
  // global working directory), empties it on later calls.
  Table& EnsureTable(TableId id);
  const std::vector<std::string>& TempTableNames() const { return tempTableNames_; }

  // --- settings page ------------------------------------------------------
  // Gives the point names of the vector file to the eight point boxes.
  void FillPointBoxes();
  // Loads the vector file into ADOvector and builds what depends on it.
  // False when the file does not exist (reported in the information pane);
  // raises VectorLoadError for a line the table will not take (the rows
  // before it stay) and ConversionError for a fixed or proportional error
  // that is not an integer.
  bool ConfirmSettings();
  // The vectors in use from ADOvector as it stands; nothing is done when
  // the table has not changed since the last build.
  void BuildVectorsInUse();
  // Whether the vectors in use are those of ADOvector as it stands, so that
  // BuildVectorsInUse would leave them as they are.
  bool VectorsInUseCurrent() const;
  // The point list of the vectors in use, in their order (the adjustment
  // moves the datum to the end of it, so each run starts from this again).
  void BuildPointList();
  // SortedNames of the point list as BuildPointList gives it.
  const std::vector<std::string>& SortedPointList();
  // Writes ADOvector, every row, as a vector file chosen through the save
  // dialog; the path written, or nothing when the dialog was cancelled.
  // Raises TableClosedError before the first confirmation.
  std::optional<std::string> ExportVectors(Prompts& prompts);
  // Where a file made from this workbook is first proposed: the project's
  // folder (the caption's, once saved; else the working directory) and the
  // project's name with what follows it ("独立坐标.txt", ".html").
  std::pair<std::string, std::string> ProposedFile(const std::string& ending) const;

  void ChooseEllipsoid(int index);
  // The grade list: choosing an item writes its two texts (grades B to E).
  void ChooseGrade(int item);
  void ComboBox7Change();
  // Any key in the fixed or proportional error box: the grade becomes "U".
  void Edit9KeyDown();
  // A click on either spin button: the one bound to the fixed error box
  // steps it within 0..100; the other moves only itself. The grade becomes
  // "U" either way.
  enum class Spin { FixedError, ScaleError };
  void UpDown6Click(Spin spin, int step);

  // --- project file -------------------------------------------------------
  // The settings the controls hold, in storage form, row by row of
  // kSettingsFields. Raises KoralError when a byte field is not an integer
  // in 0..255 or a selection is out of range.
  ProjectSettings SettingsFromForm() const;
  // Shows the settings in the controls as a loaded project does, row by row
  // of kSettingsFields, without the point lists and the directory (see
  // LoadProject).
  void ShowSettings(const ProjectSettings& settings);

  // Writes the project and brings its side file up to date (side_file.h);
  // false (and nothing written) on failure, with the reason in
  // LastSaveError().
  bool SaveProject(const std::string& path);
  // Save to the caption, or through the dialog when the workbook has no
  // file yet; SaveAs always asks. A failure is shown as a message. True when
  // a file was written.
  bool Save(Prompts& prompts);
  bool SaveAs(Prompts& prompts);
  const std::string& LastSaveError() const { return lastSaveError_; }

  // Reads the project, and its side file if there is one, into the controls
  // and confirms the settings. False, with nothing applied, when the file
  // cannot be opened or is shorter than 488 bytes. A side file's unreadable
  // lines and values are told in the information pane and the load goes on.
  // Exceptions of the confirmation pass through.
  bool LoadProject(const std::string& path, Prompts& prompts);

  // The file a vector file name refers to: a relative name is taken in the
  // directory the directory list shows.
  std::string LookUpFile(const std::string& name) const;

 private:
  bool SaveThroughDialog(Prompts& prompts);
  const PointList& PointListOfVectors();
  // The lines of the vector file, read again only when the file is another
  // or has changed (size and modification time) since the last read.
  const std::vector<std::string_view>& VectorFileLines(const std::string& path);

  struct ReadCache {
    std::string path;
    std::tuple<long long, long long, long long> stamp{};
    LineViews file;
  };
  ReadCache readCache_;
  // What the vectors in use, the point list and its sorted copy were last
  // built from: the table's stamp, and the count of builds of the vectors.
  std::optional<Table::Stamp> vectorsBuiltFrom_;
  std::uint64_t vectorsBuilds_ = 0;
  std::optional<std::uint64_t> pointsBuiltFrom_;
  PointList builtPointList_;
  std::optional<std::uint64_t> sortedBuiltFrom_;
  std::vector<std::string> sortedPointList_;

  AppState& app_;
  std::array<Table, kTableCount> tables_;
  std::vector<std::string> tempTableNames_;
  std::string lastSaveError_;
};

// Point names sorted as the lists show them: Latin letters without regard
// to case, Chinese in GBK order.
std::vector<std::string> SortedNames(std::vector<std::string> names);

}  // namespace koral
