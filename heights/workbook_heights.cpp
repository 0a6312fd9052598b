/*
 * Carries a height fit from the form's settings to the workbook's log and table. The preparing
 * step comes before the adjustment and gathers the settings, known heights and geoid, so that bad
 * input is refused before the long work; the results step then takes that bundle with the finished
 * run and its coordinates. The computed section is the single source for the pane, the table, the
 * JSON summary and the caption, which only format it.
 */
#include "heights/workbook_heights.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/angles.h"
#include "core/error.h"
#include "core/text.h"
#include "project/working_tables.h"

namespace koral {

namespace {

// Metres as the table keeps them: rounded to 0.1 mm.
double TableMetres(double x) {
  // Rounding goes through decimal text, so the cell holds exactly the number its four decimals
  // spell: 12.34567 becomes 12.3457.
  return ParseNumber(FormatFixedTrimmed(x, 4));
}

// The sign is read from the rounded text, not from the value, so sign and digits agree; 3.26 gives
// "+3.3". Text without a minus gets a plus, zero included.
std::string SignedMm(double mm) {
  const std::string text = FormatFixedTrimmed(mm, 1);
  return text.front() == '-' ? text : "+" + text;
}

std::string Coefficient(const char* name, double value) {
  return std::string(name) + "=" + FormatFixedTrimmed(value, 6);
}

}  // namespace

std::optional<HeightsSettings> HeightsSettingsOf(const Workbook& workbook) {
  const WorkbookForm& form = workbook.form;
  const std::string file = Trim(form.heightsFile);
  // A blank file name switches the fit off, and the other height settings are then not even
  // checked.
  if (file.empty()) return std::nullopt;
  HeightsSettings settings;
  settings.file = workbook.LookUpFile(file);
  const std::optional<HeightModel> model = HeightModelOfItem(form.heightModel);
  if (!model) throw InputError("没有选择高程拟合模型");
  settings.model = *model;
  settings.geoid = ParseGeoidChoice(form.heightGeoid);
  // Only a grid file has a path to look up; the other kinds keep the choice as it was parsed.
  if (settings.geoid.kind == GeoidChoice::Kind::File) {
    settings.geoid.path = workbook.LookUpFile(settings.geoid.path);
  }
  if (settings.model == HeightModel::Multiquadric) {
    const std::optional<double> delta = TryParseNumber(form.heightDelta);
    // Written as a negated comparison so that NaN is refused as well; the finite test adds
    // infinity.
    if (!delta || !(*delta > 0) || !std::isfinite(*delta)) {
      throw InputError("多面函数的参数δ应为大于0的公里数: '" + form.heightDelta + "'");
    }
    settings.deltaKm = *delta;
  } else {
    // δ belongs to the multiquadric alone, so text that is not a number does not stop the other
    // models but falls back to the default of 1 km.
    settings.deltaKm = TryParseNumber(form.heightDelta).value_or(kDefaultMultiquadricDelta);
  }
  return settings;
}

std::optional<HeightsInput> PrepareHeights(Workbook& workbook) {
  std::optional<HeightsSettings> settings = HeightsSettingsOf(workbook);
  if (!settings) return std::nullopt;
  HeightsInput input;
  input.settings = std::move(*settings);
  // The file is read before the vectors and the point list are built, so a bad line is refused
  // first. Both builds must precede the check, which compares the known names with
  // workbook.pointList.
  input.known = ReadKnownHeights(input.settings.file);
  workbook.BuildVectorsInUse();
  workbook.BuildPointList();
  CheckKnownHeights(input.known, workbook.pointList, input.settings.model);
  // Without a model the pointer stays null, and the computation tests that pointer rather than the
  // kind of choice.
  if (input.settings.geoid.kind != GeoidChoice::Kind::None) {
    input.geoid = std::make_shared<const GeoidModel>(input.settings.geoid);
  }
  return input;
}

HeightsSection ComputeHeightsSection(const HeightsInput& input, const AdjustmentResult& run,
                                     const CoordinateResults& coordinates) {
  const std::vector<std::string>& names = run.pointList;
  const std::size_t n = names.size();
  // Names, geodetic and plane coordinates are matched by index alone. Results of another run with
  // a different number of points would pair wrong points or read past the end, so unequal sizes
  // stop here.
  if (coordinates.reference.size() != n || coordinates.gauss.points.size() != n) {
    throw KoralError("internal: the coordinate results are not those of the run");
  }
  HeightFitInput fitInput;
  fitInput.known = input.known;
  fitInput.model = input.settings.model;
  fitInput.deltaKm = input.settings.deltaKm;
  fitInput.points.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Geodetic& g = coordinates.reference[i];
    HeightPointInput& p = fitInput.points[i];
    p.name = names[i];
    p.h = g.h;
    p.x = coordinates.gauss.points[i].x;
    p.y = coordinates.gauss.points[i].y;
    // Without a geoid p.n keeps its default 0, and the fitted anomaly then takes up the whole
    // separation between h and H. With one, B and L are turned from radians into degrees for the
    // lookup.
    if (input.geoid) {
      const double b = g.b * kRadToDeg, l = g.l * kRadToDeg;
      const std::optional<double> undulation = input.geoid->Undulation(b, l);
      // One point outside the grid refuses the whole fit, even a point with no known height, since
      // each row needs its own N.
      if (!undulation) throw InputError(OutsideGeoidMessage("点 " + names[i], b, l, *input.geoid));
      p.n = *undulation;
    }
  }
  HeightsSection section;
  section.file = input.known.path;
  section.geoid = input.settings.geoid;
  if (input.geoid) {
    section.geoidName = input.geoid->Name();
    section.geoidGrid = input.geoid->Grid();
  }
  // The fit runs last, on a complete input; whatever it throws passes to the caller and no section
  // is returned.
  section.fit = FitHeights(fitInput);
  return section;
}

// Lists the section from the stored results without computing any of them again, so the pane
// agrees with the table and the summary up to rounding.
void PostHeightsSection(const HeightsSection& section, RichLog& pane) {
  const HeightFit& fit = section.fit;
  const auto line = [&pane](Colour c, const std::string& text) { PostLine(c, text, false, pane); };
  line(kBlack, "");
  line(kBlack, "{--------高程拟合--------}");
  line(kBlack, "已知高程文件: " + section.file);
  std::string model = std::string("拟合模型: ") + HeightModelCaption(fit.model) + " (" +
                      HeightModelWord(fit.model) + ")";
  if (fit.model == HeightModel::Multiquadric) {
    model += ", δ=" + FormatSignificant(fit.deltaKm, 6) + "km";
  }
  line(kBlack, model);
  // The grid is added in brackets only where it differs from the name, so a grid known by its own
  // path is not printed twice.
  line(kBlack, section.geoidName.empty()
                   ? std::string("大地水准面模型: 无 (N=0)")
                   : "大地水准面模型: " + section.geoidName +
                         (section.geoidGrid != section.geoidName ? " (" + section.geoidGrid + ")"
                                                                 : std::string()));
  line(kBlack, "坐标中心(拟合点平均): x=" + FormatFixedTrimmed(fit.xMean, 4) +
                   " y=" + FormatFixedTrimmed(fit.yMean, 4) + " (dx, dy以公里计)");
  static constexpr const char* kTrendNames[] = {"a0", "a1", "a2", "a3", "a4", "a5"};
  static constexpr const char* kTrendTerms[] = {"1", "dx", "dy", "dx²", "dx·dy", "dy²"};
  std::string terms = "ζ=";
  std::string coefficients = "拟合系数(m, 公里):";
  // The formula and the coefficients grow together, one term per stored coefficient. A plane with
  // three gives "ζ=a0 + a1·dx + a2·dy"; the constant is written without a factor, and the bound of
  // 6 keeps k inside both name arrays.
  for (std::size_t k = 0; k < fit.trend.size() && k < 6; ++k) {
    terms += std::string(k == 0 ? "" : " + ") + kTrendNames[k] +
             (k == 0 ? std::string() : std::string("·") + kTrendTerms[k]);
    coefficients += " " + Coefficient(kTrendNames[k], fit.trend[k]);
  }
  if (fit.model == HeightModel::Multiquadric) terms += " + Σcj·√(rj²+δ²)";
  line(kBlack, terms);
  line(kBlack, coefficients);
  // Relies on centres being as long as multiquadric. Both are empty for the other models, so
  // nothing is listed for them.
  for (std::size_t j = 0; j < fit.multiquadric.size(); ++j) {
    line(kBlack, "  c" + std::to_string(j + 1) + " (" + fit.centres[j] +
                     ")=" + FormatFixedTrimmed(fit.multiquadric[j], 6));
  }
  line(kBlack, "序号 点名 大地高h 大地水准面差距N 高程异常ζ 正常高H 类型 残差/较差(mm) 限差(mm)");
  for (std::size_t i = 0; i < fit.rows.size(); ++i) {
    const HeightRow& r = fit.rows[i];
    std::string text = std::to_string(i + 1) + " " + r.name + " " + FormatFixed(r.h, 10, 4) + " " +
                       FormatFixed(r.n, 9, 4) + " " + FormatFixed(r.zeta, 9, 4) + " " +
                       FormatFixed(r.normalHeight, 10, 4) + " " + HeightKindText(r.kind);
    // A fitting point shows its residual v, a check point its discrepancy d with the limit; at 4
    // km from the nearest fitting point that limit is 30·√4 = 60 mm. A point without a known
    // height shows neither.
    if (r.kind == HeightKind::Fitting) {
      text += " v=" + SignedMm(r.differenceMm);
    } else if (r.kind == HeightKind::Check) {
      text += " d=" + SignedMm(r.differenceMm) + " 限差±" + FormatFixedTrimmed(r.limitMm, 1) +
              (r.exceeded ? " 超限" : "");
    }
    line(r.exceeded ? kRed : kBlack, text);
  }
  // The internal accuracy can be absent for two reasons, which the text tells apart: the
  // multiquadric passes through its fitting points, and the other models may have no fitting point
  // to spare.
  line(kBlack,
       "拟合点" + std::to_string(fit.fittingPoints) + "个, 内符合精度 " +
           (fit.internalMm ? "m=±" + FormatFixedTrimmed(*fit.internalMm, 1) + "mm"
            : fit.model == HeightModel::Multiquadric ? std::string("(多面函数插值拟合点, 无)")
                                                     : std::string("(无多余拟合点, 无)")));
  // externalMm is read without a test of its own, so the fit must set it whenever it counts a
  // check point.
  if (fit.checkPoints > 0) {
    line(fit.checksExceeded > 0 ? kRed : kGreen,
         "检核点" + std::to_string(fit.checkPoints) + "个, 外符合精度 M=±" +
             FormatFixedTrimmed(*fit.externalMm, 1) + "mm, 超限" +
             std::to_string(fit.checksExceeded) + "个 (限差30√D mm)");
  } else {
    line(kBlack, "检核点0个, 外符合精度 (无)");
  }
  for (const std::string& warning : fit.warnings) line(kYellow, warning);
}

void FillHeightTable(const HeightsSection& section, Table& table) {
  const FieldMap<HeightField> f(table);
  using H = HeightField;
  table.ReserveRows(section.fit.rows.size());
  for (const HeightRow& r : section.fit.rows) {
    const std::size_t row = table.AppendRow();
    table.SetText(row, f[H::Name], r.name);
    table.SetNumber(row, f[H::EllipsoidalHeight], TableMetres(r.h));
    table.SetNumber(row, f[H::Undulation], TableMetres(r.n));
    table.SetNumber(row, f[H::Anomaly], TableMetres(r.zeta));
    table.SetNumber(row, f[H::NormalHeight], TableMetres(r.normalHeight));
    table.SetText(row, f[H::Kind], HeightKindText(r.kind));
    // Points without a known height leave the residual and limit cells unset, so a missing value
    // is not taken for a perfect fit of 0.
    if (r.kind != HeightKind::Unknown) {
      // The table is in metres throughout: 12.34 mm is stored as 0.0123, which keeps the tenth of
      // a millimetre.
      table.SetNumber(row, f[H::Residual], TableMetres(r.differenceMm / 1000));
    }
    if (r.kind == HeightKind::Check)
      table.SetNumber(row, f[H::Limit], TableMetres(r.limitMm / 1000));
  }
}

std::string HeightsSummaryJson(const HeightsSection& section) {
  const HeightFit& fit = section.fit;
  // The ordered type writes the keys in the order they are assigned here.
  nlohmann::ordered_json j;
  j["model"] = HeightModelWord(fit.model);
  j["geoid"] = GeoidChoiceText(section.geoid);
  j["fitting_points"] = fit.fittingPoints;
  j["check_points"] = fit.checkPoints;
  // An absent accuracy becomes JSON null rather than 0, and a present one goes out without the
  // rounding used in the pane.
  j["m_internal_mm"] = fit.internalMm ? nlohmann::ordered_json(*fit.internalMm) : nullptr;
  j["m_external_mm"] = fit.externalMm ? nlohmann::ordered_json(*fit.externalMm) : nullptr;
  j["checks_exceeded"] = fit.checksExceeded;
  return j.dump();
}

std::string HeightPageCaption(const std::optional<HeightsSection>& section) {
  if (!section) {
    return "没有高程拟合结果: 在设置页的“高程拟合”中给出已知高程文件, "
           "平差后这里列出各点拟合的正常高。";
  }
  const HeightFit& fit = section->fit;
  std::string text =
      std::string(HeightModelCaption(fit.model)) + "模型, 大地水准面模型: " +
      (section->geoidName.empty() ? std::string("无") : section->geoidName) + "; 拟合点" +
      std::to_string(fit.fittingPoints) + "个, 内符合精度 " +
      (fit.internalMm ? "±" + FormatFixedTrimmed(*fit.internalMm, 1) + "mm" : std::string("无")) +
      "; 检核点" + std::to_string(fit.checkPoints) + "个";
  // Without check points the caption ends its first line at the count of 0, with no external
  // accuracy or count of exceeded limits.
  if (fit.externalMm) {
    text += ", 外符合精度 ±" + FormatFixedTrimmed(*fit.externalMm, 1) + "mm, 超限" +
            std::to_string(fit.checksExceeded) + "个";
  }
  for (const std::string& warning : fit.warnings) text += "\n" + warning;
  return text;
}

HeightsSection HeightResults(Workbook& workbook, const HeightsInput& input,
                             const AdjustmentResult& run, const CoordinateResults& coordinates) {
  // Computed before anything is written, so a refused fit leaves the pane and the table untouched
  // by this stage.
  HeightsSection section = ComputeHeightsSection(input, run, coordinates);
  PostHeightsSection(section, workbook.App().infoPane);
  FillHeightTable(section, workbook.EnsureTable(TableId::ADOheight));
  return section;
}

}  // namespace koral
