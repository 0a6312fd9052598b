/*
 * Turns survey baselines from several source formats into the lines of one vector file, plus a
 * list of changed point names and a file of fixed points. A table pairs each format with its
 * reader; ImportBaselines runs the reader on each source file and merges the results. Point names
 * from vectors and fixed points pass through one shared PointNames, so both outputs spell a point
 * alike. Bad input throws with its file and line, and the result is then not returned. WriteImport
 * is a separate later step that formats the finished result and puts it on disk.
 */
#include "vectors/import_baselines.h"

#include <array>
#include <cmath>
#include <set>
#include <unordered_map>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "vectors/import_readers.h"
#include "vectors/report_extract.h"
#include "vectors/vector_file.h"

namespace koral {

namespace {

struct FormatEntry {
  ImportFormatInfo info;
  SourceFile (*read)(const std::string& path, const ImportOptions& options);
};

// The single list of formats: the public descriptions and the dispatch in ReadSource both derive
// from it. The short names must stay lower case, because ParseImportFormat lowers its input before
// comparing.
constexpr FormatEntry kFormats[] = {
    {{ImportFormat::Asc, "asc", "Data Exchange ASCII"}, ReadAscFile},
    {{ImportFormat::DynaMl, "dynaml", "DynaML"}, ReadDynaMlFile},
    {{ImportFormat::Gama, "gama", "GNU Gama XML"}, ReadGamaFile},
};

// Copied out of kFormats at compile time, so the span handed out by ImportFormats refers to static
// storage and its size follows the table.
constexpr std::array<ImportFormatInfo, std::size(kFormats)> kInfos = [] {
  std::array<ImportFormatInfo, std::size(kFormats)> infos{};
  for (std::size_t i = 0; i < infos.size(); ++i) infos[i] = kFormats[i].info;
  return infos;
}();

}  // namespace

std::span<const ImportFormatInfo> ImportFormats() {
  return kInfos;
}

std::string ImportFormatNames(std::string_view separator) {
  std::string names;
  for (const ImportFormatInfo& f : kInfos) {
    if (!names.empty()) names += separator;
    names += f.name;
  }
  return names;
}

std::optional<ImportFormat> ParseImportFormat(std::string_view name) {
  const std::string n = AsciiLower(Trim(name));
  for (const ImportFormatInfo& f : kInfos) {
    if (n == f.name) return f.format;
  }
  return std::nullopt;
}

// Trims the name, then replaces each run of blanks or control bytes with one underscore: "A  1"
// becomes "A_1". A blank name comes back empty, which PointNames::Map rejects.
std::string VectorFileName(std::string_view sourceName) {
  const std::string t = Trim(sourceName);
  std::string out;
  bool inBlank = false;
  for (char c : t) {
    // Without the cast, the bytes of a UTF-8 Chinese character would be negative where char is
    // signed, and would be taken for blanks.
    if (static_cast<unsigned char>(c) <= 32) {
      if (!inBlank) out.push_back('_');
      inBlank = true;
    } else {
      out.push_back(c);
      inBlank = false;
    }
  }
  return out;
}

namespace {

// The names of one import: each source spelling maps to one vector-file
// name, and no two spellings may land on the same point of the vector file,
// which does not tell Latin letter case apart.
class PointNames {
 public:
  // Returns the vector-file name for a source spelling, checking it only the first time it is
  // seen. Path and line serve the error messages and are remembered as the place of first use.
  std::string Map(const std::string& source, const std::string& path, int line) {
    const std::string original = Trim(source);
    if (auto it = byOriginal_.find(original); it != byOriginal_.end()) return it->second;
    const std::string name = VectorFileName(original);
    if (name.empty()) throw ReportLineError(path, line, "点名为空");
    if (!Utf8ToGbk(name)) {
      throw ReportLineError(path, line, "点名“" + original + "”含有GBK无法表示的字符");
    }
    // The limit counts GBK bytes, not UTF-8 bytes or characters, and applies after blanks were
    // replaced.
    if (GbkByteLength(name) > kPointNameBytes) {
      throw ReportLineError(path, line,
                            "点名“" + original + "”超过" + std::to_string(kPointNameBytes) +
                                "字节" + (name != original ? "(改写为“" + name + "”)" : ""));
    }
    // Both case and blanks can make names collide: "P1" with "p1", or "A 1" with "A_1". The same
    // spelling never gets here twice, so a hit always means two different source names.
    const std::string key = AsciiLower(name);
    if (auto it = byKey_.find(key); it != byKey_.end()) {
      const First& f = it->second;
      throw ReportLineError(path, line,
                            "点名“" + original + "”与“" + f.original + "”(文件 " + f.path + " 第" +
                                std::to_string(f.line) + "行)在基线向量文件中是同一个点名“" + name +
                                "”");
    }
    byKey_.emplace(key, First{original, path, line});
    byOriginal_.emplace(original, name);
    if (name != original) renamed_.push_back({name, original});
    return name;
  }

  std::vector<RenamedPoint> Renamed() const { return renamed_; }

 private:
  struct First {
    std::string original;
    std::string path;
    int line = 0;
  };
  std::unordered_map<std::string, std::string> byOriginal_;
  std::unordered_map<std::string, First> byKey_;
  std::vector<RenamedPoint> renamed_;
};

SourceFile ReadSource(ImportFormat format, const std::string& path, const ImportOptions& options) {
  for (const FormatEntry& f : kFormats) {
    if (f.info.format == format) return f.read(path, options);
  }
  throw KoralError("未知的导入格式");
}

// The heading names each source file once, in the order its first point appears; then follows one
// line per point.
std::string ControlFileText(const std::vector<ImportedControlPoint>& points) {
  std::string text = "# 固定点: 点名 X Y Z (米)，导入自";
  std::set<std::string> files;
  for (const ImportedControlPoint& p : points) {
    if (files.insert(p.file).second) text += " " + p.file;
  }
  text += "\n";
  for (const ImportedControlPoint& p : points) {
    text += p.name + " " + FormatGeneral15(p.x) + " " + FormatGeneral15(p.y) + " " +
            FormatGeneral15(p.z) + "\n";
  }
  return text;
}

std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot counts as an extension only inside the last path component and not as its first
  // character. So "a/b.txt" gives "a/b", while "a.d/b" and "a/.b" are returned whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return path;
  }
  return path.substr(0, dot);
}

}  // namespace

ImportResult ImportBaselines(ImportFormat format, const std::vector<std::string>& files,
                             const ImportOptions& options) {
  if (!(std::isfinite(options.scale) && options.scale > 0)) {
    throw KoralError("方差因子应为大于0的数，而不是" + FormatGeneral15(options.scale));
  }
  if (files.empty()) throw KoralError("没有要导入的文件");
  ImportResult result;
  PointNames names;
  // Sum of the session counts of the files already read, which keeps sessions of different files
  // apart. If the first file reports 3, session 2 of the second becomes 5.
  int sessionOffset = 0;
  // Lower-cased name to index in result.fixedPoints. An index stays valid when that vector grows,
  // where a pointer would not.
  std::unordered_map<std::string, std::size_t> fixedByName;
  for (const std::string& path : files) {
    SourceFile source = ReadSource(format, path, options);
    ImportFileSummary summary = std::move(source.summary);
    summary.path = path;
    std::set<std::string> sessions;
    for (const SourceVector& s : source.vectors) {
      ImportedVector v;
      v.file = path;
      v.line = s.line;
      v.from = names.Map(s.from, path, s.line);
      v.to = names.Map(s.to, path, s.line);
      // Spellings that differ but mean one point have already failed in Map, so this catches a
      // baseline whose two ends carry the same name.
      if (EqualsIgnoringAsciiCase(v.from, v.to)) {
        throw ReportLineError(path, s.line, "基线的起点与终点都是“" + v.from + "”");
      }
      v.dx = s.dx;
      v.dy = s.dy;
      v.dz = s.dz;
      const std::array<double, 6>& c = s.cov;  // XX XY XZ YY YZ ZZ
      // Written as a negated "greater than" so that NaN is rejected along with zero and negative
      // variances.
      if (!(c[0] > 0 && c[3] > 0 && c[5] > 0)) {
        throw ReportLineError(path, s.line, "基线" + v.from + "-" + v.to + "的方差应大于0");
      }
      // The factor multiplies variances and covariances alike, so a scale of 4 doubles the
      // standard deviations and leaves the correlations unchanged.
      v.dxx = options.scale * c[0];
      v.dyy = options.scale * c[3];
      v.dzz = options.scale * c[5];
      v.dxy = options.scale * c[1];
      v.dxz = options.scale * c[2];
      v.dyz = options.scale * c[4];
      v.session = std::to_string(sessionOffset + s.session);
      // Checked after the offset is added, so a short session number in a late file can still be
      // too long.
      if (v.session.size() > kSessionBytes) {
        throw ReportLineError(
            path, s.line,
            "观测时段编号" + v.session + "超过" + std::to_string(kSessionBytes) + "个字符");
      }
      v.excluded = s.excluded;
      if (v.excluded) ++summary.marked;
      sessions.insert(v.session);
      result.vectors.push_back(std::move(v));
      ++summary.vectors;
    }
    summary.sessions = static_cast<int>(sessions.size());
    // Must follow the vector loop, since this file's own sessions are numbered from the old
    // offset.
    sessionOffset += source.sessions;
    for (const SourcePoint& s : source.fixed) {
      ImportedControlPoint p;
      p.name = names.Map(s.name, path, s.line);
      p.x = s.x;
      p.y = s.y;
      p.z = s.z;
      p.file = path;
      p.line = s.line;
      // A fixed point may be given only once across all the files, even with identical
      // coordinates.
      const std::string key = AsciiLower(p.name);
      if (auto it = fixedByName.find(key); it != fixedByName.end()) {
        const ImportedControlPoint& first = result.fixedPoints[it->second];
        throw ReportLineError(path, s.line,
                              "固定点“" + s.name + "”已在文件 " + first.file + " 第" +
                                  std::to_string(first.line) + "行给出");
      }
      fixedByName.emplace(key, result.fixedPoints.size());
      result.fixedPoints.push_back(std::move(p));
    }
    result.files.push_back(std::move(summary));
  }
  result.renamed = names.Renamed();
  if (!result.fixedPoints.empty()) result.controlFileText = ControlFileText(result.fixedPoints);
  return result;
}

std::vector<std::string> ImportSummaryLines(const ImportResult& result) {
  std::vector<std::string> lines;
  for (const ImportFileSummary& f : result.files) {
    lines.push_back(f.path + ": 基线 " + std::to_string(f.vectors) + " 条，时段 " +
                    std::to_string(f.sessions) + " 个，标记“*” " + std::to_string(f.marked) +
                    " 条，跳过 " + std::to_string(f.skipped) + " 个");
    for (const std::string& m : f.markedList) lines.push_back("  标记“*”: " + m);
    for (const std::string& s : f.skippedList) lines.push_back("  跳过: " + s);
    for (const std::string& n : f.notes) lines.push_back("  注意: " + n);
  }
  return lines;
}

std::vector<std::string> ImportedVectorLines(const std::vector<ImportedVector>& vectors) {
  std::vector<std::string> lines;
  lines.reserve(vectors.size());
  for (const ImportedVector& v : vectors) {
    VectorExportRow row;
    row.from = v.from;
    row.to = v.to;
    // Variances come first, then covariances, unlike the row-wise order of the source matrix.
    row.values = {v.dx, v.dy, v.dz, v.dxx, v.dyy, v.dzz, v.dxy, v.dxz, v.dyz};
    row.session = v.session;
    row.status = v.excluded ? "*" : "";
    lines.push_back(WriteVectorLine(row));
  }
  return lines;
}

std::vector<std::string> RenamedPointLines(const std::vector<RenamedPoint>& renamed) {
  std::vector<std::string> lines{"# 基线向量文件中的点名 ← 原点名"};
  for (const RenamedPoint& r : renamed) lines.push_back(r.name + " ← " + r.original);
  return lines;
}

// Replaces the extension: "net.txt" gives "net.names.txt".
std::string NamesFilePath(const std::string& outPath) {
  return Stem(outPath) + ".names.txt";
}

std::string ControlFilePath(const std::string& outPath) {
  return Stem(outPath) + ".control.txt";
}

std::vector<std::string> WriteImport(const ImportResult& result, const std::string& outPath) {
  // Every file is formed first and then all are replaced together, side
  // files first: a vector file never stands without the names and control
  // points it refers to, and a failure leaves all of them as they were.
  const auto gbk = [](const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
      AppendUtf8AsGbkOrThrow(bytes, line);
      bytes += "\r\n";
    }
    return bytes;
  };
  std::vector<std::pair<std::string, std::string>> files;
  if (!result.renamed.empty()) {
    files.emplace_back(NamesFilePath(outPath), gbk(RenamedPointLines(result.renamed)));
  }
  if (!result.controlFileText.empty()) {
    files.emplace_back(ControlFilePath(outPath), gbk(SplitLines(result.controlFileText)));
  }
  files.emplace_back(outPath, gbk(ImportedVectorLines(result.vectors)));
  WriteFilesTogether(files);
  // The vector file is reported first although it is last in the list, hence the loop stops one
  // short of the end.
  std::vector<std::string> written{outPath};
  for (std::size_t i = 0; i + 1 < files.size(); ++i) written.push_back(files[i].first);
  return written;
}

}  // namespace koral
