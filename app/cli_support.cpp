#include "app/cli_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral::cli {

namespace {

namespace fs = std::filesystem;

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

const char* Mark(Colour c) {
  switch (c) {
    case kRed:
      return "! ";
    case kMagenta:
      return "~ ";
    default:
      return "";
  }
}

void WriteEncoded(const std::string& path, const std::string& utf8, OutputEncoding encoding,
                  bool byteOrderMark) {
  if (encoding == OutputEncoding::Gbk) {
    WriteFileAtomic(path, Utf8ToGbkOrThrow(utf8));
  } else {
    WriteFileAtomic(path, (byteOrderMark ? "\xEF\xBB\xBF" : "") + utf8);
  }
}

}  // namespace

LogPrinter::LogPrinter(RichLog& log, ColourMode colour, bool marks) : log_(log) {
  const bool coloured =
      colour == ColourMode::Always || (colour == ColourMode::Auto && isatty(STDOUT_FILENO) != 0);
  observer_ = log_.AddObserver([coloured, marks](const RichLog& l, RichLog::Change change) {
    if (change != RichLog::Change::Appended) return;
    const LogLine& line = l.Lines().back();
    const char* ansi = coloured ? AnsiColour(line.colour) : nullptr;
    // A blank line is a spacer, not a verdict.
    const char* mark = marks && !line.text.empty() ? Mark(line.colour) : "";
    if (ansi) {
      std::cout << ansi << mark << line.text << "\x1b[0m\n";
    } else {
      std::cout << mark << line.text << '\n';
    }
  });
}

LogPrinter::~LogPrinter() {
  std::cout.flush();
  log_.RemoveObserver(observer_);
}

std::string ExecutableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path().string();
  return fs::current_path(ec).string();
}

void WriteTableCsv(const Table& table, const std::string& path, OutputEncoding encoding) {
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
  WriteEncoded(path, csv, encoding, true);
}

void WriteCsvLines(const std::vector<std::string>& lines, const std::string& path,
                   OutputEncoding encoding) {
  std::string csv;
  for (const std::string& line : lines) csv += line + "\r\n";
  WriteEncoded(path, csv, encoding, true);
}

void WriteTextFile(const std::vector<std::string>& lines, const std::string& path,
                   OutputEncoding encoding) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteEncoded(path, text, encoding, false);
}

std::string ChineseReason(std::error_code ec) {
  switch (static_cast<std::errc>(ec.value())) {
    case std::errc::no_such_file_or_directory:
      return "路径中的目录不存在";
    case std::errc::not_a_directory:
      return "路径中有一段不是目录";
    case std::errc::file_exists:
      return "已有同名的文件";
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return "没有权限";
    case std::errc::read_only_file_system:
      return "文件系统是只读的";
    case std::errc::no_space_on_device:
      return "磁盘空间不足";
    case std::errc::is_a_directory:
      return "是一个目录";
    case std::errc::filename_too_long:
      return "路径太长";
    case std::errc::too_many_symbolic_link_levels:
      return "符号链接的层次太多";
    default:
      return "系统错误 " + std::to_string(ec.value());
  }
}

std::optional<std::string> PrepareOutputDirectory(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "无法创建输出目录 " + dir + ": " + ChineseReason(ec);
  if (!fs::is_directory(dir, ec)) {
    return "无法创建输出目录 " + dir + ": " +
           ChineseReason(std::make_error_code(std::errc::file_exists));
  }
  const std::string probe =
      (fs::path(dir) / (".koral-cli-" + std::to_string(getpid()) + ".probe")).string();
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return "无法在输出目录 " + dir +
           " 中写文件: " + ChineseReason(std::error_code(errno, std::generic_category()));
  }
  close(fd);
  unlink(probe.c_str());
  return std::nullopt;
}

std::optional<std::string> ProjectFileRefusal(const ProjectFileContents& file,
                                              const std::string& path) {
  if (!file.opened) return file.problem.empty() ? "无法打开工程文件 " + path : file.problem;
  // The reader tells no header of a file shorter than the header block;
  // what there is of it still has to be the header's beginning.
  const bool wrongHeader =
      file.bytes < kProjectHeaderBytes ? !file.headerMatches : file.versionWarning.has_value();
  const bool outOfRange = !file.settings || file.settings->ellipsoidIndex >= kEllipsoidChoices ||
                          file.settings->datumCoordType >= kDatumCoordTypeChoices;
  if (wrongHeader && outOfRange) return path + " 不是KORAL工程文件";
  if (!file.settings) {
    return "工程文件 " + path + " 只有 " + std::to_string(file.bytes) + " 字节, 应有 " +
           std::to_string(kProjectFileBytes) + " 字节";
  }
  if (file.invalidNumber) return *file.invalidNumber;
  return std::nullopt;
}

}  // namespace koral::cli
