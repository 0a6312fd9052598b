#include <iostream>
#include <map>
#include <optional>

#include "app/cli.h"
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
    "         [-a MM] [-b PPM] -o OUT.vct\n"
    "\n"
    "Extracts the baselines of O-file or Pinnacle reports into a vector file (GBK, CR LF).\n"
    "The information lines go to stdout; red lines (errors, skipped reports, baselines\n"
    "beyond the quality limits) start with \"! \". Nothing is written when the extraction\n"
    "stops on an error (exit code 1).\n"
    "\n"
    "Pinnacle only:\n"
    "  --session FILE=LABEL  session of the baselines of report FILE (as given above);\n"
    "                        a report without one gets \"A\", as the session dialog does\n"
    "  --no-fixed-check      accept partial solutions\n"
    "  --no-sigma-check      skip the check of sigma against a mm + b ppm of the length\n"
    "  --no-rdop-check       skip \"RDOP < 0.4\"\n"
    "  --no-ratio-check      skip \"ratio > 90%\"\n"
    "  -a MM, -b PPM         receiver precision, whole numbers (default 3 mm + 1 ppm)\n";

// Answers the session question of each report from the command line; a
// report not named there gets the dialog's answer on cancel.
class CommandLinePrompts : public Prompts {
 public:
  explicit CommandLinePrompts(std::map<std::string, std::string> sessions)
      : sessions_(std::move(sessions)) {}

  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> InputText(const std::string&, const std::string& prompt,
                                       const std::string&) override {
    const auto it = sessions_.find(prompt);
    if (it == sessions_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> FileToOpen(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> FileToSave(const FileDialogRequest&) override { return std::nullopt; }
  void Message(const std::string& text) override { std::cout << text << '\n'; }

 private:
  std::map<std::string, std::string> sessions_;
};

int Usage(const std::string& problem) {
  PrintError(problem);
  std::cerr << kExtractUsage;
  return 2;
}

void PrintPane(const RichLog& pane, std::size_t from) {
  const auto& lines = pane.Lines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    std::cout << (lines[i].colour == kRed ? "! " : "") << lines[i].text << '\n';
  }
}

}  // namespace

int RunExtract(const Args& args) {
  enum class Type { None, OFile, Pinnacle } type = Type::None;
  std::vector<std::string> files;
  std::vector<std::string> sessionArgs;
  PinnacleChecks checks;
  bool pinnacleOptions = false;
  std::string out;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kExtractUsage;
      return 0;
    } else if (arg == "--ofile" || arg == "--pinnacle") {
      const Type t = arg == "--ofile" ? Type::OFile : Type::Pinnacle;
      if (type != Type::None && type != t) return Usage("give either --ofile or --pinnacle");
      type = t;
    } else if (arg == "--session") {
      auto v = value();
      if (!v) return Usage("--session needs FILE=LABEL");
      sessionArgs.push_back(*v);
      pinnacleOptions = true;
    } else if (arg == "--no-fixed-check" || arg == "--no-sigma-check" || arg == "--no-rdop-check" ||
               arg == "--no-ratio-check") {
      (arg == "--no-fixed-check"   ? checks.fixed
       : arg == "--no-sigma-check" ? checks.sigma
       : arg == "--no-rdop-check"  ? checks.rdop
                                   : checks.ratio) = false;
      pinnacleOptions = true;
    } else if (arg == "-a" || arg == "-b") {
      auto v = value();
      if (!v) return Usage(arg + " needs a number");
      (arg == "-a" ? checks.a : checks.b) = *v;
      pinnacleOptions = true;
    } else if (arg == "-o") {
      auto v = value();
      if (!v) return Usage("-o needs a file name");
      out = *v;
    } else if (arg.starts_with("-") && arg != "-") {
      return Usage("unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  if (type == Type::None) return Usage("give --ofile or --pinnacle");
  if (files.empty()) return Usage("no report given");
  if (out.empty()) return Usage("-o OUT.vct is required");
  if (type == Type::OFile && pinnacleOptions) {
    return Usage("--session, the check options, -a and -b apply to --pinnacle only");
  }

  std::map<std::string, std::string> sessions;
  for (const std::string& s : sessionArgs) {
    const std::size_t eq = s.rfind('=');
    if (eq == std::string::npos) return Usage("--session needs FILE=LABEL, got '" + s + "'");
    const std::string file = Trim(s.substr(0, eq));
    bool listed = false;
    for (const std::string& f : files) listed = listed || Trim(f) == file;
    if (!listed) return Usage("--session names '" + file + "', which is not among the reports");
    sessions[file] = s.substr(eq + 1);
  }

  RichLog pane;
  CommandLinePrompts prompts(std::move(sessions));
  std::vector<std::string> result;
  const bool ok = type == Type::OFile ? ExtractOFile(files, result, pane)
                                      : ExtractPinnacle(files, result, pane, prompts, checks);
  if (ok) {
    try {
      WriteTextLines(out, result);
      PostLine(kBlack, "提取的基线向量数据已保存到:" + out, false, pane);
    } catch (const KoralError& e) {
      PostLine(kRed, e.what(), true, pane);
      PostLine(kRed, "提取的基线向量数据未保存", true, pane);
      PrintPane(pane, 0);
      return 1;
    }
  }
  PrintPane(pane, 0);
  return ok ? 0 : 1;
}

}  // namespace koral::cli
