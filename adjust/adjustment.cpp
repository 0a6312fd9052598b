#include "adjust/adjustment.h"

#include <cmath>

#include "adjust/solver.h"
#include "core/ellipsoid.h"
#include "core/error.h"
#include "core/text.h"
#include "core/units.h"

namespace koral {

double ResidualTolerance(int k, int fixedErrorMm, int scaleErrorPpm, double lengthM) {
  return k * (scaleErrorPpm * lengthM / kPartsPerMillion + fixedErrorMm / kMillimetresPerMetre);
}

long DetectGrossError(const std::vector<tvectordata>& vectors, const std::vector<char>& rejected,
                      const std::vector<double>& residuals, int k, int fixedErrorMm,
                      int scaleErrorPpm) {
  long candidate = -1;
  double worst = 0;
  for (std::size_t r = 0; r < vectors.size(); ++r) {
    if (rejected[r]) continue;
    const tvectordata& v = vectors[r];
    const double d = std::sqrt(v.dx * v.dx + v.dy * v.dy + v.dz * v.dz);
    const double tol = ResidualTolerance(k, fixedErrorMm, scaleErrorPpm, d);
    const double* vr = &residuals[3 * r];
    const double a0 = std::fabs(vr[0]), a1 = std::fabs(vr[1]), a2 = std::fabs(vr[2]);
    if (!(a0 > tol || a1 > tol || a2 > tol)) continue;
    const double w = std::fmax(a0, std::fmax(a1, a2));
    if (w > worst) {
      worst = w;
      candidate = static_cast<long>(r);
    }
  }
  return candidate;
}

namespace {

constexpr const char* kBranchQuestion = "测网中有支点存在,是否继续平差处理?";

class Run {
 public:
  Run(const std::vector<tvectordata>& vectors, std::vector<std::string>& pointList,
      const AdjustmentSettings& settings, RichLog& pane, Prompts& prompts, AdjustmentTables& tables)
      : vectors_(vectors),
        points_(pointList),
        settings_(settings),
        pane_(pane),
        prompts_(prompts),
        tables_(tables),
        rejected_(vectors.size(), 0) {}

  RunOutcome Execute(AdjustmentResult& result) {
    if (settings_.ellipsoidIndex < 0 ||
        settings_.ellipsoidIndex >= static_cast<int>(kEllipsoids.size())) {
      throw KoralError("椭球选择有误");
    }
    const Ellipsoid& ell = kEllipsoids[static_cast<std::size_t>(settings_.ellipsoidIndex)];
    a_ = ell.a;
    e_ = static_cast<double>(std::sqrt(ell.e2));

    if (!Construct()) return RunOutcome::Stopped;
    if (!AskAboutBranchPoint()) return RunOutcome::Stopped;

    PostLine(kBlack, " KORAL开始处理数据...", false, pane_);
    PostLine(kGreen,
             "控制网等级:" + settings_.gradeText + "级, 精度标准(a+b×d):" +
                 settings_.fixedErrorText + "mm+" + settings_.scaleErrorText + "×d(km)",
             false, pane_);

    solver_ = std::make_unique<NetworkSolver>(vectors_, ends_, points_.size());
    if (!Solve()) return RunOutcome::Stopped;
    Solve();  // refreshes residuals against the adjusted coordinates; outcome unused

    if (settings_.rejectOutliers && !RejectGrossErrors()) return RunOutcome::Stopped;
    const double mo = UnitWeightError();
    Publish(mo, result);
    return RunOutcome::Completed;
  }

 private:
  bool Construct() {
    const std::size_t missing =
        ConstructNetwork(vectors_, points_, settings_.datum, a_, e_, coords_, &ends_);
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      const auto [f, t] = ends_[r];
      if (f < 0 || t < 0) throw KoralError("基线向量的端点不在点名表中");
      if (f == t) {
        throw KoralError("第" + std::to_string(r + 1) +
                         "条基线向量的起点和终点相同: " + vectors_[r].from);
      }
    }
    if (missing == 0) return true;
    PostLine(kRed, "构网失败!", false, pane_);
    PostLine(kRed, "还有" + std::to_string(missing) + "个点不能计算出坐标:", true, pane_);
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
      if (coords_[i][0] == 0) PostLine(kBlack, points_[i], false, pane_);
    }
    return false;
  }

  bool AskAboutBranchPoint() {
    const std::string branch = FindBranchPoint(vectors_, std::vector<char>(), points_);
    if (branch.empty()) return true;
    PostLine(kRed, "有支点存在:" + branch, true, pane_);
    return prompts_.AskYesNo("警告:", kBranchQuestion);
  }

  bool Solve() {
    const NetworkSolver::Outcome o = solver_->SolveAndUpdate(rejected_, coords_);
    switch (o.status) {
      case NetworkSolver::Status::Ok:
        return true;
      case NetworkSolver::Status::CovarianceSingular:
        PostLine(kRed,
                 "协方差阵数据有误!在协方差文件" + std::to_string(o.acceptedPosition) + "行！",
                 true, pane_);
        return false;
      case NetworkSolver::Status::NormalSingular:
        PostLine(kRed, "解算法方程失败!", true, pane_);
        return false;
    }
    return false;
  }

  long Detect() {
    const int k = ParseInt32(Trim(settings_.rejectMultipleText));
    return DetectGrossError(vectors_, rejected_, solver_->Residuals(), k, settings_.fixedErrorMm,
                            settings_.scaleErrorPpm);
  }

  bool RejectGrossErrors() {
    for (long c = Detect(); c >= 0; c = Detect()) {
      rejected_[static_cast<std::size_t>(c)] = 1;
      if (!Solve()) return false;
    }
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      if (!rejected_[r]) continue;
      rejected_[r] = 0;
      if (!Solve()) return false;
      if (Detect() >= 0) {
        rejected_[r] = 1;
        if (!Solve()) return false;
      }
    }
    PostLine(kBlack, "粗差检查标准:" + settings_.rejectMultipleText + "倍于标准差。", false, pane_);
    std::size_t count = 0;
    for (char f : rejected_) count += f ? 1 : 0;
    if (count == 0) {
      PostLine(kGreen, "平差中未发现粗差!", false, pane_);
      return true;
    }
    PostLine(kRed,
             "平差时剔除了" + std::to_string(count) + "(/" + std::to_string(vectors_.size()) +
                 ")个可能含有粗差的向量观测值:",
             true, pane_);
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      if (!rejected_[r]) continue;
      const tvectordata& v = vectors_[r];
      PostLine(kBlack, std::to_string(r + 1) + " " + v.from + " " + v.to + " " + v.session, false,
               pane_);
    }
    if (!FindBranchPoint(vectors_, rejected_, points_).empty()) {
      PostLine(kRed, "剔除后,网中有支点存在!", true, pane_);
    }
    return true;
  }

  double UnitWeightError() {
    double omega = solver_->WeightedSquareSum();
    if (!(omega >= 0)) {
      PostLine(kRed, "数据或程序有问题!程序不能计算出单位权方差:", true, pane_);
      PostLine(kRed, "程序计算出单位权方差小于0!", true, pane_);
      omega = -omega;
    }
    std::size_t accepted = 0;
    for (char f : rejected_) accepted += f ? 0 : 1;
    const long dof = 3 * (static_cast<long>(accepted) - static_cast<long>(points_.size()) + 1);
    if (dof <= 0) throw KoralError("多余观测数为零,不能计算单位权中误差");
    const double mo = std::sqrt(omega / static_cast<double>(dof));
    PostLine(kBlack, "单位权中误差(Unit Weight): Mo=" + FormatFixedTrimmed(mo, 4) + "m", false,
             pane_);
    return mo;
  }

  void Publish(double mo, AdjustmentResult& result) {
    PostLine(kRed, "", true, pane_);
    tables_.ClearResiduals();
    PostLine(kBlack, "        {------观测值和改正数---}", false, pane_);
    const std::vector<double>& v = solver_->Residuals();
    std::size_t r = 0;
    for (std::size_t k = 0; k < vectors_.size(); ++k) {
      if (rejected_[k]) continue;
      const tvectordata& vec = vectors_[k];
      const double* vr = &v[3 * k];
      ++r;
      if (!tables_.StoreResidual(vec, vr[0], vr[1], vr[2])) continue;
      std::string line = std::to_string(r) + " " + vec.from + " " + vec.to;
      const double obs[3] = {vec.dx, vec.dy, vec.dz};
      for (int c = 0; c < 3; ++c) {
        line += " " + FormatFixed(obs[c], 14, 4) + " (" + FormatFixed(vr[c], 7, 4) + ")";
      }
      line += "  " + vec.session;
      PostLine(kBlack, line, false, pane_);
    }

    auto covariance = solver_->TakeCovariance(mo);
    tables_.ResetWgs84();
    PostLine(kRed, "", true, pane_);
    PostLine(kBlack, "{-----------WGS-84地心坐标----------}", false, pane_);
    for (std::size_t i = 0; i < points_.size(); ++i) {
      const Xyz& c = coords_[i];
      tables_.AppendWgs84(points_[i], c[0], c[1], c[2]);
      const Matrix33 b = covariance->Block(i, i);
      std::string line = std::to_string(i + 1) + " " + points_[i] + " ";
      for (int k = 0; k < 3; ++k) {
        line += " " + FormatFixed(c[static_cast<std::size_t>(k)], 13, 4) + " ±" +
                FormatFixedTrimmed(std::sqrt(b.m[k][k]), 3) + " ";
      }
      PostLine(kBlack, line, false, pane_);
    }

    result.pointList = points_;
    result.adjustedXyz = coords_;
    result.covariance = std::move(covariance);
    result.unitWeightError = mo;
    result.vectors = vectors_;
    result.rejected = rejected_;
    result.a = a_;
    result.e = e_;
  }

  const std::vector<tvectordata>& vectors_;
  std::vector<std::string>& points_;
  const AdjustmentSettings& settings_;
  RichLog& pane_;
  Prompts& prompts_;
  AdjustmentTables& tables_;
  std::vector<char> rejected_;
  std::vector<Xyz> coords_;
  VectorEnds ends_;
  std::unique_ptr<NetworkSolver> solver_;
  double a_ = 0, e_ = 0;
};

}  // namespace

RunOutcome RunAdjustment(const std::vector<tvectordata>& vectors,
                         std::vector<std::string>& pointList, const AdjustmentSettings& settings,
                         RichLog& pane, Prompts& prompts, AdjustmentTables& tables,
                         AdjustmentResult& result) {
  return Run(vectors, pointList, settings, pane, prompts, tables).Execute(result);
}

}  // namespace koral
