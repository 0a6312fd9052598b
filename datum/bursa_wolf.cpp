#include "datum/bursa_wolf.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/error.h"

namespace koral {

namespace {

constexpr double kArcsec = std::numbers::pi / (180.0 * 3600.0);  // radians
constexpr double kPpm = 1e-6;

// The estimate stops when no correction moves a point by more than this
// (metres, at the spread of the points for the rotations and scale).
constexpr double kConverged = 1e-10;
constexpr int kMaxIterations = 50;

Rotation33 Product(const Rotation33& a, const Rotation33& b) {
  Rotation33 c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

Xyz3 Times(const Rotation33& m, const Xyz3& x) {
  Xyz3 y{};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) y[i] += m[i][k] * x[k];
  }
  return y;
}

Xyz3 ToRadians(const Xyz3& arcsec) {
  return {arcsec[0] * kArcsec, arcsec[1] * kArcsec, arcsec[2] * kArcsec};
}

struct Fit {
  // Translation about the centroid, rotations (rad, position vector), scale
  // (unitless): the unknowns in that order.
  Eigen::Matrix<double, 7, 1> x = Eigen::Matrix<double, 7, 1>::Zero();
  Eigen::Matrix<double, 7, 7> cofactor;
  Xyz3 centroid{};
  double vtv = 0;
  int iterations = 0;
};

// Model value about the centroid for centred source coordinates c:
// T_c + (1 + s)(I + Omega) c, Omega c = r x c.
Xyz3 Model(const Eigen::Matrix<double, 7, 1>& x, const Xyz3& c) {
  const double s = x[6];
  const Xyz3 rc = {x[4] * c[2] - x[5] * c[1], x[5] * c[0] - x[3] * c[2], x[3] * c[1] - x[4] * c[0]};
  Xyz3 y{};
  for (int i = 0; i < 3; ++i) y[i] = x[i] + (1 + s) * (c[i] + rc[i]);
  return y;
}

// `start`, when given, is a fit of nearly the same points: its parameters
// restated about the new centroid start the iteration, so that the
// leave-one-out fits take a step or two each.
Fit FitPoints(const std::vector<const CommonPoint*>& pts, const Fit* start = nullptr) {
  Fit fit;
  const double k = static_cast<double>(pts.size());
  for (const CommonPoint* p : pts) {
    for (int i = 0; i < 3; ++i) fit.centroid[i] += p->source[i] / k;
  }
  std::vector<Xyz3> centred;
  double spread = 0;
  for (const CommonPoint* p : pts) {
    Xyz3 c{};
    for (int i = 0; i < 3; ++i) c[i] = p->source[i] - fit.centroid[i];
    spread = std::max(spread, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    centred.push_back(c);
  }
  // Starting values: translation between the centroids, no rotation, no scale.
  if (start) {
    // T_c' = c - c' + T_c + (1 + s)(I + Omega)(c' - c)
    fit.x = start->x;
    const Xyz3 shift = {fit.centroid[0] - start->centroid[0], fit.centroid[1] - start->centroid[1],
                        fit.centroid[2] - start->centroid[2]};
    const Xyz3 moved = Model(start->x, shift);
    for (int i = 0; i < 3; ++i) fit.x[i] = moved[i] - shift[i];
  } else {
    for (const CommonPoint* p : pts) {
      for (int i = 0; i < 3; ++i) fit.x[i] += (p->target[i] - fit.centroid[i]) / k;
    }
  }
  // The points on one line (or one point) leave a rotation undetermined,
  // which the normal matrix shows only through a tiny pivot; decide it from
  // the geometry: the largest distance of a point from the line through the
  // centroid and the farthest point.
  std::size_t far = 0;
  for (std::size_t j = 0; j < centred.size(); ++j) {
    const auto& c = centred[j];
    if (std::hypot(c[0], c[1], c[2]) >= spread) far = j;
  }
  double offLine = 0;
  if (spread > 0) {
    const Xyz3 u = {centred[far][0] / spread, centred[far][1] / spread, centred[far][2] / spread};
    for (const auto& c : centred) {
      const Xyz3 cr = {u[1] * c[2] - u[2] * c[1], u[2] * c[0] - u[0] * c[2],
                       u[0] * c[1] - u[1] * c[0]};
      offLine = std::max(offLine, std::hypot(cr[0], cr[1], cr[2]));
    }
  }
  if (!(offLine > 1e-9 * spread) || !(spread > 0)) {
    throw InputError("公共点在一条直线上, 七参数无法确定");
  }

  for (fit.iterations = 1; fit.iterations <= kMaxIterations; ++fit.iterations) {
    Eigen::Matrix<double, 7, 7> n = Eigen::Matrix<double, 7, 7>::Zero();
    Eigen::Matrix<double, 7, 1> rhs = Eigen::Matrix<double, 7, 1>::Zero();
    const double s = fit.x[6];
    for (std::size_t j = 0; j < pts.size(); ++j) {
      const Xyz3& c = centred[j];
      const Xyz3 y = Model(fit.x, c);
      Eigen::Matrix<double, 3, 7> a = Eigen::Matrix<double, 3, 7>::Zero();
      a.block<3, 3>(0, 0).setIdentity();
      // d(Omega c)/dr = -[c]x
      a(0, 4) = (1 + s) * c[2];
      a(0, 5) = -(1 + s) * c[1];
      a(1, 3) = -(1 + s) * c[2];
      a(1, 5) = (1 + s) * c[0];
      a(2, 3) = (1 + s) * c[1];
      a(2, 4) = -(1 + s) * c[0];
      for (int i = 0; i < 3; ++i) a(i, 6) = (y[i] - fit.x[i]) / (1 + s);
      Eigen::Vector3d l;
      for (int i = 0; i < 3; ++i) l[i] = pts[j]->target[i] - fit.centroid[i] - y[i];
      n += a.transpose() * a;
      rhs += a.transpose() * l;
    }
    const Eigen::LDLT<Eigen::Matrix<double, 7, 7>> ldlt(n);
    const Eigen::Matrix<double, 7, 1> dx = ldlt.solve(rhs);
    fit.x += dx;
    fit.cofactor = ldlt.solve(Eigen::Matrix<double, 7, 7>::Identity());
    const double moved =
        std::max(dx.head<3>().cwiseAbs().maxCoeff(), spread * dx.tail<4>().cwiseAbs().maxCoeff());
    if (!(moved > kConverged)) break;
  }
  fit.iterations = std::min(fit.iterations, kMaxIterations);
  for (std::size_t j = 0; j < pts.size(); ++j) {
    const Xyz3 y = Model(fit.x, centred[j]);
    for (int i = 0; i < 3; ++i) {
      const double v = pts[j]->target[i] - fit.centroid[i] - y[i];
      fit.vtv += v * v;
    }
  }
  return fit;
}

// The fit about the centroid restated about the origin:
// T = centroid + T_c - (1 + s)(I + Omega) centroid.
SevenParameters AboutOrigin(const Fit& fit) {
  SevenParameters p;
  // Model() at the centroid is T_c + (1 + s)(I + Omega) centroid.
  const Xyz3 moved = Model(fit.x, fit.centroid);
  for (int i = 0; i < 3; ++i) {
    p.translation[i] = fit.centroid[i] + 2 * fit.x[i] - moved[i];
    p.rotationArcsec[i] = fit.x[3 + i] / kArcsec;
  }
  p.scalePpm = fit.x[6] / kPpm;
  return p;
}

}  // namespace

const char* ConventionKeyword(RotationConvention c) {
  return c == RotationConvention::PositionVector ? "position-vector" : "coordinate-frame";
}

const char* ConventionName(RotationConvention c) {
  return c == RotationConvention::PositionVector ? "位置矢量(position-vector)"
                                                 : "坐标框架(coordinate-frame)";
}

std::optional<RotationConvention> ConventionFromKeyword(const std::string& keyword) {
  if (keyword == "position-vector") return RotationConvention::PositionVector;
  if (keyword == "coordinate-frame") return RotationConvention::CoordinateFrame;
  return std::nullopt;
}

SevenParameters OtherConvention(const SevenParameters& p) {
  SevenParameters q = p;
  for (double& r : q.rotationArcsec) r = -r;
  return q;
}

Rotation33 RotationMatrix(const Xyz3& r, RotationConvention c, bool exact) {
  if (!exact) {
    const double sign = c == RotationConvention::PositionVector ? 1.0 : -1.0;
    const double rx = sign * r[0], ry = sign * r[1], rz = sign * r[2];
    return {{{1, -rz, ry}, {rz, 1, -rx}, {-ry, rx, 1}}};
  }
  const auto r1 = [](double a) {
    return Rotation33{{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}};
  };
  const auto r2 = [](double a) {
    return Rotation33{{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}};
  };
  const auto r3 = [](double a) {
    return Rotation33{{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
  };
  const Rotation33 cf = Product(r3(r[2]), Product(r2(r[1]), r1(r[0])));
  if (c == RotationConvention::CoordinateFrame) return cf;
  Rotation33 pv{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) pv[i][j] = cf[j][i];
  }
  return pv;
}

Rotation33 LinearPart(const SevenParameters& p, RotationConvention c, bool exact) {
  Rotation33 m = RotationMatrix(ToRadians(p.rotationArcsec), c, exact);
  const double k = 1 + p.scalePpm * kPpm;
  for (auto& row : m) {
    for (double& v : row) v *= k;
  }
  return m;
}

Xyz3 ApplyBursaWolf(const SevenParameters& p, RotationConvention c, bool exact, const Xyz3& x) {
  const Xyz3 y = Times(LinearPart(p, c, exact), x);
  return {p.translation[0] + y[0], p.translation[1] + y[1], p.translation[2] + y[2]};
}

BursaWolfEstimate EstimateBursaWolf(const std::vector<CommonPoint>& points) {
  if (points.size() < 3) throw InputError("求七参数至少需要三个公共点");
  std::vector<const CommonPoint*> all;
  for (const CommonPoint& p : points) all.push_back(&p);
  const Fit fit = FitPoints(all);

  BursaWolfEstimate e;
  e.iterations = fit.iterations;
  e.dof = 3 * static_cast<int>(points.size()) - 7;
  e.sigma0 = e.dof > 0 ? std::sqrt(fit.vtv / e.dof) : 0.0;
  e.centroid = fit.centroid;
  e.parameters = AboutOrigin(fit);
  for (int i = 0; i < 3; ++i) e.centredTranslation[i] = fit.x[i];

  // The origin's translation is a function of the centred unknowns,
  // T = c + T_c - (1 + s)(c + r x c); its covariance is J Q J^T sigma0^2.
  const double s = fit.x[6];
  const Xyz3& c = fit.centroid;
  Eigen::Matrix<double, 3, 7> j = Eigen::Matrix<double, 3, 7>::Zero();
  j.block<3, 3>(0, 0).setIdentity();
  j(0, 4) = -(1 + s) * c[2];
  j(0, 5) = (1 + s) * c[1];
  j(1, 3) = (1 + s) * c[2];
  j(1, 5) = -(1 + s) * c[0];
  j(2, 3) = -(1 + s) * c[1];
  j(2, 4) = (1 + s) * c[0];
  const Xyz3 rc = {fit.x[4] * c[2] - fit.x[5] * c[1], fit.x[5] * c[0] - fit.x[3] * c[2],
                   fit.x[3] * c[1] - fit.x[4] * c[0]};
  for (int i = 0; i < 3; ++i) j(i, 6) = -(c[i] + rc[i]);
  const Eigen::Matrix3d qt = j * fit.cofactor * j.transpose();
  const double s02 = e.sigma0 * e.sigma0;
  for (int i = 0; i < 3; ++i) {
    e.sigma.translation[i] = std::sqrt(s02 * qt(i, i));
    e.centredTranslationSigma[i] = std::sqrt(s02 * fit.cofactor(i, i));
    e.sigma.rotationArcsec[i] = std::sqrt(s02 * fit.cofactor(3 + i, 3 + i)) / kArcsec;
  }
  e.sigma.scalePpm = std::sqrt(s02 * fit.cofactor(6, 6)) / kPpm;

  for (const CommonPoint& p : points) {
    const Xyz3 t =
        ApplyBursaWolf(e.parameters, RotationConvention::PositionVector, false, p.source);
    e.residualsMm.push_back(
        {(p.target[0] - t[0]) * 1e3, (p.target[1] - t[1]) * 1e3, (p.target[2] - t[2]) * 1e3});
  }
  e.leaveOneOutMm.assign(points.size(), std::nullopt);
  if (points.size() >= 4) {
    for (std::size_t out = 0; out < points.size(); ++out) {
      std::vector<const CommonPoint*> rest;
      for (std::size_t q = 0; q < points.size(); ++q) {
        if (q != out) rest.push_back(&points[q]);
      }
      // The others may lie on one line although all of them do not; that
      // point then has no misfit.
      try {
        const SevenParameters p = AboutOrigin(FitPoints(rest, &fit));
        const Xyz3 t =
            ApplyBursaWolf(p, RotationConvention::PositionVector, false, points[out].source);
        const Xyz3& g = points[out].target;
        e.leaveOneOutMm[out] = Xyz3{(g[0] - t[0]) * 1e3, (g[1] - t[1]) * 1e3, (g[2] - t[2]) * 1e3};
      } catch (const InputError&) {
      }
    }
  }
  return e;
}

}  // namespace koral
