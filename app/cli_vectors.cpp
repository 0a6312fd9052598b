#include <iostream>
#include <optional>
#include <string>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "core/text_file.h"
#include "vectors/vector_file.h"
#include "vectors/vector_listing.h"

namespace koral::cli {

int RunVectors(const Args& args) {
  CommandLine commandLine(
      "koral-cli vectors", "usage: koral-cli vectors FILE.vct",
      "Lists the baselines, points, sessions and excluded rows of a vector file.");
  std::string path;
  commandLine.App().add_option("FILE.vct", path, "the vector file")->type_name("")->required();
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  std::vector<std::string> lines;
  std::vector<VectorRecord> records;
  try {
    lines = ReadTextLines(path);
    records = ReadVectorLines(lines);
  } catch (const VectorLineError& e) {
    PrintError("文件 " + path + " " + e.what());
    return 1;
  }
  for (const std::string& line : VectorFileListing(path, records, CollectPointNames(lines))) {
    std::cout << line << '\n';
  }
  return 0;
}

}  // namespace koral::cli
