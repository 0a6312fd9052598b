#pragma once
// The settings record of one project, and kSettingsFields, the one table of
// what each of its fields is: the control of the workbook window that shows
// it and that control's hint, its name on the command line, its default and
// limit, how a loaded project shows it, and where it is stored (the project
// file, or the side file beside it). Saving, loading, the project file and the command line
// all loop over that table; adding a setting is a member here, a member of
// the form, and one row.
//
// Baseline vectors stay in their own file and every result is recomputed,
// so this record is the whole of a saved project.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/ellipsoid.h"
#include "project/form_state.h"

namespace koral {

// Limits of the texts of the record, in GBK bytes (the file keeps one length
// byte and this many bytes of text).
inline constexpr std::size_t kSettingsPathBytes = 80;
inline constexpr std::size_t kSettingsNameBytes = 20;

// The items of the two choices.
inline constexpr int kEllipsoidChoices = static_cast<int>(kEllipsoids.size());
inline constexpr int kDatumCoordTypeChoices = 2;   // 0 "地心坐标", 1 "大地坐标"
inline constexpr int kRejectionMethodChoices = 2;  // 0 改正数限差法, 1 数据探测法
// The height-fitting models as the side file and the command line write
// them, in the order of the desktop's list (heights/height_fit.h).
inline constexpr std::array<std::string_view, 4> kHeightModelWords{"constant", "plane", "quadratic",
                                                                   "multiquadric"};
inline constexpr int kWeightModelItems = 3;  // 0 基线协方差, 1 协方差乘因子, 2 协方差加对中误差
inline constexpr int kDatumConventionChoices = 2;  // 0 位置矢量, 1 坐标框架
// A path kept in the side file: no length byte limits it, only sense.
inline constexpr std::size_t kSideFilePathBytes = 1024;

// Fields in the order of the project file. Texts are UTF-8 here and GBK in
// the file; angles are d.mmss numbers as the user types them. A new record
// holds the defaults of kSettingsFields.
struct ProjectSettings {
  ProjectSettings();

  std::string workingDirectory;   // temporary tables go here
  std::string vectorFileName;     // full path, or a name in the working directory
  std::uint8_t ellipsoidIndex{};  // 0 WGS-84, 1 国家54, 2 国家80, 3 CGCS2000
  std::uint8_t fixedErrorMm{};    // a of the nominal baseline precision
  std::uint8_t scaleErrorPpm{};   // b of the nominal baseline precision
  std::uint8_t rejectMultiple{};  // residual limit in standard deviations
  std::uint8_t datumCoordType{};  // 0 X Y Z metres, 1 B L (d.mmss) H
  std::string datumPoint;
  std::string customRefPoint;
  std::string customAzimuthFrom;
  std::string customAzimuthTo;
  std::string tunnelEntryPoint;
  std::string tunnelEntryBacksight;
  std::string tunnelExitPoint;
  std::string tunnelExitBacksight;
  bool useGivenMeridian{};  // otherwise the mean meridian of the area
  bool useFalseEasting{};
  bool convertToCustom{};
  bool rejectOutliers{};
  bool showGaussDiagram{};
  bool showCustomDiagram{};
  double datumX{};           // X metres, or B d.mmss
  double datumY{};           // Y metres, or L d.mmss
  double datumZ{};           // Z or H, metres
  double centralMeridian{};  // d.mmss
  double falseEastingKm{};
  double projectionHeight{};  // normal height of the projection plane, m
  double heightAnomaly{};     // mean height anomaly of the area, m
  double customX{};
  double customY{};
  double customAzimuth{};  // d.mmss
  double tunnelAzimuth{};  // d.mmss, azimuth of the breakthrough face
  double breakthroughX{};
  double breakthroughY{};
  // Beyond the project file, kept in its side file.
  std::string controlFile;
  std::uint8_t rejectionMethod{};  // 0 the residual limit, 1 data snooping
  double criticalValue{};
  bool statistics{};
  std::string planeControlFile;
  bool planeScaleRotation{};
  std::string heightsFile;     // known heights: NAME H [check]
  std::uint8_t heightModel{};  // item of kHeightModelWords
  std::string heightGeoid;     // none, egm96 or the path of a grid file
  double heightDelta{};        // delta of the multiquadric, km
  std::uint8_t weightModel{};  // 0 stated covariance, 1 times F^2, 2 plus centring
  double weightFactor{};
  double centringMm{};
  std::string centringFile;
  double weightPpm{};
  bool estimateVariances{};
  std::string vceGroupsFile;
  // The seven parameters that carry the run's coordinates into a local
  // datum (all zero: none), in metres, arc-seconds and ppm, and the sense
  // of their rotations; the known points of the local datum for the
  // three-dimensional constrained adjustment.
  double datumTx{}, datumTy{}, datumTz{};
  double datumRx{}, datumRy{}, datumRz{};
  double datumScale{};
  std::uint8_t datumConvention{};  // 0 position vector, 1 coordinate frame
  std::string localControlFile;

  bool operator==(const ProjectSettings&) const = default;
};

// How a loaded project shows a setting in its control.
enum class ShowRule : std::uint8_t {
  // Texts and check marks as they are, bytes in decimal digits.
  AsIs,
  // Left to the load itself: the directory list cannot show a directory that
  // is gone, and a relative one is taken from the project's folder.
  NotShown,
  // The selected item; a value beyond the items selects the first.
  Choice,
  // A Choice made through the workbook's ellipsoid handler, so that the
  // constants line beside the choice follows.
  Ellipsoid,
  // A number with fixed decimals, right-aligned in a width or trimmed.
  Fixed,
  // Fixed, with the decimals DatumPlaneDecimals gives.
  DatumPlane,
};

// Decimals of the numbers a loaded project shows, and the one width.
inline constexpr int kShownMetreDecimals = 4;    // metres, and the kilometres of the false easting
inline constexpr int kShownAzimuthDecimals = 8;  // d.mmss azimuths
inline constexpr int kShownMeridianDecimals = 10;  // the central meridian, d.mmss
inline constexpr int kShownDmsDatumDecimals = 12;  // B and L of a geodetic datum, d.mmss
inline constexpr int kShownFalseEastingWidth = 10;
// Geocentric X and Y of a point on the earth are far above this many
// metres; a latitude or longitude in d.mmss never is.
inline constexpr double kDatumMetresAbove = 400;

// Where a setting is stored: at an offset of the project file, or under a
// key of the side file (settings the project file has no room for).
inline constexpr std::size_t kNotInProjectFile = static_cast<std::size_t>(-1);
struct SettingsPlace {
  std::size_t fileOffset = kNotInProjectFile;
  const char* section = nullptr;  // "[section]" of the side file
  const char* key = nullptr;      // "key=" under it

  constexpr bool InProjectFile() const { return fileOffset != kNotInProjectFile; }
};
constexpr SettingsPlace InProjectFile(std::size_t offset) {
  return {offset, nullptr, nullptr};
}
constexpr SettingsPlace InSideFile(const char* section, const char* key) {
  return {kNotInProjectFile, section, key};
}

// How a number is shown on load: `decimals` fixed decimals, right-aligned
// in `width` characters with the blanks kept, or trimmed when width is 0.
struct NumberShown {
  ShowRule rule = ShowRule::Fixed;
  int decimals = 0;
  int width = 0;
};
constexpr NumberShown Fixed(int decimals, int width = 0) {
  return {ShowRule::Fixed, decimals, width};
}
inline constexpr NumberShown kDatumPlaneShown{ShowRule::DatumPlane, 0, 0};

// One setting. Rows are written with the factories below, which keep the
// types of the member, the default and the control in step.
struct SettingsField {
  using Member = std::variant<std::string ProjectSettings::*, std::uint8_t ProjectSettings::*,
                              bool ProjectSettings::*, double ProjectSettings::*>;
  // The default, in the alternative of the member's type.
  using Value = std::variant<std::string_view, std::uint8_t, bool, double>;
  // A text box holds texts, bytes and numbers; a choice holds a byte as its
  // selected item; a check box holds a flag.
  using Control =
      std::variant<std::string WorkbookForm::*, int WorkbookForm::*, bool WorkbookForm::*>;

  const char* name;  // on the command line: --set name=value
  Member member;
  std::size_t textBytes = 0;  // limit of a text field, 0 for the others
  Value defaultValue;
  int choices = 0;  // items of a choice, 0 for the others
  // The words a choice is written as in the side file and on the command
  // line, one per item; none: its item number.
  std::span<const std::string_view> words{};
  Control control;
  ShowRule show = ShowRule::AsIs;
  int decimals = 0;  // of a number shown Fixed
  int width = 0;     // of a number shown Fixed; 0: trimmed
  SettingsPlace place;
  const char* caption;  // names the setting in messages
  const char* meaning;  // one line for listings of the settings
  // The hint of its control, "short|long" as the windows give hints; empty
  // for a control without one.
  const char* hint = "";

  constexpr SettingsField ShownBy(ShowRule rule) const {
    SettingsField f = *this;
    f.show = rule;
    return f;
  }
  constexpr SettingsField Hinted(const char* text) const {
    SettingsField f = *this;
    f.hint = text;
    return f;
  }
  // The control's hint says what the listings say.
  constexpr SettingsField HintedByMeaning() const { return Hinted(meaning); }
  // A text setting whose default is not empty.
  constexpr SettingsField WithDefault(std::string_view text) const {
    SettingsField f = *this;
    f.defaultValue = Value(std::in_place_index<0>, text);
    return f;
  }
};

namespace settings_rows {

using S = ProjectSettings;
using F = WorkbookForm;
using V = SettingsField::Value;

constexpr SettingsField Text(const char* name, std::string S::*member, std::string F::*control,
                             std::size_t bytes, SettingsPlace place, const char* caption,
                             const char* meaning) {
  return {.name = name,
          .member = member,
          .textBytes = bytes,
          .defaultValue = V(std::in_place_index<0>),
          .control = control,
          .place = place,
          .caption = caption,
          .meaning = meaning};
}
// A byte typed as decimal digits in a text box.
constexpr SettingsField Byte(const char* name, std::uint8_t S::*member, std::string F::*control,
                             std::uint8_t byDefault, SettingsPlace place, const char* caption,
                             const char* meaning) {
  return {.name = name,
          .member = member,
          .defaultValue = V(std::in_place_index<1>, byDefault),
          .control = control,
          .place = place,
          .caption = caption,
          .meaning = meaning};
}
// A byte that is the selected item of a list of `choices` items.
constexpr SettingsField Choice(const char* name, std::uint8_t S::*member, int F::*control,
                               int choices, std::uint8_t byDefault, SettingsPlace place,
                               const char* caption, const char* meaning) {
  return {.name = name,
          .member = member,
          .defaultValue = V(std::in_place_index<1>, byDefault),
          .choices = choices,
          .control = control,
          .show = ShowRule::Choice,
          .place = place,
          .caption = caption,
          .meaning = meaning};
}
// A Choice written as one of `words`, its items in their order.
constexpr SettingsField WordChoice(const char* name, std::uint8_t S::*member, int F::*control,
                                   std::span<const std::string_view> words, std::uint8_t byDefault,
                                   SettingsPlace place, const char* caption, const char* meaning) {
  SettingsField f = Choice(name, member, control, static_cast<int>(words.size()), byDefault, place,
                           caption, meaning);
  f.words = words;
  return f;
}
constexpr SettingsField Flag(const char* name, bool S::*member, bool F::*control, bool byDefault,
                             SettingsPlace place, const char* caption, const char* meaning) {
  return {.name = name,
          .member = member,
          .defaultValue = V(std::in_place_index<2>, byDefault),
          .control = control,
          .place = place,
          .caption = caption,
          .meaning = meaning};
}
constexpr SettingsField Number(const char* name, double S::*member, std::string F::*control,
                               double byDefault, NumberShown shown, SettingsPlace place,
                               const char* caption, const char* meaning) {
  return {.name = name,
          .member = member,
          .defaultValue = V(std::in_place_index<3>, byDefault),
          .control = control,
          .show = shown.rule,
          .decimals = shown.decimals,
          .width = shown.width,
          .place = place,
          .caption = caption,
          .meaning = meaning};
}

}  // namespace settings_rows

// Every setting, in the order of the project file.
inline constexpr auto kSettingsFields = [] {
  using namespace settings_rows;
  using R = ShowRule;
  constexpr int kMetres = kShownMetreDecimals;
  return std::to_array<SettingsField>({
      Text("workingDirectory", &S::workingDirectory, &F::directory, kSettingsPathBytes,
           InProjectFile(40), "工作目录", "工作目录, 临时表放在这里")
          .ShownBy(R::NotShown),
      Text("vectorFileName", &S::vectorFileName, &F::vectorFileName, kSettingsPathBytes,
           InProjectFile(121), "基线数据文件名", "基线向量文件: 完整路径, 或工作目录中的文件名"),
      Choice("ellipsoidIndex", &S::ellipsoidIndex, &F::ellipsoidIndex, kEllipsoidChoices, 0,
             InProjectFile(202), "椭球",
             "参考椭球: 0 WGS-84椭球, 1 国家54椭球, 2 国家80椭球, 3 CGCS2000椭球")
          .ShownBy(R::Ellipsoid)
          .Hinted("椭球类型选择,一般选WGS-84椭球"),
      Byte("fixedErrorMm", &S::fixedErrorMm, &F::fixedErrorMm, 10, InProjectFile(203),
           "固定误差(mm)", "基线标称精度的固定误差a, 毫米"),
      Byte("scaleErrorPpm", &S::scaleErrorPpm, &F::scaleErrorPpm, 5, InProjectFile(204),
           "比例误差(ppm)", "基线标称精度的比例误差b, ppm"),
      Byte("rejectMultiple", &S::rejectMultiple, &F::rejectMultiple, 2, InProjectFile(205),
           "剔除改正数的倍数", "剔除观测值的改正数限值, 标准差的倍数"),
      Choice("datumCoordType", &S::datumCoordType, &F::datumCoordType, kDatumCoordTypeChoices, 0,
             InProjectFile(206), "坐标类型",
             "基准点坐标类型: 0 地心坐标 X Y Z (米), 1 大地坐标 B L (度.分秒) H (米)"),
      Text("datumPoint", &S::datumPoint, &F::datumPoint, kSettingsNameBytes, InProjectFile(207),
           "测区基准点", "平差的基准点")
          .Hinted("选择或输入测区的基准点"),
      Text("customRefPoint", &S::customRefPoint, &F::customRefPoint, kSettingsNameBytes,
           InProjectFile(228), "参考基点", "自定义坐标系的参考点")
          .Hinted("选择自定义坐标系的参考点"),
      Text("customAzimuthFrom", &S::customAzimuthFrom, &F::customAzimuthFrom, kSettingsNameBytes,
           InProjectFile(249), "方位起点", "自定义坐标系方位边的起点")
          .Hinted("输入自定义坐标系任一方位边的起终点"),
      Text("customAzimuthTo", &S::customAzimuthTo, &F::customAzimuthTo, kSettingsNameBytes,
           InProjectFile(270), "方位终点", "自定义坐标系方位边的终点")
          .Hinted("输入自定义坐标系任一方位边的起终点"),
      Text("tunnelEntryPoint", &S::tunnelEntryPoint, &F::tunnelEntryPoint, kSettingsNameBytes,
           InProjectFile(291), "进投点", "隧道进口的投点"),
      Text("tunnelEntryBacksight", &S::tunnelEntryBacksight, &F::tunnelEntryBacksight,
           kSettingsNameBytes, InProjectFile(312), "进口后视点", "隧道进口投点的后视点"),
      Text("tunnelExitPoint", &S::tunnelExitPoint, &F::tunnelExitPoint, kSettingsNameBytes,
           InProjectFile(333), "出投点", "隧道出口的投点"),
      Text("tunnelExitBacksight", &S::tunnelExitBacksight, &F::tunnelExitBacksight,
           kSettingsNameBytes, InProjectFile(354), "出口后视点", "隧道出口投点的后视点"),
      Flag("useGivenMeridian", &S::useGivenMeridian, &F::useGivenMeridian, false,
           InProjectFile(375), "按指定中央子午线投影",
           "按指定的中央子午线投影, 否则按测区的平均子午线")
          .Hinted("选定则按指定的中央子午线经度投影,不选定则自动按测区的平均子午线投影"),
      Flag("useFalseEasting", &S::useFalseEasting, &F::useFalseEasting, true, InProjectFile(376),
           "高斯横坐标常数", "高斯横坐标加上常数"),
      Flag("convertToCustom", &S::convertToCustom, &F::convertToCustom, false, InProjectFile(377),
           "转换到自定义坐标系", "把结果转换到自定义坐标系")
          .Hinted("不选定则不投影到自定义坐标系."),
      Flag("rejectOutliers", &S::rejectOutliers, &F::rejectOutliers, true, InProjectFile(378),
           "剔除超限观测值", "平差时剔除改正数超过限值的观测值"),
      Flag("showGaussDiagram", &S::showGaussDiagram, &F::showGaussDiagram, false,
           InProjectFile(379), "显示高斯坐标网图", "平差后画出高斯坐标网图"),
      Flag("showCustomDiagram", &S::showCustomDiagram, &F::showCustomDiagram, false,
           InProjectFile(380), "显示自定义坐标网图", "平差后画出自定义坐标网图"),
      Number("datumX", &S::datumX, &F::datumX, 0, kDatumPlaneShown, InProjectFile(384), "基准点X",
             "基准点的X (米), 大地坐标时为B (度.分秒)"),
      Number("datumY", &S::datumY, &F::datumY, 0, kDatumPlaneShown, InProjectFile(392), "基准点Y",
             "基准点的Y (米), 大地坐标时为L (度.分秒)"),
      Number("datumZ", &S::datumZ, &F::datumZ, 0, Fixed(kMetres), InProjectFile(400), "基准点Z",
             "基准点的Z, 大地坐标时为大地高H, 米"),
      Number("centralMeridian", &S::centralMeridian, &F::centralMeridian, 0,
             Fixed(kShownMeridianDecimals), InProjectFile(408), "中央子午线经度",
             "指定的中央子午线经度, 度.分秒")
          .Hinted("度.分秒"),
      Number("falseEastingKm", &S::falseEastingKm, &F::falseEastingKm, 50,
             Fixed(kMetres, kShownFalseEastingWidth), InProjectFile(416), "高斯横坐标常数(Km)",
             "高斯横坐标常数, 公里"),
      Number("projectionHeight", &S::projectionHeight, &F::projectionHeight, 0, Fixed(kMetres),
             InProjectFile(424), "投影面正常高(m)", "投影面的正常高, 米")
          .Hinted("选择投影面高程"),
      Number("heightAnomaly", &S::heightAnomaly, &F::heightAnomaly, 0, Fixed(kMetres),
             InProjectFile(432), "测区平均高程异常(m)", "测区平均高程异常 (大地高减正常高), 米")
          .Hinted("高程异常=大地高－正常高"),
      Number("customX", &S::customX, &F::customX, 0, Fixed(kMetres), InProjectFile(440),
             "自定义坐标X", "参考基点在自定义坐标系中的X, 米"),
      Number("customY", &S::customY, &F::customY, 0, Fixed(kMetres), InProjectFile(448),
             "自定义坐标Y", "参考基点在自定义坐标系中的Y, 米"),
      Number("customAzimuth", &S::customAzimuth, &F::customAzimuth, 0, Fixed(kShownAzimuthDecimals),
             InProjectFile(456), "自定义方位", "方位边在自定义坐标系中的方位, 度.分秒")
          .Hinted("度.分秒"),
      Number("tunnelAzimuth", &S::tunnelAzimuth, &F::tunnelAzimuth, 0, Fixed(kShownAzimuthDecimals),
             InProjectFile(464), "隧道贯通面方位", "隧道贯通面的方位, 度.分秒"),
      Number("breakthroughX", &S::breakthroughX, &F::breakthroughX, 0, Fixed(kMetres),
             InProjectFile(472), "贯通点X", "贯通点的X坐标, 米"),
      Number("breakthroughY", &S::breakthroughY, &F::breakthroughY, 0, Fixed(kMetres),
             InProjectFile(480), "贯通点Y", "贯通点的Y坐标, 米"),
      // Beyond the project file: in its side file.
      Text("controlFile", &S::controlFile, &F::controlFile, kSideFilePathBytes,
           InSideFile("adjustment", "controlFile"), "约束点文件",
           "约束点文件: 点名 X Y Z [中误差X Y Z (毫米)], 平差时除基准点外还固定或加权这些点")
          .HintedByMeaning(),
      Choice("rejectionMethod", &S::rejectionMethod, &F::rejectionMethod, kRejectionMethodChoices,
             0, InSideFile("adjustment", "rejectionMethod"), "粗差检验方法",
             "剔除粗差的方法: 0 改正数限差法, 1 数据探测法 (标准化残差)")
          // The choices' numbers are for the side file, not for the window.
          .Hinted("剔除粗差的方法: 改正数限差法, 或数据探测法 (标准化残差)"),
      Number("criticalValue", &S::criticalValue, &F::criticalValue, 3.29, Fixed(2),
             InSideFile("adjustment", "criticalValue"), "数据探测临界值",
             "数据探测法的临界值: 标准化残差|w|超过它的观测值被剔除")
          // The "|" of |w| would part a hint in two.
          .Hinted("数据探测法的临界值: 标准化残差的绝对值超过它的观测值被剔除"),
      Flag("statistics", &S::statistics, &F::statistics, false, InSideFile("statistics", "enabled"),
           "统计检验", "平差后输出统计检验与可靠性: 全局检验, 标准化残差, 误差椭圆, 概要")
          .HintedByMeaning(),
      Text("planeControlFile", &S::planeControlFile, &F::planeControlFile, kSideFilePathBytes,
           InSideFile("plane", "controlFile"), "二维约束平差已知点文件",
           "二维约束平差的已知点文件: 点名 x y [中误差x y (毫米)], "
           "平差后把网约束到这些点的平面坐标"),
      Flag("planeScaleRotation", &S::planeScaleRotation, &F::planeScaleRotation, true,
           InSideFile("plane", "scaleRotation"), "估计尺度和旋转参数",
           "二维约束平差时估计GNSS网的尺度参数和旋转参数"),
      Text("heightsFile", &S::heightsFile, &F::heightsFile, kSideFilePathBytes,
           InSideFile("heights", "file"), "已知高程文件",
           "已知高程文件: 点名 正常高H (米) [check 或 检核], 平差后按它拟合各点的正常高"),
      WordChoice("heightModel", &S::heightModel, &F::heightModel, kHeightModelWords, 1,
                 InSideFile("heights", "model"), "拟合模型",
                 "高程拟合模型: constant 常数, plane 平面, quadratic 二次曲面, multiquadric "
                 "多面函数"),
      Text("heightGeoid", &S::heightGeoid, &F::heightGeoid, kSideFilePathBytes,
           InSideFile("heights", "geoid"), "大地水准面模型",
           "高程拟合的大地水准面模型: none 无, egm96 (PROJ的egm96_15.gtx), 或GTX/GeoTIFF格网文件的路径")
          .WithDefault("none"),
      Number("heightDelta", &S::heightDelta, &F::heightDelta, 1, Fixed(3),
             InSideFile("heights", "delta"), "多面函数δ(km)", "多面函数模型的参数δ, 公里"),
      Choice("weightModel", &S::weightModel, &F::weightModel, kWeightModelItems, 0,
             InSideFile("weights", "model"), "权模型",
             "基线向量的权: 0 基线协方差, 1 协方差乘因子, 2 协方差加对中误差")
          .Hinted("基线向量的权: 基线协方差, 协方差乘因子, 或协方差加对中误差"),
      Number("weightFactor", &S::weightFactor, &F::weightFactor, 1, Fixed(4),
             InSideFile("weights", "factor"), "协方差因子F",
             "协方差乘因子时每个基线协方差乘以F的平方")
          .HintedByMeaning(),
      Number("centringMm", &S::centringMm, &F::centringMm, 0, Fixed(2),
             InSideFile("weights", "centringMm"), "对中误差(mm)",
             "协方差加对中误差时各点的对中误差, 毫米 (对中误差文件未列出的点)")
          .HintedByMeaning(),
      Text("centringFile", &S::centringFile, &F::centringFile, kSideFilePathBytes,
           InSideFile("weights", "centringFile"), "对中误差文件",
           "对中误差文件: 点名 对中误差 (毫米), 列出的点用它的对中误差")
          .HintedByMeaning(),
      Number("weightPpm", &S::weightPpm, &F::weightPpm, 0, Fixed(2), InSideFile("weights", "ppm"),
             "附加比例误差(ppm)", "协方差加对中误差时加在各分量上的比例误差, ppm")
          .HintedByMeaning(),
      Flag("estimateVariances", &S::estimateVariances, &F::estimateVariances, false,
           InSideFile("vce", "enabled"), "方差分量估计",
           "按观测时段 (或分组文件的分组) 估计各组的方差因子, 以估计的因子平差")
          .HintedByMeaning(),
      Text("vceGroupsFile", &S::vceGroupsFile, &F::vceGroupsFile, kSideFilePathBytes,
           InSideFile("vce", "groupsFile"), "方差分量分组文件",
           "方差分量分组文件: 观测时段 分组名, 未列出的时段各为一组")
          .HintedByMeaning(),
      Number("datumTx", &S::datumTx, &F::datumTx, 0, Fixed(kMetres), InSideFile("datum", "tx"),
             "tx(m)", "七参数的X平移, 米 (七个参数全为0时不转换)")
          .Hinted("七参数的X平移, 米 (七个参数全为0时不转换)"),
      Number("datumTy", &S::datumTy, &F::datumTy, 0, Fixed(kMetres), InSideFile("datum", "ty"),
             "ty(m)", "七参数的Y平移, 米")
          .Hinted("七参数的Y平移, 米 (七个参数全为0时不转换)"),
      Number("datumTz", &S::datumTz, &F::datumTz, 0, Fixed(kMetres), InSideFile("datum", "tz"),
             "tz(m)", "七参数的Z平移, 米")
          .Hinted("七参数的Z平移, 米 (七个参数全为0时不转换)"),
      Number("datumRx", &S::datumRx, &F::datumRx, 0, Fixed(6), InSideFile("datum", "rx"), "rx(″)",
             "七参数绕X轴的旋转, 秒, 按 datumConvention 的约定")
          .Hinted("七参数绕X轴的旋转, 秒 (七个参数全为0时不转换)"),
      Number("datumRy", &S::datumRy, &F::datumRy, 0, Fixed(6), InSideFile("datum", "ry"), "ry(″)",
             "七参数绕Y轴的旋转, 秒")
          .Hinted("七参数绕Y轴的旋转, 秒 (七个参数全为0时不转换)"),
      Number("datumRz", &S::datumRz, &F::datumRz, 0, Fixed(6), InSideFile("datum", "rz"), "rz(″)",
             "七参数绕Z轴的旋转, 秒")
          .Hinted("七参数绕Z轴的旋转, 秒 (七个参数全为0时不转换)"),
      Number("datumScale", &S::datumScale, &F::datumScale, 0, Fixed(6), InSideFile("datum", "s"),
             "s(ppm)", "七参数的尺度, ppm")
          .Hinted("七参数的尺度, ppm (七个参数全为0时不转换)"),
      Choice("datumConvention", &S::datumConvention, &F::datumConvention, kDatumConventionChoices,
             0, InSideFile("datum", "convention"), "旋转约定",
             "七参数旋转的约定: 0 位置矢量 (position-vector), 1 坐标框架 (coordinate-frame)")
          .Hinted("七参数旋转的符号约定: 两种约定的旋转互为相反数"),
      Text("localControlFile", &S::localControlFile, &F::localControlFile, kSideFilePathBytes,
           InSideFile("local", "controlFile"), "三维约束已知点文件",
           "三维约束平差的已知点文件: 点名 X Y Z [中误差X Y Z (毫米)], 地方坐标系的地心坐标")
          .HintedByMeaning(),
  });
}();

// The settings of a new project: the defaults, with the working directory
// the directory that holds the executable.
ProjectSettings DefaultProjectSettings(const std::string& executableDirectory);

// The datum point is taken like a file name from a path: everything up to
// and including the last "\" or ":" is dropped ("A:B12" is "B12").
std::string StripToFileName(std::string_view name);

// The record as it is stored: every text cut to its limit in GBK bytes
// (never inside a character) and the datum point stripped as above.
ProjectSettings StorageForm(ProjectSettings settings);

// Nothing when no field has that name (exact spelling).
const SettingsField* FindSettingsField(std::string_view name);

// Texts as they are, bytes in decimal (a choice with words as its word),
// booleans "true"/"false", floats in the shortest general form with up to 15
// significant digits.
std::string SettingsFieldText(const ProjectSettings& settings, const SettingsField& field);

// Sets a field from text in the form SettingsFieldText writes (booleans also
// as 1/0, a choice's word in any letter case). Texts are cut to their limit.
// Raises KoralError naming the field for a malformed number, a byte outside
// 0..255, a choice beyond its items or a word that is none of its words.
void SetSettingsFieldText(ProjectSettings& settings, const SettingsField& field,
                          std::string_view text);

// Whether the field holds its default.
bool HoldsDefault(const ProjectSettings& settings, const SettingsField& field);

// The field from what its control holds. Raises KoralError naming the field
// by its caption when a byte typed in a box is not an integer in 0..255
// ("固定误差(mm)必须是0到255之间的整数: '1.5'") or when no item of a choice
// is selected ("没有选择椭球"). A number never fails: a blank or malformed
// box is 0.
void TakeFromForm(const WorkbookForm& form, const SettingsField& field, ProjectSettings& settings);

// Shows the field in its control as a loaded project does. A field shown
// NotShown is left alone; one shown Ellipsoid is selected as a Choice, the
// constants line beside it being the workbook's to follow.
void ShowInForm(const ProjectSettings& settings, const SettingsField& field, WorkbookForm& form);

// The item a choice shows for its stored value: the value, or the first
// item when the value is beyond the items.
int ShownItem(const ProjectSettings& settings, const SettingsField& field);

// The decimals of datumX and datumY on load: kShownMetreDecimals when either
// is above kDatumMetresAbove in magnitude, kShownDmsDatumDecimals otherwise.
int DatumPlaneDecimals(const ProjectSettings& settings);

}  // namespace koral
