// The cofactor blocks of the vectors' ends as each solve of a variance
// component estimation reads them (places found once, the inversion's
// structure kept from solve to solve) against Block() of an inversion made
// afresh for the same weights and flags: the same numbers to the last bit,
// with held and weighted points and rejected vectors; and the estimation's
// sums read that way against those of the residual tests.

#include <gtest/gtest.h>

#include <cmath>

#include "adjust/residual_tests.h"
#include "adjust/solver.h"
#include "adjust/variance_components.h"
#include "core/ellipsoid.h"
#include "support/generated_network.h"

namespace koral {
namespace {

// A generated network held at its datum and at one more point, with two
// points observed with their constructed coordinates (moved a little).
struct SmallNetwork {
  std::vector<tvectordata> vectors;
  std::vector<std::string> points;
  std::vector<Xyz> start;
  VectorEnds ends;
  std::vector<PointConstraint> constraints;
};

SmallNetwork Network() {
  const GeneratedNetwork net = testing_support::Generated(30, 4, 0);
  SmallNetwork n{net.vectors, PointListOf(net.vectors), {}, {}, {}};
  ConstructNetwork(n.vectors, n.points, testing_support::HeldAtDatum(net).datum, kEllipsoids[0].a,
                   static_cast<double>(std::sqrt(kEllipsoids[0].e2)), n.start, &n.ends);
  n.constraints.resize(n.points.size());
  n.constraints.back().kind = PointConstraint::Kind::Held;
  n.constraints[3].kind = PointConstraint::Kind::Held;
  for (std::size_t p : {7u, 12u}) {
    PointConstraint& c = n.constraints[p];
    c.kind = PointConstraint::Kind::Weighted;
    c.given = {n.start[p][0] + 0.004, n.start[p][1] - 0.002, n.start[p][2]};
    c.weight = {1 / 25e-6, 1 / 25e-6, 1 / 1e-4};
  }
  return n;
}

// The covariances of the vectors, every other session's scaled.
std::vector<Matrix33> Scaled(const std::vector<tvectordata>& vectors, double factor) {
  std::vector<Matrix33> out;
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    const tvectordata& v = vectors[k];
    const double c = k % 2 ? factor : 1.0;
    out.push_back(Matrix33{{{{c * v.dxx, c * v.dxy, c * v.dxz},
                             {c * v.dxy, c * v.dyy, c * v.dyz},
                             {c * v.dxz, c * v.dyz, c * v.dzz}}}});
  }
  return out;
}

// Of every vector (rejected ones too): the blocks read against those of
// `cofactor`, bit for bit.
void ExpectSameBlocks(const SmallNetwork& n, const EndCofactors& read,
                      const CoordinateCovariance& cofactor) {
  bool held = false;
  for (std::size_t k = 0; k < n.vectors.size(); ++k) {
    const auto f = static_cast<std::size_t>(n.ends[k].first);
    const auto t = static_cast<std::size_t>(n.ends[k].second);
    held = held || n.constraints[f].kind == PointConstraint::Kind::Held ||
           n.constraints[t].kind == PointConstraint::Kind::Held;
    Matrix33 ff, tt, tf;
    read.Read(k, ff, tt, tf);
    EXPECT_EQ(ff, cofactor.Block(f, f)) << k;
    EXPECT_EQ(tt, cofactor.Block(t, t)) << k;
    EXPECT_EQ(tf, cofactor.Block(t, f)) << k;
  }
  EXPECT_TRUE(held);  // zero blocks were read too
}

// A solver of the network weighted by `covariances`, solved once for these
// flags: its inversion is made afresh.
std::unique_ptr<NetworkSolver> Fresh(const SmallNetwork& n,
                                     const std::vector<Matrix33>& covariances,
                                     const std::vector<char>& rejected) {
  auto solver = std::make_unique<NetworkSolver>(n.vectors, n.ends, n.points.size(), n.constraints);
  solver->SetCovariances(covariances);
  std::vector<Xyz> coords = n.start;
  EXPECT_EQ(solver->SolveAndUpdate(rejected, coords).status, NetworkSolver::Status::Ok);
  return solver;
}

TEST(VectorCofactors, AreTheBlocksOfAnInversionMadeAfresh) {
  const SmallNetwork n = Network();
  NetworkSolver solver(n.vectors, n.ends, n.points.size(), n.constraints);
  std::vector<char> rejected(n.vectors.size(), 0);
  rejected[5] = 1;
  std::vector<Xyz> coords = n.start;
  ASSERT_EQ(solver.SolveAndUpdate(rejected, coords).status, NetworkSolver::Status::Ok);
  ExpectSameBlocks(n, solver.VectorCofactors(), *solver.CurrentCofactor());

  // New weights and other flags: the next inversion reuses the structure
  // and the places of the first.
  const std::vector<Matrix33> scaled = Scaled(n.vectors, 3.0);
  solver.SetCovariances(scaled);
  rejected[5] = 0;
  rejected[9] = 1;
  coords = n.start;
  ASSERT_EQ(solver.SolveAndUpdate(rejected, coords).status, NetworkSolver::Status::Ok);
  ExpectSameBlocks(n, solver.VectorCofactors(), *Fresh(n, scaled, rejected)->CurrentCofactor());

  // A rejection solved through the low-rank identity: the blocks are those
  // of the matrix without the vector.
  rejected[2] = 1;
  ASSERT_EQ(solver.SolveAndUpdate(rejected, coords).status, NetworkSolver::Status::Ok);
  ExpectSameBlocks(n, solver.VectorCofactors(), *Fresh(n, scaled, rejected)->CurrentCofactor());
}

TEST(VectorCofactors, GiveTheEstimationTheSumsOfTheResidualTests) {
  const SmallNetwork n = Network();
  const std::vector<Matrix33> scaled = Scaled(n.vectors, 0.5);
  std::vector<char> rejected(n.vectors.size(), 0);
  rejected[4] = 1;
  NetworkSolver solver(n.vectors, n.ends, n.points.size(), n.constraints);
  solver.SetCovariances(scaled);
  std::vector<Xyz> coords = n.start;
  ASSERT_EQ(solver.SolveAndUpdate(rejected, coords).status, NetworkSolver::Status::Ok);
  const VceGrouping grouping = GroupVectors(n.vectors, {});
  ASSERT_GT(grouping.labels.size(), 1u);
  std::vector<VceGroup> tested(grouping.labels.size()), read(grouping.labels.size());
  SumGroups(grouping,
            TestResiduals(n.vectors, rejected, n.ends, coords, *solver.CurrentCofactor(), scaled),
            tested);
  SumGroups(grouping, n.vectors, rejected, n.ends, coords, solver.VectorCofactors(), scaled,
            solver.Weights(), read);
  for (std::size_t g = 0; g < tested.size(); ++g) {
    EXPECT_EQ(read[g].vectors, tested[g].vectors) << g;
    EXPECT_EQ(read[g].redundancy, tested[g].redundancy) << g;
    EXPECT_EQ(read[g].vtpv, tested[g].vtpv) << g;
  }
}

}  // namespace
}  // namespace koral
