#pragma once
// A workbook over a temporary folder that is also the application's
// directory and its working directory.

#include <string>
#include <vector>

#include "core/text_file.h"
#include "project/workbook.h"
#include "support/temp_dir.h"

namespace koral::testing_support {

// The folder outlives the workbook, which removes its temporary tables.
struct ScratchWorkbook {
  TempDir folder;
  AppState app{folder.Path()};
  Workbook wb{app};

  ScratchWorkbook() {
    wb.form.directory = folder.Path();
    app.workingDirectory = folder.Path();
  }

  // Writes the vector file into the folder and confirms the settings on
  // it; what confirming answered.
  bool ConfirmVectors(const std::string& name, const std::vector<std::string>& lines) {
    WriteTextLines(folder.File(name), lines);
    wb.form.directory = folder.Path();
    wb.form.vectorFileName = name;
    return wb.ConfirmSettings();
  }
};

}  // namespace koral::testing_support
