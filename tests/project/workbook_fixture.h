#pragma once
// A workbook's surroundings for tests: a scratch folder that is also the
// application's own directory, and vector files written into it.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "project/workbook.h"
#include "support/temp_dir.h"

namespace koral::testing_support {

class WorkbookTest : public testing::Test {
 protected:
  // Lines joined with CR LF, as GBK.
  std::string WriteVectors(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return dir.Write(name, Utf8ToGbkOrThrow(text));
  }

  std::set<std::string> TempFiles() const {
    std::set<std::string> names;
    for (const std::string& n : dir.Entries()) {
      if (n.starts_with("~") && n.ends_with(".TMP")) names.insert(n);
    }
    return names;
  }

  TempDir dir;
  AppState app{dir.Path()};
};

// Two observations of one baseline, in both directions.
inline const std::vector<std::string> kTwoWays = {
    "A B 1 2 3 1E-6 2E-6 3E-6 4E-7 5E-7 6E-7 1",
    "B A -1 -2 -3 1E-6 2E-6 3E-6 4E-7 5E-7 6E-7 2",
};

}  // namespace koral::testing_support
