// koral-cli datum: the seven parameters between two datums, estimated from
// common points or applied to a list of points.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "core/text_file.h"
#include "datum/bursa_wolf.h"
#include "datum/datum_files.h"
#include "datum/datum_listing.h"

namespace koral::cli {

namespace {

// RunDatum prints this for help and after an unknown subcommand, while the two subcommands show
// their own texts below. An option that changes has to be changed in both places.
constexpr const char* kDatumUsage =
    "usage: koral-cli datum estimate COMMON.txt [--model bursa-wolf|molodensky-badekas]\n"
    "         [--json FILE]\n"
    "       koral-cli datum apply --params tx,ty,tz,rx,ry,rz,s\n"
    "         [--convention position-vector|coordinate-frame] [--exact] IN.txt";

constexpr const char* kEstimateUsage =
    "usage: koral-cli datum estimate COMMON.txt [--model bursa-wolf|molodensky-badekas]\n"
    "         [--json FILE]";

constexpr const char* kEstimateDescription =
    "Estimates the seven parameters from common points, lines \"NAME Xs Ys Zs Xt Yt Zt\"\n"
    "(metres, source then target datum): least squares with unit weights, at least three\n"
    "points not on one line. Prints the parameters in position-vector and\n"
    "coordinate-frame form with their standard deviations, sigma0, and each point's\n"
    "residual (target minus transformed) and, from four points on, its leave-one-out\n"
    "misfit, in mm. --json writes tx, ty, tz (m), rx, ry, rz (arc-seconds, position\n"
    "vector), s (ppm), their sigma_*, sigma0, centroid (molodensky-badekas) and residuals\n"
    "{name: [vx, vy, vz]} (m).";

constexpr const char* kApplyUsage =
    "usage: koral-cli datum apply --params tx,ty,tz,rx,ry,rz,s\n"
    "         [--convention position-vector|coordinate-frame] [--exact] IN.txt";

constexpr const char* kApplyDescription =
    "Transforms the points of IN.txt (lines \"NAME X Y Z\", metres) by\n"
    "X_t = T + (1 + s) R X_s, translations in m, rotations in arc-seconds, s in ppm.\n"
    "The rotations are taken in the convention given (default position-vector); --exact\n"
    "uses the rotation matrix itself instead of its small-angle form. The first line\n"
    "names the convention; then one line \"NAME X Y Z\" per point, six decimals.";

// The model plays no part in the computation: EstimateBursaWolf gets just the points, and the
// choice is handed to EstimateJson and EstimateLines, which present the same estimate in one form
// or the other.
int Estimate(const Args& args) {
  CommandLine commandLine("koral-cli datum estimate", kEstimateUsage, kEstimateDescription);
  CLI::App& app = commandLine.App();
  std::string file, model = "bursa-wolf", json;
  app.add_option("COMMON.txt", file, "the common points")->type_name("");
  app.add_option("--model", model, "parameters about the origin, or about the centroid")
      ->type_name("bursa-wolf|molodensky-badekas")
      ->check(OneOfCheck({"bursa-wolf", "molodensky-badekas"}));
  app.add_option("--json", json, "also write the estimate as JSON")->type_name("FILE");
  // A value from Parse ends the command with that exit code; without one, the variables bound
  // above hold the arguments.
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  // The positional is not marked as required, so a missing file shows up here as a name still
  // empty.
  if (file.empty()) return commandLine.UsageError("缺少公共点文件 COMMON.txt");
  // OneOfCheck has let through one of two words, so whatever is not bursa-wolf is
  // molodensky-badekas. A third word in that check would need its own case here.
  const DatumModel m =
      model == "bursa-wolf" ? DatumModel::BursaWolf : DatumModel::MolodenskyBadekas;
  try {
    const std::vector<CommonPoint> points = ReadCommonPoints(file);
    const BursaWolfEstimate e = EstimateBursaWolf(points);
    // The JSON file comes before the printed lines, so a failed write leaves stdout empty instead
    // of showing results beside an error.
    if (!json.empty()) WriteFileAtomic(json, EstimateJson(e, m, points));
    for (const std::string& line : EstimateLines(e, m, points)) std::cout << line << '\n';
  } catch (const std::exception& e) {
    // Flushing first keeps lines already printed ahead of the error when both streams end up in
    // the same place.
    std::cout.flush();
    PrintError(e.what());
    return kExitBadInput;
  }
  return kExitDone;
}

int Apply(const Args& args) {
  CommandLine commandLine("koral-cli datum apply", kApplyUsage, kApplyDescription);
  CLI::App& app = commandLine.App();
  std::string file, params, convention = "position-vector";
  bool exact = false;
  app.add_option("IN.txt", file, "the points to transform")->type_name("");
  app.add_option("--params", params, "the seven parameters")
      ->type_name("tx,ty,tz,rx,ry,rz,s")
      ->check(CommaListCheck(7, true, "数"));
  app.add_option("--convention", convention, "the sense of the rotations")
      ->type_name("position-vector|coordinate-frame")
      ->check(OneOfCheck({"position-vector", "coordinate-frame"}));
  app.add_flag("--exact", exact, "the exact rotation instead of the small-angle one");
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  if (params.empty()) return commandLine.UsageError("缺少 --params tx,ty,tz,rx,ry,rz,s");
  if (file.empty()) return commandLine.UsageError("缺少点文件 IN.txt");
  const std::optional<SevenParameters> p = ParseSevenParameters(params);
  // The list is tested again after CommaListCheck because ParseSevenParameters returns an
  // optional, which is dereferenced in the loop below.
  if (!p) return commandLine.UsageError("--params 应为七个数: tx,ty,tz,rx,ry,rz,s");
  // Dereferencing relies on OneOfCheck above: each word it admits must also be known to
  // ConventionFromKeyword.
  const RotationConvention c = *ConventionFromKeyword(convention);
  try {
    // The whole list is read before the caption is printed, so a file that cannot be read produces
    // no output lines.
    const std::vector<NamedPoint> points = ReadPointList(file);
    std::cout << "# " << ConventionCaption(c, exact) << '\n';
    for (const NamedPoint& pt : points) {
      // Points are transformed and printed one at a time. If one throws, the lines of the points
      // before it have already gone to stdout.
      std::cout << PointLine(pt.name, ApplyBursaWolf(*p, c, exact, pt.xyz)) << '\n';
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    PrintError(e.what());
    return kExitBadInput;
  }
  return kExitDone;
}

}  // namespace

int RunDatum(const Args& args) {
  const std::string what = args.empty() ? "" : args[0];
  // The empty case is separate because begin() + 1 would step past the end. For "apply --exact
  // p.txt", what is "apply" and rest holds "--exact" and "p.txt".
  const Args rest = args.empty() ? Args{} : Args(args.begin() + 1, args.end());
  if (what == "estimate") return Estimate(rest);
  if (what == "apply") return Apply(rest);
  // Help is recognised here just as the first word; in "datum apply --help" it travels in rest to
  // the command line of Apply.
  if (what == "--help" || what == "-h") {
    std::cout << kDatumUsage << "\n\n" << kExitCodeRule << '\n';
    return kExitDone;
  }
  PrintError(what.empty() ? "缺少 estimate 或 apply" : "未知的 datum 命令 '" + what + "'");
  std::cerr << kDatumUsage << '\n';
  return kExitBadInput;
}

}  // namespace koral::cli
