#pragma once
// The covariance of the adjusted coordinates, reached block by block: m(c, e)
// of Block(i, j) couples component c of point i with component e of point j
// (0 X, 1 Y, 2 Z), in square metres. Every block of the datum point (the
// last) is zero.

#include "core/block_covariance.h"

namespace koral {

using CoordinateCovariance = BlockCovariance<3>;

}  // namespace koral
