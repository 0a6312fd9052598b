// The whole adjustment command ("组网平差") on a small network whose vector
// file is the input: the repeated-baseline check, loop search and closures,
// the run with its gross-error rejection, and the coordinate results in both
// plane systems.

#include <cstddef>
#include <cstdint>

#include "command/adjustment_command.h"
#include "fuzz/fuzz_support.h"
#include "support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  // A folder of its own per input: the workbook reserves its temporary
  // tables there, and nothing of one run reaches the next.
  const testing_support::TempDir folder;
  AppState app(folder.Path());
  app.workingDirectory = folder.Path();
  Workbook wb(app);
  folder.Write("net.vct", fuzz::Bytes(data, size));
  WorkbookForm& form = wb.form;
  form.directory = folder.Path();
  form.vectorFileName = "net.vct";
  form.datumPoint = "GP01";
  form.datumX = "-1334998.9";
  form.datumY = "5328512.4";
  form.datumZ = "3231580.0";
  form.convertToCustom = true;
  form.customRefPoint = "GP01";
  form.customX = "10000";
  form.customY = "50000";
  form.customAzimuthFrom = "GP01";
  form.customAzimuthTo = "GP03";
  form.customAzimuth = "101.5652";
  form.tunnelEntryPoint = "GP01";
  form.tunnelEntryBacksight = "GP02";
  form.tunnelExitPoint = "GP04";
  form.tunnelExitBacksight = "GP03";

  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  prompts.SetDefaultText(std::string("A"));
  fuzz::Guarded([&] {
    if (!wb.ConfirmSettings()) return;
    WorkbookResults results;
    RunAdjustmentCommand(wb, results, prompts, nullptr);
  });
  return 0;
}
