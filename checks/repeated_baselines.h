#pragma once
// The repeated-baseline check: baselines observed more than once between the
// same two points are grouped, every member is compared with the group mean,
// and each group holding a member beyond the grade's tolerance is reported.
// It only reports; no vector is changed or left out. The workbook's check
// over its vectors in use is in checks/workbook_checks.h.
//
// Tolerances, with sigma the grade's standard deviation (network_grade.h):
// per component the length in the proportional term is the absolute mean
// component, for the length the mean member length; T = 2*sqrt(2)*sigma, and
// a member passes when each deviation from the mean is at most T/2.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vectors/vector_file.h"

namespace koral {

struct RepeatedMember {
  // Pointing from the group's from-point to its to-point: an observation
  // made the other way holds the negated components.
  double dx = 0, dy = 0, dz = 0;
  double length = 0;
  std::string session;
  bool lengthExceeded = false;     // |S - mean S| > Ts/2
  bool componentExceeded = false;  // some |D - mean D| > T/2
};

struct RepeatedGroup {
  // Named after its first observation in table order.
  std::string from;
  std::string to;
  std::vector<RepeatedMember> members;  // table order
  double meanDx = 0, meanDy = 0, meanDz = 0, meanLength = 0;
  std::array<double, 4> tolerance{};  // Tx, Ty, Tz, Ts in metres
  bool Exceeded() const;
};

// Every group of two or more observations, in the order of its first
// observation. Names compare exactly (letter case counts).
std::vector<RepeatedGroup> AssessRepeatedBaselines(const std::vector<tvectordata>& vectors,
                                                   std::int32_t a, std::int32_t b);

}  // namespace koral
