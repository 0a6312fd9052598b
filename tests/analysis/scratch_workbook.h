#pragma once
// A workbook in a fresh folder of its own, removed with everything in it
// when the test ends.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "project/workbook.h"

namespace koral::testing_support {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "koral-analysis-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path() const { return path_.string(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The folder outlives the workbook, which removes its temporary tables.
struct ScratchWorkbook {
  ScratchFolder folder;
  AppState app{folder.Path()};
  Workbook wb{app};

  ScratchWorkbook() {
    wb.form.directory = folder.Path();
    app.workingDirectory = folder.Path();
  }
};

}  // namespace koral::testing_support
