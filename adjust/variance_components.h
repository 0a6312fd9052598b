#pragma once
// Variance component estimation by groups of vectors, Helmert's simplified
// form. Each group g has a factor c_g (1 at the start) multiplying the
// covariances of its vectors after the weight model; after each solve
//   c_g <- c_g (v^T P v)_g / r_g,
// r_g being the sum of the redundancy numbers (Qvv P)_ii of the group's
// components, until every |(v^T P v)_g / r_g - 1| is below kVceTolerance.
// The redundancy numbers come from the Qvv blocks of the vectors
// (residual_tests.h), read off the selected inversion of the solver, so
// nothing dense is formed. A group whose redundancy is below
// kVceMinRedundancy cannot be estimated and keeps the factor 1.
//
// By default each session label is a group; a groups file merges sessions
// into named groups.

#include <cstddef>
#include <string>
#include <vector>

#include "adjust/residual_tests.h"
#include "core/small_matrix.h"
#include "vectors/vector_file.h"

namespace koral {

inline constexpr double kVceTolerance = 1e-4;
inline constexpr int kVceMaxSolves = 50;
inline constexpr double kVceMinRedundancy = 0.5;

// The groups file: GBK text, one session a line, SESSION GROUP (blank lines
// and lines starting with "#" skipped).
struct VceGroupEntry {
  std::string session;
  std::string group;
  int line = 0;
};
struct VceGroupsFile {
  std::string path;  // empty when there is none
  std::vector<VceGroupEntry> sessions;
};

// Raises FileError "文件 PATH 第N行: ..." for a line of other than two
// fields or a session given twice (exact spelling, as sessions are
// compared); and as ReadTextLines does for a file that cannot be read.
VceGroupsFile ReadVceGroupsFile(const std::string& path);

// The group of every vector: its session's group in the file, else its
// session label. Groups are numbered in order of their first vector.
struct VceGrouping {
  std::vector<std::string> labels;
  std::vector<std::size_t> groupOf;  // one per vector
};
VceGrouping GroupVectors(const std::vector<tvectordata>& vectors, const VceGroupsFile& file);

// One group after the last solve.
struct VceGroup {
  std::string label;
  std::size_t vectors = 0;  // accepted in that solve
  double redundancy = 0;    // r_g
  double vtpv = 0;          // (v^T P v)_g
  double factor = 1;        // c_g the solve was weighted with
  bool estimable = true;    // r_g >= kVceMinRedundancy (and v^T P v above 0)
};

struct VarianceComponents {
  std::vector<VceGroup> groups;
  // Of each solve: the largest |(v^T P v)_g / r_g - 1| over the estimable
  // groups.
  std::vector<double> iterations;
  bool converged = false;
};

// The sums of one solve: per group the accepted vectors, the redundancy and
// v^T P v, from the residual tests of that solve (made with the covariances
// it was weighted by, whose weights they hold already).
void SumGroups(const VceGrouping& grouping, const std::vector<ResidualTest>& tests,
               std::vector<VceGroup>& groups);

// The same sums, to the last bit, straight from a solve, as each solve of
// the estimation forms them: the accepted vectors' redundancy numbers and
// v^T P v by the steps of their residual tests, with the cofactor blocks of
// their ends as `cofactors` reads them and the weights the solve was made
// with (the inverses of `covariances`, not formed again); no w-test.
void SumGroups(const VceGrouping& grouping, const std::vector<tvectordata>& vectors,
               const std::vector<char>& rejected, const VectorEnds& ends,
               const std::vector<Xyz>& coordinates, const EndCofactors& cofactors,
               const std::vector<Matrix33>& covariances, const std::vector<Matrix33>& weights,
               std::vector<VceGroup>& groups);

// The largest deviation of the estimable groups, and the factors for the
// next solve: c_g (v^T P v)_g / r_g, 1 for a group not estimable. Marks
// each group estimable or not.
double NextFactors(std::vector<VceGroup>& groups, std::vector<double>& factors);

}  // namespace koral
