#pragma once
// The readers behind ImportBaselines, one per format. Each reads one file as
// its source wrote it: names as spelled there, covariances unscaled, session
// numbers counted from 1 within the file.

#include <array>
#include <string>
#include <vector>

#include "vectors/import_baselines.h"

namespace koral {

struct SourceVector {
  std::string from;
  std::string to;
  double dx = 0, dy = 0, dz = 0;
  std::array<double, 6> cov{};  // XX XY XZ YY YZ ZZ, square metres
  int session = 0;              // from 1
  bool excluded = false;
  int line = 0;
};

struct SourcePoint {
  std::string name;
  double x = 0, y = 0, z = 0;
  int line = 0;
};

struct SourceFile {
  std::vector<SourceVector> vectors;
  std::vector<SourcePoint> fixed;
  int sessions = 0;           // the highest session number used
  ImportFileSummary summary;  // skipped, lists and notes; counts are filled later
};

SourceFile ReadAscFile(const std::string& path, const ImportOptions& options);
SourceFile ReadDynaMlFile(const std::string& path, const ImportOptions& options);
SourceFile ReadGamaFile(const std::string& path, const ImportOptions& options);

}  // namespace koral
