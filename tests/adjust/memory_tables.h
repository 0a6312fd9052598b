/*
 * Stands in for the adjustment's stored tables, so that a test can run the whole adjustment and
 * look at what was written. Vector rows are made once from the input; ResidualRecords maps vectors
 * to row numbers, and StoreResiduals takes those numbers back to fill in the rows. WGS-84 rows are
 * cleared by a reset and then appended one by one.
 */
#pragma once
// Adjustment tables held in plain vectors, for tests.

#include <array>
#include <cstddef>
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
  // A skipped vector, or one with no matching row, gets an empty record. Names and session are
  // compared without regard to case, and the first match wins.
  std::vector<std::optional<std::size_t>> ResidualRecords(const std::vector<tvectordata>& vectors,
                                                          const std::vector<char>& skip) override {
    std::vector<std::optional<std::size_t>> records(vectors.size());
    for (std::size_t k = 0; k < vectors.size(); ++k) {
      if (skip[k]) continue;
      const tvectordata& v = vectors[k];
      for (std::size_t i = 0; i < rows.size() && !records[k]; ++i) {
        const VectorRow& r = rows[i];
        if (EqualsIgnoringAsciiCase(r.from, v.from) && EqualsIgnoringAsciiCase(r.to, v.to) &&
            EqualsIgnoringAsciiCase(r.session, v.session)) {
          records[k] = i;
        }
      }
    }
    return records;
  }
  void StoreResiduals(const std::vector<std::optional<std::size_t>>& records,
                      const std::vector<double>& residuals) override {
    // Clearing every row first keeps residuals of an earlier run from staying on vectors that now
    // have no record.
    for (VectorRow& r : rows) r.residual.reset();
    for (std::size_t k = 0; k < records.size(); ++k) {
      if (!records[k]) continue;
      // Residuals are indexed by vector, three to each, with places kept for those without a
      // record: vector 2 reads elements 6 to 8.
      rows[*records[k]].residual = {residuals[3 * k], residuals[3 * k + 1], residuals[3 * k + 2]};
    }
  }
  void ResetWgs84(std::size_t) override {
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
