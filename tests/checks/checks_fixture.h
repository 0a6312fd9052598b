#pragma once
// A workbook confirmed on a vector file written into a fresh folder, which
// is removed with everything in it afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/rich_log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "project/workbook.h"

namespace koral {

inline void PrintTo(const LogLine& line, std::ostream* os) {
  *os << "{0x" << std::hex << line.colour << std::dec << ", \"" << line.text << "\"}";
}

namespace testing_support {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "koral-checks-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
  }

 private:
  std::string path_;
};

// A vector file line with a small diagonal covariance.
inline std::string Vec(const std::string& from, const std::string& to, double dx, double dy,
                       double dz, const std::string& session) {
  return from + " " + to + " " + FormatFixedTrimmed(dx, 6) + " " + FormatFixedTrimmed(dy, 6) + " " +
         FormatFixedTrimmed(dz, 6) + " 1E-6 1E-6 1E-6 0 0 0 " + session;
}

class ChecksTest : public testing::Test {
 protected:
  // Confirms the workbook's settings on these vector lines.
  void Load(const std::vector<std::string>& lines) {
    WriteTextLines(folder.File("x.vct"), lines);
    wb.form.directory = folder.Path();
    wb.form.vectorFileName = "x.vct";
    ASSERT_TRUE(wb.ConfirmSettings());
  }
  const std::vector<LogLine>& Pane() const { return app.infoPane.Lines(); }

  ScratchFolder folder;
  AppState app{folder.Path()};
  Workbook wb{app};
};

}  // namespace testing_support
}  // namespace koral
