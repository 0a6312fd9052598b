// koral-cli adjust: a project adjusted without the window.

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/angle_rows.h"
#include "analysis/workbook_analysis.h"
#include "app/cli.h"
#include "app/cli_parse.h"
#include "app/cli_support.h"
#include "app/output_set.h"
#include "checks/loops.h"
#include "command/adjustment_command.h"
#include "heights/workbook_heights.h"
#include "core/rtf.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/thread_pool.h"
#include "output/diagram_layout.h"
#include "output/html_report.h"
#include "output/report_summary.h"
#include "output/report_word.h"
#include "project/project_file.h"
#include "project/working_tables.h"
#include "render/diagram_files.h"
#include "results/workbook_plane_adjustment.h"

#include <QGuiApplication>
#include <nlohmann/json.hpp>

namespace koral::cli {

namespace {

namespace fs = std::filesystem;

// Holds the command line as typed. An empty optional means the option was not given, which differs
// from given with an empty value: RunAdjust then leaves the project's or side file's setting
// alone. Numbers such as the critical value stay text, because the workbook's form takes them as
// text.
struct AdjustOptions {
  std::string project;
  std::optional<std::string> vectors;
  std::optional<std::string> datum;
  bool continueAtBranchPoints = true;
  std::optional<std::string> outDir;
  std::optional<std::string> loops;
  OutputEncoding encoding = OutputEncoding::Utf8;  // of every file under --out
  ColourMode colour = ColourMode::Auto;
  bool marks = false;
  // ParseArgs makes tunnel, breakthrough and faceAzimuth require one another, so RunAdjust tests
  // only tunnel and then dereferences all three.
  std::optional<std::vector<std::string>> tunnel;        // entry, backsight, exit, backsight
  std::optional<std::vector<std::string>> breakthrough;  // x, y
  std::optional<std::string> faceAzimuth;
  std::optional<std::string> angles;
  std::optional<std::string> control;
  std::optional<std::string> planeControl;
  bool noScaleRotation = false;
  std::optional<std::string> rejection;  // "rule" or "snooping"
  std::optional<std::string> critical;
  bool statistics = false;
  // The height fit; each overrides the side file's setting.
  std::optional<std::string> heights;
  std::optional<std::string> heightModel;
  std::optional<std::string> geoid;
  std::optional<std::string> mqDelta;
  // The weights and the variance component estimation.
  std::optional<std::string> weightModel, weightFactor, centringMm, centringFile, weightPpm;
  // Need not be set for the estimation to run: vceGroups alone switches it on as well, in
  // RunAdjust.
  bool vce = false;
  std::optional<std::string> vceGroups;
  // Threads of the pool, the calling one included; 0: the CPUs the process
  // may use.
  std::size_t threads = 0;
  // Seven number texts in the order tx, ty, tz, rx, ry, rz, s. The count and the number format are
  // checked while parsing, so RunAdjust indexes 0 to 6 without a test.
  std::optional<std::vector<std::string>> datumParams;
  std::optional<std::string> convention;
  std::optional<std::string> localControl;
  // The Word report of the independent results, its columns and texts.
  std::optional<std::string> report;
  // Unset means the default columns of the report. Set, the names have already been checked
  // against the table's schema by UnknownField.
  std::optional<std::vector<std::string>> coordColumns;
  std::optional<std::vector<std::string>> sideColumns;
  WordReportForm reportForm;
  std::optional<std::string> html;
  std::optional<std::string> diagrams;
  DiagramForm diagramForm;
  // The HTML report embeds the diagrams, so either option makes the run hand its networks to the
  // collector.
  bool WantsDiagrams() const { return html || diagrams; }
  // Where the reports are written: as given, or in the staging folder of
  // the --out set when they lie inside it.
  std::optional<std::string> reportPath, htmlPath, diagramsPath;
};

// Names the fields of `id` that `fields` names wrongly, for a usage error.
std::optional<std::string> UnknownField(TableId id, const std::vector<std::string>& fields) {
  // Stops at the first name that is not in the schema and returns a message with that name and
  // every field the table has, joined by commas. No value means that all names are known, which is
  // also the answer for an empty list.
  std::string known;
  for (const FieldDef& f : SchemaOf(id).fields) known += (known.empty() ? "" : ",") + f.name;
  for (const std::string& field : fields) {
    bool found = false;
    for (const FieldDef& f : SchemaOf(id).fields) found = found || f.name == field;
    if (!found) return "没有字段 '" + field + "' (可用: " + known + ")";
  }
  return std::nullopt;
}

// Fills `o` from the command line; the exit code when the subcommand ends
// there (after --help or a usage error).
std::optional<int> ParseArgs(const Args& args, AdjustOptions& o) {
  // The option words come from the function that also serves the command list, so the two texts
  // cannot drift apart. Only the leading "usage:" words are added here.
  std::vector<std::string> usage = AdjustSynopsis();
  usage.insert(usage.begin(), "usage: koral-cli adjust");
  CommandLine commandLine(
      "koral-cli adjust", FillLines(usage, 80, 24),
      "Runs the whole adjustment command: repeated baselines, loops, the run and\n"
      "the coordinate results. A file that is no project, a missing vector file and\n"
      "an --out that cannot be written are refused before the run, nothing written.\n"
      "Exit code 0 completed, 1 stopped, 2 bad input or failure.");
  CLI::App& app = commandLine.App();
  // The parser keeps references to these strings and writes to them during Parse, so they must
  // live until it returns. They are copied into the optionals of AdjustOptions afterwards, and
  // only for options that were really given.
  std::string vectors, datum, outDir, loops, tunnel, breakthrough, faceAzimuth, angles;
  // These three start with their defaults and are read after parsing without asking whether the
  // option was given. A changed default must also be changed in the help text of its option.
  std::string branchPoints = "continue", encoding = "utf8", colour = "auto";
  app.add_option("PROJECT.KRL", o.project, "the project file")->type_name("")->required();
  CLI::Option* vectorsOption =
      app.add_option("--vectors", vectors, "the vector file, in place of the project's")
          ->type_name("FILE");
  CLI::Option* datumOption =
      app.add_option("--datum", datum, "the datum point, in place of the project's")
          ->type_name("NAME");
  CLI::Option* loopsOption =
      app.add_option("--loops", loops, "a loop list to start the loop search from")
          ->type_name("FILE");
  app.add_option("--branch-points", branchPoints,
                 "the answer when branch points are found (default continue)")
      ->type_name("continue|stop")
      ->check(OneOfCheck({"continue", "stop"}));
  CLI::Option* outOption =
      app.add_option("--out", outDir,
                     "every working table filled as DIR/<table>.csv, the information\n"
                     "pane as DIR/report.txt and, in its colours, DIR/report.rtf, the\n"
                     "two workbook logs as DIR/repeated.txt and DIR/loops.txt, and\n"
                     "the run's summary as DIR/summary.json")
          ->type_name("DIR");
  app.add_option("--encoding", encoding,
                 "of every file under --out but the RTF (default utf8; a CSV\n"
                 "in UTF-8 starts with a byte-order mark)")
      ->type_name("utf8|gbk")
      ->check(OneOfCheck({"utf8", "gbk"}));
  CLI::Option* tunnelOption =
      app.add_option("--tunnel", tunnel,
                     "the tunnel's entry and exit points with their backsights;\n"
                     "estimates the breakthrough error after the run")
          ->type_name("ENTRY,BACKSIGHT,EXIT,BACKSIGHT")
          ->check(CommaListCheck(4, false, "点名"));
  CLI::Option* breakthroughOption =
      app.add_option("--breakthrough", breakthrough, "the breakthrough point, in metres")
          ->type_name("X,Y")
          ->check(CommaListCheck(2, true, "数"));
  CLI::Option* faceOption =
      app.add_option("--face-azimuth", faceAzimuth, "the azimuth of the breakthrough face")
          ->type_name("D.MMSS")
          ->check(NumberCheck());
  // The tunnel needs its route, its point and its face together.
  tunnelOption->needs(breakthroughOption)->needs(faceOption);
  // A needs() link works in one direction only, so each of the three options names the other two.
  // With one direction missing, --face-azimuth alone would pass and RunAdjust would find no tunnel
  // to use it for.
  breakthroughOption->needs(tunnelOption)->needs(faceOption);
  faceOption->needs(tunnelOption)->needs(breakthroughOption);
  CLI::Option* anglesOption =
      app.add_option("--angles", angles,
                     "lines \"BACKSIGHT STATION FORESIGHT\", or commas with blank names\n"
                     "carried over from the row above: lists the station angles and\n"
                     "distances, also as DIR/angles.txt")
          ->type_name("FILE");
  std::string control, rejection, critical;
  CLI::Option* controlOption =
      app.add_option("--control", control,
                     "a control-point file (\"NAME X Y Z [SX SY SZ]\", metres, deviations\n"
                     "in mm): the network is held to its points beside the datum, in\n"
                     "place of the one the project's side file names")
          ->type_name("FILE");
  std::string planeControl;
  CLI::Option* planeControlOption =
      app.add_option("--plane-control", planeControl,
                     "a known points file (\"NAME x y [SX SY]\", metres, deviations in\n"
                     "mm): the two-dimensional constrained adjustment holds the network\n"
                     "to these grid points after the results, in place of the side file's")
          ->type_name("FILE");
  app.add_flag("--no-scale-rotation", o.noScaleRotation,
               "the two-dimensional constrained adjustment estimates no scale and\n"
               "rotation of the network");
  CLI::Option* rejectionOption =
      app.add_option("--rejection", rejection,
                     "the outlier rejection, switched on: the residual limit (rule) or\n"
                     "data snooping on the standardized residuals, which also prints\n"
                     "the statistics")
          ->type_name("rule|snooping")
          ->check(OneOfCheck({"rule", "snooping"}));
  CLI::Option* criticalOption =
      app.add_option("--critical", critical,
                     "the critical value of |w| for data snooping and the marks of\n"
                     "the statistics (default 3.29, or the side file's)")
          ->type_name("W")
          ->check(NumberCheck());
  app.add_flag("--statistics", o.statistics,
               "the section of statistical tests and reliability after the results;\n"
               "with --out also DIR/statistics.csv and DIR/ellipses.csv, and the\n"
               "test keys of DIR/summary.json");
  std::string heights, heightModel, geoid, mqDelta;
  CLI::Option* heightsOption =
      app.add_option("--heights", heights,
                     "known heights (\"NAME H [check]\", metres; \"check\" or \"检核\" marks a\n"
                     "check point): fits the normal heights of every point after the\n"
                     "results, also as DIR/ADOheight.csv and the key heights of\n"
                     "DIR/summary.json")
          ->type_name("FILE");
  CLI::Option* heightModelOption =
      app.add_option("--height-model", heightModel,
                     "the surface of the height anomaly (default plane, or the side\n"
                     "file's)")
          ->type_name("constant|plane|quadratic|multiquadric")
          ->check(OneOfCheck({"constant", "plane", "quadratic", "multiquadric"}));
  CLI::Option* geoidOption =
      app.add_option("--geoid", geoid,
                     "the geoid model the anomaly is fitted above: none (the default),\n"
                     "egm96 (egm96_15.gtx of proj-data) or a GTX or GeoTIFF grid file")
          ->type_name("none|egm96|PATH");
  CLI::Option* mqDeltaOption =
      app.add_option("--mq-delta", mqDelta, "delta of the multiquadric, km (default 1)")
          ->type_name("KM")
          ->check(NumberCheck());
  std::string weightModel, weightFactor, centringMm, centringFile, weightPpm, vceGroups;
  CLI::Option* weightModelOption =
      app.add_option("--weight-model", weightModel,
                     "the weights of the vectors: their covariance as stated, times F^2,\n"
                     "or plus the centring errors of their ends and a ppm term (default\n"
                     "the side file's; a value of the next options chooses its model)")
          ->type_name("covariance|factor|centring")
          ->check(OneOfCheck({"covariance", "factor", "centring"}));
  CLI::Option* weightFactorOption =
      app.add_option("--weight-factor", weightFactor, "F of the factor model")
          ->type_name("F")
          ->check(NumberCheck());
  CLI::Option* centringMmOption =
      app.add_option("--centring-mm", centringMm,
                     "the centring error of every point, in mm (centring model)")
          ->type_name("S")
          ->check(NumberCheck());
  CLI::Option* centringFileOption =
      app.add_option("--centring-file", centringFile,
                     "lines \"NAME S_mm\": the centring errors of the points listed\n"
                     "(centring model)")
          ->type_name("FILE");
  CLI::Option* weightPpmOption =
      app.add_option("--weight-ppm", weightPpm, "the ppm term of the centring model")
          ->type_name("B")
          ->check(NumberCheck());
  app.add_flag("--vce", o.vce,
               "estimate a variance factor for each session (Helmert) and adjust\n"
               "with the factors");
  CLI::Option* vceGroupsOption =
      app.add_option("--vce-groups", vceGroups,
                     "lines \"SESSION GROUP\": sessions estimated as one group;\n"
                     "implies --vce")
          ->type_name("FILE");
  // The option writes straight into the field. The range check looks only at a typed value, so the
  // field's own 0, which stands for the CPUs the process may use, survives when the option is
  // absent, while a typed 0 is refused.
  app.add_option("--threads", o.threads,
                 "threads for the independent work of the command (reading, the\n"
                 "listings' lines, the files of --out); 1 runs it all on one\n"
                 "(default: the CPUs the process may use)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1024}));
  std::string datumParams, convention, localControl;
  CLI::Option* datumParamsOption =
      app.add_option("--datum-params", datumParams,
                     "seven parameters (m, arc-seconds, ppm) carrying the adjusted\n"
                     "coordinates and their covariance into a local datum before the\n"
                     "geodetic results, in place of the side file's")
          ->type_name("tx,ty,tz,rx,ry,rz,s")
          ->check(CommaListCheck(7, true, "数"));
  CLI::Option* conventionOption =
      app.add_option("--convention", convention,
                     "the sense of the rotations of the seven parameters (default\n"
                     "position-vector, or the side file's)")
          ->type_name("position-vector|coordinate-frame")
          ->check(OneOfCheck({"position-vector", "coordinate-frame"}));
  CLI::Option* localControlOption =
      app.add_option("--local-control", localControl,
                     "known points of the local datum (\"NAME X Y Z [SX SY SZ]\", metres,\n"
                     "deviations in mm): the three-dimensional constrained adjustment\n"
                     "after the WGS-84 run, whose local coordinates the results use")
          ->type_name("FILE");
  app.add_flag("--marks", o.marks,
               "red lines of the report start with \"! \", magenta lines with\n"
               "\"~ \" and yellow warnings with \"? \" on stdout");
  app.add_option("--color", colour, "colours on stdout (default auto: on a terminal)")
      ->type_name("auto|always|never")
      ->check(OneOfCheck({"auto", "always", "never"}));
  std::string report, coordColumns, sideColumns, html, diagrams, ellipses;
  // The title and subtitle options write straight into the form through this reference. When one
  // is absent, the form keeps its own default text.
  WordReportForm& rf = o.reportForm;
  bool noCoordTable = false, noSideTable = false;
  CLI::Option* reportOption =
      app.add_option("--report", report,
                     "the Word report of the independent results (\".docx\" added to a\n"
                     "name without an extension): the coordinate table and the\n"
                     "distance and azimuth table with the grids' default columns")
          ->type_name("FILE.docx");
  CLI::Option* coordColumnsOption =
      app.add_option("--coord-columns", coordColumns,
                     "the report's coordinate columns, field names in order\n"
                     "(default 点名,x,Mx,y,My,Mp,点类型,备注)")
          ->type_name("FIELD,...");
  CLI::Option* sideColumnsOption =
      app.add_option("--side-columns", sideColumns,
                     "the report's side columns (default 起点,终点,距离,距离误差,方位,方位误差)")
          ->type_name("FIELD,...");
  app.add_option(
         "--coord-title", rf.coordinates.title,
         std::string("title of the coordinate table (default ") + kCoordinateReportTitle + ")")
      ->type_name("TEXT");
  app.add_option("--coord-subtitle", rf.coordinates.subtitle,
                 "subtitle of the coordinate table (default none)")
      ->type_name("TEXT");
  app.add_option("--side-title", rf.sides.title,
                 std::string("title of the side table (default ") + kSideReportTitle + ")")
      ->type_name("TEXT");
  app.add_option("--side-subtitle", rf.sides.subtitle, "subtitle of the side table (default none)")
      ->type_name("TEXT");
  app.add_flag("--no-coord-table", noCoordTable, "leave the coordinate table out of the report");
  app.add_flag("--no-side-table", noSideTable, "leave the side table out of the report");
  CLI::Option* htmlOption =
      app.add_option("--html", html,
                     "the whole adjustment report as one self-contained HTML file:\n"
                     "summary, checks, coordinates, residuals and network diagrams")
          ->type_name("FILE.html");
  CLI::Option* diagramsOption =
      app.add_option("--diagrams", diagrams,
                     "the network diagrams as DIR/gauss-network.{svg,pdf,dxf} and,\n"
                     "with the independent system, DIR/independent-network.*")
          ->type_name("DIR");
  app.add_option("--diagram-title", o.diagramForm.title,
                 "the diagrams' title (default \"GPS 控制网\")")
      ->type_name("TEXT");
  app.add_option("--diagram-scale", o.diagramForm.scale,
                 "the wanted scale 1:N; a scale too small for the page is raised\n"
                 "to the one that fits (default 0: the one that fits)")
      ->type_name("N");
  CLI::Option* ellipsesOption =
      app.add_option("--ellipses", ellipses,
                     "draw each point's standard error ellipse, exaggerated FACTOR\n"
                     "times (0: the largest ellipse 5 mm on paper)")
          ->type_name("FACTOR")
          ->check(NumberCheck());
  // A column list without --report would have no effect, so it is refused as a usage error.
  for (CLI::Option* option : {coordColumnsOption, sideColumnsOption}) option->needs(reportOption);
  // The variables bound above hold the user's values only from here on. An exit code means that
  // the command ends now, and `o` may then be filled only in part.
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return exitCode;
  if (reportOption->count() > 0) o.report = report;
  if (htmlOption->count() > 0) o.html = html;
  if (diagramsOption->count() > 0) o.diagrams = diagrams;
  // The command line has switches that leave a table out, while the form says which tables to
  // create, hence the negation. Without the switches both tables are made.
  rf.coordinates.create = !noCoordTable;
  rf.sides.create = !noSideTable;
  if (coordColumnsOption->count() > 0) o.coordColumns = CommaFields(coordColumns);
  if (sideColumnsOption->count() > 0) o.sideColumns = CommaFields(sideColumns);
  // The names are checked now, so that a misspelt column is a usage error at once and not a
  // failure after a long run.
  if (o.coordColumns) {
    if (const auto problem = UnknownField(TableId::ADOconstructcoor, *o.coordColumns)) {
      return commandLine.UsageError("--coord-columns: " + *problem);
    }
  }
  if (o.sideColumns) {
    if (const auto problem = UnknownField(TableId::ADOconstructda, *o.sideColumns)) {
      return commandLine.UsageError("--side-columns: " + *problem);
    }
  }
  // Giving the option is what turns the ellipses on, and only a positive factor replaces the
  // form's default. "--ellipses 500" draws them with the factor 500, while "--ellipses 0" leaves
  // ellipseFactor as it was and so keeps the form's own scaling.
  if (ellipsesOption->count() > 0) {
    o.diagramForm.ellipses = true;
    if (ParseNumber(ellipses) > 0) o.diagramForm.ellipseFactor = Trim(ellipses);
  }
  // The panel's other boxes keep their defaults: only the scale can be wrong.
  try {
    // Called only for the exception it throws on a bad scale. The result is dropped, and the form
    // goes on as text to the functions that draw.
    ReadDiagramForm(o.diagramForm);
  } catch (const std::exception&) {
    return commandLine.UsageError("--diagram-scale '" + o.diagramForm.scale + "' 不是整数");
  }

  // Tells an absent option from one given with an empty value by its count on the command line,
  // since the bound string is empty in both cases.
  const auto given = [](const CLI::Option* option, const std::string& value) {
    return option->count() > 0 ? std::optional<std::string>(value) : std::nullopt;
  };
  o.vectors = given(vectorsOption, vectors);
  o.datum = given(datumOption, datum);
  o.outDir = given(outOption, outDir);
  o.loops = given(loopsOption, loops);
  o.angles = given(anglesOption, angles);
  o.control = given(controlOption, control);
  o.planeControl = given(planeControlOption, planeControl);
  o.rejection = given(rejectionOption, rejection);
  o.critical = given(criticalOption, critical);
  o.weightModel = given(weightModelOption, weightModel);
  o.weightFactor = given(weightFactorOption, weightFactor);
  o.centringMm = given(centringMmOption, centringMm);
  o.centringFile = given(centringFileOption, centringFile);
  o.weightPpm = given(weightPpmOption, weightPpm);
  o.vceGroups = given(vceGroupsOption, vceGroups);
  // Without an explicit --weight-model the model follows from the value options. "--centring-mm
  // 1.5" alone selects centring and "--weight-factor 2" alone selects factor. With none of them
  // the model stays unset and the side file's holds.
  if (!o.weightModel) {
    if (o.weightFactor) o.weightModel = "factor";
    if (o.centringMm || o.centringFile || o.weightPpm) {
      // The model can be set at this point only by --weight-factor just above, so "--weight-factor
      // 2 --weight-ppm 1" ends here: the two values belong to different models and neither can be
      // preferred. The order of the two tests matters for this.
      if (o.weightModel) {
        return commandLine.UsageError("--weight-factor 与对中误差的选项属于不同的权模型");
      }
      o.weightModel = "centring";
    }
  }
  o.faceAzimuth = given(faceOption, faceAzimuth);
  o.heights = given(heightsOption, heights);
  o.heightModel = given(heightModelOption, heightModel);
  o.geoid = given(geoidOption, geoid);
  o.mqDelta = given(mqDeltaOption, mqDelta);
  o.convention = given(conventionOption, convention);
  o.localControl = given(localControlOption, localControl);
  // The comma list checks have already fixed the number of fields at seven, four and two for these
  // three options, which later code relies on when it indexes them.
  if (datumParamsOption->count() > 0) o.datumParams = CommaFields(datumParams);
  if (tunnelOption->count() > 0) o.tunnel = CommaFields(tunnel);
  if (breakthroughOption->count() > 0) o.breakthrough = CommaFields(breakthrough);
  // The parser lets only "continue" and "stop" through, so one comparison decides. The encoding
  // and the colour below are mapped in the same way, with the last branch taking the one word that
  // is left.
  o.continueAtBranchPoints = branchPoints == "continue";
  o.encoding = encoding == "gbk" ? OutputEncoding::Gbk : OutputEncoding::Utf8;
  o.colour = colour == "always"  ? ColourMode::Always
             : colour == "never" ? ColourMode::Never
                                 : ColourMode::Auto;
  return std::nullopt;
}

// Answers the run's questions as the options say and shows what was asked.
class CliPrompts final : public ScriptedPrompts {
 public:
  // Makes the answer to --branch-points the default answer of the base class, so the run never
  // waits for someone at the keyboard.
  explicit CliPrompts(bool continueAtBranchPoints) { SetDefaultYesNo(continueAtBranchPoints); }
  // The base class decides and this override only shows the question with the answer it got. It
  // goes to stderr, so that stdout carries nothing but results and can be piped.
  bool AskYesNo(const std::string& caption, const std::string& question) override {
    const bool yes = ScriptedPrompts::AskYesNo(caption, question);
    std::cerr << caption << ' ' << question << ' ' << (yes ? "是" : "否") << '\n';
    return yes;
  }
  void Message(const std::string& text) override {
    ScriptedPrompts::Message(text);
    std::cerr << text << '\n';
  }
};

// Every working table filled, and the three logs: the information pane (also
// as rich text, so that its verdicts keep their colours) and the workbook's
// repeated-baseline and loop pages.
void WriteOutputs(Workbook& wb, const WorkbookResults& results, const std::string& dir,
                  OutputEncoding encoding) {
  // Each file is written by one thread, in order, from the tables and logs,
  // which nothing changes while they are written (its lines may be formed
  // on others); the files are told apart by name, so the set is the same
  // bytes whichever thread wrote what.
  std::vector<std::function<void()>> files;
  // A table that is not open gets no file, so the set of CSV files depends on what the run has
  // filled.
  for (TableId id : kAllTables) {
    const Table& t = wb.GetTable(id);
    if (!t.IsOpen()) continue;
    // `t` refers to a table that the workbook owns, so the job can still use it after this turn of
    // the loop has ended. A copy or a temporary here would be gone by the time the jobs run.
    files.emplace_back([&t, &dir, encoding] {
      WriteTableCsv(t, (fs::path(dir) / (t.Name() + ".csv")).string(), encoding);
    });
  }
  // Marks where the tables end in the list and must be taken before the first log is added. The
  // starting order below is built from it.
  const std::size_t tables = files.size();
  const RichLog& pane = wb.App().infoPane;
  files.emplace_back(
      [&] { WriteLogText(pane, (fs::path(dir) / "report.txt").string(), encoding); });
  // The RTF writer takes no encoding, so --encoding has no influence on this file.
  files.emplace_back([&] { WriteRtfFile((fs::path(dir) / "report.rtf").string(), pane.Lines()); });
  files.emplace_back(
      [&] { WriteLogText(wb.repeatedLog, (fs::path(dir) / "repeated.txt").string(), encoding); });
  files.emplace_back(
      [&] { WriteLogText(wb.loopLog, (fs::path(dir) / "loops.txt").string(), encoding); });
  if (results.statistics && results.adjustment) {
    // Must stay a reference into `results`. The jobs below run after this block has ended, and a
    // local copy of the section would be destroyed by then.
    const StatisticsSection& section = *results.statistics;
    files.emplace_back([&] {
      WriteCsvLines(StatisticsCsvLines(section, *results.adjustment),
                    (fs::path(dir) / "statistics.csv").string(), encoding);
    });
    files.emplace_back([&] {
      WriteCsvLines(EllipsesCsvLines(section), (fs::path(dir) / "ellipses.csv").string(),
                    encoding);
    });
  }
  // The summary is written only when the run produced both a summary and an adjustment, so a run
  // that stopped early may leave the set without summary.json.
  if (results.summary && results.adjustment) {
    // JSON is UTF-8 whatever the other files are.
    files.emplace_back([&] {
      WriteFileAtomic((fs::path(dir) / "summary.json").string(), SummaryJsonOf(results) + "\n");
    });
  }
  // The logs, the largest files, are begun first, then the tables, whose
  // rows are formed on whichever threads are free (WriteTableCsv).
  std::vector<std::size_t> order;
  // `order` holds positions in `files`. With 20 tables and 5 further files it reads 20 to 24, then
  // 0 to 19: the work starts with the logs, while the list itself keeps the tables first.
  for (std::size_t f = tables; f < files.size(); ++f) order.push_back(f);
  for (std::size_t f = 0; f < tables; ++f) order.push_back(f);
  // What is reported is the failure of the first file in the list, as when
  // the files are written in its order, whichever file was begun first.
  std::vector<std::exception_ptr> failures(files.size());
  // The exception is caught inside the job and stored under the file's own position, not its
  // starting position. Each job writes to a different slot, so no lock is needed, and one failure
  // does not keep the remaining files from being tried.
  ForEach(files.size(), [&](std::size_t i) {
    try {
      files[order[i]]();
    } catch (...) {
      failures[order[i]] = std::current_exception();
    }
  });
  // Only the first stored failure is thrown on, and any others are dropped. The caller therefore
  // reports one message even when, say, a full disk has stopped several files.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// What is at the path of a vector file that could not be loaded: nothing,
// or something that is no file to read, said as such.
std::string NoVectorFileReason(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // The common case gets a plain sentence. Other errors, such as a folder that may not be
    // searched, are given with the system's reason, because "does not exist" would send the user
    // looking in the wrong place.
    if (errno == ENOENT) return path + " 不存在";
    return path + ": " + SystemReason(errno);
  }
  if (S_ISDIR(st.st_mode)) return path + " 是一个目录";
  // Catches pipes, sockets and devices, which exist at the path but are not files to load vectors
  // from.
  if (!S_ISREG(st.st_mode)) return path + " 不是普通文件";
  return path + " 不存在";
}

// Makes the folder a file is to be written in, as --out's folder is made.
std::optional<std::string> PrepareFileFolder(const std::string& file) {
  // A bare name such as "report.docx" has an empty parent and means the current folder, so there
  // is nothing to make. For "out/report.docx" the folder "out" is prepared. A returned text is the
  // problem to report, and no value means success.
  const fs::path parent = fs::path(file).parent_path();
  return parent.empty() ? std::nullopt : PrepareOutputDirectory(parent.string());
}

// The Word report, the HTML report and the diagrams asked for, after a
// completed run; the exit code when one of them failed.
std::optional<int> WriteReports(const AdjustOptions& o, const Workbook& wb,
                                const WorkbookResults& results, DiagramCollector& collector,
                                bool completed, const OutputSet* set) {
  // Needs a completed run with an independent coordinate system and its table open. This and the
  // next test stand before the first write, so a request that cannot be met in full writes none of
  // the reports. The messages name the path as the user typed it, not the staging path.
  if (o.report && (!completed || !results.coordinates.independent ||
                   !wb.GetTable(TableId::ADOconstructcoor).IsOpen())) {
    PrintError("没有独立坐标系成果, 无法生成报表 " + *o.report);
    return kExitBadInput;
  }
  // The HTML report and the diagrams both need the Gauss network. The code below dereferences
  // collector.gauss on the strength of this test. The independent network is optional and is left
  // out when the collector has none.
  if ((o.html || o.diagrams) && (!completed || !collector.gauss)) {
    PrintError("平差没有完成, 无法生成" +
               std::string(o.html ? "平差报告 " + *o.html : "网形图 " + *o.diagrams));
    return kExitBadInput;
  }
  try {
    if (o.report) {
      ColumnChoice coordinates = CoordinateColumnChoice();
      ColumnChoice sides = SideColumnChoice();
      // Gathers both tables with the default columns first. A column list from the command line
      // then replaces the table it belongs to, so --coord-columns alone leaves the side table with
      // its defaults.
      WordReportData data = GatherWordReport(wb, coordinates, sides);
      const auto chosen = [&wb](TableId id, const std::vector<std::string>& fields) {
        return GatherReportTable(wb.GetTable(id), fields, DefaultGridWidths(id, fields));
      };
      if (o.coordColumns) data.coordinates = chosen(TableId::ADOconstructcoor, *o.coordColumns);
      if (o.sideColumns) data.sides = chosen(TableId::ADOconstructda, *o.sideColumns);
      // The name is formed by the same ReportFilePath call as in RunAdjust's check before the run,
      // so the file tested there is the file written here, even when the extension was added.
      WriteDocx(ReportFilePath("", *o.reportPath), WordReportDocument(data, o.reportForm));
    }
    // The covariance is taken from the results and put into the collected networks here, before
    // either kind of diagram is drawn. When only the Word report was asked for, the collector is
    // empty and both tests skip it.
    if (collector.gauss) collector.gauss->covariance = results.coordinates.gauss.covariance;
    if (collector.independent && results.coordinates.independent) {
      collector.independent->covariance = results.coordinates.independent->covariance;
    }
    if (o.html) {
      std::vector<std::pair<std::string, Diagram>> diagrams;
      diagrams.emplace_back(kGaussDiagramCaption,
                            DrawDiagram(*collector.gauss, o.diagramForm, kA4Portrait600));
      if (collector.independent) {
        diagrams.emplace_back(kIndependentDiagramCaption,
                              DrawDiagram(*collector.independent, o.diagramForm, kA4Portrait600));
      }
      // Only the file name of the project goes into the report, not the folder it lies in.
      WriteHtmlReport(*o.htmlPath,
                      GatherHtmlReport(wb, results, SummariseAdjustment(wb, results),
                                       fs::path(o.project).filename().string(), diagrams));
    }
    if (o.diagrams) {
      // The PDF is painted by Qt: a GUI application without a display.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both
      // are named variables declared before it and destroyed after it. The name is an array
      // because argv needs writable characters.
      int argc = 1;
      char name[] = "koral-cli";
      char* argv[] = {name, nullptr};
      // Qt chooses its platform plugin while this object is constructed, so the environment
      // variable has to be set before it; otherwise the command would look for a display. The
      // object must also exist while the PDF is painted.
      QGuiApplication gui(argc, argv);
      WriteNetworkDiagrams(*o.diagramsPath, *collector.gauss, collector.independent, o.diagramForm);
    }
  } catch (const std::exception& e) {
    // With a set, the failing path may be one in the staging folder, which means nothing to the
    // user, so the message goes through AsTarget first.
    PrintError(set ? set->AsTarget(e.what()) : e.what());
    return kExitBadInput;
  }
  return std::nullopt;
}

}  // namespace

// Each element is one unit for the line layout. A bracket may open in one element and close in a
// later one: "[--tunnel" closes after --face-azimuth because the three belong together, and the
// column options sit inside the bracket of --report. An option added in ParseArgs has to be added
// here too, as nothing links the two lists.
std::vector<std::string> AdjustSynopsis() {
  return {"PROJECT.KRL",
          "[--vectors FILE]",
          "[--datum NAME]",
          "[--loops FILE]",
          "[--branch-points continue|stop]",
          "[--out DIR]",
          "[--encoding utf8|gbk]",
          "[--tunnel ENTRY,BACKSIGHT,EXIT,BACKSIGHT",
          "--breakthrough X,Y",
          "--face-azimuth D.MMSS]",
          "[--angles FILE]",
          "[--control FILE]",
          "[--rejection rule|snooping]",
          "[--critical W]",
          "[--plane-control FILE [--no-scale-rotation]]",
          "[--heights FILE",
          "[--height-model constant|plane|quadratic|multiquadric]",
          "[--geoid none|egm96|PATH]",
          "[--mq-delta KM]]",
          "[--datum-params tx,ty,tz,rx,ry,rz,s",
          "[--convention position-vector|coordinate-frame]]",
          "[--local-control FILE]",
          "[--statistics]",
          "[--weight-model covariance|factor|centring]",
          "[--weight-factor F]",
          "[--centring-mm S]",
          "[--centring-file FILE]",
          "[--weight-ppm B]",
          "[--vce]",
          "[--vce-groups FILE]",
          "[--report FILE.docx",
          "[--coord-columns FIELD,...]",
          "[--side-columns FIELD,...]",
          "[--coord-title TEXT]",
          "[--coord-subtitle TEXT]",
          "[--side-title TEXT]",
          "[--side-subtitle TEXT]",
          "[--no-coord-table]",
          "[--no-side-table]]",
          "[--html FILE.html]",
          "[--diagrams DIR]",
          "[--diagram-title TEXT]",
          "[--diagram-scale N]",
          "[--ellipses FACTOR]",
          "[--threads N]",
          "[--marks]",
          "[--color auto|always|never]"};
}

// Works in a fixed order: parse, load and check all input, prepare the output places, run,
// analyse, write into the staging folder, commit. What can be refused is refused before the run,
// and the target folder of --out receives its set only at the commit, so an early return leaves
// the old set in place.
int RunAdjust(const Args& args) {
  AdjustOptions options;
  if (const std::optional<int> exitCode = ParseArgs(args, options)) return *exitCode;
  // Set before the project is read, because reading already uses the pool.
  SetWorkerThreads(options.threads);
  AppState app(ExecutableDirectory());
  Workbook wb(app);
  CliPrompts prompts(options.continueAtBranchPoints);
  // Asks first whether the file is a project at all, so the user gets that reason instead of the
  // general message that LoadProject's failure leads to.
  if (const std::optional<std::string> refusal =
          ProjectFileRefusal(ReadProjectFile(options.project), options.project)) {
    PrintError(*refusal);
    return kExitBadInput;
  }
  // Stands before the load and the run, so that it is in place for what they write to the
  // information pane.
  LogPrinter printer(app.infoPane, options.colour, options.marks);
  std::vector<AngleRow> angleRows;
  AdjustmentOptions runOptions;
  if (options.datumParams) {
    // The seven values go on in the units of the option, metres, arc-seconds and ppm: the first
    // three form the shifts, the next three the rotations and the last is the scale.
    const std::vector<std::string>& p = *options.datumParams;
    runOptions.datumParams =
        SevenParameters{{ParseNumber(p[0]), ParseNumber(p[1]), ParseNumber(p[2])},
                        {ParseNumber(p[3]), ParseNumber(p[4]), ParseNumber(p[5])},
                        ParseNumber(p[6])};
  }
  if (options.convention) runOptions.datumConvention = ConventionFromKeyword(*options.convention);
  if (options.localControl) runOptions.localControlFile = *options.localControl;
  // Collects the steps that may reject the input. An exception from any of them ends with exit
  // code 2 while no output folder has been touched yet.
  try {
    if (!wb.LoadProject(options.project, prompts)) {
      PrintError("无法读取工程文件 " + options.project);
      return kExitBadInput;
    }
    // Loading the project may already have found its vector file. When the command line changes
    // the file or the datum, that answer is out of date, and ConfirmSettings gives a new one after
    // both form fields have been set.
    bool vectorsLoaded = !wb.vectorFilePath.empty();
    if (options.vectors || options.datum) {
      if (options.vectors) wb.form.vectorFileName = *options.vectors;
      if (options.datum) wb.form.datumPoint = *options.datum;
      vectorsLoaded = wb.ConfirmSettings();
    }
    if (!vectorsLoaded) {
      // stdout is buffered and stderr is not, so without the flush the error could appear ahead of
      // lines that were printed before it. The other flushes before PrintError serve the same end.
      std::cout.flush();
      // Separates two cases: the project names no vector file, or it names one that could not be
      // loaded. For the second the path is looked up as the workbook does it, so the message shows
      // the place that was really tried.
      PrintError(Trim(wb.form.vectorFileName).empty()
                     ? "工程文件 " + options.project + " 没有给出基线向量文件"
                     : "基线向量文件 " + NoVectorFileReason(wb.LookUpFile(wb.form.vectorFileName)));
      return kExitBadInput;
    }
    // The side file's choices hold unless the command line says otherwise.
    if (options.rejection) {
      // Naming a method also switches the rejection on, whatever the side file says. The form
      // stores the method as a number, 1 for snooping and 0 for the residual limit.
      wb.form.rejectOutliers = true;
      wb.form.rejectionMethod = *options.rejection == "snooping" ? 1 : 0;
    }
    if (options.critical) wb.form.criticalValue = Trim(*options.critical);
    if (options.statistics) wb.form.statistics = true;
    if (options.noScaleRotation) wb.form.planeScaleRotation = false;
    // Refused before the run, as a missing vector file is.
    if (const std::string path = PlaneControlPath(wb, options.planeControl.value_or(""));
        !path.empty()) {
      // Called for its checks alone, with the result dropped. A path from the command line reaches
      // the run separately, through runOptions.planeControlFile.
      CheckedPlaneControl(wb, path);
    }
    // The height fit's inputs: paths from the shell's folder, as --control.
    if (options.heights) wb.form.heightsFile = fs::absolute(*options.heights).string();
    // The parser has let only the known model names through, so the optional is dereferenced
    // without a test. The weight model below rests on the same rule.
    if (options.heightModel) {
      wb.form.heightModel = static_cast<int>(*ParseHeightModel(*options.heightModel));
    }
    if (options.geoid) {
      const GeoidChoice choice = ParseGeoidChoice(*options.geoid);
      // Only a file choice is made absolute. In the folder /work, "grids/a.gtx" becomes
      // "/work/grids/a.gtx", while "egm96" and "none" stay keywords; made absolute, they would be
      // taken for files.
      wb.form.heightGeoid = choice.kind == GeoidChoice::Kind::File
                                ? fs::absolute(choice.path).string()
                                : GeoidChoiceText(choice);
    }
    // The last of the height settings. PrepareHeights reads them from the form, so a new height
    // option has to be stored above that call, or it would be checked with the old value.
    if (options.mqDelta) wb.form.heightDelta = Trim(*options.mqDelta);
    // Refused before the run, nothing written, as a missing vector file.
    PrepareHeights(wb);
    if (options.weightModel) {
      wb.form.weightModel = static_cast<int>(*WeightModelOfName(*options.weightModel));
    }
    if (options.weightFactor) wb.form.weightFactor = Trim(*options.weightFactor);
    if (options.centringMm) wb.form.centringMm = Trim(*options.centringMm);
    if (options.weightPpm) wb.form.weightPpm = Trim(*options.weightPpm);
    // A groups file is useful only with the estimation, so it switches it on. This must come
    // before the groups file of the side file is considered below, which depends on the same
    // field.
    if (options.vce || options.vceGroups) wb.form.estimateVariances = true;
    // The weights' numbers and files are refused here, before anything runs
    // or is written.
    const WeightSettings weights = WeightSettingsOf(wb.form);
    // A file from the command line is opened by the path as typed and takes precedence. The side
    // file's is looked up through the workbook and read only under the centring model, so a
    // leftover name cannot stop a run that uses other weights.
    if (options.centringFile) {
      runOptions.centring = ReadCentringFile(*options.centringFile);
    } else if (const std::string file = Trim(wb.form.centringFile);
               !file.empty() && weights.model == WeightModel::Centring) {
      runOptions.centring = ReadCentringFile(wb.LookUpFile(file));
    }
    // The same precedence as for the centring file. The side file's groups count only when the
    // estimation is on, and --vce has already set that field if it was given.
    if (options.vceGroups) {
      runOptions.vceGroups = ReadVceGroupsFile(*options.vceGroups);
    } else if (const std::string file = Trim(wb.form.vceGroupsFile);
               !file.empty() && wb.form.estimateVariances) {
      runOptions.vceGroups = ReadVceGroupsFile(wb.LookUpFile(file));
    }
    if (options.loops) wb.form.loopLines = ReadLoopFile(*options.loops);
    if (options.angles) angleRows = ReadAngleRows(*options.angles);
    // One test is enough for all ten indexed or dereferenced values: the parser demands the three
    // tunnel options together and has checked their field counts.
    if (options.tunnel) {
      wb.form.tunnelEntryPoint = (*options.tunnel)[0];
      wb.form.tunnelEntryBacksight = (*options.tunnel)[1];
      wb.form.tunnelExitPoint = (*options.tunnel)[2];
      wb.form.tunnelExitBacksight = (*options.tunnel)[3];
      wb.form.breakthroughX = (*options.breakthrough)[0];
      wb.form.breakthroughY = (*options.breakthrough)[1];
      wb.form.tunnelAzimuth = *options.faceAzimuth;
      wb.form.tunnelToInfoPane = true;
    }
    // Refused before the run, as a missing vector file is.
    PlanLocalDatum(wb, runOptions);
  } catch (const std::exception& e) {
    std::cout.flush();
    PrintError(e.what());
    return kExitBadInput;
  }
  // The --out folder is written as one set; reports named inside it are
  // part of the set.
  std::optional<OutputSet> set;
  std::optional<std::string> problem;
  // The set stays in place even when Prepare reports a problem, because its AsTarget is needed for
  // the message below. Without --out the set is empty, and the code from here on tests it before
  // each use.
  if (options.outDir) problem = set.emplace(*options.outDir).Prepare();
  // Moves a report path into the staging folder when it lies inside the --out folder. With "--out
  // res", "res/r.html" is written in staging and appears with the commit, while "r.html" stays as
  // given and is written directly. The original options keep the typed paths for messages.
  const auto placed = [&set](const std::optional<std::string>& path) -> std::optional<std::string> {
    if (!path) return std::nullopt;
    if (set) {
      if (std::optional<std::string> inside = set->Inside(*path)) return inside;
    }
    return path;
  };
  options.reportPath = placed(options.report);
  options.htmlPath = placed(options.html);
  options.diagramsPath = placed(options.diagrams);
  // A pipe, a device or a folder where a report goes is refused now rather
  // than swept away, or waited on, after the run.
  if (!problem && options.reportPath) {
    problem = NotRegularFileRefusal(ReportFilePath("", *options.reportPath));
  }
  if (!problem && options.htmlPath) problem = NotRegularFileRefusal(*options.htmlPath);
  if (!problem && options.diagramsPath) {
    // Two stems with three extensions make six names to test. The independent network's three are
    // tested even though it is not yet known whether the run will deliver one. The break leaves
    // only the inner loop, but the first problem also ends the next stem at once.
    for (const char* stem : {kGaussDiagramStem, kIndependentDiagramStem}) {
      for (const char* extension : {".svg", ".pdf", ".dxf"}) {
        if (problem) break;
        problem = NotRegularFileRefusal(
            (fs::path(*options.diagramsPath) / (std::string(stem) + extension)).string());
      }
    }
  }
  // Folders are made only after every file test has passed, so a refused pipe or device does not
  // leave new report folders behind.
  if (!problem && options.reportPath) problem = PrepareFileFolder(*options.reportPath);
  if (!problem && options.htmlPath) problem = PrepareFileFolder(*options.htmlPath);
  if (!problem && options.diagramsPath) problem = PrepareOutputDirectory(*options.diagramsPath);
  if (problem) {
    std::cout.flush();
    PrintError(set ? set->AsTarget(*problem) : *problem);
    return kExitBadInput;
  }
  // The diagrams are drawn from the networks the run hands over, whatever
  // the project asks to be shown.
  DiagramCollector collector;
  // Both switches are turned on in the loaded form, because a network that the project does not
  // show would otherwise not reach the collector.
  if (options.WantsDiagrams()) {
    wb.form.showGaussDiagram = true;
    wb.form.showCustomDiagram = true;
  }
  if (options.control) runOptions.controlFile = *options.control;
  if (options.planeControl) runOptions.planeControlFile = *options.planeControl;
  WorkbookResults results;
  // A null collector tells the command that no diagrams are wanted. `results` is filled by the run
  // and is read by the analyses and the writers that follow.
  const CommandReport report = RunAdjustmentCommand(
      wb, results, prompts, options.WantsDiagrams() ? &collector : nullptr, runOptions);
  std::cout.flush();
  // A failed run does not return here. The files are still written to the staging folder further
  // down, but the return before the commit keeps them out of the target.
  if (report.outcome == CommandOutcome::Failed) PrintError(report.failureDetail);
  // Remembers a failed tunnel or angle analysis without ending the command. The adjustment itself
  // is complete, so its files are still written and committed, and only the exit code becomes 2.
  bool analysesFailed = false;
  if (report.outcome == CommandOutcome::Completed) {
    try {
      if (options.tunnel) {
        const TunnelResult tunnel =
            EstimateTunnelBreakthrough(wb, results.coordinates, app.infoPane);
        // Only this outcome gets a message here. Each outcome other than Computed counts as a
        // failure in the flag below, with or without one.
        if (tunnel.outcome == TunnelOutcome::PointNotFound) {
          PrintError("贯通路线的点不是本次平差的点");
        }
        analysesFailed |= tunnel.outcome != TunnelOutcome::Computed;
      }
      if (options.angles) {
        // The rows must be appended before the angles are computed, and the text is formed from
        // the computed table. All this comes before WriteOutputs, so the table's CSV file already
        // holds the angles.
        Table& distazim = wb.GetTable(TableId::ADODistazim);
        AppendStationRows(distazim, angleRows);
        ComputeStationAngles(wb, results.coordinates);
        const std::vector<std::string> text = StationAnglesText(distazim);
        for (const std::string& line : text) std::cout << line << '\n';
        if (set) {
          WriteTextFile(text, (fs::path(set->Staging()) / "angles.txt").string(), options.encoding);
        }
      }
    } catch (const std::exception& e) {
      std::cout.flush();
      PrintError(set ? set->AsTarget(e.what()) : e.what());
      analysesFailed = true;
    }
  }
  // Runs after a stopped or failed run as well. An exception leaves without the commit, so the
  // target folder never shows a set with a file missing.
  if (set) {
    try {
      WriteOutputs(wb, results, set->Staging(), options.encoding);
    } catch (const std::exception& e) {
      PrintError(set->AsTarget(e.what()));
      return kExitBadInput;
    }
  }
  // Comes before the commit, because reports inside the --out folder are part of its set. A failed
  // report therefore holds back the whole set, and so does a stopped run for which a report or
  // diagrams were asked.
  if (options.report || options.WantsDiagrams()) {
    if (const std::optional<int> failed =
            WriteReports(options, wb, results, collector,
                         report.outcome == CommandOutcome::Completed, set ? &*set : nullptr)) {
      return *failed;
    }
  }
  // A run that failed on its input leaves the old set exactly as it was.
  if (set && report.outcome == CommandOutcome::Failed) return kExitBadInput;
  // Reached by completed and by stopped runs, so a stopped run delivers its logs and tables too,
  // and the user can read in them why it stopped.
  if (set) {
    try {
      set->Commit();
    } catch (const std::exception& e) {
      PrintError(set->AsTarget(e.what()));
      return kExitBadInput;
    }
  }
  // Everything is written and in place: the workbook, its tables and its
  // logs go with the process.
  switch (report.outcome) {
    // A completed run gives 0 only if the tunnel and angle analyses worked as well. A stopped run
    // gives 1, which lets a script tell findings in the data from bad input.
    case CommandOutcome::Completed:
      return EndCommand(analysesFailed ? kExitBadInput : kExitDone);
    case CommandOutcome::Stopped:
      return EndCommand(kExitStopped);
    case CommandOutcome::Failed:
      return EndCommand(kExitBadInput);
  }
  // The switch has no default, so this return answers for an outcome outside the three it names.
  return kExitBadInput;
}

}  // namespace koral::cli
