#include <iostream>

#include "app/cli.h"
#include "core/text_file.h"
#include "vectors/vector_file.h"
#include "vectors/vector_listing.h"

namespace koral::cli {

int RunVectors(const Args& args) {
  if (args.size() != 1 || args[0].starts_with("-")) {
    PrintError("usage: koral-cli vectors FILE.vct");
    return 2;
  }
  const std::string& path = args[0];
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
