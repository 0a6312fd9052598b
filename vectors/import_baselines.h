#pragma once
// Import of baselines from the exchange formats of other baseline processing
// software into the baseline vector file:
//   asc     Data Exchange ASCII of the [GPS] section, "Vector=" lines;
//   dynaml  DynaML measurement files, type G baselines and type X clusters;
//   gama    GNU Gama XML, local (<vectors>/<vec>) and global (<obs>/<vector>).
// Every file is read in full before anything is returned: on the first
// fault the import raises FileError naming the file and the line, and the
// caller writes nothing.
//
// Covariances are kept in double and written in the general 15-digit form,
// so the vector file holds what the source held. Only each baseline's own
// 3x3 block is kept: the vector file has no place for the covariances
// between the baselines of a cluster.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace koral {

enum class ImportFormat { Asc, DynaMl, Gama };

// Every format the import reads, in the order help lists them: the word the
// command line names it by and what the format is called. A new format is
// one entry here and its reader (vectors/import_readers.h).
struct ImportFormatInfo {
  ImportFormat format;
  std::string_view name;   // "asc"
  std::string_view title;  // "Data Exchange ASCII"
};
std::span<const ImportFormatInfo> ImportFormats();

// The names of every format joined by `separator`: "asc|dynaml|gama".
std::string ImportFormatNames(std::string_view separator);

// The format a name given on the command line names, letter case and outer
// blanks ignored.
std::optional<ImportFormat> ParseImportFormat(std::string_view name);

struct ImportOptions {
  double scale = 1;              // variance factor multiplying every covariance
  bool skipUnsupported = false;  // leave out and list what cannot be held
};

struct ImportedVector {
  std::string from;  // point names as the vector file will hold them
  std::string to;
  double dx = 0, dy = 0, dz = 0;  // metres, to minus from
  // covariance in square metres, the terms in the vector file's order
  double dxx = 0, dyy = 0, dzz = 0, dxy = 0, dxz = 0, dyz = 0;
  std::string session;
  bool excluded = false;  // written with status "*"
  std::string file;       // source file and line of the baseline
  int line = 0;
};

struct ImportedControlPoint {
  std::string name;
  double x = 0, y = 0, z = 0;  // WGS-84 Cartesian, metres
  std::string file;
  int line = 0;
};

struct ImportFileSummary {
  std::string path;
  int vectors = 0;                       // baselines taken, "*" ones included
  int sessions = 0;                      // distinct session labels among them
  int marked = 0;                        // baselines taken with status "*"
  int skipped = 0;                       // measurements left out
  std::vector<std::string> markedList;   // "from-to (line N)" per "*" baseline
  std::vector<std::string> skippedList;  // why each unsupported one was left out
  std::vector<std::string> notes;        // once per file, e.g. dropped cross-covariances
};

struct RenamedPoint {
  std::string name;      // as written to the vector file
  std::string original;  // as the source spelled it
};

struct ImportResult {
  std::vector<ImportedVector> vectors;            // in file order, files in the given order
  std::vector<ImportFileSummary> files;           // one per file, in the given order
  std::vector<RenamedPoint> renamed;              // names that changed, in order of first use
  std::vector<ImportedControlPoint> fixedPoints;  // gama only
  std::string controlFileText;  // the control-point file of fixedPoints; empty when none
};

// Reads every file in the given format and applies the point-name rules and
// the variance factor. Session labels number on across the files, so that
// the sessions of different files stay apart. Raises KoralError for a
// variance factor that is not a finite number above zero and FileError (the
// file and the line) for anything that cannot be read or held.
ImportResult ImportBaselines(ImportFormat format, const std::vector<std::string>& files,
                             const ImportOptions& options);

// The point-name rule of the vector file: outer blanks trimmed, every inner
// run of blanks (codes up to 32) replaced by "_". The caller checks length.
std::string VectorFileName(std::string_view sourceName);

// The summary lines of a run: per file one line, then its "*" baselines,
// skipped measurements and notes, indented.
std::vector<std::string> ImportSummaryLines(const ImportResult& result);

// The lines of the vector file, in the export form of the vector table.
std::vector<std::string> ImportedVectorLines(const std::vector<ImportedVector>& vectors);

// The lines of the names file: a comment, then "NEW ← ORIGINAL" per name.
std::vector<std::string> RenamedPointLines(const std::vector<RenamedPoint>& renamed);

// The side files of an output: its path without the last extension, plus
// ".names.txt" or ".control.txt".
std::string NamesFilePath(const std::string& outPath);
std::string ControlFilePath(const std::string& outPath);

// Writes the vector file (GBK, CR LF), the names file when a name changed
// and the control-point file when there are fixed points, all together
// (WriteFilesTogether): when one cannot be written, none changes. Returns
// the paths written, the vector file first.
std::vector<std::string> WriteImport(const ImportResult& result, const std::string& outPath);

}  // namespace koral
