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

// The accepted words come from the same table as the help text, so a format added to ImportFormats
// appears in both.
std::vector<std::string> FormatNames() {
  std::vector<std::string> names;
  for (const ImportFormatInfo& f : ImportFormats()) names.emplace_back(f.name);
  return names;
}

// "A (a), B (b) or C (c)", from the list of formats.
std::string FormatList() {
  std::string list;
  const auto formats = ImportFormats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // The last separator is " or ", the others are commas. With three formats, i = 1 adds ", " and
    // i = 2 adds " or "; with two, i = 1 is already the last.
    if (i > 0) list += i + 1 == formats.size() ? " or " : ", ";
    list.append(formats[i].title).append(" (").append(formats[i].name).append(")");
  }
  return list;
}

std::string ImportDescription() {
  return FillText("Imports the baselines of " + FormatList() +
                       " files into one vector file (GBK, CR LF, every digit kept), with a "
                       "summary line per file: vectors, sessions, marked \"*\", skipped. Point "
                       "names with blanks get \"_\" and are listed in OUT.names.txt; the fixed "
                       "points of a Gama file go to OUT.control.txt, a control-point file. A file "
                       "that cannot be read is named with its line on stderr and nothing is "
                       "written (exit code 2).",
                   80);
}

}  // namespace

// Holds the arguments without the program name, which RunImport puts in front. It is outside the
// unnamed namespace, so other source files can use it.
std::vector<std::string> ImportSynopsis() {
  return {"--format", ImportFormatNames("|"), "FILE...", "[--scale V]", "[--skip-unsupported]",
          "-o", "OUT.vct"};
}

int RunImport(const Args& args) {
  std::vector<std::string> usage = ImportSynopsis();
  usage.insert(usage.begin(), "usage: koral-cli import");
  CommandLine commandLine("koral-cli import", FillLines(usage, 80, 9), ImportDescription());
  CLI::App& app = commandLine.App();
  std::vector<std::string> files;
  std::string format, scale, out;
  bool skipUnsupported = false;
  app.add_option("FILE...", files, "the files, in the order given")->type_name("");
  app.add_option("--format", format, "the form of every file")
      ->type_name(ImportFormatNames("|"))
      ->check(OneOfCheck(FormatNames()));
  // The option is kept so that its count can later tell whether --scale was given. The value stays
  // text until then, and NumberCheck examines it during parsing.
  CLI::Option* scaleOption =
      app.add_option("--scale", scale, "a variance factor multiplying every covariance read")
          ->type_name("V")
          ->check(NumberCheck());
  app.add_flag("--skip-unsupported", skipUnsupported,
               "leave out and list the DynaML measurements scaled in the local\n"
               "frame (Pscale, Lscale, Hscale other than 1) instead of refusing them");
  app.add_option("-o", out, "the vector file to write")->type_name("OUT.vct");
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  if (format.empty()) return commandLine.UsageError("缺少 --format " + ImportFormatNames("|"));
  if (files.empty()) return commandLine.UsageError("缺少文件 FILE...");
  if (out.empty()) return commandLine.UsageError("缺少 -o OUT.vct");

  ImportOptions options;
  options.skipUnsupported = skipUnsupported;
  // Without --scale the initial value in ImportOptions stands; the empty text is never parsed.
  if (scaleOption->count() > 0) options.scale = ParseNumber(scale);
  try {
    // Dereferencing is possible because the name is not empty and passed OneOfCheck, so
    // ParseImportFormat must know each name in ImportFormats. The import of all files finishes
    // before WriteImport starts: if the third of three throws, nothing has been written for the
    // first two.
    const ImportResult result = ImportBaselines(*ParseImportFormat(format), files, options);
    // WriteImport may produce side files besides OUT.vct, so the paths it returns are listed, not
    // just the name given. Nothing is printed until it has succeeded.
    const std::vector<std::string> written = WriteImport(result, out);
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
