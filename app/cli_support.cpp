#include "app/cli_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/thread_pool.h"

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
    case kYellow:
      return "\x1b[33m";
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
    case kYellow:
      return "? ";
    default:
      return "";
  }
}

// What a text file is given, gathered for the message that names it.
struct TextCollector {
  std::string text;
  void Write(std::string_view utf8) { text += utf8; }
  void WriteLine(std::string_view utf8) {
    text += utf8;
    text += "\r\n";
  }
  std::string& BeginLine() { return text; }
  void EndLine() { text += "\r\n"; }
};

// Writes what `emit` gives to its argument's Write and WriteLine, converted
// as it comes. A text that GBK cannot represent refuses the file as a whole,
// and the message names the file's whole text, as it always has; only then
// is the text formed in one piece.
template <typename Emit>
void WriteEncoded(const std::string& path, OutputEncoding encoding, bool byteOrderMark,
                  const Emit& emit) {
  const TextFileEncoding form = encoding == OutputEncoding::Gbk ? TextFileEncoding::Gbk
                                : byteOrderMark ? TextFileEncoding::Utf8WithByteOrderMark
                                                : TextFileEncoding::Utf8;
  TextFileWriter file(path, form);
  try {
    emit(file);
  } catch (const FileError&) {
    throw;
  } catch (const KoralError&) {
    TextCollector all;
    emit(all);
    Utf8ToGbkOrThrow(all.text);
    throw;
  }
  file.Commit();
}

// Rows of a table formed at once by one thread of the pool.
constexpr std::size_t kCsvRowGrain = 1024;

// Appends the cell as a CSV field.
void AppendCsvCell(std::string& out, const Table& table, std::size_t row, std::size_t field) {
  if (const std::optional<std::string_view> text = table.StoredText(row, field)) {
    // Most texts need no quotes (the characters CsvField quotes for); the
    // others are quoted by CsvField itself.
    // (A plain loop: find_first_of searches the set once per character.)
    for (char c : *text) {
      if (c == ',' || c == '"' || c == '\r' || c == '\n') {
        out += CsvField(std::string(*text));
        return;
      }
    }
    out += *text;
    return;
  }
  // A number is digits, sign, "." and "E", an empty cell nothing: neither
  // ever needs quotes.
  table.AppendText(out, row, field);
}

}  // namespace

// std::cout's bytes on their way to stdout, gathered so that a log of a
// million lines costs a write per 64 KB rather than several calls per line.
class StdoutBuffer final : public std::streambuf {
 public:
  StdoutBuffer() : bytes_(kBytes) { setp(bytes_.data(), bytes_.data() + bytes_.size()); }
  ~StdoutBuffer() override { Drain(); }

 protected:
  int_type overflow(int_type c) override {
    if (Drain() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > epptr() - pptr()) {
      if (Drain() != 0) return 0;
      // A piece as large as the buffer goes out as it is.
      if (n >= epptr() - pptr()) {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), stdout));
      }
    }
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }

  int sync() override { return Drain(); }

 private:
  static constexpr std::size_t kBytes = 64 * 1024;

  // Through stdio, so that bytes printed there stay in order with ours.
  int Drain() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = std::fwrite(pbase(), 1, n, stdout) == n && std::fflush(stdout) == 0;
    setp(bytes_.data(), bytes_.data() + bytes_.size());
    return ok ? 0 : -1;
  }

  std::vector<char> bytes_;
};

LogPrinter::LogPrinter(RichLog& log, ColourMode colour, bool marks) : log_(log) {
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const bool coloured = colour == ColourMode::Always || (colour == ColourMode::Auto && terminal);
  if (!terminal) {
    std::cout.flush();
    buffer_ = std::make_unique<StdoutBuffer>();
    previous_ = std::cout.rdbuf(buffer_.get());
  }
  // Each line goes to std::cout's buffer in one piece, formed in a text
  // kept from line to line: a report has millions.
  observer_ = log_.AddObserver(
      [coloured, marks, piece = std::string()](const RichLog& l, RichLog::Change change) mutable {
        if (change != RichLog::Change::Appended) return;
        const LogLineView line = l.Lines().View(l.Lines().size() - 1);
        const char* ansi = coloured ? AnsiColour(line.colour) : nullptr;
        // A blank line is a spacer, not a verdict.
        const char* mark = marks && !line.text.empty() ? Mark(line.colour) : "";
        piece.clear();
        if (ansi) piece += ansi;
        piece += mark;
        piece += line.text;
        piece += ansi ? "\x1b[0m\n" : "\n";
        std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      });
}

LogPrinter::~LogPrinter() {
  log_.RemoveObserver(observer_);
  std::cout.flush();
  if (buffer_) std::cout.rdbuf(previous_);
}

std::string ExecutableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path().string();
  return fs::current_path(ec).string();
}

void WriteTableCsv(const Table& table, const std::string& path, OutputEncoding encoding) {
  WriteEncoded(path, encoding, true, [&table](auto& out) {
    std::string row;
    for (std::size_t f = 0; f < table.FieldCount(); ++f) {
      if (f) row += ',';
      row += CsvField(table.Fields()[f].name);
    }
    out.WriteLine(row);
    // The rows' texts are formed on the pool, a window of rows at a time,
    // and written in order: the vector table of a national network is tens
    // of megabytes of numbers.
    FormatInOrder(
        table.RowCount(), kCsvRowGrain,
        [&table](std::size_t r, std::string& line) {
          for (std::size_t f = 0; f < table.FieldCount(); ++f) {
            if (f) line += ',';
            AppendCsvCell(line, table, r, f);
          }
        },
        [&out](std::size_t, const std::string& line) {
          out.BeginLine() += line;
          out.EndLine();
        });
  });
}

void WriteCsvLines(const std::vector<std::string>& lines, const std::string& path,
                   OutputEncoding encoding) {
  WriteEncoded(path, encoding, true, [&lines](auto& out) {
    for (const std::string& line : lines) out.WriteLine(line);
  });
}

void WriteTextFile(const std::vector<std::string>& lines, const std::string& path,
                   OutputEncoding encoding) {
  WriteEncoded(path, encoding, false, [&lines](auto& out) {
    for (const std::string& line : lines) out.WriteLine(line);
  });
}

void WriteLogText(const RichLog& log, const std::string& path, OutputEncoding encoding) {
  WriteEncoded(path, encoding, false, [&log](auto& out) {
    const LogLines& lines = log.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) out.WriteLine(lines.Text(i));
  });
}

// The address sanitizer checks for leaks when the process ends as usual.
#if defined(__SANITIZE_ADDRESS__)
#define KORAL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORAL_LEAK_CHECK 1
#endif
#endif

int EndCommand(int code) {
#ifdef KORAL_LEAK_CHECK
  return code;
#else
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
#endif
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

}  // namespace koral::cli
