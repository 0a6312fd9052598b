// koral-netgen: writes a generated baseline network as a vector file and a
// datum file, for tests, benchmarks and samples.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"
#include "project/project_file.h"
#include "tools/netgen.h"

namespace {

using koral::KoralError;

constexpr const char* kUsage =
    "Usage: koral-netgen --points N --seed S [--blunders K] [--repeat-fraction F]\n"
    "                    [--receivers MIN-MAX] [--origin LAT,LON] -o OUT.vct\n\n"
    "Writes OUT.vct (the baselines), OUT.datum.txt (the datum: the first point with\n"
    "its true coordinates) and OUT.KRL (a project adjusting OUT.vct from that datum,\n"
    "every other setting at its default). Defaults: no blunders, repeat fraction 0.1, receivers "
    "3-4,\n"
    "origin 30.6,104.0 (degrees). Files are GBK with CR LF.\n";

// Reads the seed digit by digit, since it may fill all 64 bits and so exceed what ParseCount can
// hold. Raises KoralError for an empty text, a sign, a space or anything else but the digits 0-9.
std::uint64_t ParseSeed(const std::string& text) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so a longer text is refused
  // before any arithmetic.
  if (text.empty() || text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw KoralError("--seed wants a non-negative whole number, not '" + text + "'");
  }
  std::uint64_t v = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, because unsigned arithmetic wraps silently. With v =
    // 1844674407370955161, a digit 5 gives the bound 1844674407370955161 and passes, while a 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - digit) / 10) throw KoralError("--seed '" + text + "' is too large");
    v = v * 10 + digit;
  }
  return v;
}

// Zero passes here. The option name is needed just for the error text.
int ParseCount(const std::string& option, const std::string& text) {
  const std::optional<std::int32_t> v = koral::TryParseInt32(text);
  if (!v || *v < 0)
    throw KoralError(option + " wants a non-negative whole number, not '" + text + "'");
  return *v;
}

double ParseReal(const std::string& option, const std::string& text) {
  const std::optional<double> v = koral::TryParseNumber(text);
  if (!v) throw KoralError(option + " wants a number, not '" + text + "'");
  return *v;
}

struct Options {
  koral::NetworkParams params;
  std::string out;
};

// Checks the form of each value and leaves its meaning to GenerateNetwork, which refuses such
// things as fewer points than receivers. An option given twice keeps its last value.
Options ParseArgs(int argc, char** argv) {
  Options o;
  o.params.blunders = 0;
  // NetworkParams has defaults for both, so the values alone cannot tell whether the options were
  // given.
  bool havePoints = false, haveSeed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Returns the word after the option and moves i onto it, so that the loop's own ++i goes on to
    // the next option: for "--points 100" at i = 1 it returns argv[2] and leaves i at 2. Call it
    // once per option that has a value.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw KoralError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--points") {
      o.params.points = ParseCount(arg, value());
      havePoints = true;
    } else if (arg == "--seed") {
      o.params.seed = ParseSeed(value());
      haveSeed = true;
    } else if (arg == "--blunders") {
      o.params.blunders = ParseCount(arg, value());
    } else if (arg == "--repeat-fraction") {
      o.params.repeatFraction = ParseReal(arg, value());
    } else if (arg == "--receivers") {
      const std::string v = value();
      // "3-4" splits at index 1 into "3" and "4"; a single number such as "4" stands for both
      // ends.
      const std::size_t dash = v.find('-');
      const std::string lo = v.substr(0, dash);
      const std::string hi = dash == std::string::npos ? lo : v.substr(dash + 1);
      o.params.minReceivers = ParseCount(arg, lo);
      o.params.maxReceivers = ParseCount(arg, hi);
    } else if (arg == "--origin") {
      const std::string v = value();
      const std::size_t comma = v.find(',');
      // Latitude comes first: "30.6,104.0" splits at index 4 into 30.6 and 104.0.
      if (comma == std::string::npos) throw KoralError("--origin wants LAT,LON in degrees");
      o.params.latitudeDeg = ParseReal(arg, v.substr(0, comma));
      o.params.longitudeDeg = ParseReal(arg, v.substr(comma + 1));
    } else if (arg == "-o" || arg == "--out") {
      o.out = value();
    } else {
      throw KoralError("unknown option '" + arg + "'");
    }
  }
  if (!havePoints) throw KoralError("--points is required");
  if (!haveSeed) throw KoralError("--seed is required");
  if (o.out.empty()) throw KoralError("-o OUT.vct is required");
  return o;
}

void PrintSummary(const koral::GeneratedNetwork& net, const std::string& vct,
                  const std::string& datum, double milliseconds) {
  constexpr double kToDeg = 180.0 / std::numbers::pi;
  // The minimums start high and the maximums low, so that the first point sets both.
  double bMin = 90, bMax = -90, lMin = 1e9, lMax = -1e9, hMin = 1e9, hMax = -1e9;
  for (const koral::GeneratedPoint& p : net.points) {
    bMin = std::min(bMin, p.geodetic.b * kToDeg);
    bMax = std::max(bMax, p.geodetic.b * kToDeg);
    lMin = std::min(lMin, p.geodetic.l * kToDeg);
    lMax = std::max(lMax, p.geodetic.l * kToDeg);
    hMin = std::min(hMin, p.geodetic.h);
    hMax = std::max(hMax, p.geodetic.h);
  }
  // Sessions counted by their number of receivers. The last slot, 10, also takes larger sessions,
  // which keeps the index inside the array.
  std::size_t bySize[11] = {};
  std::size_t repeats = 0;
  for (const koral::GeneratedSession& s : net.sessions) {
    ++bySize[std::min<std::size_t>(s.points.size(), 10)];
    if (s.repeatOf >= 0) ++repeats;
  }
  std::cout << "points " << net.points.size() << ", vectors " << net.lines.size() << ", sessions "
            << net.sessions.size() << " (";
  bool first = true;
  for (std::size_t k = 0; k <= 10; ++k) {
    if (bySize[k] == 0) continue;
    std::cout << (first ? "" : ", ") << bySize[k] << " of " << k;
    first = false;
  }
  std::cout << " receivers; " << repeats << " observed again)\n"
            << "repeated pairs " << koral::RepeatedPairCount(net) << "\n"
            << "latitude " << koral::FormatFixedTrimmed(bMin, 4) << " to "
            << koral::FormatFixedTrimmed(bMax, 4) << ", longitude "
            << koral::FormatFixedTrimmed(lMin, 4) << " to " << koral::FormatFixedTrimmed(lMax, 4)
            << " degrees, heights " << koral::FormatFixedTrimmed(hMin, 1) << " to "
            << koral::FormatFixedTrimmed(hMax, 1) << " m\n"
            << "datum " << koral::DatumFileLines(net).back() << "\n"
            << "blunders " << net.blunders.size();
  if (!net.blunders.empty()) {
    std::cout << " (vector line from 0, component, metres):";
    for (const koral::GeneratedBlunder& b : net.blunders) {
      std::cout << " " << b.vector << "/"
                << "XYZ"[b.component] << "/" << koral::FormatFixedTrimmed(b.size, 3);
    }
  }
  std::cout << "\nwrote " << vct << ", " << datum << " and "
            << std::filesystem::path(vct).replace_extension(".KRL").string() << "\n"
            << "generated in " << koral::FormatFixedTrimmed(milliseconds, 1) << " ms\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for before anything is parsed, so it works without the required options and
  // returns 0.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  // Errors from parsing, generating and writing all end in the handler below with exit code 2.
  // Files written before the error stay on disk.
  try {
    const Options o = ParseArgs(argc, argv);
    // The clock covers the generation alone, not the parsing or the writing.
    const auto start = std::chrono::steady_clock::now();
    const koral::GeneratedNetwork net = koral::GenerateNetwork(o.params);
    const auto end = std::chrono::steady_clock::now();

    const std::string datumPath = koral::DatumFilePath(o.out);
    koral::WriteTextLines(o.out, net.lines);
    koral::WriteTextLines(datumPath, koral::DatumFileLines(net));
    // The matching project: the vector file beside it (the working directory
    // "." is the project's own folder), the datum with its true geocentric
    // coordinates, everything else at its defaults.
    koral::ProjectSettings project = koral::DefaultProjectSettings(".");
    // Stored without its folder: "out/a.vct" becomes "a.vct".
    project.vectorFileName = std::filesystem::path(o.out).filename().string();
    project.datumPoint = net.datumName;
    project.datumCoordType = 0;
    project.datumX = net.datum.x;
    project.datumY = net.datum.y;
    project.datumZ = net.datum.z;
    // "out/a.vct" gives "out/a.KRL". PrintSummary derives the name again in the same way, so
    // change both together.
    const std::string projectPath = std::filesystem::path(o.out).replace_extension(".KRL").string();
    koral::WriteFileAtomic(projectPath, koral::EncodeProjectFile(project));

    PrintSummary(net, o.out, datumPath,
                 std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "koral-netgen: " << e.what() << "\n" << kUsage;
    return 2;
  }
}
