#pragma once
// Adjustment tables held in plain vectors, for tests.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "adjust/workbook_adjustment.h"
#include "core/text.h"

namespace koral::testing_support {

struct VectorRow {
  std::string from, to, session;
  std::optional<std::array<double, 3>> residual;
};

struct Wgs84Row {
  std::string name;
  double x, y, z;
};

class MemoryTables : public AdjustmentTables {
 public:
  explicit MemoryTables(const std::vector<tvectordata>& vectors) {
    for (const tvectordata& v : vectors) rows.push_back({v.from, v.to, v.session, std::nullopt});
  }
  void ClearResiduals() override {
    for (VectorRow& r : rows) r.residual.reset();
  }
  bool StoreResidual(const tvectordata& v, double vdx, double vdy, double vdz) override {
    for (VectorRow& r : rows) {
      if (EqualsIgnoringAsciiCase(r.from, v.from) && EqualsIgnoringAsciiCase(r.to, v.to) &&
          EqualsIgnoringAsciiCase(r.session, v.session)) {
        r.residual = {vdx, vdy, vdz};
        return true;
      }
    }
    return false;
  }
  void ResetWgs84() override {
    wgs84.clear();
    ++wgs84Resets;
  }
  void AppendWgs84(const std::string& name, double x, double y, double z) override {
    wgs84.push_back({name, x, y, z});
  }

  std::vector<VectorRow> rows;
  std::vector<Wgs84Row> wgs84;
  int wgs84Resets = 0;
};

}  // namespace koral::testing_support
