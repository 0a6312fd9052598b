// The settings by name, as the command line and the side file set them, and
// the record as the workbook's controls give it and show it.

#include "project/settings.h"

#include <gtest/gtest.h>

#include <set>

#include "core/error.h"

namespace koral {
namespace {

// Two passes run over one shared record. The first finds each row by name, checks that it still
// holds its default and writes a new text; the second reads the texts back only after the last
// write. A row bound to a member that an earlier row has already set fails the default check
// before its own write, and a setter that spills into another member shows up in the second pass.
TEST(SettingsFields, EveryFieldTakesBackTheTextItGives) {
  // A value for every field that differs from its default, in the form
  // SettingsFieldText writes.
  const std::pair<const char*, const char*> values[] = {
      {"workingDirectory", "/data/krd/"},
      {"vectorFileName", "隧道口.vct"},
      {"ellipsoidIndex", "2"},
      {"fixedErrorMm", "255"},
      {"scaleErrorPpm", "0"},
      {"rejectMultiple", "3"},
      {"datumCoordType", "1"},
      {"datumPoint", "GP01"},
      {"customRefPoint", "GP02"},
      {"customAzimuthFrom", "GP03"},
      {"customAzimuthTo", "GP04"},
      {"tunnelEntryPoint", "J1"},
      {"tunnelEntryBacksight", "J2"},
      {"tunnelExitPoint", "C1"},
      {"tunnelExitBacksight", "C2"},
      {"useGivenMeridian", "true"},
      {"useFalseEasting", "false"},
      {"convertToCustom", "true"},
      {"rejectOutliers", "false"},
      {"showGaussDiagram", "true"},
      {"showCustomDiagram", "true"},
      {"datumX", "-1334998.9"},
      {"datumY", "5328512.4"},
      {"datumZ", "3231580"},
      {"centralMeridian", "104.3"},
      {"falseEastingKm", "500"},
      {"projectionHeight", "480.5"},
      {"heightAnomaly", "-41.25"},
      {"customX", "1000"},
      {"customY", "2000"},
      {"customAzimuth", "45.3015"},
      {"tunnelAzimuth", "90.0001"},
      {"breakthroughX", "1234.5"},
      {"breakthroughY", "-0.125"},
      {"controlFile", "control.txt"},
      {"rejectionMethod", "1"},
      {"criticalValue", "3.5"},
      {"statistics", "true"},
      {"planeControlFile", "known.txt"},
      {"planeScaleRotation", "false"},
      {"heightsFile", "高程.txt"},
      {"heightModel", "multiquadric"},
      {"heightGeoid", "egm96"},
      {"heightDelta", "2.5"},
      {"weightModel", "2"},
      {"weightFactor", "2.5"},
      {"centringMm", "1.5"},
      {"centringFile", "centring.txt"},
      {"weightPpm", "0.5"},
      {"estimateVariances", "true"},
      {"vceGroupsFile", "groups.txt"},
      {"datumTx", "-84.31"},
      {"datumTy", "101.22"},
      {"datumTz", "-58.07"},
      {"datumRx", "2.5"},
      {"datumRy", "-1.75"},
      {"datumRz", "3.2"},
      {"datumScale", "23.5"},
      {"datumConvention", "1"},
      {"localControlFile", "local.txt"},
  };
  // A row added to kSettingsFields without a line in the table stops the test here. Equal counts
  // alone would still let a name stand twice in place of another, which the set of names rules out
  // at the end.
  ASSERT_EQ(std::size(values), kSettingsFields.size());
  ProjectSettings s;
  std::set<std::string> changed;
  for (const auto& [name, text] : values) {
    const SettingsField* f = FindSettingsField(name);
    ASSERT_NE(f, nullptr) << name;
    // The value has to differ from the default before the round trip means anything: a setter that
    // did nothing would otherwise read back the right text.
    EXPECT_TRUE(HoldsDefault(s, *f)) << name;
    SetSettingsFieldText(s, *f, text);
    EXPECT_FALSE(HoldsDefault(s, *f)) << name;
    changed.insert(name);
  }
  // Each name reached a field of its own: every field now reads back its own
  // text, none was overwritten by another's.
  for (const auto& [name, text] : values) {
    // The comparison is of exact text, so the table must use the written form of each value:
    // "true" and not "1", "3231580" without a decimal point.
    EXPECT_EQ(SettingsFieldText(s, *FindSettingsField(name)), text) << name;
  }
  EXPECT_EQ(changed.size(), kSettingsFields.size());
  // Names are matched whole and in their exact letter case: "DatumX" differs from datumX by one
  // capital, and "datum" is only the beginning of several names. Keys in the side file are looser
  // and match in any letter case.
  EXPECT_EQ(FindSettingsField("DatumX"), nullptr);
  EXPECT_EQ(FindSettingsField("datum"), nullptr);
}

// Each case starts from a fresh record. A refused text has to throw KoralError with exactly the
// given message and leave the record as it was; a taken one only has to pass without throwing.
// Pairs of cases sit on the edges of the ranges: ellipsoid 3 is the last one taken and 4 is
// refused, byte 256 is one past the end.
TEST(SettingsFields, TextsThatAFieldRefusesNameTheFieldAndTheValue) {
  const struct {
    const char* field;
    const char* text;
    const char* message;  // empty: taken
  } cases[] = {
      {"fixedErrorMm", "256", "设置项 fixedErrorMm 的值 '256' 不是0到255之间的整数"},
      {"fixedErrorMm", "-1", "设置项 fixedErrorMm 的值 '-1' 不是0到255之间的整数"},
      {"rejectMultiple", "2.5", "设置项 rejectMultiple 的值 '2.5' 不是0到255之间的整数"},
      {"ellipsoidIndex", "3", ""},
      {"ellipsoidIndex", "4", "设置项 ellipsoidIndex 的值 '4' 超出范围(0..3)"},
      {"datumCoordType", "1", ""},
      {"datumCoordType", "2", "设置项 datumCoordType 的值 '2' 超出范围(0..1)"},
      {"useFalseEasting", "0", ""},
      {"useFalseEasting", "yes", "设置项 useFalseEasting 的值 'yes' 不是 true 或 false"},
      {"datumX", " 12.5 ", ""},
      {"datumX", "1,5", "设置项 datumX 的值 '1,5' 不是数"},
      {"datumX", "", "设置项 datumX 的值 '' 不是数"},
      {"heightModel", "Quadratic", ""},
      {"heightModel", "1",
       "设置项 heightModel 的值 '1' 不是 constant, plane, quadratic 或 multiquadric"},
      {"heightModel", "cubic",
       "设置项 heightModel 的值 'cubic' 不是 constant, plane, quadratic 或 multiquadric"},
      {"weightModel", "2", ""},
      {"weightModel", "3", "设置项 weightModel 的值 '3' 超出范围(0..2)"},
  };
  for (const auto& c : cases) {
    ProjectSettings s;
    const ProjectSettings before = s;
    const SettingsField& f = *FindSettingsField(c.field);
    if (*c.message == '\0') {
      EXPECT_NO_THROW(SetSettingsFieldText(s, f, c.text)) << c.field << "=" << c.text;
      // A taken text may change the record, so the comparison with the earlier copy is skipped for
      // it.
      continue;
    }
    try {
      SetSettingsFieldText(s, f, c.text);
      // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so the record
      // is still compared and the remaining cases still run.
      ADD_FAILURE() << c.field << "=" << c.text << " was taken";
    } catch (const KoralError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The whole record is compared, so a refusal may not touch the other fields either.
    EXPECT_EQ(s, before) << c.field << "=" << c.text;
  }
  ProjectSettings s;
  // Eleven characters of two GBK bytes each make 22 bytes; the cut at 20 leaves ten whole
  // characters. A text that is too long is shortened, not refused.
  SetSettingsFieldText(s, *FindSettingsField("datumPoint"), "测量控制点甲乙丙丁戊己");
  EXPECT_EQ(s.datumPoint, "测量控制点甲乙丙丁戊") << "cut to 20 GBK bytes";
}

// Each case spoils one box of an otherwise default form and then takes every field. The default
// boxes are all acceptable, so the message that comes out must be that of the spoilt box. The
// second half checks what the form lets through.
TEST(SettingsFields, TheFormGivesEveryFieldOrNamesTheBoxThatCannot) {
  const struct {
    const char* name;
    void (*edit)(WorkbookForm&);
    const char* message;
  } cases[] = {
      {"Edit9 empty", [](WorkbookForm& f) { f.fixedErrorMm = " "; },
       "固定误差(mm)必须是0到255之间的整数: ' '"},
      {"Edit10 too large", [](WorkbookForm& f) { f.scaleErrorPpm = "256"; },
       "比例误差(ppm)必须是0到255之间的整数: '256'"},
      {"Edit3 a fraction", [](WorkbookForm& f) { f.rejectMultiple = "2.5"; },
       "剔除改正数的倍数必须是0到255之间的整数: '2.5'"},
      {"no ellipsoid", [](WorkbookForm& f) { f.ellipsoidIndex = -1; }, "没有选择椭球"},
      {"an ellipsoid beyond the list", [](WorkbookForm& f) { f.ellipsoidIndex = 4; },
       "没有选择椭球"},
      {"no coordinate type", [](WorkbookForm& f) { f.datumCoordType = -1; }, "没有选择坐标类型"},
      {"a coordinate type beyond the group", [](WorkbookForm& f) { f.datumCoordType = 2; },
       "没有选择坐标类型"},
  };
  for (const auto& c : cases) {
    WorkbookForm form;
    c.edit(form);
    ProjectSettings s;
    try {
      // The first refusal ends the loop, so rows after it are not taken at all and the record must
      // not be used after a throw.
      for (const SettingsField& f : kSettingsFields) TakeFromForm(form, f, s);
      ADD_FAILURE() << c.name << " was taken";
    } catch (const KoralError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }

  // Blank and malformed number boxes are 0; bytes may carry blanks.
  WorkbookForm form;
  form.fixedErrorMm = " 8 ";
  form.datumX = "";
  // The form is laxer with numbers than SetSettingsFieldText, which throws on "1,5" for datumX;
  // here the box quietly gives 0. Byte boxes are strict on both routes.
  form.datumY = "1,5";
  form.falseEastingKm = "   50.0000";
  form.datumCoordType = 1;
  ProjectSettings s;
  // Both start at 99, so the zeros expected below can only have come from the form.
  s.datumX = s.datumY = 99;
  for (const SettingsField& f : kSettingsFields) TakeFromForm(form, f, s);
  EXPECT_EQ(s.fixedErrorMm, 8);
  EXPECT_EQ(s.datumX, 0);
  EXPECT_EQ(s.datumY, 0);
  EXPECT_EQ(s.falseEastingKm, 50);
  EXPECT_EQ(s.datumCoordType, 1);
}

// A stored byte past the end of its list falls back to item 0 and is not clamped to the last item:
// of the ellipsoids 0 to 3, a stored 3 shows 3, while 4 and 255 show 0. ShownItem and ShowInForm
// are each tested with one of the two choices.
TEST(SettingsFields, ChoicesBeyondTheirItemsShowTheFirst) {
  const struct {
    std::uint8_t stored;
    int shown;
  } ellipsoids[] = {{0, 0}, {2, 2}, {3, 3}, {4, 0}, {255, 0}}, types[] = {{1, 1}, {2, 0}};
  for (const auto& c : ellipsoids) {
    ProjectSettings s;
    s.ellipsoidIndex = c.stored;
    EXPECT_EQ(ShownItem(s, *FindSettingsField("ellipsoidIndex")), c.shown) << int{c.stored};
  }
  for (const auto& c : types) {
    ProjectSettings s;
    s.datumCoordType = c.stored;
    WorkbookForm form;
    // The form begins on the other item (0 when 1 is expected, 1 when 0 is), so the check passes
    // only if ShowInForm really sets it.
    form.datumCoordType = 1 - c.shown;
    ShowInForm(s, *FindSettingsField("datumCoordType"), form);
    EXPECT_EQ(form.datumCoordType, c.shown) << int{c.stored};
  }
}

// The limit is on the absolute value and is itself still below: 400 and -400 give 12 decimals,
// 400.0000001 and -400.5 give 4. One of the two values is enough to switch.
TEST(SettingsFields, TheDatumIsShownInMetresWhenEitherPlaneValueIsAbove400) {
  const struct {
    double x, y;
    int decimals;
  } cases[] = {
      {0, 0, 12},     {400, -400, 12},       {400.0000001, 0, 4},
      {0, -400.5, 4}, {30.38, 104.0412, 12}, {-1334998.9, 5328512.4, 4},
  };
  for (const auto& c : cases) {
    ProjectSettings s;
    s.datumX = c.x;
    s.datumY = c.y;
    s.datumZ = 1e6;  // the height never decides
    EXPECT_EQ(DatumPlaneDecimals(s), c.decimals) << c.x << " " << c.y;
  }
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

// The weights and the estimation live in the side file under the sections
// and keys users write by hand; their defaults are a run as before.
TEST(SettingsFields, TheWeightSettingsAreKeptInTheSideFileAtTheirDefaults) {
  // The section and key are spelled out here because a changed one would leave the entries in
  // users' existing files unread.
  const struct {
    const char* field;
    const char* section;
    const char* key;
    const char* byDefault;
  } cases[] = {
      {"weightModel", "weights", "model", "0"},
      {"weightFactor", "weights", "factor", "1"},
      {"centringMm", "weights", "centringMm", "0"},
      {"centringFile", "weights", "centringFile", ""},
      {"weightPpm", "weights", "ppm", "0"},
      {"estimateVariances", "vce", "enabled", "false"},
      {"vceGroupsFile", "vce", "groupsFile", ""},
  };
  const ProjectSettings s;
  for (const auto& c : cases) {
    const SettingsField* f = FindSettingsField(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_FALSE(f->place.InProjectFile()) << c.field;
    // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(f->place.section, c.section) << c.field;
    EXPECT_STREQ(f->place.key, c.key) << c.field;
    EXPECT_EQ(SettingsFieldText(s, *f), c.byDefault) << c.field;
  }
}

}  // namespace
}  // namespace koral
