#pragma once
// Pieces that several koral-cli subcommands share.

#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "core/rich_log.h"
#include "project/project_file.h"
#include "project/table.h"

namespace koral::cli {

// When printed lines carry their colour.
enum class ColourMode { Auto, Always, Never };  // Auto: when stdout is a terminal

class StdoutBuffer;

// Prints every line appended to the log from now on, as it comes: in the
// line's colour as `colour` says, and with `marks` red lines start with
// "! " and magenta lines with "~ ", so that the verdicts survive a pipe.
// Stops printing when destroyed.
//
// A large log is printed by the million lines: while the printer lives,
// std::cout (its lines and everything else printed through it) gathers in a
// large buffer, written when full, when std::cout is flushed, before
// anything goes to std::cerr (tied to std::cout) and at the end. A terminal
// gets every line as it comes, as before.
class LogPrinter {
 public:
  explicit LogPrinter(RichLog& log, ColourMode colour = ColourMode::Auto, bool marks = false);
  ~LogPrinter();
  LogPrinter(const LogPrinter&) = delete;
  LogPrinter& operator=(const LogPrinter&) = delete;

 private:
  RichLog& log_;
  int observer_;
  std::unique_ptr<StdoutBuffer> buffer_;
  std::streambuf* previous_ = nullptr;
};

// The folder of the running executable: the working directory a new
// workbook starts with. The current folder when it cannot be told.
std::string ExecutableDirectory();

// How files under --out are written: UTF-8 (a byte-order mark leading a
// CSV, so that spreadsheets on Chinese systems take it as UTF-8) or GBK.
enum class OutputEncoding { Utf8, Gbk };

// The table as CSV: a header row of the field names, every row as its cells
// read as text, CR LF; written atomically. Raises KoralError when a text
// cannot be written in GBK, FileError when the file cannot be written.
void WriteTableCsv(const Table& table, const std::string& path, OutputEncoding encoding);

// Lines of CSV already formed, each ended by CR LF, in the encoding and with
// the byte-order mark of WriteTableCsv; written atomically, raising as it.
void WriteCsvLines(const std::vector<std::string>& lines, const std::string& path,
                   OutputEncoding encoding);

// The lines, each ended by CR LF, in the encoding (no byte-order mark);
// written atomically, raising as WriteTableCsv.
void WriteTextFile(const std::vector<std::string>& lines, const std::string& path,
                   OutputEncoding encoding);

// The texts of the log's lines as WriteTextFile writes them.
void WriteLogText(const RichLog& log, const std::string& path, OutputEncoding encoding);

// The end of a command whose files are all written, closed and in their
// place: what was printed is flushed and the process ends with `code` at
// once, without freeing what the command built (the tables and logs of a
// national network are millions of pieces, which the system takes back
// whole). A build with the address sanitizer returns `code` and ends as
// usual, so that its leak check still runs.
int EndCommand(int code);

// The reason of a failed file operation in Chinese, for messages of our own.
std::string ChineseReason(std::error_code ec);

// Makes the folder and proves that a file can be written in it, before any
// work is done for it; the reason in Chinese when not.
std::optional<std::string> PrepareOutputDirectory(const std::string& dir);

}  // namespace koral::cli
