// The control-point file, and the whole adjustment command held to its
// points on the sample network: the points a file names reach the network's
// construction, the solve and the coordinate results.

#include <cstddef>
#include <cstdint>

#include "command/adjustment_command.h"
#include "fuzz/fuzz_support.h"
#include "support/temp_dir.h"

namespace {

// Seven baselines over five points. Each of the three triangles closes to under 0.003 per
// component: GP01-GP02-GP03 leaves 0.0008, 0.0000 and 0.0009. With one point held, 12 coordinates
// face 21 observed components. A control file's names can match the network only as GP01 to GP05.
constexpr const char* kNetwork =
    "GP01 GP02 -1492.6728 -831.5053 725.0380 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 1\r\n"
    "GP02 GP03 -1428.0869 433.1661 -1254.0658 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 1\r\n"
    "GP03 GP01 2920.7605 398.3392 529.0287 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 1\r\n"
    "GP03 GP04 -1487.1344 -977.0618 931.1754 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 2\r\n"
    "GP04 GP02 2915.2191 543.8931 322.8882 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 2\r\n"
    "GP04 GP05 -1675.9358 -17.7331 -687.1219 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 3\r\n"
    "GP05 GP03 3163.0681 994.7976 -244.0547 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 3\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  // A new folder for every input, not the shared scratch one, so files left by one run cannot
  // reach the next. Declared ahead of app and wb, it is destroyed after them.
  const testing_support::TempDir folder;
  AppState app(folder.Path());
  app.workingDirectory = folder.Path();
  Workbook wb(app);
  folder.Write("net.vct", kNetwork);
  const std::string control = folder.Write("control.txt", fuzz::Bytes(data, size));
  // The form is the same for every input; the fuzzed bytes come in only through
  // options.controlFile.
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

  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  prompts.SetDefaultText(std::string("A"));
  AdjustmentOptions options;
  options.controlFile = control;
  fuzz::Guarded([&] {
    // Inside the guard, since a KoralError raised while confirming is as good an answer as one
    // from the adjustment.
    if (!wb.ConfirmSettings()) return;
    WorkbookResults results;
    RunAdjustmentCommand(wb, results, prompts, nullptr, options);
  });
  return 0;
}
