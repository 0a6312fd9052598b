#include "app/cli_support.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "core/text_file.h"

namespace koral::cli {

namespace {

const char* AnsiColour(Colour c) {
  switch (c) {
    case kRed:
      return "\x1b[31m";
    case kGreen:
      return "\x1b[32m";
    case kMagenta:
      return "\x1b[35m";
    default:
      return nullptr;
  }
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

LogPrinter::LogPrinter(RichLog& log) : log_(log) {
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  observer_ = log_.AddObserver([terminal](const RichLog& l, RichLog::Change change) {
    if (change != RichLog::Change::Appended) return;
    const LogLine& line = l.Lines().back();
    const char* colour = terminal ? AnsiColour(line.colour) : nullptr;
    if (colour) {
      std::cout << colour << line.text << "\x1b[0m\n";
    } else {
      std::cout << line.text << '\n';
    }
  });
}

LogPrinter::~LogPrinter() {
  std::cout.flush();
  log_.RemoveObserver(observer_);
}

std::string ExecutableDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path().string();
  return std::filesystem::current_path(ec).string();
}

void WriteTableCsv(const Table& table, const std::string& path) {
  std::string csv;
  for (std::size_t f = 0; f < table.FieldCount(); ++f) {
    if (f) csv += ',';
    csv += CsvField(table.Fields()[f].name);
  }
  csv += "\r\n";
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    for (std::size_t f = 0; f < table.FieldCount(); ++f) {
      if (f) csv += ',';
      csv += CsvField(table.Text(row, f));
    }
    csv += "\r\n";
  }
  WriteFileAtomic(path, csv);
}

}  // namespace koral::cli
