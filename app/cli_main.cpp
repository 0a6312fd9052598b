// koral-cli: the engine without a display, for scripts, CI and benchmarks.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "app/cli.h"

namespace koral::cli {

void PrintError(const std::string& message) {
  std::cerr << "koral-cli: " << message << '\n';
}

namespace {

struct Command {
  const char* name;
  const char* synopsis;
  int (*run)(const Args&);
};

constexpr Command kCommands[] = {
    {"vectors", "vectors FILE.vct        list the baselines, points, sessions and excluded rows",
     RunVectors},
    {"extract",
     "extract --ofile|--pinnacle FILE... -o OUT.vct\n"
     "                          extract report baselines into a vector file; red lines start\n"
     "                          with \"! \"; Pinnacle sessions default to A (extract --help)",
     RunExtract},
    {"import",
     "import --format asc|dynaml|gama FILE... [--scale V] [--skip-unsupported] -o OUT.vct\n"
     "                          import baselines of other processing software into a\n"
     "                          vector file, a summary line per file",
     RunImport},
    {"rename",
     "rename DIR --day DDD --session S --receiver NUMBER=POINT [--receiver ...]\n"
     "       [--all-files] [--dry-run]\n"
     "                          rename raw receiver files from receiver number to point name",
     RunRename},
    {"project",
     "project FILE.KRL        print a project's settings\n"
     "  project --new FILE.KRL [--set FIELD=VALUE...]\n"
     "                          write a new project from the defaults and the given fields\n"
     "  project --fields        list every settings field with its type, default and meaning",
     RunProject},
    {"adjust",
     "adjust PROJECT.KRL [--vectors FILE] [--datum NAME] [--loops FILE]\n"
     "       [--branch-points continue|stop] [--out DIR] [--encoding utf8|gbk]\n"
     "       [--tunnel ENTRY,BACKSIGHT,EXIT,BACKSIGHT --breakthrough X,Y --face-azimuth D.MMSS]\n"
     "       [--angles FILE] [--control FILE] [--rejection rule|snooping] [--critical W]\n"
     "       [--statistics] [--heights FILE [--height-model constant|plane|quadratic|\n"
     "       multiquadric] [--geoid none|egm96|PATH] [--mq-delta KM]]\n"
     "       [--marks] [--color auto|always|never]\n"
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
     "                          --heights FILE fits normal heights through known heights\n"
     "                          (\"NAME H [check]\"), also as DIR/ADOheight.csv;\n"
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

int main(int argc, char** argv) {
  using namespace koral::cli;
  if (argc < 2) {
    PrintHelp();
    return kExitBadInput;
  }
  const std::string name = argv[1];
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
      try {
        return c.run(Args(argv + 2, argv + argc));
      } catch (const std::exception& e) {
        PrintError(e.what());
        return kExitBadInput;
      }
    }
  }
  PrintError("未知的命令 '" + name + "' (见 koral-cli --help)");
  return kExitBadInput;
}
