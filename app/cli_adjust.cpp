// koral-cli adjust: a project adjusted without the window.

#include <filesystem>
#include <iostream>
#include <optional>

#include "adjust/workbook_adjustment.h"
#include "app/cli.h"
#include "app/cli_support.h"
#include "core/error.h"
#include "results/coordinate_results.h"

namespace koral::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: koral-cli adjust PROJECT.KRL [--vectors FILE] [--datum NAME]\n"
    "                        [--branch-points continue|stop] [--out DIR]";

struct AdjustOptions {
  std::string project;
  std::optional<std::string> vectors;
  std::optional<std::string> datum;
  bool continueAtBranchPoints = true;
  std::optional<std::string> outDir;
};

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
  return o;
}

std::string ExecutableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path().string() : exe.parent_path().string();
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

void WriteTables(Workbook& wb, const std::string& dir) {
  fs::create_directories(dir);
  for (TableId id : kAllTables) {
    const Table& t = wb.GetTable(id);
    if (!t.IsOpen()) continue;
    WriteTableCsv(t, (fs::path(dir) / (t.Name() + ".csv")).string());
  }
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
    if (wb.vectorsInUse.empty()) {
      PrintError("没有可用的基线向量");
      return 2;
    }
    std::optional<AdjustmentResult> result;
    const RunOutcome outcome = RunAdjustment(wb, prompts, result);
    if (outcome == RunOutcome::Completed) {
      CoordinateResults coordinates;
      ComputeCoordinateResults(wb, *result, coordinates, nullptr);
    }
    if (options->outDir) WriteTables(wb, *options->outDir);
    return outcome == RunOutcome::Completed ? 0 : 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    PrintError(e.what());
    if (options->outDir) {
      try {
        WriteTables(wb, *options->outDir);
      } catch (const std::exception&) {
      }
    }
    return 2;
  }
}

}  // namespace koral::cli
