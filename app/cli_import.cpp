// koral-cli import: baselines of other processing software into a vector file.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "core/text.h"
#include "vectors/import_baselines.h"

namespace koral::cli {

namespace {

constexpr const char* kImportUsage =
    "usage: koral-cli import --format asc|dynaml|gama FILE... [--scale V]\n"
    "         [--skip-unsupported] -o OUT.vct";

constexpr const char* kImportDescription =
    "Imports the baselines of Data Exchange ASCII (asc), DynaML (dynaml) or GNU Gama\n"
    "XML (gama) files into one vector file (GBK, CR LF, every digit kept), with a\n"
    "summary line per file: vectors, sessions, marked \"*\", skipped. Point names with\n"
    "blanks get \"_\" and are listed in OUT.names.txt; the fixed points of a Gama file\n"
    "go to OUT.control.txt, a control-point file. A file that cannot be read is named\n"
    "with its line on stderr and nothing is written (exit code 2).";

}  // namespace

// All files are read into one ImportResult before WriteImport is called, so a file that fails to
// read ends the command before any output is begun.
int RunImport(const Args& args) {
  CommandLine commandLine("koral-cli import", kImportUsage, kImportDescription);
  CLI::App& app = commandLine.App();
  std::vector<std::string> files;
  std::string format, scale, out;
  bool skipUnsupported = false;
  app.add_option("FILE...", files, "the files, in the order given")->type_name("");
  app.add_option("--format", format, "the form of every file")
      ->type_name("asc|dynaml|gama")
      ->check(OneOfCheck({"asc", "dynaml", "gama"}));
  // The value is taken as text, checked by NumberCheck, and converted later by the engine's own
  // number reader. The option pointer is kept to tell afterwards whether --scale was given.
  CLI::Option* scaleOption =
      app.add_option("--scale", scale, "a variance factor multiplying every covariance read")
          ->type_name("V")
          ->check(NumberCheck());
  app.add_flag("--skip-unsupported", skipUnsupported,
               "leave out and list the DynaML measurements scaled in the local\n"
               "frame (Pscale, Lscale, Hscale other than 1) instead of refusing them");
  app.add_option("-o", out, "the vector file to write")->type_name("OUT.vct");
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  // OneOfCheck runs only on a value that was given, so a missing --format has to be caught here.
  if (format.empty()) return commandLine.UsageError("缺少 --format asc|dynaml|gama");
  if (files.empty()) return commandLine.UsageError("缺少文件 FILE...");
  if (out.empty()) return commandLine.UsageError("缺少 -o OUT.vct");

  ImportOptions options;
  options.skipUnsupported = skipUnsupported;
  // Without --scale the field is left alone and keeps the default that ImportOptions gives it.
  if (scaleOption->count() > 0) options.scale = ParseNumber(scale);
  try {
    // The dereference relies on OneOfCheck above: each word in that list must be one
    // ParseImportFormat knows, so a new format has to be added in both places.
    const ImportResult result = ImportBaselines(*ParseImportFormat(format), files, options);
    const std::vector<std::string> written = WriteImport(result, out);
    // Printed after the write, so a failed write leaves no summary on stdout that looks like
    // success.
    for (const std::string& line : ImportSummaryLines(result)) std::cout << line << '\n';
    for (const std::string& path : written) std::cout << "已写出: " << path << '\n';
  } catch (const std::exception& e) {
    std::cout.flush();
    PrintError(e.what());
    return kExitBadInput;
  }
  return kExitDone;
}

}  // namespace koral::cli
