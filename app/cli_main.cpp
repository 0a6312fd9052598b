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
    {"project",
     "project FILE.KRL        print a project's settings\n"
     "  project --new FILE.KRL [--set FIELD=VALUE...]\n"
     "                          write a new project from the defaults and the given fields",
     RunProject},
    {"adjust",
     "adjust PROJECT.KRL [--vectors FILE] [--datum NAME] [--loops FILE]\n"
     "       [--branch-points continue|stop] [--out DIR] [--encoding utf8|gbk]\n"
     "       [--tunnel ENTRY,BACKSIGHT,EXIT,BACKSIGHT --breakthrough X,Y --face-azimuth D.MMSS]\n"
     "       [--angles FILE]\n"
     "                          the whole adjustment command: repeated baselines, loops,\n"
     "                          the run and the coordinate results; with --out, every working\n"
     "                          table filled as DIR/<table>.csv (UTF-8) and the information\n"
     "                          pane and the two workbook logs as DIR/report.txt,\n"
     "                          DIR/repeated.txt, DIR/loops.txt (UTF-8 unless --encoding gbk);\n"
     "                          --tunnel estimates the breakthrough error after the run;\n"
     "                          --angles FILE (lines \"BACKSIGHT STATION FORESIGHT\", or commas\n"
     "                          with blank names carried over from the row above) lists the\n"
     "                          station angles and distances, also as DIR/angles.txt;\n"
     "                          exit 0 completed, 1 stopped, 2 bad input or failure",
     RunAdjust},
};

void PrintHelp() {
  std::cout << "用法: koral-cli COMMAND [ARGS...]\n"
               "Usage: koral-cli COMMAND [ARGS...]\n\n"
               "Commands:\n";
  for (const Command& c : kCommands) std::cout << "  " << c.synopsis << '\n';
  std::cout << "  --help                  show this text\n\n"
               "Files are read and written as GBK; the terminal gets UTF-8.\n";
}

}  // namespace
}  // namespace koral::cli

int main(int argc, char** argv) {
  using namespace koral::cli;
  if (argc < 2) {
    PrintHelp();
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp();
    return 0;
  }
  for (const Command& c : kCommands) {
    if (name == c.name) {
      try {
        return c.run(Args(argv + 2, argv + argc));
      } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
      }
    }
  }
  PrintError("unknown command '" + name + "' (see koral-cli --help)");
  return 2;
}
