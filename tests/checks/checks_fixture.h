#pragma once
// A workbook confirmed on a vector file written into a fresh folder, which
// is removed with everything in it afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rich_log.h"
#include "core/text.h"
#include "support/log_print.h"
#include "support/scratch_workbook.h"

namespace koral::testing_support {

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
    ASSERT_TRUE(sw.ConfirmVectors("x.vct", lines));
  }
  const LogLines& Pane() const { return app.infoPane.Lines(); }

  ScratchWorkbook sw;
  TempDir& folder = sw.folder;
  AppState& app = sw.app;
  Workbook& wb = sw.wb;
};

}  // namespace koral::testing_support
