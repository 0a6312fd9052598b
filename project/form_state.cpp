/*
 * Ties control names to fields of WorkbookForm through one constant table of pointers to members.
 * A row points into the type, not into a particular form, so a caller looks up a name and applies
 * the row's member to whichever form it holds. Two small queries accompany the table: one turns
 * the grade index of a form into its letter, the other recognises a point box by field identity.
 */
#include "project/form_state.h"

namespace koral {

using F = WorkbookForm;
using B = FormControl::Binding;

// The binding must agree with the member's type: Text with a string, ItemIndex and Position with
// an int, Checked with a bool, Items and Lines with a vector. The compiler accepts a mismatched
// pair. The array size has to follow the rows: with too few rows, the rest would have a null name,
// which the lookup must not compare.
const std::array<FormControl, 46> kWorkbookControls{{
    {"DirectoryListBox1", B::Text, &F::directory, "选择路径："},
    {"ComboBox1", B::Text, &F::vectorFileName, "基线数据文件名："},
    {"ComboBox11", B::ItemIndex, &F::ellipsoidIndex, "椭球选择："},
    {"ComboBox3", B::Text, &F::datumPoint, "测区基准点:"},
    {"RadioGroup2", B::ItemIndex, &F::datumCoordType, "坐标类型"},
    {"Edit1", B::Text, &F::datumX, "X= / B="},
    {"Edit2", B::Text, &F::datumY, "Y= / L="},
    {"Edit11", B::Text, &F::datumZ, "Z= / H="},
    {"CheckBox2", B::Checked, &F::useGivenMeridian, "按指定中央子午线投影"},
    {"Edit15", B::Text, &F::centralMeridian, "中央子午线经度(度.分秒):"},
    {"CheckBox5", B::Checked, &F::useFalseEasting, "高斯横坐标常数："},
    {"Edit4", B::Text, &F::falseEastingKm, "Km"},
    {"CheckBox1", B::Checked, &F::convertToCustom, "转换到自定义坐标系"},
    {"ComboBox4", B::Text, &F::customRefPoint, "参考基点:"},
    {"Edit13", B::Text, &F::customX, "X="},
    {"Edit14", B::Text, &F::customY, "Y="},
    {"ComboBox5", B::Text, &F::customAzimuthFrom, "方位起点："},
    {"ComboBox6", B::Text, &F::customAzimuthTo, "终点："},
    {"Edit12", B::Text, &F::customAzimuth, "方位(度分秒)："},
    {"Edit16", B::Text, &F::projectionHeight, "投影面正常高(m):"},
    {"Edit17", B::Text, &F::heightAnomaly, "测区平均高程异常(m):"},
    {"ComboBox7", B::ItemIndex, &F::gradeIndex, "控制网等级:"},
    {"Edit9", B::Text, &F::fixedErrorMm, "固定误差(mm)"},
    {"Edit10", B::Text, &F::scaleErrorPpm, "比例误差(ppm)"},
    {"UpDown6", B::Position, &F::fixedErrorSpin, "beside 固定误差(mm), bound to Edit9"},
    {"UpDown7", B::Position, &F::scaleErrorSpin, "beside 比例误差(ppm), bound to nothing"},
    {"CheckBox4", B::Checked, &F::rejectOutliers, "平差时剔除改正数大于"},
    {"Edit3", B::Text, &F::rejectMultiple, "倍于标准差的观测值"},
    {"CheckBox3", B::Checked, &F::showGaussDiagram, "显示高斯坐标网图"},
    {"CheckBox6", B::Checked, &F::showCustomDiagram, "显示自定义坐标网图"},
    {"ComboBox10", B::Text, &F::tunnelEntryPoint, "进投点："},
    {"ComboBox9", B::Text, &F::tunnelEntryBacksight, "进口后视点："},
    {"ComboBox8", B::Text, &F::tunnelExitPoint, "出投点："},
    {"ComboBox2", B::Text, &F::tunnelExitBacksight, "出口后视点："},
    {"Edit5", B::Text, &F::breakthroughX, "贯通点坐标： X="},
    {"Edit6", B::Text, &F::breakthroughY, "贯通点坐标： Y="},
    {"Edit18", B::Text, &F::tunnelAzimuth, "隧道贯通面方位(度.分秒):"},
    {"CheckBox7", B::Checked, &F::tunnelToInfoPane, "在信息栏提示中输出结果"},
    {"Label41", B::Text, &F::tunnelMy, "在贯通面上产生的误差： My="},
    {"Label42", B::Text, &F::tunnelMx, "在垂直于贯通面方向上产生的误差： Mx="},
    {"ListBox1", B::Items, &F::loopPointItems, "双击选定点名"},
    {"Memo1", B::Lines, &F::loopLines, "闭合环列表"},
    {"Edit7", B::Text, &F::syncLoopFactor, "同步环限差： K="},
    {"Edit8", B::Text, &F::independentLoopFactor, "独立边闭合环限差： K="},
    {"CheckBox8", B::Checked, &F::loopsToInfoPane, "在信息提示栏中输出结果"},
    {"CheckBox9", B::Checked, &F::repeatedToInfoPane, "在信息栏中输出"},
}};

// Compares whole names, so "Edit1" does not stop at "Edit11". The pointer returned refers to the
// constant table and needs no release.
const FormControl* FindFormControl(std::string_view control) {
  for (const FormControl& c : kWorkbookControls) {
    if (control == c.control) return &c;
  }
  return nullptr;
}

std::string GradeLetter(const WorkbookForm& form) {
  // The range check comes before the cast, which would turn -1 into a huge index. Index 2 gives
  // "C"; -1 and 5 give the empty text.
  if (form.gradeIndex < 0 || form.gradeIndex >= static_cast<int>(kNetworkGrades.size())) return "";
  return kNetworkGrades[static_cast<std::size_t>(form.gradeIndex)].letter;
}

// Compares which field is meant, not what it holds. False covers the editable point boxes and also
// string fields that are no point box.
bool IsDropDownPointBox(std::string WorkbookForm::*box) {
  return box == &F::tunnelEntryPoint || box == &F::tunnelEntryBacksight ||
         box == &F::tunnelExitPoint || box == &F::tunnelExitBacksight;
}

}  // namespace koral
