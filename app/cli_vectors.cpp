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
  std::vector<std::string> lines;
  std::vector<VectorRecord> records;
  try {
    lines = ReadTextLines(path);
    records = ReadVectorLines(lines);
  } catch (const VectorLineError& e) {
    PrintError("文件 " + path + " " + e.what());
    return kExitBadInput;
  }
  // The load passes over these without a word; a user who meant them as
  // baselines is told where they are.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
    if (line.empty()) continue;
    const std::size_t fields = SplitFields(line, " ").size();
    if (fields < 12) {
      PrintError("文件 " + path + " 第" + std::to_string(i + 1) + "行只有" +
                 std::to_string(fields) + "个字段, 不足12个, 不是基线, 已跳过");
    }
  }
  for (const std::string& line : VectorFileListing(path, records, CollectPointNames(lines))) {
    std::cout << line << '\n';
  }
  return 0;
}

}  // namespace koral::cli
