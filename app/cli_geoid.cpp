// koral-cli geoid: the undulation of a geoid model at points given by their
// latitude and longitude.

#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "core/error.h"
#include "core/text.h"
#include "heights/geoid.h"

namespace koral::cli {

namespace {

constexpr const char* kUsage = "usage: koral-cli geoid LAT LON [LAT LON ...] [--model egm96|PATH]";

// The texts are kept beside the numbers so that the output repeats the coordinates as typed:
// "45.50" is printed as "45.50", not "45.5".
struct Point {
  std::string latitudeText, longitudeText;
  double latitude = 0, longitude = 0;
};

}  // namespace

int RunGeoid(const Args& args) {
  CommandLine commandLine(
      "koral-cli geoid", kUsage,
      "Prints the geoid undulation N (metres, the height of the geoid above the\n"
      "ellipsoid) at each point, one line per point in the order given: the\n"
      "latitude, the longitude and N to 3 decimals. Decimal degrees, north and east\n"
      "positive; longitudes 0 to 360 or negative west. The model's grid is\n"
      "interpolated by PROJ (bilinear). Exit code 2 for bad input, a grid that cannot\n"
      "be found or read, or a point outside the grid; then nothing is printed.");
  CLI::App& app = commandLine.App();
  std::vector<std::string> numbers;
  std::string model = "egm96";
  app.add_option("LAT LON", numbers, "latitude and longitude of each point, decimal degrees")
      ->type_name("")
      ->required();
  app.add_option("--model", model,
                 "the geoid model: egm96 (egm96_15.gtx of proj-data, the default), or\n"
                 "the path of a GTX or GeoTIFF grid file")
      ->type_name("egm96|PATH");
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  // An odd count leaves a latitude without its longitude. Refusing it here also guarantees that
  // numbers[i + 1] exists in the loop below, which advances by two.
  if (numbers.size() % 2 != 0) {
    return commandLine.UsageError("LAT LON: 给了" + std::to_string(numbers.size()) +
                                  "个数, 应成对给出纬度和经度");
  }
  std::vector<Point> points;
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    Point p{Trim(numbers[i]), Trim(numbers[i + 1])};
    const std::optional<double> b = TryParseNumber(p.latitudeText);
    const std::optional<double> l = TryParseNumber(p.longitudeText);
    // The finiteness test has to come before the range tests: every ordered comparison with NaN is
    // false, so a NaN would pass them.
    if (!b || !std::isfinite(*b))
      return commandLine.UsageError("纬度 '" + p.latitudeText + "' 不是数");
    if (!l || !std::isfinite(*l)) {
      return commandLine.UsageError("经度 '" + p.longitudeText + "' 不是数");
    }
    // The limits themselves are allowed, so both poles are accepted.
    if (std::fabs(*b) > 90) {
      return commandLine.UsageError("纬度 " + p.latitudeText + " 超出 -90 到 90");
    }
    // The range spans both ways of counting, so 200 and -160 are accepted for the same meridian.
    // The value is not folded here but goes to the model as given.
    if (*l < -180 || *l > 360) {
      return commandLine.UsageError("经度 " + p.longitudeText + " 超出 -180 到 360");
    }
    p.latitude = *b;
    p.longitude = *l;
    points.push_back(std::move(p));
  }
  // The model is looked at after the points, so bad coordinates are reported without a grid being
  // needed.
  const GeoidChoice choice = ParseGeoidChoice(model);
  if (choice.kind == GeoidChoice::Kind::None) {
    return commandLine.UsageError("--model: 应为 egm96 或格网文件的路径");
  }
  try {
    // One model serves all points. It is constructed inside the try block so that a KoralError
    // from it becomes a message and an exit code.
    const GeoidModel geoid(choice);
    // Lines gather here and are printed after the last point, because a later point outside the
    // grid must leave stdout empty.
    std::string out;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point& p = points[i];
      const std::optional<double> n = geoid.Undulation(p.latitude, p.longitude);
      if (!n) {
        // Points are counted from one in the message, so index 0 is named as point 1.
        PrintError(OutsideGeoidMessage("第" + std::to_string(i + 1) + "个点", p.latitude,
                                       p.longitude, geoid));
        return kExitBadInput;
      }
      out += p.latitudeText + " " + p.longitudeText + " " + FormatFixed(*n, 0, 3) + "\n";
    }
    std::cout << out;
  } catch (const KoralError& e) {
    PrintError(e.what());
    return kExitBadInput;
  }
  return kExitDone;
}

}  // namespace koral::cli
