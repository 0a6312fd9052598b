// koral-cli: the engine without a display, for scripts, CI and benchmarks.

#include <cstddef>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_parse.h"

namespace koral::cli {

// Messages go to stderr, so that stdout holds just what a command prints as its result and can be
// piped. The line end is added here; `message` comes without one.
void PrintError(const std::string& message) {
  std::cerr << "koral-cli: " << message << '\n';
}

namespace {

// A row of the dispatch table. main compares `name` with the first argument as a whole word, and
// `run` gets the arguments after it and returns the exit code of the process. PrintHelp prints
// `synopsis` behind two blanks and ends the line itself, so a text of several lines carries the
// indentation of its later lines and no last line end.
struct Command {
  const char* name;
  // A std::string because some rows are put together by Listed. The table is therefore built
  // before main starts: the synopsis functions it calls must not depend on objects of other source
  // files that are themselves initialised at run time, and an exception from them would not reach
  // the handler in main.
  std::string synopsis;
  int (*run)(const Args&);
};

// The synopsis lines of the list: as wide as the widest one written out,
// their later lines under the options of the first.
constexpr std::size_t kListWidth = 84;
constexpr std::size_t kListIndent = 7;

// The name goes in as the first word, so FillLines counts it towards the width of the first line.
// The two blanks PrintHelp puts in front are not counted: a first line filled to 84 bytes takes 86
// on the terminal.
std::string Listed(const char* name, std::vector<std::string> words) {
  words.insert(words.begin(), name);
  return FillLines(words, kListWidth, kListIndent);
}

// The order here is the order of the help text. A new subcommand needs a row with its name,
// synopsis and function; both PrintHelp and the lookup in main walk this table.
const Command kCommands[] = {
    {"vectors", "vectors FILE.vct        list the baselines, points, sessions and excluded rows",
     RunVectors},
    {"extract",
     "extract --ofile|--pinnacle FILE... -o OUT.vct\n"
     "                          extract report baselines into a vector file; red lines start\n"
     "                          with \"! \"; Pinnacle sessions default to A (extract --help)",
     RunExtract},
    {"import",
     Listed("import", ImportSynopsis()) + "\n"
     "                          import baselines of other processing software into a\n"
     "                          vector file, a summary line per file",
     RunImport},
    {"rename",
     "rename DIR --day DDD --session S --receiver NUMBER=POINT [--receiver ...]\n"
     "       [--all-files] [--dry-run]\n"
     "                          rename raw receiver files from receiver number to point name",
     RunRename},
    {"datum",
     "datum estimate COMMON.txt [--model bursa-wolf|molodensky-badekas] [--json FILE]\n"
     "  datum apply --params tx,ty,tz,rx,ry,rz,s [--convention position-vector|\n"
     "       coordinate-frame] [--exact] IN.txt\n"
     "                          seven parameters from common points, or applied to points",
     RunDatum},
    {"project",
     "project FILE.KRL        print a project's settings\n"
     "  project --new FILE.KRL [--set FIELD=VALUE...]\n"
     "                          write a new project from the defaults and the given fields\n"
     "  project --fields        list every settings field with its type, default and meaning",
     RunProject},
    {"adjust",
     Listed("adjust", AdjustSynopsis()) + "\n"
     "                          the whole adjustment command: repeated baselines, loops,\n"
     "                          the run and the coordinate results; with --out, every working\n"
     "                          table filled as DIR/<table>.csv, the information pane as\n"
     "                          DIR/report.txt and DIR/report.rtf, the two workbook logs as\n"
     "                          DIR/repeated.txt, DIR/loops.txt, the run's summary as\n"
     "                          DIR/summary.json (UTF-8, the CSVs with a byte-order mark,\n"
     "                          unless --encoding gbk), DIR replaced as a\n"
     "                          whole and refused unless absent, empty or written by adjust;\n"
     "                          --statistics adds the statistical tests (and with --out\n"
     "                          DIR/statistics.csv, DIR/ellipses.csv and their keys of\n"
     "                          DIR/summary.json);\n"
     "                          --control FILE holds the network to more control points;\n"
     "                          --report, --html and --diagrams write the Word report, the\n"
     "                          HTML report and the network diagrams;\n"
     "                          --heights FILE fits normal heights through known heights\n"
     "                          (\"NAME H [check]\"), also as DIR/ADOheight.csv;\n"
     "                          --datum-params carries the results into a local datum;\n"
     "                          --local-control FILE adjusts the network to known points\n"
     "                          of a local datum (three-dimensional constrained adjustment);\n"
     "                          --tunnel estimates the breakthrough error after the run;\n"
     "                          --angles FILE (lines \"BACKSIGHT STATION FORESIGHT\", or commas\n"
     "                          with blank names carried over from the row above) lists the\n"
     "                          station angles and distances, also as DIR/angles.txt;\n"
     "                          --marks starts red lines with \"! \", magenta with \"~ \" and\n"
     "                          yellow warnings with \"? \"",
     RunAdjust},
    {"geoid",
     "geoid LAT LON [LAT LON ...] [--model egm96|PATH]\n"
     "                          the geoid undulation N of EGM96 (or of a GTX or GeoTIFF grid)\n"
     "                          at each point, decimal degrees in, a line per point",
     RunGeoid},
};

// Prints to stdout in each case, also when main calls it because no command was given; the exit
// code is left to the caller.
void PrintHelp() {
  std::cout << "用法: koral-cli COMMAND [ARGS...]\n"
               "Usage: koral-cli COMMAND [ARGS...]\n\n"
               "Commands:\n";
  for (const Command& c : kCommands) std::cout << "  " << c.synopsis << '\n';
  std::cout << "  --help                  show this text\n"
               "  --version               show the version\n\n"
               "Files are read as GBK; the terminal gets UTF-8. Every subcommand has --help.\n"
            << kExitCodeRule << '\n';
}

}  // namespace
}  // namespace koral::cli

// Handles the words that are no subcommand first, then looks the name up in kCommands and hands
// the remaining arguments over. What the subcommand returns becomes the exit code.
int main(int argc, char** argv) {
  using namespace koral::cli;
  // A call without a command shows the help but ends as bad input, so that a script whose
  // arguments came out empty does not pass for a success. The check also makes argv[1] valid
  // below.
  if (argc < 2) {
    PrintHelp();
    return kExitBadInput;
  }
  const std::string name = argv[1];
  // These words are tested before the table, so a subcommand named "help" could never be reached.
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp();
    return kExitDone;
  }
  if (name == "--version" || name == "-V") {
    std::cout << "koral-cli " << KORAL_VERSION << '\n';
    return kExitDone;
  }
  for (const Command& c : kCommands) {
    if (name == c.name) {
      // The last stop for errors a subcommand lets through: anything derived from std::exception
      // becomes one line on stderr and the exit code for bad input, instead of ending the process
      // by std::terminate.
      try {
        // Program name and command are left out: for "koral-cli project --fields" argc is 3 and
        // the subcommand gets just "--fields". With argc 2 the range is empty.
        return c.run(Args(argv + 2, argv + argc));
      } catch (const std::exception& e) {
        PrintError(e.what());
        return kExitBadInput;
      }
    }
  }
  // Reached only when no row matched, since a match returns from within the loop.
  PrintError("未知的命令 '" + name + "' (见 koral-cli --help)");
  return kExitBadInput;
}
