#pragma once
// Seeded generator of GPS baseline networks for tests, benchmarks and samples.
//
// The network is a railway-like corridor: pairs of control points on both
// sides of a gently curving line, one pair every 2-3 km, on the WGS-84
// ellipsoid. A long corridor runs in legs of a few hundred kilometres joined
// by U-turns, so that even 10 000 points stay within a region of plausible
// size. Points are observed in sessions of 3 to 4 receivers in the
// edge-connected leapfrog pattern: each session shares two points with the
// one before and contributes every baseline among its receivers. A share of
// the sessions is observed once more in a later session (repeated
// baselines).
//
// Every baseline carries a correlated covariance built in the local
// east-north-up frame (formal sigmas of a few millimetres plus a part
// proportional to the length, the vertical about twice the horizontal) and
// rotated into the Earth-centred frame; its observation is the true
// difference plus noise drawn from that very covariance, as the file gives
// it (7 significant digits, single precision after reading). An adjustment
// that weights by the inverse covariance therefore finds a unit-weight error
// near 1. Optional blunders of a few decimetres go onto one component each.
//
// Output is the same on every run and every machine for the same
// parameters: the engine is std::mt19937_64 and every distribution is
// written here from its raw output. Independent streams feed the corridor,
// the sessions, the noise and the blunders, so a network with blunders
// differs from the same network without them only in the blundered lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "vectors/vector_file.h"

namespace koral {

struct NetworkParams {
  int points = 100;
  std::uint64_t seed = 1;

  // Receivers of one session, drawn uniformly from [minReceivers, maxReceivers].
  int minReceivers = 3;
  int maxReceivers = 4;

  // Share of the sessions that are observed again (same points, new session
  // label) one to three sessions later; 0 to 1.
  double repeatFraction = 0.1;

  // Vectors that get 0.2-0.6 m added to one component, picked at random
  // among those that share no point with a vector already picked (then
  // among the rest, when too many are asked for).
  int blunders = 0;
  double minBlunder = 0.2, maxBlunder = 0.6;  // metres

  // Start of the corridor (degrees, metres) and its general direction
  // (degrees clockwise from north).
  double latitudeDeg = 30.6;
  double longitudeDeg = 104.0;
  double azimuthDeg = 80.0;
  double minHeight = 400, maxHeight = 700;

  // Distance between successive pairs along the line, and the length of a
  // leg before the corridor turns back beside itself.
  double minSpacing = 2000, maxSpacing = 3000;  // metres
  double legLengthKm = 500;
  // Legs of one band of the corridor: each U-turn moves the next leg some
  // 25 km aside, so a band this many legs wide spans about 29 degrees of
  // latitude. The band's last leg (an eastward one) runs on past its end by
  // a leg and a gap, and the next band lies beside it, the legs moving back
  // the other way: a network of any size stays within a belt of latitude.
  int bandLegs = 131;

  // Formal precision: horizontal sigma = a + b * length, with a and b drawn
  // per vector from these ranges, vertical sigma verticalRatio times it; each
  // session scales them by 0.85-1.2 and each axis by 0.9-1.1. Correlations
  // between the local axes lie within +-0.3.
  double minSigmaMm = 2.0, maxSigmaMm = 3.0;
  double minPpm = 0.5, maxPpm = 1.0;
  double verticalRatio = 2.0;
};

struct GeneratedPoint {
  std::string name;
  Geodetic geodetic;  // where the point was placed (radians, metres)
  Cartesian truth;    // WGS-84 Cartesian, rounded to 0.1 mm; this is the truth
};

struct GeneratedSession {
  std::string label;        // as written in the file
  std::vector<int> points;  // indices into GeneratedNetwork::points
  int repeatOf = -1;        // index of the session observed again, -1 for none
};

// One line of the vector file, in file order.
struct GeneratedBaseline {
  int from = 0, to = 0;  // indices into GeneratedNetwork::points
  int session = 0;       // index into GeneratedNetwork::sessions
};

struct GeneratedBlunder {
  std::size_t vector = 0;  // index of the vector line, from 0
  int component = 0;       // 0 DX, 1 DY, 2 DZ
  double size = 0;         // metres, signed, as added
};

struct GeneratedNetwork {
  // The vector file, one baseline per line, in the export form of the
  // vector table (UTF-8; write with WriteTextLines).
  std::vector<std::string> lines;
  // The same lines as a reader gets them.
  std::vector<tvectordata> vectors;
  std::vector<GeneratedBaseline> baselines;
  std::vector<GeneratedPoint> points;      // the datum first
  std::vector<GeneratedSession> sessions;  // in observation order

  // The datum: the first point, with its true coordinates.
  std::string datumName;
  Cartesian datum;

  std::vector<GeneratedBlunder> blunders;   // ascending vector index
  std::vector<std::size_t> blunderIndices;  // the same indices alone
};

// Raises KoralError when the parameters make no network (fewer points than
// receivers, an empty or impossible receiver range, more blunders than
// vectors, a fraction outside [0, 1], more than 2 000 000 points, a latitude
// beyond 80 degrees).
GeneratedNetwork GenerateNetwork(const NetworkParams& params);

// The label of session `index` (from 0) of `count`, five characters at most:
// up to 99 999 sessions their numbers from 1, zero-padded to the width of
// the largest but at least four digits; beyond that the first 99 999 five
// digits and the rest a capital letter and four base-36 digits ("A0000",
// "A0001", ...). Labels are unique, also without regard to letter case, and
// ascend in byte order. Raises KoralError past the last label.
std::string SessionLabel(std::size_t index, std::size_t count);

// The datum file beside a vector file: a comment line starting with "#",
// then "NAME X Y Z" with the coordinates to 0.1 mm.
std::vector<std::string> DatumFileLines(const GeneratedNetwork& network);

// OUT.vct -> OUT.datum.txt (any other name gets ".datum.txt" appended).
std::string DatumFilePath(const std::string& vectorFilePath);

// Pairs of points (either direction) observed in more than one session.
std::size_t RepeatedPairCount(const GeneratedNetwork& network);

}  // namespace koral
