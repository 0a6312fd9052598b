#pragma once
// The settings record of one project: everything a project file holds.
// Baseline vectors stay in their own file and every result is recomputed,
// so this record is the whole of a saved project.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace koral {

// Limits of the texts of the record, in GBK bytes (the file keeps one length
// byte and this many bytes of text).
inline constexpr std::size_t kSettingsPathBytes = 80;
inline constexpr std::size_t kSettingsNameBytes = 20;

// Fields in the order of the project file. Texts are UTF-8 here and GBK in
// the file; angles are d.mmss numbers as the user types them.
struct ProjectSettings {
  std::string workingDirectory;     // temporary tables go here
  std::string vectorFileName;       // full path, or a name in the working directory
  std::uint8_t ellipsoidIndex = 0;  // 0 WGS-84, 1 国家54, 2 国家80
  std::uint8_t fixedErrorMm = 10;   // a of the nominal baseline precision
  std::uint8_t scaleErrorPpm = 5;   // b of the nominal baseline precision
  std::uint8_t rejectMultiple = 2;  // residual limit in standard deviations
  std::uint8_t datumCoordType = 0;  // 0 X Y Z metres, 1 B L (d.mmss) H
  std::string datumPoint;
  std::string customRefPoint;
  std::string customAzimuthFrom;
  std::string customAzimuthTo;
  std::string tunnelEntryPoint;
  std::string tunnelEntryBacksight;
  std::string tunnelExitPoint;
  std::string tunnelExitBacksight;
  bool useGivenMeridian = false;  // otherwise the mean meridian of the area
  bool useFalseEasting = true;
  bool convertToCustom = false;
  bool rejectOutliers = true;
  bool showGaussDiagram = false;
  bool showCustomDiagram = false;
  double datumX = 0;           // X metres, or B d.mmss
  double datumY = 0;           // Y metres, or L d.mmss
  double datumZ = 0;           // Z or H, metres
  double centralMeridian = 0;  // d.mmss
  double falseEastingKm = 50;
  double projectionHeight = 0;  // normal height of the projection plane, m
  double heightAnomaly = 0;     // mean height anomaly of the area, m
  double customX = 0;
  double customY = 0;
  double customAzimuth = 0;  // d.mmss
  double tunnelAzimuth = 0;  // d.mmss, azimuth of the breakthrough face
  double breakthroughX = 0;
  double breakthroughY = 0;

  bool operator==(const ProjectSettings&) const = default;
};

// The settings of a new project: the defaults above, with the working
// directory the directory that holds the executable.
ProjectSettings DefaultProjectSettings(const std::string& executableDirectory);

// The datum point is taken like a file name from a path: everything up to
// and including the last "\" or ":" is dropped ("A:B12" is "B12").
std::string StripToFileName(std::string_view name);

// The record as it is stored: every text cut to its limit in GBK bytes
// (never inside a character) and the datum point stripped as above.
ProjectSettings StorageForm(ProjectSettings settings);

// The fields by name, in file order, for the command-line tool and for
// anything else that lists or sets settings generically.
struct SettingsField {
  using Member = std::variant<std::string ProjectSettings::*, std::uint8_t ProjectSettings::*,
                              bool ProjectSettings::*, double ProjectSettings::*>;
  const char* name;
  Member member;
  std::size_t textBytes;  // limit of a text field, 0 for the others
};

extern const std::array<SettingsField, 34> kSettingsFields;

// Nothing when no field has that name (exact spelling).
const SettingsField* FindSettingsField(std::string_view name);

// Texts as they are, bytes in decimal, booleans "true"/"false", floats in
// the shortest general form with up to 15 significant digits.
std::string SettingsFieldText(const ProjectSettings& settings, const SettingsField& field);

// Sets a field from text in the form SettingsFieldText writes (booleans also
// as 1/0). Texts are cut to their limit. Raises KoralError naming the field
// for a malformed number, a byte outside 0..255, an ellipsoid index above 2
// or a coordinate type above 1.
void SetSettingsFieldText(ProjectSettings& settings, const SettingsField& field,
                          std::string_view text);

}  // namespace koral
