#include <iostream>
#include <optional>
#include <string>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "core/text.h"
#include "core/text_file.h"
#include "vectors/vector_file.h"
#include "vectors/vector_listing.h"

namespace koral::cli {

int RunVectors(const Args& args) {
  CommandLine commandLine(
      "koral-cli vectors", "usage: koral-cli vectors FILE.vct",
      "Lists the baselines, points, sessions and excluded rows of a vector file. Lines\n"
      "of fewer than 12 fields are no baselines; each is named on stderr.");
  std::string path;
  commandLine.App().add_option("FILE.vct", path, "the vector file")->type_name("")->required();
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  VectorFileScan scan;
  try {
    scan = ScanVectorLines(ReadTextLines(path));
  } catch (const VectorLineError& e) {
    PrintError("文件 " + path + " " + e.what());
    return kExitBadInput;
  }
  // The load passes over these without a word; a user who meant them as
  // baselines is told where they are.
  for (const ShortLine& s : scan.shortLines) {
    PrintError("文件 " + path + " 第" + std::to_string(s.line) + "行只有" +
               std::to_string(s.fields) + "个字段, 不足12个, 不是基线, 已跳过");
  }
  // One write of the whole listing: a large file lists millions of lines.
  std::string text;
  for (const std::string& line : VectorFileListing(path, scan.records, scan.pointNames)) {
    text += line;
    text += '\n';
  }
  std::cout << text;
  return 0;
}

}  // namespace koral::cli
