#pragma once
// The weights of the baseline vectors, from the covariances their processing
// software stated. Those are too optimistic, often by factors of 2 to 10,
// and leave the antennas' centring out; a weight model corrects each
// vector's 3 x 3 covariance C_k before the run:
//   基线协方差        C_k (the stated covariance, as before)
//   协方差乘因子      F^2 C_k
//   协方差加对中误差  C_k + (s_i^2 + s_j^2 + (b d_k 1e-6)^2) I
// with s_i, s_j the centring errors of the two ends in metres (one value
// for all points, or per point from a centring file), b in ppm and d_k the
// length of the observed vector in metres. The models are pure computations
// on the vectors; the run weights by the inverse of what they return.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "adjust/network.h"
#include "core/small_matrix.h"
#include "project/settings.h"
#include "vectors/vector_file.h"

namespace koral {

enum class WeightModel { Covariance, Factor, Centring };
// The items of the settings' choice, in this order.
inline constexpr int kWeightModelChoices = kWeightModelItems;

// "covariance", "factor" or "centring", as the command line, the side file's
// listings and summary.json name them.
const char* WeightModelName(WeightModel model);
// "基线协方差", "协方差乘因子" or "协方差加对中误差".
const char* WeightModelCaption(WeightModel model);
// The model of a name, none for another text.
std::optional<WeightModel> WeightModelOfName(const std::string& name);

// A centring file: the points whose centring error differs from the one for
// all. GBK text, one point a line: NAME S_mm (blank lines and lines
// starting with "#" skipped).
struct CentringEntry {
  std::string name;
  double mm = 0;
  int line = 0;
};
struct CentringFile {
  std::string path;  // empty when there is none
  std::vector<CentringEntry> points;
};

// Raises FileError "文件 PATH 第N行: ..." for a line of other than two
// fields, a centring error that is not a number of zero or more, or a name
// given twice (letter case does not count, as in the point list); and as
// ReadTextLines does for a file that cannot be read.
CentringFile ReadCentringFile(const std::string& path);

struct WeightSettings {
  WeightModel model = WeightModel::Covariance;
  double factor = 1;      // F of 协方差乘因子
  double centringMm = 0;  // s of every point not in the file, 协方差加对中误差
  double ppm = 0;         // b of 协方差加对中误差
  CentringFile centring;

  bool IsDefault() const { return model == WeightModel::Covariance; }
};

// Raises InputError naming the value when F is not above zero, or the
// centring error or the ppm is below zero or not finite.
void CheckWeightSettings(const WeightSettings& settings);

// The stated covariance of a vector, its single-precision terms widened.
Matrix33 StatedCovariance(const tvectordata& v);

// The covariance of every vector under the model, in table order. A vector
// end without an entry of the centring file takes centringMm; names are
// matched without regard to letter case; an entry no vector uses is left
// alone, since a file may list the points of vectors marked "*". Raises
// InputError as CheckWeightSettings does.
std::vector<Matrix33> ModelledCovariances(const std::vector<tvectordata>& vectors,
                                          const WeightSettings& settings);

}  // namespace koral
