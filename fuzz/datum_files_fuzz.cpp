// The inputs of the datum transformation: the input read as a common-points
// file, estimated and listed when it reads, and as a point list, carried by
// the parameters in both conventions and both rotation forms.

#include <cstddef>
#include <cstdint>

#include "datum/bursa_wolf.h"
#include "datum/datum_files.h"
#include "datum/datum_listing.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  const std::string path = fuzz::WriteInput("input.txt", fuzz::Bytes(data, size));
  fuzz::Guarded([&] {
    const std::vector<CommonPoint> points = ReadCommonPoints(path);
    const BursaWolfEstimate e = EstimateBursaWolf(points);
    EstimateLines(e, DatumModel::MolodenskyBadekas, points);
    EstimateJson(e, DatumModel::BursaWolf, points);
  });
  fuzz::Guarded([&] {
    const SevenParameters p{{-84.31, 101.22, -58.07}, {2.5, -1.75, 3.2}, 23.5};
    for (const NamedPoint& q : ReadPointList(path)) {
      for (const bool exact : {false, true}) {
        PointLine(q.name, ApplyBursaWolf(p, RotationConvention::CoordinateFrame, exact, q.xyz));
      }
    }
  });
  return 0;
}
