// koral-cli adjust: a project adjusted without the window.

#include <filesystem>
#include <iostream>
#include <optional>

#include "analysis/angle_rows.h"
#include "analysis/station_angles.h"
#include "analysis/tunnel_estimate.h"
#include "app/cli.h"
#include "app/cli_support.h"
#include "checks/loops.h"
#include "command/adjustment_command.h"
#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: koral-cli adjust PROJECT.KRL [--vectors FILE] [--datum NAME] [--loops FILE]\n"
    "                        [--branch-points continue|stop] [--out DIR] [--encoding utf8|gbk]\n"
    "                        [--tunnel ENTRY,BACKSIGHT,EXIT,BACKSIGHT --breakthrough X,Y\n"
    "                         --face-azimuth D.MMSS] [--angles FILE]";

struct AdjustOptions {
  std::string project;
  std::optional<std::string> vectors;
  std::optional<std::string> datum;
  bool continueAtBranchPoints = true;
  std::optional<std::string> outDir;
  std::optional<std::string> loops;
  bool gbk = false;                                      // of the three log files
  std::optional<std::vector<std::string>> tunnel;        // entry, backsight, exit, backsight
  std::optional<std::vector<std::string>> breakthrough;  // x, y
  std::optional<std::string> faceAzimuth;
  std::optional<std::string> angles;
};

std::optional<std::vector<std::string>> CommaList(const std::optional<std::string>& text,
                                                  std::size_t count) {
  if (!text) return std::nullopt;
  std::vector<std::string> parts = SplitFields(*text, ",");
  for (std::string& p : parts) p = Trim(p);
  if (parts.size() != count) return std::nullopt;
  for (const std::string& p : parts) {
    if (p.empty()) return std::nullopt;
  }
  return parts;
}

std::optional<AdjustOptions> ParseArgs(const Args& args) {
  AdjustOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--vectors") {
      if (!(o.vectors = value())) return std::nullopt;
    } else if (a == "--datum") {
      if (!(o.datum = value())) return std::nullopt;
    } else if (a == "--out") {
      if (!(o.outDir = value())) return std::nullopt;
    } else if (a == "--tunnel") {
      if (!(o.tunnel = CommaList(value(), 4))) return std::nullopt;
    } else if (a == "--breakthrough") {
      if (!(o.breakthrough = CommaList(value(), 2))) return std::nullopt;
      for (const std::string& v : *o.breakthrough) {
        if (!TryParseNumber(v)) return std::nullopt;
      }
    } else if (a == "--face-azimuth") {
      if (!(o.faceAzimuth = value()) || !TryParseNumber(*o.faceAzimuth)) return std::nullopt;
    } else if (a == "--angles") {
      if (!(o.angles = value())) return std::nullopt;
    } else if (a == "--loops") {
      if (!(o.loops = value())) return std::nullopt;
    } else if (a == "--encoding") {
      const auto v = value();
      if (v == "gbk") {
        o.gbk = true;
      } else if (v == "utf8") {
        o.gbk = false;
      } else {
        return std::nullopt;
      }
    } else if (a == "--branch-points") {
      const auto v = value();
      if (v == "continue") {
        o.continueAtBranchPoints = true;
      } else if (v == "stop") {
        o.continueAtBranchPoints = false;
      } else {
        return std::nullopt;
      }
    } else if (a.starts_with("-") || !o.project.empty()) {
      return std::nullopt;
    } else {
      o.project = a;
    }
  }
  if (o.project.empty()) return std::nullopt;
  // The tunnel needs its route, its point and its face together.
  const int tunnelParts = (o.tunnel ? 1 : 0) + (o.breakthrough ? 1 : 0) + (o.faceAzimuth ? 1 : 0);
  if (tunnelParts != 0 && tunnelParts != 3) return std::nullopt;
  return o;
}

// Answers the run's questions as the options say and shows what was asked.
class CliPrompts final : public ScriptedPrompts {
 public:
  explicit CliPrompts(bool continueAtBranchPoints) { SetDefaultYesNo(continueAtBranchPoints); }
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

void WriteLines(const std::vector<std::string>& lines, const fs::path& path, bool gbk) {
  if (gbk) {
    WriteTextLines(path.string(), lines);
    return;
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFileAtomic(path.string(), text);
}

void WriteLog(const RichLog& log, const fs::path& path, bool gbk) {
  WriteLines(log.Texts(), path, gbk);
}

// Every working table filled, and the three logs: the information pane and
// the workbook's repeated-baseline and loop pages.
void WriteOutputs(Workbook& wb, const std::string& dir, bool gbk) {
  fs::create_directories(dir);
  for (TableId id : kAllTables) {
    const Table& t = wb.GetTable(id);
    if (!t.IsOpen()) continue;
    WriteTableCsv(t, (fs::path(dir) / (t.Name() + ".csv")).string());
  }
  WriteLog(wb.App().infoPane, fs::path(dir) / "report.txt", gbk);
  WriteLog(wb.repeatedLog, fs::path(dir) / "repeated.txt", gbk);
  WriteLog(wb.loopLog, fs::path(dir) / "loops.txt", gbk);
}

}  // namespace

int RunAdjust(const Args& args) {
  const auto options = ParseArgs(args);
  if (!options) {
    PrintError(kUsage);
    return 2;
  }
  AppState app(ExecutableDirectory());
  Workbook wb(app);
  CliPrompts prompts(options->continueAtBranchPoints);
  LogPrinter printer(app.infoPane);
  std::vector<AngleRow> angleRows;
  try {
    if (!wb.LoadProject(options->project, prompts)) {
      PrintError("无法读取工程文件 " + options->project);
      return 2;
    }
    if (options->vectors || options->datum) {
      if (options->vectors) wb.form.vectorFileName = *options->vectors;
      if (options->datum) wb.form.datumPoint = *options->datum;
      if (!wb.ConfirmSettings()) return 2;
    }
    if (options->loops) wb.form.loopLines = ReadLoopFile(*options->loops);
    if (options->angles) angleRows = ReadAngleRows(*options->angles);
    if (options->tunnel) {
      wb.form.tunnelEntryPoint = (*options->tunnel)[0];
      wb.form.tunnelEntryBacksight = (*options->tunnel)[1];
      wb.form.tunnelExitPoint = (*options->tunnel)[2];
      wb.form.tunnelExitBacksight = (*options->tunnel)[3];
      wb.form.breakthroughX = (*options->breakthrough)[0];
      wb.form.breakthroughY = (*options->breakthrough)[1];
      wb.form.tunnelAzimuth = *options->faceAzimuth;
      wb.form.tunnelToInfoPane = true;
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    PrintError(e.what());
    return 2;
  }
  WorkbookResults results;
  const CommandReport report = RunAdjustmentCommand(wb, results, prompts, nullptr);
  std::cout.flush();
  if (report.outcome == CommandOutcome::Failed) PrintError(report.failureDetail);
  bool analysesFailed = false;
  if (report.outcome == CommandOutcome::Completed) {
    try {
      if (options->tunnel) {
        const TunnelResult tunnel =
            EstimateTunnelBreakthrough(wb, results.coordinates, app.infoPane);
        if (tunnel.outcome == TunnelOutcome::PointNotFound) {
          PrintError("贯通路线的点不是本次平差的点");
        }
        analysesFailed |= tunnel.outcome != TunnelOutcome::Computed;
      }
      if (options->angles) {
        Table& distazim = wb.GetTable(TableId::ADODistazim);
        for (const AngleRow& row : angleRows) {
          AppendStationRow(distazim, row.backsight, row.station, row.foresight);
        }
        ComputeStationAngles(wb, results.coordinates);
        const std::vector<std::string> text = StationAnglesText(distazim);
        for (const std::string& line : text) std::cout << line << '\n';
        if (options->outDir) {
          fs::create_directories(*options->outDir);
          WriteLines(text, fs::path(*options->outDir) / "angles.txt", options->gbk);
        }
      }
    } catch (const std::exception& e) {
      std::cout.flush();
      PrintError(e.what());
      analysesFailed = true;
    }
  }
  if (options->outDir) {
    try {
      WriteOutputs(wb, *options->outDir, options->gbk);
    } catch (const std::exception& e) {
      PrintError(e.what());
      return 2;
    }
  }
  switch (report.outcome) {
    case CommandOutcome::Completed:
      return analysesFailed ? 2 : 0;
    case CommandOutcome::Stopped:
      return 1;
    case CommandOutcome::Failed:
      return 2;
  }
  return 2;
}

}  // namespace koral::cli
