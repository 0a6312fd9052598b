#pragma once
// The least-squares solve of the baseline network: every accepted vector is
// an observation of the difference of its end points, weighted by the
// inverse of its own 3 x 3 covariance. The datum (the last point) and any
// other held point are fixed and have no unknowns; a weighted point is
// observed besides, its given coordinates weighted by the inverse of their
// variances.
//
// The normal equations are assembled from 3 x 3 blocks into a sparse matrix
// whose pattern is fixed once per run (from all vectors in use; a rejected
// vector only contributes zeros), and factorised as L D L^T with an
// approximate-minimum-degree ordering. Nothing of size 3m x 3m or 3n x 3n is
// ever formed. After the last solve the covariance of the unknowns is read
// off the factor by selected inversion.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "adjust/covariance.h"
#include "adjust/network.h"

namespace koral {

// How a point enters the adjustment besides its vectors.
struct PointConstraint {
  enum class Kind : unsigned char { Free, Held, Weighted };
  Kind kind = Kind::Free;
  // Of a weighted point: the observed coordinates (metres) and the weight
  // of each, 1 / sigma^2 (per square metre).
  Xyz given{};
  Xyz weight{};
};

class NetworkSolver {
 public:
  enum class Status { Ok, CovarianceSingular, NormalSingular };
  struct Outcome {
    Status status = Status::Ok;
    // For CovarianceSingular: the failing vector's position among the
    // accepted vectors, in table order, counted from 0.
    std::size_t acceptedPosition = 0;
  };

  // `ends` holds the point indices of every vector (datum = pointCount - 1).
  // `constraints` has one entry per point; empty, only the datum is held.
  // The unknowns are the coordinates of the points that are not held, in
  // point order.
  NetworkSolver(const std::vector<tvectordata>& vectors, const VectorEnds& ends,
                std::size_t pointCount, std::vector<PointConstraint> constraints = {});
  ~NetworkSolver();
  NetworkSolver(const NetworkSolver&) = delete;

  // How many vectors' flags may differ from the factor's before N is
  // factorised again; 0 factorises at every change.
  static constexpr std::size_t kLowRankLimit = 16;
  void SetLowRankLimit(std::size_t vectors);

  // Weights by the inverse of these covariances (one per vector, as a
  // weight model gives them), each times its factor when `factors` are
  // given (one per vector), instead of the vectors' own; the next solve
  // factorises anew. The pattern and its ordering stay, so a variance
  // component estimation that changes the weights of every vector between
  // its solves pays for the numbers alone.
  void SetCovariances(const std::vector<Matrix33>& covariances,
                      const std::vector<double>& factors = {});
  // The covariance of each vector (its own or the one set, times its
  // factor) and the weight, its inverse, as the solves use them.
  const std::vector<Matrix33>& Covariances() const;
  const std::vector<Matrix33>& Weights() const;
  NetworkSolver& operator=(const NetworkSolver&) = delete;

  // A rejection or re-admission changes N by the 3 x 3 blocks of one
  // vector: up to a few such changes since the last factorisation are
  // solved with the existing factor through the Sherman-Morrison-Woodbury
  // identity, so the rejection loop does not factorise for every vector.
  //
  // One solve and update: misclosures from the current coordinates, the
  // corrections added to them, residuals V = A x - L kept. On failure no
  // coordinate changes. A point that no accepted vector links to a held or
  // weighted point, directly or through other points, makes the normal
  // matrix singular; that is decided from the graph, not from a small pivot.
  Outcome SolveAndUpdate(const std::vector<char>& rejected, std::vector<Xyz>& coords);

  // The outcome of a successful solve, kept aside and put back in place of
  // solving again: the network is linear in the coordinates, so a solve of
  // flags already solved for gives back the same coordinates and residuals
  // to rounding, and the rejection loop need not pay for it.
  struct Solution {
    std::vector<double> residuals;
    std::vector<Xyz> pointResiduals;
    std::vector<char> rejected;
    bool normalCurrent = false;
  };
  Solution SaveSolution() const;
  // The solver as after the solve `saved` was taken from; the caller puts
  // back the coordinates of that solve itself.
  void RestoreSolution(Solution saved);

  // The residuals vector r, rejected in the last solve, would have if it
  // were admitted again, told without solving: C (C + A Q A^T)^-1 d, with d
  // its misclosure against the coordinates of that solve and A Q A^T its
  // ends' cofactor, read through the identity from the factor and the
  // vectors changed since. The solver keeps nothing new but what a solve
  // admitting r would have kept too. False when it cannot be told so: no
  // solve yet, r accepted, its covariance singular, or admitting it would
  // take a new factorisation.
  bool PredictAdmission(std::size_t r, const std::vector<Xyz>& coords, Xyz& residual);

  // Residuals of the last solve by vector in use: 3 per vector, zero for the
  // rejected ones.
  const std::vector<double>& Residuals() const { return residuals_; }
  // Hands the residuals over, for the result of the run.
  std::vector<double> TakeResiduals() { return std::move(residuals_); }
  // V^T P V of the last solve, the weighted points' share included.
  double WeightedSquareSum() const;

  // The covariance of the last successful solve, scaled by mo^2 (by 1: the
  // cofactor of the unknowns); every block of a held point is zero. The
  // solver hands its factor over and cannot solve again afterwards.
  //
  // Threads: a block outside the factor's pattern (two points not joined by
  // a vector) is solved for on first request and cached inside the returned
  // object, so even its const Block() writes. The covariance, like the
  // workbook whose run made it, belongs to one thread at a time: a worker
  // thread may run the adjustment and read it, and hand it on when it ends,
  // but two threads must not read it at once without a lock of their own.
  std::shared_ptr<const CoordinateCovariance> TakeCovariance(double mo);

  // The cofactors of the last successful solve, leaving the solver as it is
  // (the normal matrix is factorised again for them): what data snooping
  // needs between its solves.
  std::shared_ptr<const CoordinateCovariance> CurrentCofactor();

  // The cofactor blocks of the two ends of every vector in the last
  // successful solve, the same numbers as CurrentCofactor's Block() gives:
  // what the redundancy numbers of the vectors need, and all that a solve
  // of a variance component estimation needs of the inversion. The places
  // of the blocks are found once and kept with the inversion's structure,
  // which later factorisations of the same pattern reuse. When low-rank
  // updates stand for the last solve's flags, N is factorised again for
  // them, and later solves start from that factor. Valid until the solver
  // solves or weighs again.
  EndCofactors VectorCofactors();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<double> residuals_;
};

}  // namespace koral
