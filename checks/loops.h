#pragma once
// Loops of baselines on the workbook's loop page: the loop list
// (form.loopLines, Memo1), the loop builder driven by double-clicks on the
// point list box (ListBox1, caption Label2), the synchronous loop search, the
// closure computation and loop files.
//
// A loop line: fields separated by runs of blanks; field 1 is the start
// point, every later field a step written session + "|" + the point it
// reaches, the last step reaching the start point again:
//   P1 S1|P2 S1|P3 S1|P1
// Point names and sessions therefore hold neither blanks nor "|".
//
// The computations here take the vectors as typed input and compare names
// and sessions exactly; the workbook's commands over them (the builder, the
// search, the closures on the loop page, loop files through the dialogs)
// are in checks/workbook_checks.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vectors/vector_file.h"

namespace koral {

// --- synchronous loop search -----------------------------------------------

// Up to three triangles per session, from the first four points the
// session's vectors touch (in table order, from-point before to-point,
// letter case ignored): P1-P2-P3, then with a fourth point P1-P2-P4 and
// P2-P3-P4. Sessions are taken in order of first appearance, spellings that
// differ only in letter case counting as the first one seen; a session with
// fewer than three vectors or three points gives none. Whether the vectors
// of a triangle exist is left to the closure computation.
std::vector<std::string> FindSynchronousLoops(const std::vector<tvectordata>& vectors);

// --- closures --------------------------------------------------------------

// A loop is synchronous when all its steps name one session, and is judged
// with K of Edit7 (form.syncLoopFactor):
//   Δ = sqrt(N*(a/1000)^2 + (b/1e6)^2 * Q) / K
// A loop whose steps use more than one session joins independent
// observations and is judged with K of Edit8 (form.independentLoopFactor):
//   Δ = sqrt(N*(a/1000)^2 + (b/1e6)^2 * Q) * K
// N is the number of steps, Q the sum of the squared vector lengths (m^2),
// a and b the captured fixed (mm) and proportional (ppm) errors.
enum class LoopKind { Synchronous, Independent };

struct LoopClosure {
  enum class Status {
    NoSteps,  // a start point alone: nothing to judge
    // A field that is no step, a step without its vector, or a loop that
    // does not end at its start point.
    Broken,
    Closed,
  };
  Status status = Status::NoSteps;
  LoopKind kind = LoopKind::Synchronous;
  int steps = 0;  // N
  double wx = 0, wy = 0, wz = 0;
  double sumSquaredLengths = 0;  // Q
};

// Walks one loop line over the vectors. Each step takes the first vector in
// table order of the step's session joining the two points in either
// direction, with the sign of the direction walked.
LoopClosure MeasureLoop(const std::vector<tvectordata>& vectors, std::string_view line);

// MeasureLoop for many loops over the same vectors: indexes them once. The
// index refers to the vectors, which must outlive the meter unchanged.
class LoopMeter {
 public:
  explicit LoopMeter(const std::vector<tvectordata>& vectors);
  ~LoopMeter();
  LoopMeter(const LoopMeter&) = delete;
  LoopMeter& operator=(const LoopMeter&) = delete;
  LoopClosure Measure(std::string_view line) const;

 private:
  class Index;
  std::unique_ptr<const Index> index_;
};

// The tolerance Δ in metres of a measured loop for the factor K of its kind.
double LoopTolerance(const LoopClosure& loop, std::int32_t a, std::int32_t b, std::int32_t k);

// The tolerance line, ending in a blank; a loop over several sessions also
// names the formula that judged it:
//   "限差Δ=    0.0039m "
//   "限差Δ=    0.0387m （独立边闭合环限差：Δ=(√N)×σ×K，K=2）"
std::string LoopToleranceLine(LoopKind kind, double tolerance, std::int32_t k);

// The tolerance factor K of a box's text: a positive integer, blanks around
// it allowed. Raises ConversionError for a text that is not an integer and
// KoralError for zero or less.
std::int32_t LoopFactor(const std::string& text);

// --- loop files ------------------------------------------------------------

// The lines of a loop file (GBK, any line end). Raises FileError naming the
// file and the line for a file that cannot be read, a line that is not GBK
// text or a line holding a control character.
std::vector<std::string> ReadLoopFile(const std::string& path);

}  // namespace koral
