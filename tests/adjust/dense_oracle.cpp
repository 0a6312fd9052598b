#include "dense_oracle.h"

#include <cmath>

#include "core/ellipsoid.h"
#include "core/error.h"
#include "core/text.h"

namespace koral::testing_support {

namespace {

struct State {
  const std::vector<tvectordata>& vectors;
  std::vector<std::string>& points;
  RichLog& pane;
  std::vector<std::pair<long, long>> ends;
  std::vector<char> rejected;
  std::vector<Xyz> coords;
  std::size_t m = 0;
  Matrix q, p, v;
};

bool SolveAndUpdate(State& s) {
  const std::size_t n = s.points.size();
  const std::size_t m = s.m;
  const std::size_t u = 3 * (n - 1);
  Matrix a = MakeMatrix(3 * m, 3 * n);
  Matrix p = MakeMatrix(3 * m, 3 * m);
  Matrix l = MakeMatrix(3 * m, 1);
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
  for (auto& row : a) row.resize(u);
  const Matrix at = MatrixTranspose(a, 3 * m, u);
  const Matrix atp = MatrixMultiply(at, p, u, 3 * m, 3 * m);
  const Matrix normal = MatrixMultiply(atp, a, u, 3 * m, u);
  Matrix q;
  if (!MatrixInverse(normal, q)) {
    PostLine(kRed, "解算法方程失败!", true, s.pane);
    return false;
  }
  const Matrix atpl = MatrixMultiply(atp, l, u, 3 * m, 1);
  Matrix x = MatrixMultiply(q, atpl, u, u, 1);
  for (int i = 0; i < 3; ++i) x.push_back({0.0});
  const Matrix ax = MatrixMultiply(a, x, 3 * m, u, 1);
  Matrix v = MakeMatrix(3 * m, 1);
  for (std::size_t i = 0; i < 3 * m; ++i) v[i][0] = ax[i][0] - l[i][0];
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < 3; ++c) s.coords[i][c] += x[3 * i + c][0];
  }
  s.q = std::move(q);
  s.p = std::move(p);
  s.v = std::move(v);
  return true;
}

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

RunOutcome DenseRunAdjustment(const std::vector<tvectordata>& vectors,
                              std::vector<std::string>& pointList,
                              const AdjustmentSettings& settings, RichLog& pane, Prompts& prompts,
                              AdjustmentTables& tables, DenseResult& out) {
  const Ellipsoid& ell = kEllipsoids.at(static_cast<std::size_t>(settings.ellipsoidIndex));
  const double a = ell.a;
  const double e = static_cast<double>(std::sqrt(ell.e2));
  State s{vectors, pointList,      pane, {}, std::vector<char>(vectors.size(), 0),
          {},      vectors.size(), {},   {}, {}};

  const std::size_t missing =
      ConstructNetwork(vectors, pointList, settings.datum, a, e, s.coords, &s.ends);
  const std::size_t n = pointList.size();
  if (missing > 0) {
    PostLine(kRed, "构网失败!", false, pane);
    PostLine(kRed, "还有" + std::to_string(missing) + "个点不能计算出坐标:", true, pane);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (s.coords[i][0] == 0) PostLine(kBlack, pointList[i], false, pane);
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
  SolveAndUpdate(s);

  const std::size_t m0 = vectors.size();
  if (settings.rejectOutliers) {
    auto detect = [&] {
      return Detect(s, ParseInt32(Trim(settings.rejectMultipleText)), settings.fixedErrorMm,
                    settings.scaleErrorPpm);
    };
    for (long c = detect(); c >= 0; c = detect()) {
      s.rejected[static_cast<std::size_t>(c)] = 1;
      --s.m;
      if (!SolveAndUpdate(s)) return RunOutcome::Stopped;
    }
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

  const std::size_t rows = 3 * s.m;
  const Matrix vt = MatrixTranspose(s.v, rows, 1);
  const Matrix vtp = MatrixMultiply(vt, s.p, 1, rows, rows);
  double omega = MatrixMultiply(vtp, s.v, 1, rows, 1)[0][0];
  if (!(omega >= 0)) {
    PostLine(kRed, "数据或程序有问题!程序不能计算出单位权方差:", true, pane);
    PostLine(kRed, "程序计算出单位权方差小于0!", true, pane);
    omega = -omega;
  }
  const long f = 3 * (static_cast<long>(s.m) - static_cast<long>(n) + 1);
  if (f == 0) throw KoralError("no degrees of freedom");
  const double mo = std::sqrt(omega / static_cast<double>(f));
  PostLine(kBlack, "单位权中误差(Unit Weight): Mo=" + FormatFixedTrimmed(mo, 4) + "m", false, pane);

  PostLine(kRed, "", true, pane);
  tables.ClearResiduals();
  PostLine(kBlack, "        {------观测值和改正数---}", false, pane);
  std::size_t r = 0;
  for (std::size_t i = 0; i < m0; ++i) {
    if (s.rejected[i]) continue;
    const tvectordata& vec = vectors[i];
    const double vr[3] = {s.v[3 * r][0], s.v[3 * r + 1][0], s.v[3 * r + 2][0]};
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
  Matrix cov = MakeMatrix(3 * n, 3 * n);
  for (std::size_t i = 0; i < 3 * (n - 1); ++i) {
    for (std::size_t j = 0; j < 3 * (n - 1); ++j) cov[i][j] = mo * s.q[i][j] * mo;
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
  res.vectors = vectors;
  res.rejected = s.rejected;
  res.a = a;
  res.e = e;
  return RunOutcome::Completed;
}

}  // namespace koral::testing_support
