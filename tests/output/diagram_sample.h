#pragma once
// The bundled sample project adjusted by the workbook's command, with the
// networks it hands to its two diagrams (the independent system included).

#include <gtest/gtest.h>

#include <filesystem>

#include "command/adjustment_command.h"
#include "output/diagram_layout.h"
#include "support/temp_dir.h"

namespace koral::testing_support {

struct SampleDiagrams {
  TempDir dir;
  AppState app{dir.Path()};
  DiagramCollector diagrams;
  WorkbookResults results;

  SampleDiagrams() {
    namespace fs = std::filesystem;
    const fs::path samples = fs::path(KORAL_SOURCE_DIR) / "data" / "samples";
    for (const char* name : {"sample.KRL", "sample.vct"}) {
      fs::copy_file(samples / name, fs::path(dir.Path()) / name);
    }
    Workbook wb(app);
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    EXPECT_TRUE(wb.LoadProject(dir.File("sample.KRL"), prompts));
    wb.form.showGaussDiagram = true;
    wb.form.showCustomDiagram = true;
    EXPECT_EQ(RunAdjustmentCommand(wb, results, prompts, &diagrams).outcome,
              CommandOutcome::Completed);
  }

  // The Gauss network, the sides the run drew.
  const DiagramNetwork& Gauss() const { return *diagrams.gauss; }
};

}  // namespace koral::testing_support
