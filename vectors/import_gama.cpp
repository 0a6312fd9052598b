// GNU Gama XML in its two forms. The local form (root <gama-local>) keeps
// points as attributes (<point id= x= y= z= fix=>) and groups vectors in
// <vectors> with one <cov-mat dim= band=> whose text is the upper band of
// the covariance row by row. The global form (root <gnu-gama-data>, a
// <g3-model>) keeps every value in a child element, sets the status of the
// points that follow with <fixed>, <free>, <constr> and <unused>, and groups
// observations in <obs> with a <cov-mat> of <dim>, <band> and <flt> values.
// Covariances are in square millimetres. A group's covariance rows follow
// its observations in order: three for a vector or an observed point, one
// for anything else.

#include <cmath>
#include <map>

#include "core/text.h"
#include "vectors/import_readers.h"
#include "vectors/import_xml.h"
#include "vectors/report_extract.h"

namespace koral {

namespace {

// One millimetre is 1e-3 m, so its square is 1e-6 square metres: a variance of 25 becomes 2.5e-5.
constexpr double kSquareMmToM = 1e-6;

// The upper band of a symmetric matrix, row by row.
class BandMatrix {
 public:
  // Records where each row begins in the packed values, since rows near the bottom are shorter
  // than band + 1. For dim 4 and band 1 the rows hold 2, 2, 2 and 1 values, so the starts are 0,
  // 2, 4 and 6. The values must number exactly Count(dim, band); nothing is checked here, Matrix
  // does that beforehand.
  BandMatrix(std::size_t dim, std::size_t band, std::vector<double> values)
      : dim_(dim), band_(band), values_(std::move(values)), rowStart_(dim) {
    std::size_t k = 0;
    for (std::size_t r = 0; r < dim; ++r) {
      rowStart_[r] = k;
      k += std::min(band, dim - 1 - r) + 1;
    }
  }

  // Row i holds its diagonal and at most `band` values to the right, cut off at the last column. A
  // full matrix of dim 6 and band 5 gives 6+5+4+3+2+1 = 21.
  static std::size_t Count(std::size_t dim, std::size_t band) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < dim; ++i) n += std::min(band, dim - 1 - i) + 1;
    return n;
  }

  // Only the upper half is stored, so an index pair below the diagonal is mirrored first. With dim
  // 4 and band 1, At(2, 1) becomes (1, 2) and reads value 2 + 1 = 3. Pairs outside the band are
  // zero by definition; both indices must be below dim.
  double At(std::size_t i, std::size_t j) const {
    if (j < i) std::swap(i, j);
    if (j - i > band_) return 0;
    return values_[rowStart_[i] + (j - i)];
  }

  std::size_t Dim() const { return dim_; }

 private:
  std::size_t dim_;
  std::size_t band_;
  std::vector<double> values_;
  std::vector<std::size_t> rowStart_;
};

// A vector held back until the whole group has been read, because its covariance can only be cut
// out once the matrix and the total number of rows are known.
struct PendingVector {
  SourceVector v;
  std::size_t row = 0;  // first covariance row
  bool skip = false;    // left out as unsupported
};

// Walks a parsed document and collects the result in out_. Path and options are held by reference
// and must outlive the reader. Read moves the result out, so an instance serves for one call.
class GamaReader {
 public:
  GamaReader(const std::string& path, const ImportOptions& options)
      : path_(path), options_(options), doc_(ReadXmlFile(path)) {}

  SourceFile Read() {
    const XmlElement& root = doc_.Root();
    if (root.LocalName() == "gama-local") {
      Local();
    } else if (root.LocalName() == "gnu-gama-data") {
      Global();
    } else {
      Fail(root.line,
           "不是GNU Gama文件：根元素是<" + root.name + ">，应为<gama-local>或<gnu-gama-data>");
    }
    // One note covers the file, however many groups are affected; it names the matrix where the
    // first such covariance was found.
    if (crossLine_ > 0) {
      out_.summary.notes.push_back("观测组中基线之间的协方差无法保存在基线向量文件中，已舍去(第" +
                                   std::to_string(crossLine_) + "行起)");
    }
    for (const auto& [type, count] : otherTypes_) {
      out_.summary.notes.push_back("跳过<" + type + ">观测 " + std::to_string(count) + " 个");
    }
    // Sessions are numbered consecutively, so the counter is also the highest number given out.
    out_.sessions = session_;
    return std::move(out_);
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& detail) const {
    throw ReportLineError(path_, line, detail);
  }

  // Infinities and NaN are refused even if the parser accepts them, so no such value can reach a
  // coordinate or a covariance.
  double Number(std::string_view text, int line, const std::string& what) const {
    const std::string t = Trim(text);
    const std::optional<double> x = TryParseNumber(t);
    if (!x || !std::isfinite(*x)) Fail(line, what + "“" + t + "”不是数值");
    return *x;
  }

  // Negative numbers are refused before the cast, which would otherwise wrap them to huge sizes.
  std::size_t Count(std::string_view text, int line, const std::string& what) const {
    const std::optional<std::int32_t> n = TryParseInt32(Trim(text));
    if (!n || *n < 0) Fail(line, what + "“" + Trim(text) + "”不是非负整数");
    return static_cast<std::size_t>(*n);
  }

  // Throws unless the options allow skipping. When it does return, the item is merely listed and
  // counted, so the caller must still leave it out of the result itself.
  void Unsupported(int line, const std::string& what) {
    const std::string text = "第" + std::to_string(line) + "行: " + what;
    if (!options_.skipUnsupported) Fail(line, what);
    out_.summary.skippedList.push_back(text);
    ++out_.summary.skipped;
  }

  // --- the local form ---

  std::string Attr(const XmlElement& e, std::string_view name, bool required = true) const {
    // An absent optional attribute comes back as an empty string, the same as one that is present
    // but empty.
    const XmlAttribute* a = e.Attribute(name);
    if (!a && required) Fail(e.line, "<" + e.name + ">缺少属性" + std::string(name));
    return a ? a->value : std::string();
  }

  double AttrNumber(const XmlElement& e, std::string_view name) const {
    return Number(Attr(e, name), e.line, "属性" + std::string(name));
  }

  // Runs over the flat element list instead of descending the tree, and tells the elements apart
  // by their own name and their parent's. The root can be looked up in the same way because the
  // parser makes it its own parent.
  void Local() {
    for (const XmlElement& e : doc_.elements) {
      const std::string_view n = e.LocalName();
      const std::string_view parent = doc_.At(e.parent).LocalName();
      if (n == "point" && parent == "points-observations") {
        LocalPoint(e);
      } else if (n == "vectors") {
        LocalVectors(e);
      } else if ((n == "obs" || n == "height-differences" || n == "coordinates") &&
                 parent == "points-observations") {
        // Each child except the matrix counts as one skipped observation. No rows are tracked,
        // since these groups contain no vectors whose covariance would have to be located.
        for (std::size_t c : e.children) {
          const XmlElement& o = doc_.At(c);
          if (o.LocalName() == "cov-mat") continue;
          ++otherTypes_[std::string(o.LocalName())];
          ++out_.summary.skipped;
        }
      }
    }
  }

  // Points without a `fix` value are ignored without a note. Letters may come in either case and
  // any order, so "ZYX" counts as fully fixed while "xy" goes to Unsupported.
  void LocalPoint(const XmlElement& p) {
    const std::string fix = AsciiLower(Attr(p, "fix", false));
    if (fix.empty()) return;
    const std::string id = Trim(Attr(p, "id"));
    const bool all = fix.find('x') != std::string::npos && fix.find('y') != std::string::npos &&
                     fix.find('z') != std::string::npos;
    if (!all) {
      Unsupported(p.line,
                  "点" + id + "只固定了坐标" + fix + "，控制点文件只能保存三个坐标都固定的点");
      return;
    }
    SourcePoint s;
    s.name = id;
    s.line = p.line;
    // All three coordinates are required once a point is fully fixed; a missing one fails the
    // import even when unsupported items may be skipped.
    s.x = AttrNumber(p, "x");
    s.y = AttrNumber(p, "y");
    s.z = AttrNumber(p, "z");
    out_.fixed.push_back(std::move(s));
  }

  void LocalVectors(const XmlElement& group) {
    std::vector<PendingVector> vectors;
    const XmlElement* cov = nullptr;
    std::size_t rows = 0;
    for (std::size_t c : group.children) {
      const XmlElement& e = doc_.At(c);
      if (e.LocalName() == "vec") {
        PendingVector pv;
        // The three rows are claimed before the vector is judged, so a skipped vector still takes
        // its place and those after it keep the right offset: the second vector starts at row 3
        // either way.
        pv.row = rows;
        rows += 3;
        SourceVector& v = pv.v;
        v.line = e.line;
        v.from = Trim(Attr(e, "from"));
        v.to = Trim(Attr(e, "to"));
        v.dx = AttrNumber(e, "dx");
        v.dy = AttrNumber(e, "dy");
        v.dz = AttrNumber(e, "dz");
        // Only a height other than zero makes the vector unsupported. Leaving the loop at the
        // first one keeps a vector with both heights from being listed and counted twice.
        for (const char* dh : {"from_dh", "to_dh"}) {
          if (e.Attribute(dh) && AttrNumber(e, dh) != 0) {
            Unsupported(e.line, "向量" + v.from + "-" + v.to + "带有仪器高" + dh +
                                    "，基线向量文件只保存点到点的向量");
            pv.skip = true;
            break;
          }
        }
        vectors.push_back(std::move(pv));
      } else if (e.LocalName() == "cov-mat") {
        // Only remembered here, so the matrix may stand before or after the vectors. The pointer
        // stays good because the document no longer changes after parsing.
        cov = &e;
      }
    }
    if (vectors.empty()) return;
    if (!cov) Fail(group.line, "<vectors>缺少<cov-mat>");
    const std::size_t dim = Count(Attr(*cov, "dim"), cov->line, "dim");
    const std::size_t band = Count(Attr(*cov, "band"), cov->line, "band");
    std::vector<double> values;
    for (const std::string& f : SplitFields(cov->text, " ")) {
      values.push_back(Number(f, cov->line, "协方差"));
    }
    Finish(vectors, rows, Matrix(*cov, dim, band, std::move(values)), *cov);
  }

  // --- the global form ---

  enum class Status { Free, Fixed, Other };
  using PointStatus = std::array<Status, 3>;  // n e u

  // Children named n, e or u limit the change to those components and leave the others as they
  // were; without them all three are set. A <fixed> holding <n/> and <e/> changes entries 0 and 1
  // and keeps u.
  void SetStatus(const XmlElement& e, Status s, PointStatus& status) const {
    bool any = false;
    for (std::size_t c : e.children) {
      const std::string_view n = doc_.At(c).LocalName();
      const int k = n == "n" ? 0 : n == "e" ? 1 : n == "u" ? 2 : -1;
      if (k >= 0) status[static_cast<std::size_t>(k)] = s, any = true;
    }
    if (!any) status = {s, s, s};
  }

  // Nothing is returned for names that are not a status, which lets callers use it as a test too.
  // Two statuses fold into Other because the reader only needs to know whether a component is
  // fixed.
  static std::optional<Status> StatusOf(std::string_view name) {
    if (name == "fixed") return Status::Fixed;
    if (name == "free") return Status::Free;
    if (name == "constr" || name == "unused") return Status::Other;
    return std::nullopt;
  }

  const XmlElement& Required(const XmlElement& parent, std::string_view name) const {
    const XmlElement* e = doc_.Child(parent, name);
    if (!e) Fail(parent.line, "<" + parent.name + ">缺少<" + std::string(name) + ">");
    return *e;
  }

  double ChildNumber(const XmlElement& parent, std::string_view name) const {
    const XmlElement& e = Required(parent, name);
    return Number(e.text, e.line, "<" + std::string(name) + ">的内容");
  }

  void Global() {
    const XmlElement* model = doc_.Child(doc_.Root(), "g3-model");
    if (!model) Fail(doc_.Root().line, "<gnu-gama-data>中没有<g3-model>");
    PointStatus current{Status::Free, Status::Free, Status::Free};
    // Document order matters: `current` carries over from one status element to the next. After
    // <fixed/>, points A and B are fixed; a following <free/> applies from point C on.
    for (std::size_t c : model->children) {
      const XmlElement& e = doc_.At(c);
      const std::string_view n = e.LocalName();
      if (const std::optional<Status> s = StatusOf(n)) {
        SetStatus(e, *s, current);
      } else if (n == "point") {
        GlobalPoint(e, current);
      } else if (n == "obs") {
        GlobalObs(e);
      }
    }
  }

  // The status is passed by value, so settings inside the point refine this copy only and do not
  // carry over to the points that follow.
  void GlobalPoint(const XmlElement& p, PointStatus status) {
    for (std::size_t c : p.children) {
      if (const std::optional<Status> s = StatusOf(doc_.At(c).LocalName())) {
        SetStatus(doc_.At(c), *s, status);
      }
    }
    // Zero fixed components means the point is dropped silently, one or two that it is
    // unsupported, three that it is kept as a control point.
    const int fixedCount =
        static_cast<int>(std::count(status.begin(), status.end(), Status::Fixed));
    if (fixedCount == 0) return;
    const std::string id = Trim(Required(p, "id").text);
    if (fixedCount < 3) {
      Unsupported(p.line, "点" + id + "只固定了部分坐标，控制点文件只能保存三个坐标都固定的点");
      return;
    }
    // <x> alone decides whether the point has Cartesian coordinates. If it is there but <y> or <z>
    // is missing, ChildNumber fails the import.
    if (!doc_.Child(p, "x")) {
      Unsupported(p.line, "固定点" + id + "没有<x><y><z>坐标，控制点文件只能保存地心直角坐标");
      return;
    }
    SourcePoint s;
    s.name = id;
    s.line = p.line;
    s.x = ChildNumber(p, "x");
    s.y = ChildNumber(p, "y");
    s.z = ChildNumber(p, "z");
    out_.fixed.push_back(std::move(s));
  }

  // Unlike the local form, one group can mix vectors with other observations, so the rows of those
  // left out must be counted as well. For a vector, an <xyz> and another vector, the vectors start
  // at rows 0 and 6, and the matrix must have dimension 9.
  void GlobalObs(const XmlElement& obs) {
    std::vector<PendingVector> vectors;
    const XmlElement* cov = nullptr;
    std::size_t rows = 0;
    for (std::size_t c : obs.children) {
      const XmlElement& e = doc_.At(c);
      const std::string_view n = e.LocalName();
      if (n == "vector") {
        PendingVector pv;
        pv.row = rows;
        SourceVector& v = pv.v;
        v.line = e.line;
        v.from = Trim(Required(e, "from").text);
        v.to = Trim(Required(e, "to").text);
        v.dx = ChildNumber(e, "dx");
        v.dy = ChildNumber(e, "dy");
        v.dz = ChildNumber(e, "dz");
        for (const char* dh : {"from-dh", "to-dh"}) {
          if (doc_.Child(e, dh) && ChildNumber(e, dh) != 0) {
            Unsupported(e.line, "向量" + v.from + "-" + v.to + "带有仪器高<" + dh +
                                    ">，基线向量文件只保存点到点的向量");
            pv.skip = true;
            break;
          }
        }
        vectors.push_back(std::move(pv));
        rows += 3;
      } else if (n == "cov-mat") {
        cov = &e;
      } else if (n == "xyz") {
        rows += 3;
        ++otherTypes_[std::string(n)];
        ++out_.summary.skipped;
      } else {
        rows += 1;
        ++otherTypes_[std::string(n)];
        ++out_.summary.skipped;
      }
    }
    // A group without vectors needs no matrix; its observations are already counted as skipped by
    // now.
    if (vectors.empty()) return;
    if (!cov) Fail(obs.line, "<obs>缺少<cov-mat>");
    const std::size_t dim = Count(Required(*cov, "dim").text, cov->line, "<dim>");
    const std::size_t band = Count(Required(*cov, "band").text, cov->line, "<band>");
    std::vector<double> values;
    for (std::size_t c : cov->children) {
      const XmlElement& f = doc_.At(c);
      if (f.LocalName() == "flt") values.push_back(Number(f.text, f.line, "<flt>的内容"));
    }
    Finish(vectors, rows, Matrix(*cov, dim, band, std::move(values)), *cov);
  }

  // --- shared ---

  BandMatrix Matrix(const XmlElement& cov, std::size_t dim, std::size_t band,
                    std::vector<double> values) const {
    // Zero must be refused before the next line, where dim - 1 would wrap around. The upper limit
    // bounds the work and memory that a stated dimension can cause.
    if (dim == 0 || dim > 100000) Fail(cov.line, "协方差矩阵的维数" + std::to_string(dim) + "无效");
    // A band wider than the matrix means a full one: dim 3 with band 5 is read as band 2 and needs
    // 6 values. The count check that follows is what keeps BandMatrix::At within its values.
    band = std::min(band, dim - 1);
    const std::size_t expected = BandMatrix::Count(dim, band);
    if (values.size() != expected) {
      Fail(cov.line, "协方差矩阵(维数" + std::to_string(dim) + "，带宽" + std::to_string(band) +
                         ")应有 " + std::to_string(expected) + " 个数，实有 " +
                         std::to_string(values.size()) + " 个");
    }
    return BandMatrix(dim, band, std::move(values));
  }

  void Finish(std::vector<PendingVector>& vectors, std::size_t rows, const BandMatrix& c,
              const XmlElement& cov) {
    // With equal sizes, each vector's row + 2 lies inside the matrix, which the reads below depend
    // on.
    if (c.Dim() != rows) {
      Fail(cov.line, "协方差矩阵的维数为" + std::to_string(c.Dim()) + "，而观测组有 " +
                         std::to_string(rows) + " 个观测值");
    }
    // Every group that gets this far becomes one session of its own, shared by its vectors.
    ++session_;
    for (const PendingVector& pv : vectors) {
      const std::size_t r = pv.row;
      // Looks for a nonzero value that ties this vector to other rows of the group, which the
      // per-vector covariance cannot hold. For the vector at row 0 of a six-row group, that means
      // columns 3 to 5. It runs before the skip test, so ties of skipped vectors count too, and it
      // stops for good after the first hit.
      for (std::size_t j = 0; j < rows && crossLine_ == 0; ++j) {
        if ((j < r || j >= r + 3) &&
            (c.At(r, j) != 0 || c.At(r + 1, j) != 0 || c.At(r + 2, j) != 0)) {
          crossLine_ = cov.line;
        }
      }
      if (pv.skip) continue;
      SourceVector v = pv.v;
      v.cov = {c.At(r, r),         c.At(r, r + 1),     c.At(r, r + 2),
               c.At(r + 1, r + 1), c.At(r + 1, r + 2), c.At(r + 2, r + 2)};
      for (double& x : v.cov) x *= kSquareMmToM;
      v.session = session_;
      out_.vectors.push_back(std::move(v));
    }
  }

  const std::string& path_;
  const ImportOptions& options_;
  XmlDocument doc_;
  SourceFile out_;
  int session_ = 0;
  // Zero means none found, as line numbers start at 1.
  int crossLine_ = 0;
  std::map<std::string, int> otherTypes_;
};

}  // namespace

SourceFile ReadGamaFile(const std::string& path, const ImportOptions& options) {
  return GamaReader(path, options).Read();
}

}  // namespace koral
