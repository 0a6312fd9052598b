#include "project/settings.h"

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "vectors/vector_file.h"

namespace koral {

ProjectSettings DefaultProjectSettings(const std::string& executableDirectory) {
  ProjectSettings s;
  s.workingDirectory = executableDirectory;
  return s;
}

std::string StripToFileName(std::string_view name) {
  const std::size_t cut = name.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

ProjectSettings StorageForm(ProjectSettings s) {
  s.datumPoint = StripToFileName(s.datumPoint);
  for (const SettingsField& f : kSettingsFields) {
    if (auto* text = std::get_if<std::string ProjectSettings::*>(&f.member)) {
      s.** text = CutToGbkBytes(s.**text, f.textBytes);
    }
  }
  return s;
}

using S = ProjectSettings;

const std::array<SettingsField, 34> kSettingsFields{{
    {"workingDirectory", &S::workingDirectory, kSettingsPathBytes},
    {"vectorFileName", &S::vectorFileName, kSettingsPathBytes},
    {"ellipsoidIndex", &S::ellipsoidIndex, 0},
    {"fixedErrorMm", &S::fixedErrorMm, 0},
    {"scaleErrorPpm", &S::scaleErrorPpm, 0},
    {"rejectMultiple", &S::rejectMultiple, 0},
    {"datumCoordType", &S::datumCoordType, 0},
    {"datumPoint", &S::datumPoint, kSettingsNameBytes},
    {"customRefPoint", &S::customRefPoint, kSettingsNameBytes},
    {"customAzimuthFrom", &S::customAzimuthFrom, kSettingsNameBytes},
    {"customAzimuthTo", &S::customAzimuthTo, kSettingsNameBytes},
    {"tunnelEntryPoint", &S::tunnelEntryPoint, kSettingsNameBytes},
    {"tunnelEntryBacksight", &S::tunnelEntryBacksight, kSettingsNameBytes},
    {"tunnelExitPoint", &S::tunnelExitPoint, kSettingsNameBytes},
    {"tunnelExitBacksight", &S::tunnelExitBacksight, kSettingsNameBytes},
    {"useGivenMeridian", &S::useGivenMeridian, 0},
    {"useFalseEasting", &S::useFalseEasting, 0},
    {"convertToCustom", &S::convertToCustom, 0},
    {"rejectOutliers", &S::rejectOutliers, 0},
    {"showGaussDiagram", &S::showGaussDiagram, 0},
    {"showCustomDiagram", &S::showCustomDiagram, 0},
    {"datumX", &S::datumX, 0},
    {"datumY", &S::datumY, 0},
    {"datumZ", &S::datumZ, 0},
    {"centralMeridian", &S::centralMeridian, 0},
    {"falseEastingKm", &S::falseEastingKm, 0},
    {"projectionHeight", &S::projectionHeight, 0},
    {"heightAnomaly", &S::heightAnomaly, 0},
    {"customX", &S::customX, 0},
    {"customY", &S::customY, 0},
    {"customAzimuth", &S::customAzimuth, 0},
    {"tunnelAzimuth", &S::tunnelAzimuth, 0},
    {"breakthroughX", &S::breakthroughX, 0},
    {"breakthroughY", &S::breakthroughY, 0},
}};

const SettingsField* FindSettingsField(std::string_view name) {
  for (const SettingsField& f : kSettingsFields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string SettingsFieldText(const ProjectSettings& s, const SettingsField& field) {
  struct Visitor {
    const ProjectSettings& s;
    std::string operator()(std::string S::*m) const { return s.*m; }
    std::string operator()(std::uint8_t S::*m) const { return std::to_string(s.*m); }
    std::string operator()(bool S::*m) const { return s.*m ? "true" : "false"; }
    std::string operator()(double S::*m) const { return FormatGeneral15(s.*m); }
  };
  return std::visit(Visitor{s}, field.member);
}

void SetSettingsFieldText(ProjectSettings& s, const SettingsField& field, std::string_view text) {
  const std::string name = field.name;
  const std::string value = Trim(text);
  auto bad = [&](const std::string& why) {
    return KoralError("设置项 " + name + " 的值 '" + std::string(text) + "' " + why);
  };
  struct Visitor {
    ProjectSettings& s;
    const SettingsField& field;
    std::string_view raw;
    const std::string& value;
    const decltype(bad)& fail;
    void operator()(std::string S::*m) const { s.*m = CutToGbkBytes(raw, field.textBytes); }
    void operator()(std::uint8_t S::*m) const {
      const auto v = TryParseInt32(value);
      if (!v || *v < 0 || *v > 255) throw fail("不是0到255之间的整数");
      const std::string_view name = field.name;
      if (name == "ellipsoidIndex" && *v > 2) throw fail("超出范围(0..2)");
      if (name == "datumCoordType" && *v > 1) throw fail("超出范围(0..1)");
      s.*m = static_cast<std::uint8_t>(*v);
    }
    void operator()(bool S::*m) const {
      if (value == "true" || value == "1")
        s.*m = true;
      else if (value == "false" || value == "0")
        s.*m = false;
      else
        throw fail("不是 true 或 false");
    }
    void operator()(double S::*m) const {
      const auto v = TryParseNumber(value);
      if (!v) throw fail("不是数");
      s.*m = *v;
    }
  };
  std::visit(Visitor{s, field, text, value, bad}, field.member);
}

}  // namespace koral
