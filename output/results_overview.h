#pragma once
// The results overview of the workbook's page "概要": what the last completed
// run produced, at a glance, as labelled lines with their verdicts. The
// figures of summary.json are read from the same summary it is written from
// (WorkbookResults::summary), so the page and the file cannot differ; the
// global test and the largest point error of a run without its statistics
// are computed as the HTML report computes them (SummariseAdjustment).

#include <optional>
#include <string>
#include <vector>

#include "command/adjustment_command.h"
#include "core/error_ellipse.h"
#include "project/table.h"
#include "project/workbook.h"

namespace koral {

inline constexpr const char* kNoOverview =
    "没有平差结果: 在设置页确认数据后平差 (F8), 这里列出这次平差的概要。";

enum class OverviewVerdict { None, Pass, Fail };

struct OverviewLine {
  std::string label;
  std::string value;
  OverviewVerdict verdict = OverviewVerdict::None;
  // The row of ADOvector the line stands for: a rejected vector.
  std::optional<std::size_t> vectorRow;
};

struct OverviewSection {
  std::string heading;
  std::vector<OverviewLine> lines;
};

struct ResultsOverview {
  std::vector<OverviewSection> sections;
  // The standard ellipse of the largest point error, drawn beside its line.
  std::optional<ErrorEllipse> largestEllipse;
};

// Nothing when no run has completed (the page then says kNoOverview).
std::optional<ResultsOverview> OverviewOf(const Workbook& wb, const WorkbookResults& results);

// The labels of the lines, so that the page and its tests name them alike.
namespace overview {
inline constexpr const char* kPoints = "点数";
inline constexpr const char* kVectorsInUse = "参与平差的向量";
inline constexpr const char* kAccepted = "采用的向量";
inline constexpr const char* kRejected = "剔除的向量";
inline constexpr const char* kRejectedVector = "剔除";
inline constexpr const char* kDof = "多余观测数 f";
inline constexpr const char* kMo = "单位权中误差 Mo";
inline constexpr const char* kGlobalTest = "全局检验(χ², α=5%)";
inline constexpr const char* kRejection = "粗差检验方法";
inline constexpr const char* kLoops = "闭合环";
inline constexpr const char* kRepeated = "重复基线";
inline constexpr const char* kLargestPointError = "最大点位误差";
inline constexpr const char* kLargestEllipse = "其误差椭圆";
inline constexpr const char* kWeakestSide = "最弱边";
inline constexpr const char* kKnownPoints = "已知点";
inline constexpr const char* kScale = "尺度";
inline constexpr const char* kRotation = "旋转";
inline constexpr const char* kCompatibility = "已知点兼容性";
inline constexpr const char* kHeightModel = "拟合模型";
inline constexpr const char* kFittingPoints = "拟合点";
inline constexpr const char* kInternal = "内符合精度";
inline constexpr const char* kCheckPoints = "检核点";
inline constexpr const char* kExternal = "外符合精度";
}  // namespace overview

// What a row of ADOvector is to the last run.
enum class VectorRowState {
  InUse,     // adjusted, or no run has judged it
  Deleted,   // marked "*" in 数据状态: left out of every run
  Rejected,  // rejected by the last run's gross-error search
};

// The rows the last completed run rejected, looked up by their key (起点,
// 终点, 观测时段) as the run stores residuals, so that the marks follow the
// rows through later edits of other rows.
class VectorRowStates {
 public:
  VectorRowStates() = default;
  // For the rows of `vectors` as its fields stand now; build it again when
  // the table is opened anew.
  VectorRowStates(const WorkbookResults& results, const Table& vectors);

  VectorRowState Of(const Table& vectors, std::size_t row) const;

 private:
  std::vector<std::string> rejected_;  // keys, upper-cased, sorted
  bool open_ = false;
  std::size_t from_ = 0, to_ = 0, session_ = 0, status_ = 0;
};

// The row of the vector table holding the vector of that key, if any.
std::optional<std::size_t> VectorRowOf(const Table& vectors, const std::string& from,
                                       const std::string& to, const std::string& session);

}  // namespace koral
