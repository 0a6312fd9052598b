/*
 * Adjusts a network of baseline vectors by least squares with all matrices written out in full, as
 * a plain reference for tests. DenseAdjust checks the control points, lets ConstructNetwork find
 * starting coordinates and the final point order, and then calls SolveAndUpdate, which improves
 * the coordinates in State. Detect reads the residuals of the latest solution to choose vectors to
 * leave out, and each such change needs a new solution before the residuals are read again. The
 * statistics, misfits and covariance at the end come from the last solution.
 */
#include "dense_oracle.h"

#include <cmath>

#include "core/ellipsoid.h"
#include "core/error.h"
#include "core/text.h"

namespace koral::testing_support {

namespace {

// A control point with deviations: three more observations, of the point's
// own coordinates.
struct Weighted {
  // Index in the point list after ConstructNetwork has reordered it.
  std::size_t point;
  Xyz given;
  Xyz sigma;  // metres
};

struct State {
  const std::vector<tvectordata>& vectors;
  std::vector<std::string>& points;
  // Indices of the from and to points of each vector, in the final point order.
  std::vector<std::pair<long, long>> ends{};
  std::vector<char> rejected{};
  std::vector<Xyz> coords{};
  // Number of vectors in use. It sizes the matrices, so it must change together with the flags in
  // rejected.
  std::size_t m = 0;
  std::vector<char> held{};  // per point: the datum and the held control points
  std::vector<Weighted> weighted{};
  // Cofactors of the unknowns, weights and residuals of the latest solution. Rows are three per
  // vector in use, then three per weighted point.
  Matrix q{}, p{}, v{};
  std::size_t unknowns = 0;
};

// Computes one least-squares step from the current coordinates and adds it to them. It returns
// false if a vector's covariance or the normal matrix cannot be inverted, and in that case the
// state is unchanged, because it is written only at the end.
bool SolveAndUpdate(State& s) {
  const std::size_t n = s.points.size();
  const std::size_t m = s.m;
  const std::size_t rows = 3 * m + 3 * s.weighted.size();
  Matrix a = MakeMatrix(rows, 3 * n);
  Matrix p = MakeMatrix(rows, rows);
  Matrix l = MakeMatrix(rows, 1);
  // Counts vectors in use, not all vectors, so that rejected ones leave no empty rows. Code that
  // reads v later has to count in the same way.
  std::size_t r = 0;
  for (std::size_t k = 0; k < s.vectors.size(); ++k) {
    if (s.rejected[k]) continue;
    const tvectordata& vec = s.vectors[k];
    const std::size_t f = static_cast<std::size_t>(s.ends[k].first);
    const std::size_t t = static_cast<std::size_t>(s.ends[k].second);
    for (std::size_t c = 0; c < 3; ++c) {
      a[3 * r + c][3 * f + c] = -1.0;
      a[3 * r + c][3 * t + c] = 1.0;
    }
    // Observed minus computed: the computed vector is to - from, so its negative is added to DX.
    l[3 * r][0] = s.coords[f][0] - s.coords[t][0] + vec.dx;
    l[3 * r + 1][0] = s.coords[f][1] - s.coords[t][1] + vec.dy;
    l[3 * r + 2][0] = s.coords[f][2] - s.coords[t][2] + vec.dz;
    const Matrix cov = {
        {vec.dxx, vec.dxy, vec.dxz}, {vec.dxy, vec.dyy, vec.dyz}, {vec.dxz, vec.dyz, vec.dzz}};
    Matrix inv;
    if (!MatrixInverse(cov, inv)) return false;
    for (std::size_t i = 0; i < 3; ++i) {
      // The weight block is the inverse of the full 3x3 covariance, which keeps the correlation
      // between the components of a vector.
      for (std::size_t j = 0; j < 3; ++j) p[3 * r + i][3 * r + j] = inv[i][j];
    }
    ++r;
  }
  for (std::size_t k = 0; k < s.weighted.size(); ++k) {
    const Weighted& w = s.weighted[k];
    for (std::size_t c = 0; c < 3; ++c) {
      // With 6 vectors the first weighted point takes rows 18 to 20.
      const std::size_t row = 3 * m + 3 * k + c;
      a[row][3 * w.point + c] = 1.0;
      l[row][0] = w.given[c] - s.coords[w.point][c];
      // Sigma is in metres here, so 4 mm gives a weight of 1 / 0.004² = 62500.
      p[row][row] = 1.0 / (w.sigma[c] * w.sigma[c]);
    }
  }
  // The columns of the held points go; those left are the unknowns.
  std::vector<std::size_t> columns;
  // With 4 points of which 2 are held, 6 of the 12 columns remain. Without a held or weighted
  // point the network could shift freely and the normal matrix would be singular.
  for (std::size_t i = 0; i < n; ++i) {
    if (s.held[i]) continue;
    for (std::size_t c = 0; c < 3; ++c) columns.push_back(3 * i + c);
  }
  const std::size_t u = columns.size();
  Matrix reduced = MakeMatrix(rows, u);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < u; ++j) reduced[i][j] = a[i][columns[j]];
  }
  a = std::move(reduced);
  const Matrix at = MatrixTranspose(a, rows, u);
  const Matrix atp = MatrixMultiply(at, p, u, rows, rows);
  const Matrix normal = MatrixMultiply(atp, a, u, rows, u);
  Matrix q;
  // With every point held there is nothing to invert. The correction ax then stays zero and the
  // residuals are simply -l.
  if (u > 0 && !MatrixInverse(normal, q)) return false;
  Matrix x = MakeMatrix(u, 1);
  Matrix ax = MakeMatrix(rows, 1);
  if (u > 0) {
    const Matrix atpl = MatrixMultiply(atp, l, u, rows, 1);
    x = MatrixMultiply(q, atpl, u, u, 1);
    ax = MatrixMultiply(a, x, rows, u, 1);
  }
  Matrix v = MakeMatrix(rows, 1);
  // Adjusted minus observed, so v is what must be added to an observation.
  for (std::size_t i = 0; i < rows; ++i) v[i][0] = ax[i][0] - l[i][0];
  // A column number holds both indices: column 7 is point 2, component 1.
  for (std::size_t j = 0; j < u; ++j) s.coords[columns[j] / 3][columns[j] % 3] += x[j][0];
  s.unknowns = u;
  s.q = std::move(q);
  s.p = std::move(p);
  s.v = std::move(v);
  return true;
}

// Returns the index of the vector with the largest residual component among those over their
// tolerance, or -1 if there is none. Weighted control points are not examined.
long Detect(const State& s, int k, int a, int b) {
  long candidate = -1;
  double worst = 0;
  std::size_t r = 0;
  for (std::size_t i = 0; i < s.vectors.size(); ++i) {
    if (s.rejected[i]) continue;
    const tvectordata& vec = s.vectors[i];
    const double d = std::sqrt(vec.dx * vec.dx + vec.dy * vec.dy + vec.dz * vec.dz);
    // In metres, from a in millimetres and b in millimetres per kilometre. With k = 3, a = 5, b =
    // 1 and a vector of 2000 m it is 3 x (0.002 + 0.005) = 0.021 m.
    const double tol = k * (b * d / 1000000.0 + a / 1000.0);
    bool suspect = false;
    double w = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double av = std::fabs(s.v[3 * r + c][0]);
      if (av > tol) suspect = true;
      if (av > w) w = av;
    }
    // The strict comparison keeps the earlier vector when two are equally bad.
    if (suspect && w > worst) {
      worst = w;
      candidate = static_cast<long>(i);
    }
    ++r;
  }
  return candidate;
}

}  // namespace

RunOutcome DenseAdjust(const std::vector<tvectordata>& vectors, std::vector<std::string>& pointList,
                       const AdjustmentSettings& settings, DenseResult& out) {
  const Ellipsoid& ell = kEllipsoids.at(static_cast<std::size_t>(settings.ellipsoidIndex));
  const double a = ell.a;
  const double e = static_cast<double>(std::sqrt(ell.e2));
  State s{.vectors = vectors, .points = pointList};
  s.rejected.assign(vectors.size(), 0);
  s.m = vectors.size();

  const std::vector<ControlPoint>& control = settings.control.points;
  auto lineMessage = [&](const ControlPoint& cp, const std::string& detail) {
    return "文件 " + settings.control.path + " 第" + std::to_string(cp.line) + "行: " + detail;
  };
  std::vector<KnownPoint> known;
  for (const ControlPoint& cp : control) {
    bool found = false;
    for (const std::string& name : pointList)
      found = found || EqualsIgnoringAsciiCase(name, cp.name);
    if (!found) throw KoralError(lineMessage(cp, "点" + cp.name + "不是采用的基线向量中的点"));
    if (EqualsIgnoringAsciiCase(cp.name, settings.datum.point) && cp.sigmaMm) {
      throw KoralError(lineMessage(cp, "基准点" + cp.name + "是固定的, 不能给出中误差"));
    }
    // Weighted points are passed on too, since their coordinates are good enough to start the
    // construction from.
    known.push_back({cp.name, cp.xyz});
  }

  const std::size_t missing =
      ConstructNetwork(vectors, pointList, settings.datum, a, e, s.coords, &s.ends, known);
  const std::size_t n = pointList.size();
  // Each control point's place in the reordered list.
  std::vector<std::size_t> at;
  for (const ControlPoint& cp : control) {
    for (std::size_t i = 0; i < n; ++i) {
      if (EqualsIgnoringAsciiCase(pointList[i], cp.name)) {
        at.push_back(i);
        break;
      }
    }
  }
  s.held.assign(n, 0);
  // ConstructNetwork puts the datum last.
  s.held[n - 1] = 1;
  for (std::size_t k = 0; k < control.size(); ++k) {
    if (!control[k].sigmaMm) {
      s.held[at[k]] = 1;
      continue;
    }
    const Xyz& mm = *control[k].sigmaMm;
    s.weighted.push_back({at[k], control[k].xyz, {mm[0] / 1000, mm[1] / 1000, mm[2] / 1000}});
  }
  if (missing > 0) return RunOutcome::Stopped;
  if (!SolveAndUpdate(s)) return RunOutcome::Stopped;
  // The equations are linear, so the second step only takes out rounding left by the first. The
  // matrices to invert are the same as before, so the result is not checked again.
  SolveAndUpdate(s);

  const std::size_t m0 = vectors.size();
  if (settings.rejectOutliers) {
    auto detect = [&] {
      return Detect(s, ParseInt32(Trim(settings.rejectMultipleText)), settings.fixedErrorMm,
                    settings.scaleErrorPpm);
    };
    // One vector goes at a time, because a single bad one also spoils the residuals of its
    // neighbours.
    for (long c = detect(); c >= 0; c = detect()) {
      s.rejected[static_cast<std::size_t>(c)] = 1;
      --s.m;
      if (!SolveAndUpdate(s)) return RunOutcome::Stopped;
    }
    // Gives each rejected vector a second chance. It stays only if no vector at all is then over
    // its tolerance. Otherwise it goes out again, and the solution without it is computed anew so
    // that the residuals match the flags.
    for (std::size_t i = 0; i < m0; ++i) {
      if (!s.rejected[i]) continue;
      s.rejected[i] = 0;
      ++s.m;
      if (!SolveAndUpdate(s)) return RunOutcome::Stopped;
      if (detect() >= 0) {
        s.rejected[i] = 1;
        --s.m;
        SolveAndUpdate(s);
      }
    }
  }

  const std::size_t rows = 3 * s.m + 3 * s.weighted.size();
  const Matrix vt = MatrixTranspose(s.v, rows, 1);
  const Matrix vtp = MatrixMultiply(vt, s.p, 1, rows, rows);
  const double omega = std::fabs(MatrixMultiply(vtp, s.v, 1, rows, 1)[0][0]);
  // Observations minus unknowns, as counted by the matrices themselves.
  const long f = static_cast<long>(rows) - static_cast<long>(s.unknowns);
  // A single vector with no control beyond the datum has 3 observations and 3 unknowns, which
  // leaves no way to estimate the unit-weight error.
  if (f <= 0) throw KoralError("no degrees of freedom");
  const double mo = std::sqrt(omega / static_cast<double>(f));

  // Where each point's unknowns are in Q, -1 for a held point.
  std::vector<long> qAt(n, -1);
  long next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // For four points with the last two held this gives 0, 3, -1, -1.
    if (!s.held[i]) qAt[i] = 3 * next++;
  }
  // Of each weighted point: misfit, and its standardized value where the
  // misfit's cofactor (its variance sigma^2 less the adjusted coordinate's
  // cofactor) is not nil.
  for (const Weighted& wp : s.weighted) {
    ControlPointCheck check;
    check.point = wp.point;
    for (std::size_t c = 0; c < 3; ++c) {
      // Not negative here: a weighted point is not marked held, and deviations on the datum were
      // refused above.
      const std::size_t qi = static_cast<std::size_t>(qAt[wp.point]) + c;
      const double qvv = wp.sigma[c] * wp.sigma[c] - s.q[qi][qi];
      check.misfit[c] = s.coords[wp.point][c] - wp.given[c];
      // For sigma 4 mm and a 3 mm vector from the datum the cofactor is 16 - 5.76 = 10.24 mm², so
      // a misfit of 3.2 mm is standardized to 1.00. If the point is as good as held the difference
      // is mostly rounding, and no value is set.
      if (qvv >= 1e-6 * wp.sigma[c] * wp.sigma[c])
        check.standardized[c] = check.misfit[c] / std::sqrt(qvv);
    }
    out.weighted.push_back(check);
  }

  // Two layouts of the same residuals: out.residuals has only the vectors in use, while this one
  // has three places for every vector and zeros for the rejected.
  std::vector<double> byVector(3 * m0, 0.0);
  std::size_t r = 0;
  for (std::size_t i = 0; i < m0; ++i) {
    if (s.rejected[i]) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      out.residuals.push_back(s.v[3 * r + c][0]);
      byVector[3 * i + c] = s.v[3 * r + c][0];
    }
    ++r;
  }
  Matrix cov = MakeMatrix(3 * n, 3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // Blocks that involve a held point stay zero.
      if (qAt[i] < 0 || qAt[j] < 0) continue;
      for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t e2 = 0; e2 < 3; ++e2) {
          // The cofactor is scaled by mo squared to become a covariance in square metres.
          cov[3 * i + c][3 * j + e2] =
              mo *
              s.q[static_cast<std::size_t>(qAt[i]) + c][static_cast<std::size_t>(qAt[j]) + e2] * mo;
        }
      }
    }
  }
  out.covariance = std::move(cov);
  AdjustmentResult& res = out.result;
  res.pointList = pointList;
  res.adjustedXyz = s.coords;
  res.unitWeightError = mo;
  res.degreesOfFreedom = f;
  res.vectors = ShareVectors(vectors);
  res.rejected = s.rejected;
  res.residuals = std::move(byVector);
  res.a = a;
  res.e = e;
  return RunOutcome::Completed;
}

}  // namespace koral::testing_support
