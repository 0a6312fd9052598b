#pragma once
// What the workbook window's controls hold: the texts, selections and check
// marks that the engine reads and writes. The window copies its controls
// into this record and back; kWorkbookControls is the one list that says
// which control is which field, so that the binding is one to one.
//
// Engine commands read these fields as they stand when they run, and write
// them where a command changes what a control shows.

#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ellipsoid.h"

namespace koral {

struct WorkbookForm {
  // Settings page, group "项目设置".
  std::string directory;       // the directory the directory list shows
  std::string vectorFileName;  // the vector file box, as typed

  // Group "网形设置".
  int ellipsoidIndex = 0;  // selected item: 0 WGS-84, 1 国家54, 2 国家80
  std::string ellipsoidConstants = kInitialEllipsoidCaption;  // the line under the choice
  std::string datumPoint;
  int datumCoordType = 0;  // 0 "地心坐标", 1 "大地坐标"
  std::string datumX = "0";
  std::string datumY = "0";
  std::string datumZ = "0";
  bool useGivenMeridian = false;
  std::string centralMeridian = "0";
  bool useFalseEasting = true;
  std::string falseEastingKm = "50";
  bool convertToCustom = false;
  std::string customRefPoint;
  std::string customX = "0";
  std::string customY = "0";
  std::string customAzimuthFrom;
  std::string customAzimuthTo;
  std::string customAzimuth = "0";
  std::string projectionHeight = "0";
  std::string heightAnomaly = "0";

  // Group "平差设置".
  int gradeIndex = 2;  // item of the grade list: 0 U, 1 B, 2 C, 3 D, 4 E; -1 none
  std::string fixedErrorMm = "10";
  std::string scaleErrorPpm = "5";
  int fixedErrorSpin = 10;  // position of the spin button bound to the fixed error
  int scaleErrorSpin = 5;   // position of the spin button beside the proportional error
  bool rejectOutliers = true;
  std::string rejectMultiple = "2";
  bool showGaussDiagram = false;
  bool showCustomDiagram = false;

  // Page "贯差预计".
  std::string tunnelEntryPoint;
  std::string tunnelEntryBacksight;
  std::string tunnelExitPoint;
  std::string tunnelExitBacksight;
  std::string breakthroughX;
  std::string breakthroughY;
  std::string tunnelAzimuth = "0";
  bool tunnelToInfoPane = false;
  std::string tunnelMy;  // the result in the breakthrough face, "My=" (blank at start)
  std::string tunnelMx;  // the result across the face, "Mx=" (blank at start)

  // Page "闭合环".
  std::vector<std::string> loopPointItems;  // the point list box, sorted
  std::vector<std::string> loopLines;       // the loop list, one loop per line
  std::string syncLoopFactor = "5";         // K of the synchronous loops
  std::string independentLoopFactor = "2";  // K of the independent loops
  bool loopsToInfoPane = true;

  // Page "重复测边".
  bool repeatedToInfoPane = true;

  // Settings beyond the project file (its side file), group "粗差检验方法"
  // and the adjustment's control points.
  std::string controlFile;  // 约束点文件, as typed; empty for the datum alone
  int rejectionMethod = 0;  // 0 改正数限差法, 1 数据探测法
  std::string criticalValue = "3.29";
  bool statistics = false;  // 统计检验
  // Group "二维约束平差": the known points of the client's grid.
  std::string planeControlFile;    // 已知点文件, as typed; empty: no such stage
  bool planeScaleRotation = true;  // 估计尺度和旋转参数
  // Group "坐标转换与约束": the seven parameters as typed (m, ″, ppm), the
  // convention of their rotations, the local control-point file.
  std::string datumTx = "0", datumTy = "0", datumTz = "0";
  std::string datumRx = "0", datumRy = "0", datumRz = "0";
  std::string datumScale = "0";
  int datumConvention = 0;       // 0 位置矢量, 1 坐标框架
  std::string localControlFile;  // 三维约束已知点文件, as typed; empty for none

  // Group "高程拟合", kept in the side file.
  std::string heightsFile;           // 已知高程文件, as typed; empty: no fitting
  int heightModel = 1;               // item of kHeightModelWords: 0 常数 1 平面 2 二次曲面 3 多面函数
  std::string heightGeoid = "none";  // none, egm96 or the path of a grid file
  std::string heightDelta = "1";     // δ of the multiquadric, km

  // Side file, group "权模型与方差分量估计": the weight model of the
  // vectors and the variance component estimation.
  int weightModel = 0;  // 0 基线协方差, 1 协方差乘因子, 2 协方差加对中误差
  std::string weightFactor = "1";
  std::string centringMm = "0";
  std::string centringFile;  // 对中误差文件, as typed; empty for centringMm at every point
  std::string weightPpm = "0";
  bool estimateVariances = false;  // 方差分量估计
  std::string vceGroupsFile;       // 分组文件, as typed; empty: each session a group

  // The items of all eight point boxes (datum, independent system, tunnel),
  // sorted.
  std::vector<std::string> pointBoxItems;
};

// One control and the field that holds what it shows.
struct FormControl {
  enum class Binding {
    Text,       // the control's text
    ItemIndex,  // the selected item of a list, radio group or drop-down list
    Checked,    // a check box
    Position,   // a spin button
    Items,      // the items of a list
    Lines,      // the lines of a memo
  };
  using Member = std::variant<std::string WorkbookForm::*, int WorkbookForm::*,
                              bool WorkbookForm::*, std::vector<std::string> WorkbookForm::*>;
  const char* control;
  Binding binding;
  Member member;
  const char* caption;  // caption or hint, to find the control on the page
};

// Every control the engine reads or writes, by its component name. The eight
// point boxes also share pointBoxItems as their items. Of the point boxes,
// ComboBox3 to ComboBox6 are editable and ComboBox10, ComboBox9, ComboBox8,
// ComboBox2 are drop-down lists.
extern const std::array<FormControl, 46> kWorkbookControls;

// Nothing when the name is not one of kWorkbookControls (exact spelling).
const FormControl* FindFormControl(std::string_view control);

// The network grades in the order of the grade list, with the texts that
// choosing one writes into the fixed and proportional error boxes ("U"
// writes nothing).
struct NetworkGrade {
  const char* letter;
  const char* fixedErrorMm;
  const char* scaleErrorPpm;
};
inline constexpr std::array<NetworkGrade, 5> kNetworkGrades{{
    {"U", nullptr, nullptr},
    {"B", "8", "1"},
    {"C", "10", "5"},
    {"D", "10", "10"},
    {"E", "10", "20"},
}};

// The letter of the selected grade, empty when none is selected.
std::string GradeLetter(const WorkbookForm& form);

// Whether the point box is a drop-down list (no free text).
bool IsDropDownPointBox(std::string WorkbookForm::*box);

// The eight point boxes in the order the point lists are given to them.
inline constexpr std::array<std::string WorkbookForm::*, 8> kPointBoxes{
    &WorkbookForm::datumPoint,        &WorkbookForm::customRefPoint,
    &WorkbookForm::customAzimuthFrom, &WorkbookForm::customAzimuthTo,
    &WorkbookForm::tunnelEntryPoint,  &WorkbookForm::tunnelEntryBacksight,
    &WorkbookForm::tunnelExitPoint,   &WorkbookForm::tunnelExitBacksight};

}  // namespace koral
