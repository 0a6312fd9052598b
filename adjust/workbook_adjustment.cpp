/*
 * Runs a network adjustment for a workbook: gathers the settings from its form and side files,
 * constructs and solves the network, and posts the listing while filling the residual and WGS-84
 * tables. The workbook overload of RunAdjustment prepares the input and passes it to the general
 * overload, which drives NetworkAdjustment and RunListing stage by stage. Tables are reached
 * through AdjustmentTables, so the listing does not depend on the workbook. A run may stop after
 * construction, at the branch point question or after a failed solve, and the caller's result is
 * then left as it was.
 */
#include "adjust/workbook_adjustment.h"

#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/text.h"
#include "core/thread_pool.h"
#include "core/units.h"

namespace koral {

namespace {

// The residual lines and the WGS-84 lines, one per vector and one per point
// of a national network, are formatted in chunks of about this many on the
// pool and posted in order by the calling thread, which alone touches the
// pane and the tables. A chunk reads the run's vectors, residuals and
// coordinates, and the covariance's diagonal blocks, which the factor holds:
// nothing is solved for or cached while the chunks run.
constexpr std::size_t kListingGrain = 1024;
// Lookups of the vectors' records are cheaper than a line each.
constexpr std::size_t kLookupGrain = 4096;

// Writes a run's results into the workbook's own tables. It holds references to the workbook and
// its vector table, so both must outlive it.
class WorkbookTables final : public AdjustmentTables {
 public:
  // The residual columns are looked up once here, since StoreResiduals uses them for every row.
  explicit WorkbookTables(Workbook& workbook)
      : workbook_(workbook), vectors_(workbook.GetTable(TableId::ADOvector)) {
    const FieldMap<VectorField> f(vectors_);
    fVdx_ = f[VectorField::Vdx];
    fVdy_ = f[VectorField::Vdy];
    fVdz_ = f[VectorField::Vdz];
  }

  // Finds the table row of each vector by its two ends and session, ignoring ASCII letter case. A
  // skipped vector gets no record, and StoreResiduals later empties the rows that no record names.
  std::vector<std::optional<std::size_t>> ResidualRecords(const std::vector<tvectordata>& vectors,
                                                          const std::vector<char>& skip) override {
    const FieldMap<VectorField> f(vectors_);
    const RowKeyIndex index(vectors_,
                            {f[VectorField::From], f[VectorField::To], f[VectorField::Session]},
                            TextMatch::IgnoreAsciiCase);
    // The workbook's own vectors in use know the rows they were built from,
    // which spares the lookup wherever such a row still holds the vector's
    // key. The lookups only read the table and the index.
    const std::vector<std::size_t>* rows =
        &vectors == workbook_.vectorsInUse.get() && workbook_.vectorRows.size() == vectors.size()
            ? &workbook_.vectorRows
            : nullptr;
    // Sized in full before the chunks start, so each chunk writes only its own elements and the
    // vector never reallocates under another thread.
    std::vector<std::optional<std::size_t>> records(vectors.size());
    ForEachChunk(vectors.size(), kLookupGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        if (skip[k]) continue;
        const tvectordata& v = vectors[k];
        // The remembered row is passed along with the key, not used in place of it, because the
        // table may have changed since the vectors were built.
        records[k] = rows ? index.Find({v.from, v.to, v.session}, (*rows)[k])
                          : index.Find({v.from, v.to, v.session});
      }
    });
    return records;
  }

  // Takes one record per vector and three residuals per vector, both in the order of the run's
  // vectors. Rows without a vector are emptied so that values from an earlier run do not stay
  // beside the new ones.
  void StoreResiduals(const std::vector<std::optional<std::size_t>>& records,
                      const std::vector<double>& residuals) override {
    // One pass over the records, each emptied or given its vector's values.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    // Turns the vector-to-row records round into row-to-vector. For four rows and records {2,
    // none, 0} this becomes {2, none, 0, none}: rows 1 and 3 are emptied, row 0 takes vector 2 and
    // row 2 takes vector 0. Were two vectors to share a row, the later one would win.
    std::vector<std::size_t> vectorOf(vectors_.RowCount(), kNone);
    for (std::size_t k = 0; k < records.size(); ++k) {
      if (records[k]) vectorOf[*records[k]] = k;
    }
    for (std::size_t row = 0; row < vectorOf.size(); ++row) {
      const std::size_t k = vectorOf[row];
      if (k == kNone) {
        vectors_.SetEmpty(row, fVdx_);
        vectors_.SetEmpty(row, fVdy_);
        vectors_.SetEmpty(row, fVdz_);
      } else {
        // The offset counts all vectors, rejected ones included, so k must be the vector's index
        // in the run and not its place among the accepted.
        vectors_.SetNumber(row, fVdx_, residuals[3 * k]);
        vectors_.SetNumber(row, fVdy_, residuals[3 * k + 1]);
        vectors_.SetNumber(row, fVdz_, residuals[3 * k + 2]);
      }
    }
  }

  // Has to run before the first AppendWgs84, which uses the table pointer and the column numbers
  // set here without testing them.
  void ResetWgs84(std::size_t points) override {
    Table& t = workbook_.EnsureTable(TableId::ADOwgs84);
    t.ReserveRows(points);
    wgs84_ = &t;
    const FieldMap<Wgs84Field> f(t);
    fName_ = f[Wgs84Field::Name];
    fX_ = f[Wgs84Field::X];
    fY_ = f[Wgs84Field::Y];
    fZ_ = f[Wgs84Field::Z];
  }

  void AppendWgs84(const std::string& name, double x, double y, double z) override {
    const std::size_t row = wgs84_->AppendRow();
    wgs84_->SetText(row, fName_, name);
    wgs84_->SetNumber(row, fX_, x);
    wgs84_->SetNumber(row, fY_, y);
    wgs84_->SetNumber(row, fZ_, z);
  }

 private:
  Workbook& workbook_;
  Table& vectors_;
  std::size_t fVdx_, fVdy_, fVdz_;
  // Null until ResetWgs84 has been called.
  Table* wgs84_ = nullptr;
  std::size_t fName_ = 0, fX_ = 0, fY_ = 0, fZ_ = 0;
};

constexpr const char* kBranchQuestion = "测网中有支点存在,是否继续平差处理?";

// The lines of one run, posted as the run goes: each stage's lines before
// the next stage starts, as the user watches them arrive.
class RunListing {
 public:
  // Keeps references only; the vectors, settings, pane and tables must live as long as the listing
  // is in use.
  RunListing(const std::vector<tvectordata>& vectors, const AdjustmentSettings& settings,
             RichLog& pane, AdjustmentTables& tables)
      : vectors_(vectors), settings_(settings), pane_(pane), tables_(tables) {}

  // Reports a datum whose coordinates came from the control file, with the offset converted from
  // metres to millimetres, and then the points that could not be reached. The second part posts
  // nothing when every point has coordinates.
  void Construction(const NetworkConstruction& c) {
    if (c.datumOffset) {
      PostLine(kRed,
               "基准点" + settings_.datum.point + "采用约束点文件中的坐标, 与设置的坐标相差" +
                   FormatFixedTrimmed(*c.datumOffset * kMillimetresPerMetre, 1) + "mm",
               false, pane_);
    }
    if (c.unreached == 0) return;
    PostLine(kRed, "构网失败!", false, pane_);
    PostLine(kRed, "还有" + std::to_string(c.unreached) + "个点不能计算出坐标:", true, pane_);
    for (const std::string& name : c.unreachedNames) PostLine(kBlack, name, false, pane_);
  }

  // An empty name means there is no branch point, and the run goes on without a question.
  // Otherwise the user's answer decides; the caller stops the run on false.
  bool BranchPointAccepted(const std::string& branch, Prompts& prompts) {
    if (branch.empty()) return true;
    PostLine(kRed, "有支点存在:" + branch, true, pane_);
    return prompts.AskYesNo("警告:", kBranchQuestion);
  }

  void Header() {
    PostLine(kBlack, " KORAL开始处理数据...", false, pane_);
    PostLine(kGreen,
             "控制网等级:" + settings_.gradeText + "级, 精度标准(a+b×d):" +
                 settings_.fixedErrorText + "mm+" + settings_.scaleErrorText + "×d(km)",
             false, pane_);
    const WeightSettings& w = settings_.weights;
    // The default model adds no line, so the weight model is mentioned only when it alters the
    // stated covariances.
    if (w.IsDefault()) return;
    std::string line = std::string("权模型:") + WeightModelCaption(w.model);
    if (w.model == WeightModel::Factor) {
      line += ", F=" + FormatFixedTrimmed(w.factor, 4);
    } else {
      line += ", 对中误差" + FormatFixedTrimmed(w.centringMm, 2) + "mm, 比例误差" +
              FormatFixedTrimmed(w.ppm, 2) + "ppm";
      // The centring file is named only under the centring model, because the factor model was
      // dealt with in the branch above.
      if (!w.centring.path.empty()) {
        line += ", 对中误差文件" + w.centring.path + "(" +
                std::to_string(w.centring.points.size()) + "点)";
      }
    }
    PostLine(kBlack, line, false, pane_);
  }

  // The findings up to the unit-weight error; false when the run ended
  // there without results.
  bool Findings(const AdjustmentFindings& f, const std::vector<char>& rejected) {
    // A failed solve is tested first, since the parts of the findings read further down describe a
    // solve that went through. The position printed for a singular covariance counts accepted
    // vectors.
    if (f.failure) {
      if (f.failure->kind == SolveFailure::Kind::CovarianceSingular) {
        PostLine(
            kRed,
            "协方差阵数据有误!在协方差文件" + std::to_string(f.failure->acceptedPosition) + "行！",
            true, pane_);
      } else {
        PostLine(kRed, "解算法方程失败!", true, pane_);
      }
      return false;
    }
    if (f.rejectionRan) Rejections(f, rejected);
    if (f.variances) VarianceComponentLines(*f.variances);
    if (f.negativeSquareSum) {
      PostLine(kRed, "数据或程序有问题!程序不能计算出单位权方差:", true, pane_);
      PostLine(kRed, "程序计算出单位权方差小于0!", true, pane_);
    }
    // Zero redundancy raises an error instead of returning false, so the caller gets an exception
    // and not RunOutcome::Stopped. By then the rejections and variance components are already on
    // the pane, which lets the user see what used up the redundancy.
    if (f.degreesOfFreedom <= 0) throw KoralError("多余观测数为零,不能计算单位权中误差");
    return true;
  }

  // Besides posting lines this fills the tables: Residuals stores the corrections and Wgs84 the
  // adjusted coordinates.
  void Results(const AdjustmentFindings& f, const AdjustmentResult& result) {
    PostLine(kBlack,
             "单位权中误差(Unit Weight): Mo=" + FormatFixedTrimmed(result.unitWeightError, 4) + "m",
             false, pane_);
    ControlPoints(f, result);
    Residuals(result);
    Wgs84(result);
  }

 private:
  // The groups' factors as the final run used them, then the largest
  // deviation after each solve.
  void VarianceComponentLines(const VarianceComponents& vc) {
    PostLine(kRed, "", true, pane_);
    PostLine(kBlack, "{--------方差分量估计--------}", false, pane_);
    PostLine(kBlack, "序号 分组 向量数 多余观测数 方差因子 √方差因子", false, pane_);
    for (std::size_t k = 0; k < vc.groups.size(); ++k) {
      const VceGroup& g = vc.groups[k];
      std::string line = std::to_string(k + 1) + " " + g.label + " " +
                         std::to_string(g.vectors) + " " + FormatFixed(g.redundancy, 10, 2);
      // The factor scales covariances and its root scales standard deviations, so a factor of 4 is
      // listed with 2 beside it. A group that could not be estimated gets a remark in place of
      // both numbers.
      if (g.estimable) {
        line += " " + FormatFixed(g.factor, 10, 4) + " " + FormatFixed(std::sqrt(g.factor), 8, 4);
      } else {
        line += " 不可估计";
      }
      PostLine(kBlack, line, false, pane_);
    }
    for (std::size_t i = 0; i < vc.iterations.size(); ++i) {
      PostLine(kBlack,
               "迭代" + std::to_string(i + 1) + ": 最大|VTPV/r-1|=" +
                   FormatFixedTrimmed(vc.iterations[i], 6),
               false, pane_);
    }
    if (vc.converged) {
      PostLine(kGreen, "方差分量估计收敛, 迭代" + std::to_string(vc.iterations.size()) + "次",
               false, pane_);
    } else {
      PostLine(kRed, "方差分量估计不收敛", true, pane_);
    }
  }

  // States the criterion first, then either that nothing was rejected or the list of rejected
  // vectors. The warning about a new branch point comes last and only when something was rejected.
  void Rejections(const AdjustmentFindings& f, const std::vector<char>& rejected) {
    if (settings_.rejection == RejectionMethod::Snooping) {
      PostLine(
          kBlack,
          "粗差检查标准:数据探测法,|w|>" + FormatFixedTrimmed(settings_.criticalValue, 2) + "。",
          false, pane_);
    } else {
      PostLine(kBlack, "粗差检查标准:" + settings_.rejectMultipleText + "倍于标准差。", false,
               pane_);
    }
    std::size_t count = 0;
    for (char r : rejected) count += r ? 1 : 0;
    if (count == 0) {
      PostLine(kGreen, "平差中未发现粗差!", false, pane_);
      return;
    }
    PostLine(kRed,
             "平差时剔除了" + std::to_string(count) + "(/" + std::to_string(vectors_.size()) +
                 ")个可能含有粗差的向量观测值:",
             true, pane_);
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      if (!rejected[r]) continue;
      const tvectordata& v = vectors_[r];
      PostLine(kBlack, std::to_string(r + 1) + " " + v.from + " " + v.to + " " + v.session, false,
               pane_);
    }
    if (f.branchAfterRejection) PostLine(kRed, "剔除后,网中有支点存在!", true, pane_);
  }

  // Given and adjusted coordinates of every control point in file order;
  // for a weighted one also its deviations, misfit and standardized misfit.
  void ControlPoints(const AdjustmentFindings& f, const AdjustmentResult& result) {
    const std::vector<ControlPoint>& control = settings_.control.points;
    if (control.empty()) return;
    PostLine(kRed, "", true, pane_);
    PostLine(kBlack, "{-----------约束点坐标----------}", false, pane_);
    for (std::size_t k = 0; k < control.size(); ++k) {
      const ControlPoint& p = control[k];
      // The checks run parallel to the control points, so the same index serves both; c.point
      // leads on to the point list and the adjusted coordinates.
      const ControlPointCheck& c = f.control[k];
      // The datum test comes first, so a datum point is labelled as such even when it is also
      // held.
      const char* kind = c.datum ? "基准" : p.Held() ? "固定" : "加权";
      std::string line =
          std::to_string(k + 1) + " " + result.pointList[c.point] + " " + kind + " 已知";
      for (double x : p.xyz) line += " " + FormatFixed(x, 13, 4);
      line += " 平差";
      for (double x : result.adjustedXyz[c.point]) line += " " + FormatFixed(x, 13, 4);
      PostLine(kBlack, line, false, pane_);
      // The standard deviations are dereferenced below without a test, so only a point that is not
      // held may get that far.
      if (p.Held()) continue;

      std::string sigmas = "    中误差(mm)", misfits = " 改正数(mm)",
                  standardized = " 标准化改正数";
      for (std::size_t e = 0; e < 3; ++e) {
        sigmas += " " + FormatFixed((*p.sigmaMm)[e], 6, 2);
        misfits += " " + FormatFixed(c.misfit[e] * kMillimetresPerMetre, 8, 2);
        // A component without a standardized misfit prints a dash padded to the width of the
        // number, which keeps the columns aligned.
        standardized += c.standardized[e] ? " " + FormatFixed(*c.standardized[e], 6, 2)
                                          : std::string("      -");
      }
      PostLine(kBlack, sigmas + misfits + standardized, false, pane_);
    }
  }

  void Residuals(const AdjustmentResult& result) {
    PostLine(kRed, "", true, pane_);
    PostLine(kBlack, "        {------观测值和改正数---}", false, pane_);
    const std::vector<double>& v = result.residuals;
    // A line's number is its vector's place among the accepted ones, whether
    // or not the vectors before it had a record.
    std::vector<std::size_t> accepted;
    accepted.reserve(vectors_.size());
    for (std::size_t k = 0; k < vectors_.size(); ++k) {
      if (!result.rejected[k]) accepted.push_back(k);
    }
    // Records are looked up for all vectors, with the rejected flags as the skip list, so they are
    // indexed by k like the residuals and not by place in the accepted list.
    const std::vector<std::optional<std::size_t>> records =
        tables_.ResidualRecords(vectors_, result.rejected);
    // Stored before the lines are formatted, so the table writes are finished when the pool starts
    // reading.
    tables_.StoreResiduals(records, v);
    FormatInOrder(
        accepted.size(), kListingGrain,
        [&](std::size_t r, std::string& line) {
          const std::size_t k = accepted[r];
          // An accepted vector without a record leaves its line empty, and the posting step
          // repeats the test to leave it out. Its number is still used up: if the second accepted
          // vector has no record, the listing goes from 1 to 3.
          if (!records[k]) return;
          const tvectordata& vec = vectors_[k];
          const double* vr = &v[3 * k];
          line.append(std::to_string(r + 1)).append(" ").append(vec.from);
          line.append(" ").append(vec.to);
          const double obs[3] = {vec.dx, vec.dy, vec.dz};
          for (int c = 0; c < 3; ++c) {
            line.append(" ").append(FormatFixed(obs[c], 14, 4));
            line.append(" (").append(FormatFixed(vr[c], 7, 4)).append(")");
          }
          line.append("  ").append(vec.session);
        },
        [&](std::size_t r, const std::string& line) {
          if (records[accepted[r]]) PostLine(kBlack, line, false, pane_);
        });
  }

  // Lists every point with its adjusted coordinates and their standard deviations, and fills the
  // WGS-84 table in the same order.
  void Wgs84(const AdjustmentResult& result) {
    tables_.ResetWgs84(result.pointList.size());
    PostLine(kRed, "", true, pane_);
    PostLine(kBlack, "{-----------WGS-84地心坐标----------}", false, pane_);
    FormatInOrder(
        result.pointList.size(), kListingGrain,
        [&](std::size_t i, std::string& line) {
          const Xyz& c = result.adjustedXyz[i];
          const Matrix33 b = result.covariance->Block(i, i);
          line.append(std::to_string(i + 1)).append(" ").append(result.pointList[i]).append(" ");
          for (int k = 0; k < 3; ++k) {
            line.append(" ").append(FormatFixed(c[static_cast<std::size_t>(k)], 13, 4));
            // The diagonal of the point's own covariance block holds variances, so the root is the
            // standard deviation in metres.
            line.append(" ±").append(FormatFixedTrimmed(std::sqrt(b.m[k][k]), 3)).append(" ");
          }
        },
        [&](std::size_t i, const std::string& line) {
          const Xyz& c = result.adjustedXyz[i];
          // Appending happens in the posting step because it runs in order on the calling thread;
          // rows therefore follow the point list. The table gets the unrounded coordinates, not
          // the four decimals of the line.
          tables_.AppendWgs84(result.pointList[i], c[0], c[1], c[2]);
          PostLine(kBlack, line, false, pane_);
        });
  }

  const std::vector<tvectordata>& vectors_;
  const AdjustmentSettings& settings_;
  RichLog& pane_;
  AdjustmentTables& tables_;
};

}  // namespace

// Construct comes before Solve, and each stage's lines are posted before the next begins. An
// exception from any stage passes through to the caller, with the lines posted so far left on the
// pane.
RunOutcome RunAdjustment(const SharedVectors& vectors, std::vector<std::string>& pointList,
                         const AdjustmentSettings& settings, RichLog& pane, Prompts& prompts,
                         AdjustmentTables& tables, AdjustmentResult& result,
                         const std::function<void()>& beforeListing) {
  NetworkAdjustment run(vectors, pointList, settings);
  RunListing listing(*vectors, settings, pane, tables);
  const NetworkConstruction& construction = run.Construct();
  // Called after construction and before the first line is posted, so it does not run when
  // Construct throws, but does run when points remain unreached.
  if (beforeListing) beforeListing();
  listing.Construction(construction);
  if (construction.unreached > 0) return RunOutcome::Stopped;
  if (!listing.BranchPointAccepted(construction.branchPoint, prompts)) return RunOutcome::Stopped;
  listing.Header();
  // Solved into a local and moved out at the very end, so a run that stops or throws does not
  // leave the caller with half a result.
  AdjustmentResult solved;
  const AdjustmentFindings findings = run.Solve(solved);
  if (!listing.Findings(findings, solved.rejected)) return RunOutcome::Stopped;
  listing.Results(findings, solved);
  result = std::move(solved);
  return RunOutcome::Completed;
}

// Posts the results of a run already solved, without solving again. The tables are written as
// well, so the vectors must be the ones the result was made from, in the same order.
void ListRunResults(const std::vector<tvectordata>& vectors, const AdjustmentFindings& findings,
                    const AdjustmentResult& result, const AdjustmentSettings& settings,
                    RichLog& pane, AdjustmentTables& tables) {
  RunListing(vectors, settings, pane, tables).Results(findings, result);
}

std::unique_ptr<AdjustmentTables> WorkbookAdjustmentTables(Workbook& workbook) {
  return std::make_unique<WorkbookTables>(workbook);
}

double CriticalValue(const std::string& text) {
  const auto value = TryParseNumber(Trim(text));
  // The negated comparison refuses NaN, and the last test refuses infinity, which is above zero.
  if (!value || !(*value > 0) || !std::isfinite(*value)) {
    throw KoralError("数据探测临界值 " + Trim(text) + " 不是正数");
  }
  return *value;
}

// Copies the form into settings without reading any file: control points, centring entries and
// variance groups are left empty here for RunAdjustment to fill. A bad weight or critical value in
// the form raises an error from the helpers called here.
AdjustmentSettings AdjustmentSettingsOf(const Workbook& workbook) {
  const WorkbookForm& form = workbook.form;
  AdjustmentSettings s;
  s.datum.point = Trim(form.datumPoint);
  s.datum.coordType = form.datumCoordType;
  s.datum.x = form.datumX;
  s.datum.y = form.datumY;
  s.datum.z = form.datumZ;
  s.ellipsoidIndex = form.ellipsoidIndex;
  s.rejectOutliers = form.rejectOutliers;
  s.rejectMultipleText = form.rejectMultiple;
  // The numbers come from the values captured in the workbook, while the texts printed in the
  // header are taken from the form as typed.
  s.fixedErrorMm = workbook.capturedA;
  s.scaleErrorPpm = workbook.capturedB;
  s.gradeText = GradeLetter(form);
  s.fixedErrorText = form.fixedErrorMm;
  s.scaleErrorText = form.scaleErrorPpm;
  const RejectionChoice rejection = RejectionOf(form);
  s.rejection = rejection.method;
  s.criticalValue = rejection.criticalValue;
  s.weights = WeightSettingsOf(form);
  s.estimateVariances = form.estimateVariances;
  return s;
}

WeightSettings WeightSettingsOf(const WorkbookForm& form) {
  WeightSettings w;
  // The range is checked before the cast because the value later indexes the table of model names.
  if (form.weightModel < 0 || form.weightModel >= kWeightModelChoices) {
    throw InputError("没有选择权模型");
  }
  w.model = static_cast<WeightModel>(form.weightModel);
  // Only the chosen model's boxes are read: the others may hold anything.
  const auto number = [](const std::string& text, const char* what) {
    const auto v = TryParseNumber(Trim(text));
    if (!v) throw InputError(std::string(what) + " " + Trim(text) + " 不是数");
    return *v;
  };
  if (w.model == WeightModel::Factor) w.factor = number(form.weightFactor, "协方差因子");
  if (w.model == WeightModel::Centring) {
    w.centringMm = number(form.centringMm, "对中误差");
    w.ppm = number(form.weightPpm, "比例误差");
  }
  // Parsing only shows that the text is a number; sign and finiteness are checked here, for the
  // chosen model alone.
  CheckWeightSettings(w);
  return w;
}

// Snooping takes effect only while rejection is switched on, so a method left selected in the form
// does nothing when it is off.
RejectionChoice RejectionOf(const WorkbookForm& form) {
  RejectionChoice c;
  c.enabled = form.rejectOutliers;
  c.method =
      c.enabled && form.rejectionMethod == 1 ? RejectionMethod::Snooping : RejectionMethod::Rule;
  // A box that does not hold a positive number is refused only where its
  // value is used; elsewhere the default stands.
  if (c.method == RejectionMethod::Snooping || form.statistics) {
    // Raises an error for a bad text because snooping or the statistics will use the value. With
    // neither in use, a text such as "abc" passes quietly and the default is kept.
    c.criticalValue = CriticalValue(form.criticalValue);
  } else if (const auto v = TryParseNumber(Trim(form.criticalValue));
             v && *v > 0 && std::isfinite(*v)) {
    c.criticalValue = *v;
  }
  return c;
}

// Input files are read and checked before the vectors are built, so a bad file ends the call
// before anything is posted by the run.
RunOutcome RunAdjustment(Workbook& workbook, Prompts& prompts,
                         std::optional<AdjustmentResult>& result, const AdjustmentOptions& options,
                         const std::function<void()>& beforeListing) {
  AdjustmentSettings settings = AdjustmentSettingsOf(workbook);
  // The options' file is the caller's (a path from the process's folder);
  // the form's is the project's, a relative name taken in its directory.
  if (!options.controlFile.empty()) {
    settings.control = ReadControlPoints(options.controlFile);
  } else if (const std::string file = Trim(workbook.form.controlFile); !file.empty()) {
    settings.control = ReadControlPoints(workbook.LookUpFile(file));
  }
  // Entries given in the options win over the form's file. The form's file is opened only under
  // the centring model, so a leftover name of a file that no longer exists does not stop a run
  // that would not use it.
  if (options.centring) {
    settings.weights.centring = *options.centring;
  } else if (const std::string file = Trim(workbook.form.centringFile);
             !file.empty() && settings.weights.model == WeightModel::Centring) {
    settings.weights.centring = ReadCentringFile(workbook.LookUpFile(file));
  }
  // Same order of precedence as for the centring entries; the form's groups file is read only when
  // variances are to be estimated.
  if (options.vceGroups) {
    settings.vceGroups = *options.vceGroups;
  } else if (const std::string file = Trim(workbook.form.vceGroupsFile);
             !file.empty() && settings.estimateVariances) {
    settings.vceGroups = ReadVceGroupsFile(workbook.LookUpFile(file));
  }
  // Must come before the check below and before the run, both of which read vectorsInUse.
  workbook.BuildVectorsInUse();
  // Every row of the table marked "*": nothing to adjust, whatever the datum.
  if (workbook.vectorsInUse->empty() && workbook.GetTable(TableId::ADOvector).RowCount() > 0) {
    throw InputError("没有可用的基线向量（全部标记为*）");
  }
  WorkbookTables tables(workbook);
  AdjustmentResult run;
  const RunOutcome outcome =
      RunAdjustment(workbook.vectorsInUse, workbook.pointList, settings, workbook.App().infoPane,
                    prompts, tables, run, beforeListing);
  // A stopped run leaves the result of an earlier one in place.
  if (outcome == RunOutcome::Completed) result = std::move(run);
  return outcome;
}

}  // namespace koral
