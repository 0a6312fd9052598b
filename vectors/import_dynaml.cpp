// DynaML measurement files. A type G measurement holds one baseline, a type
// X cluster several, each as First, Second and a GPSBaseline element; the
// GPSCovariance elements inside a cluster's baselines are the covariances
// between them, which the vector file cannot hold. Pscale, Lscale and Hscale
// act in the local frame of each station, so a baseline scaled by them has
// no Cartesian covariance of its own to write.

#include <cmath>
#include <map>

#include "core/text.h"
#include "vectors/import_readers.h"
#include "vectors/import_xml.h"
#include "vectors/report_extract.h"

namespace koral {

namespace {

// Owns the parsed tree and gathers the output in out_ as it walks. The methods pass references to
// elements of doc_, which stay good as long as the reader lives.
class DynaMlReader {
 public:
  DynaMlReader(const std::string& path, const ImportOptions& options)
      : path_(path), options_(options), doc_(ReadXmlFile(path)) {}

  SourceFile Read() {
    const XmlElement& root = doc_.Root();
    if (root.LocalName() != "DnaXmlFormat") {
      Fail(root.line, "不是DynaML文件：根元素是<" + root.name + ">，应为<DnaXmlFormat>");
    }
    // Other children of the root are passed over without a note.
    for (std::size_t c : root.children) {
      const XmlElement& m = doc_.At(c);
      if (m.LocalName() == "DnaMeasurement") Measurement(m);
    }
    // One note per file, however many clusters are affected; it names the first line where it
    // happened.
    if (crossLine_ > 0) {
      out_.summary.notes.push_back(
          "类型X测量中基线之间的协方差无法保存在基线向量文件中，已舍去(第" +
          std::to_string(crossLine_) + "行起)");
    }
    for (const auto& [type, count] : otherTypes_) {
      out_.summary.notes.push_back("跳过类型" + type + "的测量 " + std::to_string(count) + " 个");
    }
    // Counts the session numbers given out, those of measurements skipped for their scale
    // included, so the next file starts above all of them.
    out_.sessions = running_;
    // Moves the result out, so Read serves for one call per reader.
    return std::move(out_);
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& detail) const {
    throw ReportLineError(path_, line, detail);
  }

  std::string Text(const XmlElement& e) const { return Trim(e.text); }

  double Number(const XmlElement& e) const {
    const std::string t = Text(e);
    const std::optional<double> x = TryParseNumber(t);
    if (!x || !std::isfinite(*x)) Fail(e.line, "<" + e.name + ">的内容“" + t + "”不是数值");
    return *x;
  }

  // The error carries the line of the parent, as the absent element has none.
  const XmlElement& Required(const XmlElement& parent, std::string_view name) const {
    const XmlElement* e = doc_.Child(parent, name);
    if (!e) Fail(parent.line, "<" + parent.name + ">缺少<" + std::string(name) + ">");
    return *e;
  }

  // An absent scale means 1, but one that is present must hold a number.
  double Scale(const XmlElement& m, std::string_view name) const {
    const XmlElement* e = doc_.Child(m, name);
    return e ? Number(*e) : 1.0;
  }

  void Measurement(const XmlElement& m) {
    const std::string type = AsciiUpperLetter(Text(Required(m, "Type")));
    if (type != "G" && type != "X") {
      ++otherTypes_[type.empty() ? "(空)" : type];
      ++out_.summary.skipped;
      return;
    }
    // One number per measurement, so all baselines of a cluster share a session. It is taken
    // before the scale checks and is not given back if the measurement is skipped.
    const int session = ++running_;
    const double vscale = Scale(m, "Vscale");
    if (!(vscale > 0)) Fail(m.line, "Vscale应大于0");
    for (const char* name : {"Pscale", "Lscale", "Hscale"}) {
      const double s = Scale(m, name);
      // An exact comparison is enough, since "1", "1.0" and "1.000" all parse to the same double.
      if (s == 1.0) continue;
      const std::string what = "第" + std::to_string(m.line) + "行的类型" + type + "测量(" +
                               Ends(m) + ")的" + name + "为" + FormatSignificant(s, 15) +
                               "，它作用于测站的当地坐标系，无法换算为基线的协方差";
      // Either stops the import or leaves the measurement out whole. No baseline has been added
      // yet, so a cluster is never taken in part and counts as one skipped measurement.
      if (!options_.skipUnsupported) Fail(m.line, what);
      out_.summary.skippedList.push_back(what);
      ++out_.summary.skipped;
      return;
    }
    bool excluded = false;
    // No element, or an empty one, leaves the measurement in use; "*" marks all its baselines, and
    // other text is an error.
    if (const XmlElement* ignore = doc_.Child(m, "Ignore")) {
      const std::string t = Text(*ignore);
      if (t == "*") {
        excluded = true;
      } else if (!t.empty()) {
        Fail(ignore->line, "<Ignore>的内容“" + t + "”应为空或“*”");
      }
    }
    // Children are walked in document order because position ties the ends to a baseline. First
    // carries over, while Second must be given anew: First A, Second B, baseline, Second C,
    // baseline gives A-B and A-C, but a further baseline without another Second fails.
    std::string first, second;
    bool secondFresh = false;
    int baselines = 0;
    for (std::size_t c : m.children) {
      const XmlElement& e = doc_.At(c);
      if (e.LocalName() == "First") {
        first = Text(e);
      } else if (e.LocalName() == "Second") {
        second = Text(e);
        secondFresh = true;
      } else if (e.LocalName() == "GPSBaseline") {
        if (first.empty()) Fail(e.line, "基线之前缺少<First>");
        if (!secondFresh || second.empty()) Fail(e.line, "基线之前缺少<Second>");
        secondFresh = false;
        if (type == "G" && baselines > 0) Fail(e.line, "类型G测量只能有一条基线");
        ++baselines;
        Baseline(e, first, second, vscale, excluded, session);
      }
    }
    if (baselines == 0) Fail(m.line, "类型" + type + "测量中没有<GPSBaseline>");
    // The declared count is compared for clusters only, and a cluster without Total is accepted.
    if (type == "X") {
      if (const XmlElement* total = doc_.Child(m, "Total")) {
        const std::optional<std::int32_t> n = TryParseInt32(Text(*total));
        if (!n || *n != baselines) {
          Fail(total->line, "<Total>为“" + Text(*total) + "”，而测量中有 " +
                                std::to_string(baselines) + " 条基线");
        }
      }
    }
  }

  // Serves the scale message, which is built before the ends are checked, so a missing one shows
  // as "?" instead of failing. A cluster is named by a single pair.
  std::string Ends(const XmlElement& m) const {
    const XmlElement* f = doc_.Child(m, "First");
    const XmlElement* s = doc_.Child(m, "Second");
    return (f ? Text(*f) : std::string("?")) + "-" + (s ? Text(*s) : std::string("?"));
  }

  void Baseline(const XmlElement& b, const std::string& first, const std::string& second,
                double vscale, bool excluded, int session) {
    SourceVector v;
    v.from = first;
    v.to = second;
    v.line = b.line;
    v.dx = Number(Required(b, "X"));
    v.dy = Number(Required(b, "Y"));
    v.dz = Number(Required(b, "Z"));
    static constexpr const char* kSigma[] = {"SigmaXX", "SigmaXY", "SigmaXZ",
                                             "SigmaYY", "SigmaYZ", "SigmaZZ"};
    // The factor applies to all six terms directly, as it scales variances: Vscale 2 turns 0.003
    // into 0.006. ImportBaselines multiplies by the user's factor on top of this.
    for (std::size_t k = 0; k < 6; ++k) v.cov[k] = vscale * Number(Required(b, kSigma[k]));
    // Zero stands for none seen yet, so only the first such baseline sets the line.
    if (crossLine_ == 0 && doc_.Child(b, "GPSCovariance")) crossLine_ = b.line;
    v.excluded = excluded;
    v.session = session;
    if (excluded) {
      out_.summary.markedList.push_back(v.from + "-" + v.to + " 第" + std::to_string(b.line) +
                                        "行: <Ignore>*</Ignore>");
    }
    out_.vectors.push_back(std::move(v));
  }

  // Changes ASCII letters only, which leaves the bytes of UTF-8 text intact for the note on
  // skipped types.
  static std::string AsciiUpperLetter(std::string t) {
    for (char& c : t) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return t;
  }

  // Path and options are borrowed from the caller and must outlive the reader, which holds here
  // because it is a temporary within one call.
  const std::string& path_;
  const ImportOptions& options_;
  XmlDocument doc_;
  SourceFile out_;
  int running_ = 0;
  int crossLine_ = 0;
  std::map<std::string, int> otherTypes_;
};

}  // namespace

SourceFile ReadDynaMlFile(const std::string& path, const ImportOptions& options) {
  return DynaMlReader(path, options).Read();
}

}  // namespace koral
