/*
 * Adjusts a network of baseline vectors by weighted least squares on dense matrices, giving
 * coordinates, covariance, residuals and a printed listing. The entry point checks the control
 * points, takes starting coordinates from ConstructNetwork and then solves repeatedly through one
 * shared State. Each solve rebuilds its matrices from the vectors still accepted, corrects the
 * coordinates in place and leaves cofactors and residuals behind. The outlier search, the unit
 * weight error and the listing read those, so the last solve must match the current rejection
 * flags.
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
  std::size_t point;
  Xyz given;
  Xyz sigma;  // metres
};

// Working data of one run. It refers to the caller's vectors, point list and log, so it must not
// outlive them.
struct State {
  const std::vector<tvectordata>& vectors;
  std::vector<std::string>& points;
  RichLog& pane;
  std::vector<std::pair<long, long>> ends{};
  std::vector<char> rejected{};
  std::vector<Xyz> coords{};
  // Number of vectors not rejected. It must change together with the flags: it sizes the matrices,
  // whose rows are then filled by walking the flags.
  std::size_t m = 0;
  std::vector<char> held{};  // per point: the datum and the held control points
  std::vector<Weighted> weighted{};
  // Left by the last successful solve. q covers only the unknowns; p and v have three rows per
  // accepted vector, then three per weighted point.
  Matrix q{}, p{}, v{};
  std::size_t unknowns = 0;
};

// One least-squares step: x = inverse(AtPA) AtPl is added to the coordinates and v = Ax - l is
// kept. If an inversion fails it returns false before anything but the log has changed, so the
// earlier solution stays whole.
bool SolveAndUpdate(State& s) {
  const std::size_t n = s.points.size();
  const std::size_t m = s.m;
  const std::size_t rows = 3 * m + 3 * s.weighted.size();
  Matrix a = MakeMatrix(rows, 3 * n);
  Matrix p = MakeMatrix(rows, rows);
  Matrix l = MakeMatrix(rows, 1);
  std::size_t r = 0;
  for (std::size_t k = 0; k < s.vectors.size(); ++k) {
    // Rejected vectors take no rows, so r can lag behind k: with vector 1 of three rejected,
    // vector 2 fills rows 3 to 5.
    if (s.rejected[k]) continue;
    const tvectordata& vec = s.vectors[k];
    const std::size_t f = static_cast<std::size_t>(s.ends[k].first);
    const std::size_t t = static_cast<std::size_t>(s.ends[k].second);
    for (std::size_t c = 0; c < 3; ++c) {
      a[3 * r + c][3 * f + c] = -1.0;
      a[3 * r + c][3 * t + c] = 1.0;
    }
    // Observed minus computed: with from at 100, to at 150 and dx = 50.02, l is 0.02.
    l[3 * r][0] = s.coords[f][0] - s.coords[t][0] + vec.dx;
    l[3 * r + 1][0] = s.coords[f][1] - s.coords[t][1] + vec.dy;
    l[3 * r + 2][0] = s.coords[f][2] - s.coords[t][2] + vec.dz;
    const Matrix cov = {
        {vec.dxx, vec.dxy, vec.dxz}, {vec.dxy, vec.dyy, vec.dyz}, {vec.dxz, vec.dyz, vec.dzz}};
    Matrix inv;
    if (!MatrixInverse(cov, inv)) {
      PostLine(kRed, "协方差阵数据有误!在协方差文件" + std::to_string(r) + "行！", true, s.pane);
      return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) p[3 * r + i][3 * r + j] = inv[i][j];
    }
    ++r;
  }
  for (std::size_t k = 0; k < s.weighted.size(); ++k) {
    const Weighted& w = s.weighted[k];
    for (std::size_t c = 0; c < 3; ++c) {
      // Weighted points follow all vector rows: with m = 10, k = 1 and c = 1 this is row 34.
      const std::size_t row = 3 * m + 3 * k + c;
      a[row][3 * w.point + c] = 1.0;
      l[row][0] = w.given[c] - s.coords[w.point][c];
      p[row][row] = 1.0 / (w.sigma[c] * w.sigma[c]);
    }
  }
  // The columns of the held points go; those left are the unknowns.
  std::vector<std::size_t> columns;
  // With four points of which 1 and 3 are held, columns becomes 0, 1, 2, 6, 7, 8. Vectors fix only
  // differences of coordinates, so with nothing held or weighted the normal matrix would be
  // singular.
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
  // With every point held there is nothing to solve: q stays empty and the residuals are simply
  // -l.
  if (u > 0 && !MatrixInverse(normal, q)) {
    PostLine(kRed, "解算法方程失败!", true, s.pane);
    return false;
  }
  Matrix x = MakeMatrix(u, 1);
  Matrix ax = MakeMatrix(rows, 1);
  if (u > 0) {
    const Matrix atpl = MatrixMultiply(atp, l, u, rows, 1);
    x = MatrixMultiply(q, atpl, u, u, 1);
    ax = MatrixMultiply(a, x, rows, u, 1);
  }
  Matrix v = MakeMatrix(rows, 1);
  for (std::size_t i = 0; i < rows; ++i) v[i][0] = ax[i][0] - l[i][0];
  for (std::size_t j = 0; j < u; ++j) s.coords[columns[j] / 3][columns[j] % 3] += x[j][0];
  s.unknowns = u;
  s.q = std::move(q);
  s.p = std::move(p);
  s.v = std::move(v);
  return true;
}

// Returns the index in vectors of the accepted vector with the largest residual component over its
// tolerance, or -1 if there is none; on a tie the earlier one wins. The tolerance is in metres: k
// = 3, a = 3, b = 1 and a length of 5000 m give 3 * (0.005 + 0.003) = 0.024.
long Detect(const State& s, int k, int a, int b) {
  long candidate = -1;
  double worst = 0;
  std::size_t r = 0;
  for (std::size_t i = 0; i < s.vectors.size(); ++i) {
    if (s.rejected[i]) continue;
    const tvectordata& vec = s.vectors[i];
    const double d = std::sqrt(vec.dx * vec.dx + vec.dy * vec.dy + vec.dz * vec.dz);
    const double tol = k * (b * d / 1000000.0 + a / 1000.0);
    bool suspect = false;
    double w = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double av = std::fabs(s.v[3 * r + c][0]);
      if (av > tol) suspect = true;
      if (av > w) w = av;
    }
    if (suspect && w > worst) {
      worst = w;
      candidate = static_cast<long>(i);
    }
    ++r;
  }
  return candidate;
}

}  // namespace

// Reorders pointList in place with the datum last and appends to out.residuals, so out should
// start empty. Unusable control points and a lack of redundancy throw; unreachable points, a
// declined prompt or a failed solve return Stopped.
RunOutcome DenseRunAdjustment(const std::vector<tvectordata>& vectors,
                              std::vector<std::string>& pointList,
                              const AdjustmentSettings& settings, RichLog& pane, Prompts& prompts,
                              AdjustmentTables& tables, DenseResult& out) {
  const Ellipsoid& ell = kEllipsoids.at(static_cast<std::size_t>(settings.ellipsoidIndex));
  const double a = ell.a;
  const double e = static_cast<double>(std::sqrt(ell.e2));
  State s{.vectors = vectors, .points = pointList, .pane = pane};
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
    if (EqualsIgnoringAsciiCase(cp.name, settings.datum.point)) {
      if (cp.sigmaMm) {
        throw KoralError(lineMessage(cp, "基准点" + cp.name + "是固定的, 不能给出中误差"));
      }
      const Xyz set = DatumCoordinates(settings.datum, a, e);
      const double d = std::sqrt((cp.xyz[0] - set[0]) * (cp.xyz[0] - set[0]) +
                                 (cp.xyz[1] - set[1]) * (cp.xyz[1] - set[1]) +
                                 (cp.xyz[2] - set[2]) * (cp.xyz[2] - set[2]));
      // Up to 0.1 mm passes without a message, which leaves room for coordinates typed with four
      // decimals.
      if (d > 0.0001) {
        PostLine(kRed,
                 "基准点" + settings.datum.point + "采用约束点文件中的坐标, 与设置的坐标相差" +
                     FormatFixedTrimmed(d * 1000, 1) + "mm",
                 false, pane);
      }
    }
    known.push_back({cp.name, cp.xyz});
  }

  const std::size_t missing =
      ConstructNetwork(vectors, pointList, settings.datum, a, e, s.coords, &s.ends, known);
  const std::size_t n = pointList.size();
  // Each control point's place in the reordered list.
  std::vector<std::size_t> at;
  // Every name was found in the list above, so at gets exactly one entry per control point and can
  // be indexed like control.
  for (const ControlPoint& cp : control) {
    for (std::size_t i = 0; i < n; ++i) {
      if (EqualsIgnoringAsciiCase(pointList[i], cp.name)) {
        at.push_back(i);
        break;
      }
    }
  }
  s.held.assign(n, 0);
  s.held[n - 1] = 1;
  for (std::size_t k = 0; k < control.size(); ++k) {
    if (!control[k].sigmaMm) {
      s.held[at[k]] = 1;
      continue;
    }
    const Xyz& mm = *control[k].sigmaMm;
    s.weighted.push_back({at[k], control[k].xyz, {mm[0] / 1000, mm[1] / 1000, mm[2] / 1000}});
  }
  if (missing > 0) {
    PostLine(kRed, "构网失败!", false, pane);
    PostLine(kRed, "还有" + std::to_string(missing) + "个点不能计算出坐标:", true, pane);
    // An X of exactly 0 marks a point that was not reached. The datum, last in the list, and the
    // control points have coordinates of their own and are not listed.
    for (std::size_t i = 0; i + 1 < n; ++i) {
      bool given = false;
      for (std::size_t k : at) given = given || k == i;
      if (s.coords[i][0] == 0 && !given) PostLine(kBlack, pointList[i], false, pane);
    }
    return RunOutcome::Stopped;
  }
  const std::string branch = FindBranchPoint(vectors, {}, pointList);
  if (!branch.empty()) {
    PostLine(kRed, "有支点存在:" + branch, true, pane);
    if (!prompts.AskYesNo("警告:", "测网中有支点存在,是否继续平差处理?")) {
      return RunOutcome::Stopped;
    }
  }
  PostLine(kBlack, " KORAL开始处理数据...", false, pane);
  PostLine(kGreen,
           "控制网等级:" + settings.gradeText + "级, 精度标准(a+b×d):" + settings.fixedErrorText +
               "mm+" + settings.scaleErrorText + "×d(km)",
           false, pane);
  if (!SolveAndUpdate(s)) return RunOutcome::Stopped;
  // The equations are linear, so this pass only takes up rounding left by the first, and the
  // residuals come from nearly zero corrections. It inverts the same matrices, which do not depend
  // on the coordinates, so it succeeds if the first did.
  SolveAndUpdate(s);

  const std::size_t m0 = vectors.size();
  if (settings.rejectOutliers) {
    auto detect = [&] {
      return Detect(s, ParseInt32(Trim(settings.rejectMultipleText)), settings.fixedErrorMm,
                    settings.scaleErrorPpm);
    };
    // One vector goes at a time, with a new solve after each, because a gross error also raises
    // the residuals of its neighbours.
    for (long c = detect(); c >= 0; c = detect()) {
      s.rejected[static_cast<std::size_t>(c)] = 1;
      --s.m;
      if (!SolveAndUpdate(s)) return RunOutcome::Stopped;
    }
    // Tries each rejected vector again, in input order. It stays in only if no accepted vector,
    // itself included, is then over tolerance.
    for (std::size_t i = 0; i < m0; ++i) {
      if (!s.rejected[i]) continue;
      s.rejected[i] = 0;
      ++s.m;
      if (!SolveAndUpdate(s)) return RunOutcome::Stopped;
      if (detect() >= 0) {
        s.rejected[i] = 1;
        --s.m;
        // Brings coordinates, cofactors and residuals back to the set without vector i, since the
        // next trial and the listing build on them.
        SolveAndUpdate(s);
      }
    }
    PostLine(kBlack, "粗差检查标准:" + settings.rejectMultipleText + "倍于标准差。", false, pane);
    if (m0 - s.m > 0) {
      PostLine(kRed,
               "平差时剔除了" + std::to_string(m0 - s.m) + "(/" + std::to_string(m0) +
                   ")个可能含有粗差的向量观测值:",
               true, pane);
      for (std::size_t i = 0; i < m0; ++i) {
        if (s.rejected[i]) {
          PostLine(kBlack,
                   std::to_string(i + 1) + " " + vectors[i].from + " " + vectors[i].to + " " +
                       vectors[i].session,
                   false, pane);
        }
      }
      if (!FindBranchPoint(vectors, s.rejected, pointList).empty()) {
        PostLine(kRed, "剔除后,网中有支点存在!", true, pane);
      }
    } else {
      PostLine(kGreen, "平差中未发现粗差!", false, pane);
    }
  }

  const std::size_t rows = 3 * s.m + 3 * s.weighted.size();
  const Matrix vt = MatrixTranspose(s.v, rows, 1);
  const Matrix vtp = MatrixMultiply(vt, s.p, 1, rows, rows);
  double omega = MatrixMultiply(vtp, s.v, 1, rows, 1)[0][0];
  // Negated so that NaN is caught too. A negative sum gets its sign turned for the square root
  // below; NaN stays NaN.
  if (!(omega >= 0)) {
    PostLine(kRed, "数据或程序有问题!程序不能计算出单位权方差:", true, pane);
    PostLine(kRed, "程序计算出单位权方差小于0!", true, pane);
    omega = -omega;
  }
  // Observations minus unknowns, as counted by the matrices themselves.
  const long f = static_cast<long>(rows) - static_cast<long>(s.unknowns);
  // With 50 vectors, 2 weighted points and 20 points of which only the datum is held, f = 150 + 6
  // - 57 = 99.
  if (f <= 0) throw KoralError("no degrees of freedom");
  const double mo = std::sqrt(omega / static_cast<double>(f));
  PostLine(kBlack, "单位权中误差(Unit Weight): Mo=" + FormatFixedTrimmed(mo, 4) + "m", false, pane);

  // Where each point's unknowns are in Q, -1 for a held point.
  std::vector<long> qAt(n, -1);
  long next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Counts in the same order as columns in SolveAndUpdate: with points 1 and 3 of four held,
    // point 0 gets 0 and point 2 gets 3.
    if (!s.held[i]) qAt[i] = 3 * next++;
  }
  if (!control.empty()) {
    PostLine(kRed, "", true, pane);
    PostLine(kBlack, "{-----------约束点坐标----------}", false, pane);
    std::size_t w = 0;
    for (std::size_t k = 0; k < control.size(); ++k) {
      const ControlPoint& cp = control[k];
      const std::size_t i = at[k];
      std::string line = std::to_string(k + 1) + " " + pointList[i] + " " +
                         (i + 1 == n   ? "基准"
                          : cp.sigmaMm ? "加权"
                                       : "固定") +
                         " 已知";
      for (std::size_t c = 0; c < 3; ++c) line += " " + FormatFixed(cp.xyz[c], 13, 4);
      line += " 平差";
      for (std::size_t c = 0; c < 3; ++c) line += " " + FormatFixed(s.coords[i][c], 13, 4);
      PostLine(kBlack, line, false, pane);
      if (!cp.sigmaMm) continue;
      // The misfit's cofactor: its variance sigma^2 less the adjusted
      // coordinate's cofactor.
      const Weighted& wp = s.weighted[w++];
      std::string sig = "    中误差(mm)", mis = " 改正数(mm)", sta = " 标准化改正数";
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t qi = static_cast<std::size_t>(qAt[i]) + c;
        // With sigma 4 mm and a cofactor of 9e-6, qvv is 16e-6 - 9e-6 = 7e-6; a misfit of 5 mm is
        // then printed as 1.89.
        const double qvv = wp.sigma[c] * wp.sigma[c] - s.q[qi][qi];
        const double v = s.coords[i][c] - cp.xyz[c];
        sig += " " + FormatFixed((*cp.sigmaMm)[c], 6, 2);
        mis += " " + FormatFixed(v * 1000, 8, 2);
        // A dash stands where the network hardly checks the given value: qvv is then mostly
        // rounding and may even be negative.
        sta += qvv >= 1e-6 * wp.sigma[c] * wp.sigma[c] ? " " + FormatFixed(v / std::sqrt(qvv), 6, 2)
                                                       : std::string("      -");
      }
      PostLine(kBlack, sig + mis + sta, false, pane);
    }
  }

  PostLine(kRed, "", true, pane);
  tables.ClearResiduals();
  PostLine(kBlack, "        {------观测值和改正数---}", false, pane);
  std::size_t r = 0;
  for (std::size_t i = 0; i < m0; ++i) {
    if (s.rejected[i]) continue;
    const tvectordata& vec = vectors[i];
    const double vr[3] = {s.v[3 * r][0], s.v[3 * r + 1][0], s.v[3 * r + 2][0]};
    // Stored before the table is asked, so there are three values per accepted vector even when
    // the table has no row for it.
    out.residuals.insert(out.residuals.end(), vr, vr + 3);
    std::string line = std::to_string(r + 1) + " " + vec.from + " " + vec.to;
    ++r;
    if (!tables.StoreResidual(vec, vr[0], vr[1], vr[2])) continue;
    const double obs[3] = {vec.dx, vec.dy, vec.dz};
    for (int c = 0; c < 3; ++c) {
      line += " " + FormatFixed(obs[c], 14, 4) + " (" + FormatFixed(vr[c], 7, 4) + ")";
    }
    PostLine(kBlack, line + "  " + vec.session, false, pane);
  }
  // Rows and columns of held points stay zero, so their deviations are listed as zero.
  Matrix cov = MakeMatrix(3 * n, 3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (qAt[i] < 0 || qAt[j] < 0) continue;
      for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t e2 = 0; e2 < 3; ++e2) {
          cov[3 * i + c][3 * j + e2] =
              mo *
              s.q[static_cast<std::size_t>(qAt[i]) + c][static_cast<std::size_t>(qAt[j]) + e2] * mo;
        }
      }
    }
  }
  tables.ResetWgs84();
  PostLine(kRed, "", true, pane);
  PostLine(kBlack, "{-----------WGS-84地心坐标----------}", false, pane);
  for (std::size_t i = 0; i < n; ++i) {
    tables.AppendWgs84(pointList[i], s.coords[i][0], s.coords[i][1], s.coords[i][2]);
    std::string line = std::to_string(i + 1) + " " + pointList[i] + " ";
    for (std::size_t c = 0; c < 3; ++c) {
      line += " " + FormatFixed(s.coords[i][c], 13, 4) + " ±" +
              FormatFixedTrimmed(std::sqrt(cov[3 * i + c][3 * i + c]), 3) + " ";
    }
    PostLine(kBlack, line, false, pane);
  }
  out.covariance = std::move(cov);
  AdjustmentResult& res = out.result;
  res.pointList = pointList;
  res.adjustedXyz = s.coords;
  res.unitWeightError = mo;
  res.degreesOfFreedom = f;
  res.vectors = vectors;
  res.rejected = s.rejected;
  res.a = a;
  res.e = e;
  return RunOutcome::Completed;
}

}  // namespace koral::testing_support
