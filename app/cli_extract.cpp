/*
 * Turns O-file or Pinnacle reports into one vector file. Contradictory options, an unsuitable
 * output path and unreadable reports are refused before any extraction begins. The extraction then
 * fills two buffers, the vector lines and a log pane, and neither is written out until its outcome
 * is known, which decides what goes to stdout, to stderr and to the file. Questions that the
 * Pinnacle extraction asks through the Prompts interface are answered from a map built out of the
 * --session options.
 */
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "core/prompts.h"
#include "core/rich_log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "vectors/report_extract.h"

namespace koral::cli {

namespace {

constexpr const char* kExtractUsage =
    "usage: koral-cli extract --ofile|--pinnacle FILE... [--session FILE=LABEL ...]\n"
    "         [--no-fixed-check] [--no-sigma-check] [--no-rdop-check] [--no-ratio-check]\n"
    "         [-a MM] [-b PPM] -o OUT.vct";

constexpr const char* kExtractDescription =
    "Extracts the baselines of O-file or Pinnacle reports into a vector file (GBK, CR LF).\n"
    "The information lines go to stdout; red lines (errors, skipped reports, baselines\n"
    "beyond the quality limits) start with \"! \". A report that does not exist or cannot\n"
    "be read is refused before the extraction, and so is an OUT.vct that is no regular\n"
    "file. Nothing is written when the extraction stops on an error (exit code 2); the\n"
    "error goes to stderr. When no report yields a baseline, that is said on stderr and\n"
    "nothing is written (exit code 1).";

// Answers the session question of each report from the command line; a
// report not named there gets the dialog's answer on cancel.
class CommandLinePrompts : public Prompts {
 public:
  explicit CommandLinePrompts(std::map<std::string, std::string> sessions)
      : sessions_(std::move(sessions)) {}

  // Nobody is there to confirm anything, so each yes/no question is answered with no.
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> InputText(const std::string&, const std::string& prompt,
                                       const std::string&) override {
    // The prompt text itself is the key, so a label is found only if the extraction asks with
    // exactly the trimmed path of the report. No entry means nullopt, the same as a cancelled
    // dialog.
    const auto it = sessions_.find(prompt);
    if (it == sessions_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> FileToOpen(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> FileToSave(const FileDialogRequest&) override { return std::nullopt; }
  // Messages go to stdout at once, whereas pane lines wait until the extraction has ended, so
  // messages come out ahead of them.
  void Message(const std::string& text) override { std::cout << text << '\n'; }

 private:
  // Trimmed report path to session label.
  std::map<std::string, std::string> sessions_;
};

// The closing line of an extraction that stopped on an error.
constexpr const char* kExtractionFailed = "提取基线数据出错！";

// Prints the half-open range from..to, so to may equal the number of lines but not exceed it.
// Colour is lost on stdout, and the "! " prefix stands in for red.
void PrintPane(const RichLog& pane, std::size_t from, std::size_t to) {
  const auto& lines = pane.Lines();
  for (std::size_t i = from; i < to; ++i) {
    std::cout << (lines[i].colour == kRed ? "! " : "") << lines[i].text << '\n';
  }
}

// Why a report cannot be extracted, when it cannot: the extraction itself
// would pass over it with a red line and report success.
std::optional<std::string> UnreadableReport(const std::string& path) {
  namespace fs = std::filesystem;
  // With an error code, status does not throw on a failed lookup; the outcome is in the returned
  // status, which the tests below judge.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "报表文件 " + path + " 不存在";
  if (fs::is_directory(status)) return "报表文件 " + path + " 是一个目录";
  try {
    // The bytes are dropped: the call is made just to see whether reading throws. The report is
    // read again by the extraction.
    ReadFileBytes(path);
  } catch (const KoralError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

int RunExtract(const Args& args) {
  CommandLine commandLine("koral-cli extract", kExtractUsage, kExtractDescription);
  CLI::App& app = commandLine.App();
  std::vector<std::string> files;
  std::vector<std::string> sessionArgs;
  PinnacleChecks checks;
  bool noFixed = false, noSigma = false, noRdop = false, noRatio = false;
  std::string out;
  app.add_option("FILE...", files, "the reports, in the order given")->type_name("");
  bool ofile = false, pinnacle = false;
  app.add_flag("--ofile", ofile, "the reports are O-files");
  app.add_flag("--pinnacle", pinnacle, "the reports are Pinnacle reports");
  app.add_option("-o", out, "the vector file to write")->type_name("OUT.vct");
  const std::string group = "Pinnacle only";
  // The pointers are collected so that one test after parsing can refuse these options together
  // with --ofile; a new Pinnacle option belongs in this array. Turning extra arguments off makes
  // each --session take one value, so in "--session r.txt=B s.txt" the second word remains a
  // report.
  const CLI::Option* pinnacleOnly[] = {
      app.add_option("--session", sessionArgs,
                     "session of the baselines of report FILE (as given above);\n"
                     "a report without one gets \"A\", as the session dialog does")
          ->type_name("FILE=LABEL")
          ->allow_extra_args(false)
          ->group(group),
      app.add_flag("--no-fixed-check", noFixed, "accept partial solutions")->group(group),
      app.add_flag("--no-sigma-check", noSigma,
                   "skip the check of sigma against a mm + b ppm of the length")
          ->group(group),
      app.add_flag("--no-rdop-check", noRdop, "skip \"RDOP < 0.4\"")->group(group),
      app.add_flag("--no-ratio-check", noRatio, "skip \"ratio > 90%\"")->group(group),
      app.add_option("-a", checks.a, "receiver precision, a whole number of mm (default 3)")
          ->type_name("MM")
          ->group(group),
      app.add_option("-b", checks.b, "receiver precision, a whole number of ppm (default 1)")
          ->type_name("PPM")
          ->group(group),
  };
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  // The flags switch checks off while the fields say which are on, hence the negation. The options
  // -a and -b write straight into checks, and its initial values stay when they are absent.
  checks.fixed = !noFixed;
  checks.sigma = !noSigma;
  checks.rdop = !noRdop;
  checks.ratio = !noRatio;

  if (ofile && pinnacle) return commandLine.UsageError("--ofile 与 --pinnacle 只能给一个");
  if (!ofile && !pinnacle) return commandLine.UsageError("缺少 --ofile 或 --pinnacle");
  if (files.empty()) return commandLine.UsageError("缺少报表文件 FILE...");
  if (out.empty()) return commandLine.UsageError("缺少 -o OUT.vct");
  // Counting occurrences, not comparing values, also catches an option given with its default,
  // such as "-a 3".
  if (ofile && std::any_of(std::begin(pinnacleOnly), std::end(pinnacleOnly),
                           [](const CLI::Option* o) { return o->count() > 0; })) {
    return commandLine.UsageError("--session, 各项检查的选项, -a 和 -b 只用于 --pinnacle");
  }

  std::map<std::string, std::string> sessions;
  for (const std::string& s : sessionArgs) {
    // The last "=" divides the argument, so a path may contain one but a label may not:
    // "a=1.txt=B" gives the file "a=1.txt" and the label "B".
    const std::size_t eq = s.rfind('=');
    if (eq == std::string::npos)
      return commandLine.UsageError("--session 需要 FILE=LABEL, 给了 '" + s + "'");
    const std::string file = Trim(s.substr(0, eq));
    bool listed = false;
    for (const std::string& f : files) listed = listed || Trim(f) == file;
    // A mistyped path would otherwise go unnoticed, and its report would be extracted without the
    // label meant for it.
    if (!listed) {
      return commandLine.UsageError("--session 给的 '" + file + "' 不在报表文件之中");
    }
    // A repeated file keeps its last label. The label is not trimmed, and "r.txt=" stores an empty
    // one, which is still an answer and not a cancel.
    sessions[file] = s.substr(eq + 1);
  }

  if (const std::optional<std::string> refusal = NotRegularFileRefusal(out)) {
    PrintError(*refusal);
    return kExitBadInput;
  }
  // All reports are checked before the first is extracted, so a bad one at the end of the list
  // costs no work; the first problem found ends the run.
  for (const std::string& f : files) {
    if (const std::optional<std::string> problem = UnreadableReport(Trim(f))) {
      PrintError(*problem);
      return kExitBadInput;
    }
  }

  RichLog pane;
  // The map is moved into the prompts, so sessions must not be used after this.
  CommandLinePrompts prompts(std::move(sessions));
  std::vector<std::string> result;
  const bool ok = ofile ? ExtractOFile(files, result, pane)
                        : ExtractPinnacle(files, result, pane, prompts, checks);
  if (!ok) {
    // The extraction ends on an error with the reason and its closing line;
    // those are the error, the lines before them the work done.
    const auto& lines = pane.Lines();
    // The closing line and the reason before it make two error lines; min covers a pane holding
    // the closing line alone. With ten lines, 0 to 7 go to stdout and 8 and 9 to stderr.
    const std::size_t errorLines = !lines.empty() && lines.back().text == kExtractionFailed
                                       ? std::min<std::size_t>(2, lines.size())
                                       : 0;
    PrintPane(pane, 0, lines.size() - errorLines);
    std::cout.flush();
    for (std::size_t i = lines.size() - errorLines; i < lines.size(); ++i) {
      PrintError(lines[i].text);
    }
    return kExitBadInput;
  }
  // Every report skipped: a file of the one blank closing line would be no
  // vector file.
  if (std::all_of(result.begin(), result.end(),
                  [](const std::string& line) { return Trim(line).empty(); })) {
    PrintPane(pane, 0, pane.Lines().size());
    std::cout.flush();
    PrintError("没有提取到基线向量, 没有写出 " + out);
    return kExitStopped;
  }
  try {
    // The file is written before the pane is printed, so that the pane can end with the line
    // saying it was saved. On failure the pane still comes out, followed by the errors.
    WriteTextLines(out, result);
  } catch (const KoralError& e) {
    PrintPane(pane, 0, pane.Lines().size());
    std::cout.flush();
    PrintError(e.what());
    PrintError("提取的基线向量数据未保存");
    return kExitBadInput;
  }
  PostLine(kBlack, "提取的基线向量数据已保存到:" + out, false, pane);
  PrintPane(pane, 0, pane.Lines().size());
  return kExitDone;
}

}  // namespace koral::cli
