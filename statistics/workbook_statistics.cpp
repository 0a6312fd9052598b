/*
 * Gathers the statistics of a run into one section and writes it out as pane lines, CSV lines and
 * JSON. ComputeStatisticsSection builds the residual tests, the ellipses and the summary; the
 * writers after it only read them. Vectors are kept as positions in run.vectors rather than as
 * names, so a writer that takes a run must be given the one the section was computed from.
 * BasicSummary also serves alone, with tested left false, and SummaryObject then writes null for
 * the test figures.
 */
#include "statistics/workbook_statistics.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/angles.h"
#include "core/text.h"
#include "core/units.h"

namespace koral {

namespace {

// Indexed by the component number 0 to 2 that RunStatistics keeps for its largest |w|.
constexpr const char* kComponents[3] = {"X", "Y", "Z"};

// The session is part of the name because the same two points may be joined by several vectors.
std::string VectorName(const tvectordata& v) {
  return v.from + " - " + v.to + " 时段" + v.session;
}

// Points go in before sides, and one system is finished before the next begins.
// PostStatisticsSection relies on this grouping: it prints a heading whenever the group changes,
// so mixed rows would repeat the headings.
void AddEllipses(std::vector<EllipseRow>& out, const std::string& system,
                 const std::vector<std::string>& names, const PlaneCovariance& cov,
                 const SideList& sides) {
  for (EllipseRow& row : PointEllipses(system, names, cov)) out.push_back(std::move(row));
  for (EllipseRow& row : SideEllipses(system, names, sides, cov)) out.push_back(std::move(row));
}

std::string EllipseText(const ErrorEllipse& e) {
  return "E=" + FormatFixed(e.semiMajor, 8, 4) + "m F=" + FormatFixed(e.semiMinor, 8, 4) +
         "m 长轴方位:" + DegreesToDashedDms(e.majorAzimuth);
}

}  // namespace

// The switch is looked at first, since a method may be set while the rejection is off.
std::string RejectionText(const AdjustmentSummary& m) {
  if (!m.rejection.enabled) return "不剔除粗差";
  if (m.rejection.method == RejectionMethod::Snooping) {
    return "数据探测法，|w|>" + FormatFixedTrimmed(m.criticalW, 2);
  }
  return "改正数限差法";
}

// Leaves tested false, so the global test, the largest |w| and the largest point error stay at
// their defaults.
AdjustmentSummary BasicSummary(const AdjustmentResult& run, const RejectionChoice& rejection,
                               CheckTally loops, CheckTally repeated) {
  AdjustmentSummary m;
  m.points = run.pointList.size();
  m.vectorsInUse = run.vectors->size();
  for (std::size_t k = 0; k < run.vectors->size(); ++k) {
    // Flags may be fewer than the vectors, or none at all; a vector without a flag counts as
    // accepted.
    if (k < run.rejected.size() && run.rejected[k]) m.rejected.push_back(k);
  }
  m.accepted = m.vectorsInUse - m.rejected.size();
  m.dof = run.degreesOfFreedom;
  m.mo = run.unitWeightError;
  // Mo^2 is V^T P V over f, so this turns it round: Mo = 0.5 with f = 12 gives 3.
  m.vtpv = m.mo * m.mo * static_cast<double>(m.dof);
  m.rejection = rejection;
  // criticalW is set for either method because the marks in the listing need a limit;
  // criticalValue stays empty unless data snooping ran, which is what makes the JSON key null.
  m.criticalW = rejection.criticalValue;
  if (rejection.method == RejectionMethod::Snooping) m.criticalValue = rejection.criticalValue;
  m.loops = loops;
  m.repeated = repeated;
  return m;
}

StatisticsSection ComputeStatisticsSection(const AdjustmentResult& run,
                                           const CoordinateResults& coordinates,
                                           const RejectionChoice& rejection, CheckTally loops,
                                           CheckTally repeated) {
  const double criticalValue = rejection.criticalValue;
  StatisticsSection s;
  // Raises KoralError through GlobalVarianceTest when f < 1, so a run without redundancy gets no
  // section.
  s.run = ComputeRunStatistics(run, criticalValue);
  const SideList sides = RunSides(run);
  if (coordinates.gauss.covariance) {
    AddEllipses(s.ellipses, "gauss", coordinates.gauss.pointList, *coordinates.gauss.covariance,
                sides);
  }
  // Independent results are taken only with the tunnel switch on, even if some are present. They
  // are added after the Gauss ones, which the choice of system further down depends on.
  if (coordinates.tunnelEnabled && coordinates.independent && coordinates.independent->covariance) {
    AddEllipses(s.ellipses, "independent", coordinates.independent->pointList,
                *coordinates.independent->covariance, sides);
  }

  AdjustmentSummary& m = s.summary;
  // This assignment replaces the whole summary, so it has to come before the test figures are
  // filled in.
  m = BasicSummary(run, rejection, loops, repeated);
  m.tested = true;
  // The sum formed from the residuals and weights takes the place of the Mo^2 f that BasicSummary
  // put here.
  m.vtpv = s.run.global.vtpv;
  m.global = s.run.global;
  if (s.run.largest) {
    // Two numberings meet here: largest counts accepted vectors, while largestW counts the vectors
    // in use. If vector 0 is rejected, test 0 belongs to vector 1, and 1 is stored.
    m.largestW = s.run.vectors[*s.run.largest].vector;
    m.largestAbsW = s.run.largestAbsW;
  }
  // The largest point error of the last system listed.
  const std::string system =
      !s.ellipses.empty() && s.ellipses.back().system == "independent" ? "independent" : "gauss";
  for (const EllipseRow& row : s.ellipses) {
    if (row.kind != EllipseKind::Point || row.system != system) continue;
    // Mp joins both semi-axes into one figure: 0.003 m and 0.004 m give 0.005 m.
    const double mp = std::hypot(row.standard.semiMajor, row.standard.semiMinor);
    // The first point is taken even with Mp = 0, and of equal ones the earlier in the list stays.
    if (!m.largestPointError || mp > m.largestMp) {
      m.largestPointError = row;
      m.largestMp = mp;
    }
  }
  return s;
}

void PostStatisticsSection(const StatisticsSection& section, const AdjustmentResult& run,
                           RichLog& pane) {
  const RunStatistics& st = section.run;
  const auto line = [&pane](Colour c, const std::string& text) { PostLine(c, text, false, pane); };
  line(kBlack, "");
  line(kBlack, "{------统计检验与可靠性------}");
  const GlobalTest& g = st.global;
  line(g.passed ? kGreen : kRed,
       "全局检验(卡方检验，α=5%，双侧): VTPV=" + FormatFixedTrimmed(g.vtpv, 4) +
           " f=" + std::to_string(g.dof) + " 下限=" + FormatFixedTrimmed(g.lower, 4) +
           " 上限=" + FormatFixedTrimmed(g.upper, 4) + " 结论: " + (g.passed ? "通过" : "未通过"));
  line(kBlack,
       "标准化残差w与多余观测分量r（|w|>" + FormatFixedTrimmed(st.criticalValue, 2) + " 标*）:");
  line(kBlack, "序号 起点 - 终点 时段        wX       wY       wZ      rX      rY      rZ");
  // Numbers the accepted vectors from 1 without gaps, so after a rejection it no longer agrees
  // with the position in the table.
  std::size_t n = 0;
  for (const ResidualTest& t : st.vectors) {
    std::string text = std::to_string(++n) + " " + VectorName((*run.vectors)[t.vector]);
    bool flagged = false;
    for (int c = 0; c < 3; ++c) {
      const auto cc = static_cast<std::size_t>(c);
      // The dashes fill nine characters, the width of a formatted w, so the r columns stay in
      // line.
      text += t.testable[cc] ? FormatFixed(t.w[cc], 9, 2) : std::string("      ---");
      // One component over the limit is enough to mark the whole line and turn it red.
      flagged = flagged || st.Exceeds(t, c);
    }
    for (int c = 0; c < 3; ++c) text += FormatFixed(t.r[static_cast<std::size_t>(c)], 8, 3);
    if (flagged) text += " *";
    line(flagged ? kRed : kBlack, text);
  }
  std::string lastHeading;
  for (const EllipseRow& row : section.ellipses) {
    const std::string system = row.system == "independent" ? "独立坐标系" : "高斯坐标系";
    const std::string heading =
        (row.kind == EllipseKind::Point ? "点位误差椭圆（" : "相对误差椭圆（") + system +
        "，标准/95%）:";
    // The heading holds both kind and system, so comparing its text catches a change of either
    // one.
    if (heading != lastHeading) {
      line(kBlack, heading);
      lastHeading = heading;
    }
    const ErrorEllipse e95 = row.Scaled95();
    const std::string name = row.kind == EllipseKind::Point ? row.from : row.from + " - " + row.to;
    line(kBlack, name + " " + EllipseText(row.standard) +
                     "  95%: E=" + FormatFixed(e95.semiMajor, 8, 4) +
                     "m F=" + FormatFixed(e95.semiMinor, 8, 4) + "m");
  }

  const AdjustmentSummary& m = section.summary;
  line(kBlack, "");
  line(kBlack, "{------平差概要------}");
  line(kBlack, "点数: " + std::to_string(m.points) + "  使用的基线向量: " +
                   std::to_string(m.vectorsInUse) + "  接受: " + std::to_string(m.accepted) +
                   "  剔除: " + std::to_string(m.rejected.size()));
  for (std::size_t k : m.rejected) line(kBlack, "  剔除: " + VectorName((*run.vectors)[k]));
  line(kBlack, "自由度f=" + std::to_string(m.dof) + "  VTPV=" + FormatFixedTrimmed(m.vtpv, 4) +
                   "  单位权中误差Mo=" + FormatFixedTrimmed(m.mo, 4));
  line(m.global.passed ? kGreen : kRed,
       std::string("全局检验: ") + (m.global.passed ? "通过" : "未通过"));
  line(kBlack, "粗差检验方法: " + RejectionText(m));
  if (m.largestW) {
    // Strictly greater, as in RunStatistics::Exceeds, so a value equal to the limit is neither
    // marked above nor red here. The component comes from the run statistics, which set it
    // together with the vector.
    line(m.largestAbsW > m.criticalW ? kRed : kBlack,
         "最大|w|=" + FormatFixedTrimmed(m.largestAbsW, 2) + "（" +
             VectorName((*run.vectors)[*m.largestW]) + " " + kComponents[st.largestComponent] +
             "分量）");
  }
  line(m.loops.exceeded > 0 ? kRed : kBlack, "闭合环: 检查" + std::to_string(m.loops.checked) +
                                                 "个，超限" + std::to_string(m.loops.exceeded) +
                                                 "个");
  line(m.repeated.exceeded > 0 ? kRed : kBlack,
       "重复基线: 检查" + std::to_string(m.repeated.checked) + "组，超限" +
           std::to_string(m.repeated.exceeded) + "组");
  // Empty when no system had a covariance to draw ellipses from; the line is then left out.
  if (m.largestPointError) {
    line(kBlack, "最大点位误差: " + m.largestPointError->from +
                     " Mp=" + FormatFixedTrimmed(m.largestMp, 4) + "m " +
                     EllipseText(m.largestPointError->standard));
  }
}

namespace {

// The one place that decides how numbers look in both CSV forms.
std::string Plain(double x, int decimals) {
  return FormatFixedTrimmed(x, decimals);
}

}  // namespace

// One row per accepted vector; rejected ones do not appear. Names and sessions go through CsvField
// because they are free text that could otherwise upset the columns.
std::vector<std::string> StatisticsCsvLines(const StatisticsSection& section,
                                            const AdjustmentResult& run) {
  std::vector<std::string> lines{"from,to,session,vx,vy,vz,wx,wy,wz,rx,ry,rz"};
  for (const ResidualTest& t : section.run.vectors) {
    const tvectordata& v = (*run.vectors)[t.vector];
    std::string line = CsvField(v.from) + "," + CsvField(v.to) + "," + CsvField(v.session);
    for (double x : t.v) line += "," + Plain(x, 6);
    for (int c = 0; c < 3; ++c) {
      const auto cc = static_cast<std::size_t>(c);
      // A component that cannot be tested leaves its field empty but keeps its comma, so each row
      // has twelve columns and a missing w is not read as 0.
      line += "," + (t.testable[cc] ? Plain(t.w[cc], 6) : std::string());
    }
    for (double x : t.r) line += "," + Plain(x, 6);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The 95 % axes carry no azimuth of their own, since scaling leaves the direction as it was. For a
// point the "to" field is empty.
std::vector<std::string> EllipsesCsvLines(const StatisticsSection& section) {
  std::vector<std::string> lines{"system,kind,from,to,a,b,azimuth_deg,a95,b95"};
  for (const EllipseRow& row : section.ellipses) {
    const ErrorEllipse e95 = row.Scaled95();
    lines.push_back(row.system + "," + (row.kind == EllipseKind::Point ? "point" : "side") + "," +
                    CsvField(row.from) + "," + CsvField(row.to) + "," +
                    Plain(row.standard.semiMajor, 6) + "," + Plain(row.standard.semiMinor, 6) +
                    "," + Plain(row.standard.majorAzimuth, 6) + "," + Plain(e95.semiMajor, 6) +
                    "," + Plain(e95.semiMinor, 6));
  }
  return lines;
}

nlohmann::ordered_json LocalSummaryJson(const LocalConstrainedResult& r) {
  nlohmann::ordered_json j;
  j["scale_ppm"] = r.scalePpm;
  j["scale_ppm_sigma"] = r.scaleSigmaPpm;
  j["rotations_arcsec"] = {r.rotationArcsec[0], r.rotationArcsec[1], r.rotationArcsec[2]};
  j["rotations_arcsec_sigma"] = {r.rotationSigmaArcsec[0], r.rotationSigmaArcsec[1],
                                 r.rotationSigmaArcsec[2]};
  j["mo"] = r.mo;
  j["dof"] = r.dof;
  return j;
}

nlohmann::ordered_json PlaneSummaryJson(const PlaneAdjustmentResult& r) {
  // Without an estimated scale and rotation the four keys stay and hold null, so a reader can tell
  // "not estimated" from a true 0.
  const auto orNull = [&r](double value) {
    return r.scaleRotation ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j;
  j["known_held"] = r.knownHeld;
  j["known_weighted"] = r.knownWeighted;
  // The scale is a plain ratio and the rotation is in radians: 2.5e-6 becomes 2.5 ppm, and 1e-5
  // rad about 2.06 arc seconds.
  j["scale_ppm"] = orNull(r.scale * 1e6);
  j["scale_ppm_sigma"] = orNull(r.scaleSigma * 1e6);
  j["rotation_arcsec"] = orNull(r.rotation * kArcSecondsPerRadian);
  j["rotation_arcsec_sigma"] = orNull(r.rotationSigma * kArcSecondsPerRadian);
  j["mo"] = r.mo;
  j["dof"] = r.dof;
  if (r.weakestSide) {
    // The side holds positions in r.pointList, not names. A side without a relative error is
    // written as 0.
    const PlaneSide& w = r.sides[*r.weakestSide];
    j["weakest_side"] = {{"from", r.pointList[w.from]},
                         {"to", r.pointList[w.to]},
                         {"relative", w.Relative().value_or(0)}};
  } else {
    j["weakest_side"] = nullptr;
  }
  return j;
}

nlohmann::ordered_json SummaryObject(const AdjustmentSummary& m, const AdjustmentResult& run) {
  nlohmann::ordered_json j;
  j["points"] = m.points;
  j["vectors_in_use"] = m.vectorsInUse;
  j["accepted"] = m.accepted;
  // Made an array at once, so that a run without rejections writes [] and not null.
  nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
  for (std::size_t k : m.rejected) {
    const tvectordata& v = (*run.vectors)[k];
    rejected.push_back({{"from", v.from}, {"to", v.to}, {"session", v.session}});
  }
  j["rejected"] = rejected;
  j["dof"] = m.dof;
  j["vtpv"] = m.vtpv;
  j["mo"] = m.mo;
  // The keys of the tests stay, null, when the statistics did not run.
  const auto tested = [&m](auto value) {
    // Generic so that the bounds stay numbers and the verdict stays a JSON boolean.
    return m.tested ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  };
  j["chi2_lower"] = tested(m.global.lower);
  j["chi2_upper"] = tested(m.global.upper);
  j["global_test_passed"] = tested(m.global.passed);
  j["critical_value"] =
      m.tested && m.criticalValue ? nlohmann::ordered_json(*m.criticalValue) : nullptr;
  j["rejection_method"] = RejectionRunName(m.rejection);
  if (m.tested && m.largestW) {
    const tvectordata& v = (*run.vectors)[*m.largestW];
    j["max_abs_w"] = {
        {"value", m.largestAbsW}, {"from", v.from}, {"to", v.to}, {"session", v.session}};
  } else {
    j["max_abs_w"] = nullptr;
  }
  j["loops_checked"] = m.loops.checked;
  j["loops_exceeded"] = m.loops.exceeded;
  j["repeated_checked"] = m.repeated.checked;
  j["repeated_exceeded"] = m.repeated.exceeded;
  // A tested run without ellipses leaves this key out altogether; null is kept for an untested
  // one.
  if (m.tested && m.largestPointError) {
    j["largest_point_error"] = {{"point", m.largestPointError->from},
                                {"system", m.largestPointError->system},
                                {"mp", m.largestMp},
                                {"a", m.largestPointError->standard.semiMajor},
                                {"b", m.largestPointError->standard.semiMinor},
                                {"azimuth_deg", m.largestPointError->standard.majorAzimuth}};
  } else if (!m.tested) {
    j["largest_point_error"] = nullptr;
  }
  const WeightSettings& w = run.weights;
  j["weights"] = {{"model", WeightModelName(w.model)},
                  {"factor", w.factor},
                  {"centring_mm", w.centringMm},
                  {"ppm", w.ppm}};
  if (run.variances) {
    // Keyed by label, and an empty object when there are no groups. A label that came twice would
    // keep its last group.
    nlohmann::ordered_json groups = nlohmann::ordered_json::object();
    for (const VceGroup& g : run.variances->groups) {
      groups[g.label] = {{"factor", g.factor},
                         {"redundancy", g.redundancy},
                         {"vtpv", g.vtpv},
                         {"estimable", g.estimable}};
    }
    j["vce"] = {{"iterations", run.variances->iterations.size()},
                {"converged", run.variances->converged},
                {"groups", groups}};
  } else {
    j["vce"] = nullptr;
  }
  return j;
}

}  // namespace koral
