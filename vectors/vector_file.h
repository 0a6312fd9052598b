#pragma once
// The baseline vector file: one baseline per line, fields separated by runs
// of blanks:
//   from to DX DY DZ Dxx Dyy Dzz Dxy Dxz Dyz session [status]
// Components in metres (WGS-84 Cartesian, to minus from), the covariance in
// square metres, status "*" for a baseline left out of processing. Lines of
// fewer than 12 fields are not baselines, but their first two fields still
// name points.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace koral {

// One observed baseline as the adjustment holds it: components in double,
// covariance terms in single precision.
struct tvectordata {
  std::string from;
  std::string to;
  double dx = 0, dy = 0, dz = 0;
  float dxx = 0, dyy = 0, dzz = 0, dxy = 0, dxz = 0, dyz = 0;
  std::string session;
};

// The vectors in use, shared by the workbook that built them and the
// results of every run made from them. Never changed in place: a new build
// makes new ones, and a result keeps those it was computed from.
using SharedVectors = std::shared_ptr<const std::vector<tvectordata>>;

inline SharedVectors ShareVectors(std::vector<tvectordata> vectors) {
  return std::make_shared<const std::vector<tvectordata>>(std::move(vectors));
}

// Limits of the text fields, in GBK bytes; longer texts are cut on loading.
inline constexpr std::size_t kPointNameBytes = 20;
inline constexpr std::size_t kSessionBytes = 5;
inline constexpr std::size_t kStatusBytes = 1;

// Field captions as the vector table names them, in file order.
inline constexpr std::array<const char*, 13> kVectorFieldNames{
    "起点", "终点", "DX",  "DY",  "DZ",       "Dxx",     "Dyy",
    "Dzz",  "Dxy",  "Dxz", "Dyz", "观测时段", "数据状态"};

struct VectorRecord {
  tvectordata vector;
  std::string status;  // cut to one byte; "*" excludes
  int line = 0;        // line of the file, counted from 1
};

// A line of a vector file that could not be read.
class VectorLineError : public ConversionError {
 public:
  VectorLineError(int line, const std::string& detail);
  int Line() const { return line_; }
  const std::string& Detail() const { return detail_; }

 private:
  int line_;
  std::string detail_;
};

// What no survey's baseline has: a component beyond 10 000 km, a negative
// variance, or a covariance term beyond the square of 10 000 km (NaN and
// the infinities included). The adjustment and the geodetic
// conversions after it are only defined on real baselines.
inline constexpr double kMaxComponentMetres = 1e7;
inline constexpr double kMaxCovarianceSquareMetres = kMaxComponentMetres * kMaxComponentMetres;

// Why `value` (written as `text` in the file) cannot be field `field` of a
// baseline (counted from 0 as kVectorFieldNames: 2 to 4 the components, 5
// to 7 the variances, 8 to 10 the covariances), in Chinese; nothing when it
// can, or when the field holds no number.
std::optional<std::string> VectorValueFault(std::size_t field, double value,
                                            std::string_view text);

// True when the status, with blanks removed, is "*".
bool IsExcludedStatus(const std::string& status);

// The baselines of a file's lines, in order, with their status. A numeric
// field that is not a number raises VectorLineError naming the line (from 1)
// and the field, as "'x' is not a valid floating point value for field 'DX'".
std::vector<VectorRecord> ReadVectorLines(const std::vector<std::string>& lines);

// A line with some fields but fewer than 12: no baseline.
struct ShortLine {
  int line = 0;  // counted from 1
  std::size_t fields = 0;
};

// ReadVectorLines, CollectPointNames and the short lines in one pass, each
// line split once: what a listing of a large file needs.
struct VectorFileScan {
  std::vector<VectorRecord> records;
  std::vector<std::string> pointNames;
  std::vector<ShortLine> shortLines;
};
VectorFileScan ScanVectorLines(const std::vector<std::string>& lines);

// The records whose status does not exclude them, as the adjustment takes
// them.
std::vector<tvectordata> VectorsInUse(const std::vector<VectorRecord>& records);

// Distinct names in fields 0 and 1 of every line with at least two fields,
// in order of first appearance; names differing only in the case of Latin
// letters count as one, spelled as first met. Names are cut to 20 bytes as
// the tables cut them.
std::vector<std::string> CollectPointNames(const std::vector<std::string>& lines);
std::vector<std::string> CollectPointNames(std::span<const std::string_view> lines);

// The distinct end points of the vectors: for each vector in order its
// from-point, then its to-point, unless a name equal to it without regard
// to the case of Latin letters is already listed (the first spelling stays).
// This is the point list of the vectors in use.
std::vector<std::string> PointListOf(const std::vector<tvectordata>& vectors);

// One row of the vector table as it is exported: texts and numbers, where a
// number may be an empty cell.
struct VectorExportRow {
  std::string from;
  std::string to;
  std::array<std::optional<double>, 9> values;  // DX DY DZ Dxx Dyy Dzz Dxy Dxz Dyz
  std::string session;
  std::string status;
};

// The export form of a row: all 13 fields, each followed by one blank.
std::string WriteVectorLine(const VectorExportRow& row);

// The shortest general form with at most 15 significant digits: plain
// decimal for magnitudes from 1e-5 below 1e15, otherwise mantissa, "E" and
// a signed exponent without leading zeros (1.234E-6, 1E+15).
std::string FormatGeneral15(double x);
// As FormatGeneral15, into `out`, which has room for kSignificantChars of
// core/text.h; returns the end of the text.
char* FormatGeneral15To(char* out, double x);

}  // namespace koral
