#pragma once
// Pieces that several koral-cli subcommands share.

#include <string>

#include "core/rich_log.h"
#include "project/table.h"

namespace koral::cli {

// Prints every line appended to the log from now on, as it comes; in the
// line's colour when stdout is a terminal. Stops printing when destroyed.
class LogPrinter {
 public:
  explicit LogPrinter(RichLog& log);
  ~LogPrinter();
  LogPrinter(const LogPrinter&) = delete;
  LogPrinter& operator=(const LogPrinter&) = delete;

 private:
  RichLog& log_;
  int observer_;
};

// The folder of the running executable: the working directory a new
// workbook starts with. The current folder when it cannot be told.
std::string ExecutableDirectory();

// The table as CSV: UTF-8, a header row of the field names, every row as
// its cells read as text; written atomically.
void WriteTableCsv(const Table& table, const std::string& path);

}  // namespace koral::cli
