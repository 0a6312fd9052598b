// The reading half of the RTF form of a coloured log.

#include "core/rtf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace koral {

namespace {

// Turns RTF bytes into log lines of UTF-8 text with one colour each, and reads files that are not
// RTF as plain black lines. The parser walks the bytes once, keeping a stack of groups whose top
// says how text is to be taken; the document ends when that stack empties. Text bytes gather
// undecoded, because one GBK character may arrive as two separate escapes, and are decoded with
// the code page of the current font. Anything that changes group, font or colour therefore flushes
// them first. A paragraph end moves the finished text into the result.
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 above 0x7F where it differs from Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// ---------------------------------------------------------------- writing

int CodePageOfCharset(int charset) {
  struct Entry {
    int charset, codePage;
  };
  // Charset 1 ("default") and unknown ones read in the document's code
  // page (0); symbol fonts (2) keep their bytes.
  static constexpr Entry kTable[] = {{0, 1252},   {2, 1252},   {77, 10000}, {128, 932},
                                     {129, 949},  {134, 936},  {136, 950},  {161, 1253},
                                     {162, 1254}, {177, 1255}, {178, 1256}, {186, 1257},
                                     {204, 1251}, {222, 874},  {238, 1250}};
  // A charset can lead to a page that DecodeBytes has no table for: 204 gives 1251, so bytes above
  // ASCII in such a font come out as U+FFFD. A result of 0 makes CodePage fall through to the
  // document's page.
  for (const Entry& e : kTable) {
    if (e.charset == charset) return e.codePage;
  }
  return 0;
}

// Appends the bytes to `out` as UTF-8. Both bytes of a GBK character must come in the same call:
// D6 D0 together give 中, while D6 and D0 in two calls give two replacement marks.
void DecodeBytes(std::string& out, std::string_view bytes, int codePage) {
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out += bytes;
    return;
  }
  if (codePage == kCodePageGbk) {
    if (auto utf8 = GbkToUtf8(bytes)) {
      out += *utf8;
      return;
    }
    // Some pair is not GBK: keep what can be read, mark what cannot.
    std::size_t i = 0;
    // For D6 D0 FF the conversion as a whole fails; here D6 D0 still gives 中 and the lone FF gives
    // U+FFFD. A byte that begins no valid pair is passed over alone, so that the next one can
    // still start a character or stand as ASCII.
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x80) {
        out += static_cast<char>(b);
        ++i;
      } else if (i + 1 < bytes.size()) {
        if (auto pair = GbkToUtf8(bytes.substr(i, 2))) {
          out += *pair;
          i += 2;
        } else {
          AppendUtf8(out, kReplacement);
          ++i;
        }
      } else {
        AppendUtf8(out, kReplacement);
        ++i;
      }
    }
    return;
  }
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (codePage == kCodePageWestern || codePage == 0) {
      // Byte 0x93 takes entry 19, U+201C; from 0xA0 up the byte is its own code point. Page 0,
      // where no page was named, reads as Western.
      AppendUtf8(out, b < 0xA0 ? kCp1252High[b - 0x80] : b);
    } else {
      AppendUtf8(out, kReplacement);
    }
  }
}

enum class Destination { Text, Skip, FontTable, ColourTable };

// The state that braces scope: a new group starts with a copy of its parent's, and closing the
// group drops the copy, which restores the outer values.
struct Group {
  Destination destination = Destination::Text;
  int uc = 1;      // fallback characters after \uN
  int colour = 0;  // index into the colour table; 0 is "auto"
  int font = -1;   // -1: the default font
};

// One entry of the font table. When a number occurs twice, CodePage takes the first entry that has
// a page of its own.
struct FontEntry {
  int number = 0;
  int codePage = 0;  // 0: the document's
};

// Groups whose text is never part of the document.
bool IsSkippedDestination(std::string_view word) {
  // Words are matched exactly, and a group whose word is not listed keeps its text. So a field
  // loses its instruction (fldinst) but keeps its visible result (fldrslt).
  static constexpr std::string_view kSkipped[] = {"author",
                                                  "buptim",
                                                  "colorschememapping",
                                                  "comment",
                                                  "company",
                                                  "creatim",
                                                  "datastore",
                                                  "doccomm",
                                                  "falt",
                                                  "fldinst",
                                                  "filetbl",
                                                  "footer",
                                                  "footerf",
                                                  "footerl",
                                                  "footerr",
                                                  "footnote",
                                                  "generator",
                                                  "header",
                                                  "headerf",
                                                  "headerl",
                                                  "headerr",
                                                  "info",
                                                  "keywords",
                                                  "latentstyles",
                                                  "listoverridetable",
                                                  "listtable",
                                                  "nonshppict",
                                                  "object",
                                                  "operator",
                                                  "panose",
                                                  "pgdsctbl",
                                                  "pict",
                                                  "printim",
                                                  "revtbl",
                                                  "revtim",
                                                  "rsidtbl",
                                                  "shp",
                                                  "stylesheet",
                                                  "subject",
                                                  "tc",
                                                  "themedata",
                                                  "title",
                                                  "xe",
                                                  "xmlnstbl"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// Serves a single Run, which moves the collected lines out. It keeps a view of the bytes and a
// reference to the file name, so both must outlive it.
class Reader {
 public:
  Reader(std::string_view bytes, const std::string& fileName) : s_(bytes), fileName_(fileName) {}

  std::vector<LogLine> Run() {
    SkipLeadingBlanks();
    // The document is its outermost group: it opens here, before anything
    // is read, and the loop runs only while a group is open, so no byte is
    // ever read outside one.
    if (s_.substr(pos_, 5) != "{\\rtf") Fail("文件不是RTF文本");
    // Steps over the brace alone; the loop then reads \rtf as an ordinary control word, which has
    // no effect.
    ++pos_;
    OpenGroup();
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '{') {
        ++pos_;
        pendingSkip_ = 0;
        OpenGroup();
      } else if (c == '}') {
        ++pos_;
        pendingSkip_ = 0;
        if (CloseGroup()) return Finish();
      } else if (c == '\\') {
        ++pos_;
        ControlSequence();
      } else if (c == '\r' || c == '\n') {
        NewSourceLine(c);
      } else {
        ++pos_;
        TextByte(static_cast<unsigned char>(c));
      }
    }
    Fail("文件在RTF组结束之前中断");
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const {
    throw FileError("文件 " + fileName_ + " 第" + std::to_string(line_) + "行无法读取: " + reason);
  }

  void SkipLeadingBlanks() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) {
      NewSourceLine(s_[pos_]);
    }
  }

  // Advances over one raw line-end byte, counting lines as the text file
  // reader does: CR LF, LF and CR each end one line.
  void NewSourceLine(char c) {
    ++pos_;
    // The CR of a CR LF pair is not counted; the LF after it is, on the next call.
    if (c == '\n' || (c == '\r' && (pos_ >= s_.size() || s_[pos_] != '\n'))) ++line_;
  }

  Group& Top() { return groups_.back(); }

  void OpenGroup() {
    FlushBytes();
    // Because the destination is copied too, a group nested in a skipped one is skipped as well,
    // and {\f0 ...} inside the font table still reaches FontTableWord.
    Group g = groups_.empty() ? Group{} : Top();
    groups_.push_back(g);
    groupStart_ = true;
  }

  // True when the outermost group closed: the document ends there.
  bool CloseGroup() {
    // Must come before the pop: the pending bytes belong to this group's font and colour, and
    // afterwards they would be decoded and coloured by the outer group's.
    FlushBytes();
    if (Top().destination == Destination::ColourTable) EndColourEntry(false);
    groups_.pop_back();
    groupStart_ = false;
    return groups_.empty();
  }

  std::vector<LogLine> Finish() {
    // The group stack is already empty here, so nothing may look at its top. That holds because
    // CloseGroup has flushed the bytes, and text that is not empty already has its line colour. A
    // document ending in \par leaves no text, so no extra empty line is added.
    FlushBytes();
    if (!text_.empty()) EndLine();
    return std::move(lines_);
  }

  // Also true inside the font and colour tables, so code that serves those must test the
  // destination before asking this.
  bool Skipping() const { return groups_.back().destination != Destination::Text; }

  void ControlSequence() {
    if (pos_ >= s_.size()) Fail("反斜杠后缺少控制字");
    const char c = s_[pos_];
    // Remembers whether this is the first thing in its group, since a destination is recognised
    // only there. Raw line ends between the brace and the word do not count.
    const bool first = groupStart_;
    groupStart_ = false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      std::string_view word;
      std::optional<int> param;
      ReadControlWord(word, param);
      ControlWord(word, param, first);
      return;
    }
    ++pos_;
    if (c == '\'') {
      if (pos_ + 2 > s_.size()) Fail("十六进制转义不完整");
      const int hi = HexValue(s_[pos_]);
      const int lo = HexValue(s_[pos_ + 1]);
      if (hi < 0 || lo < 0) Fail("十六进制转义无效");
      pos_ += 2;
      if (Top().destination == Destination::ColourTable) return;
      if (ConsumeFallback() || Skipping()) return;
      bytes_ += static_cast<char>(hi * 16 + lo);
      return;
    }
    if (c == '*') {
      // An ignorable destination: none carries text the log keeps.
      if (first) Top().destination = Destination::Skip;
      return;
    }
    if (c == '\r' || c == '\n') {
      // A backslash before a line end means \par. NewSourceLine advances by itself, so the
      // position is put back first. Of CR LF only the CR is taken here; the main loop passes over
      // the LF without ending a second paragraph.
      --pos_;
      NewSourceLine(c);
      if (ConsumeFallback() || Skipping()) return;
      EndLine();
      return;
    }
    if (ConsumeFallback() || Skipping()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        bytes_ += c;
        break;
      case '~':
        Character(0x00A0);
        break;
      case '_':
        Character('-');
        break;
      default:
        break;  // \- optional hyphen, \| and \: index marks
    }
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void ReadControlWord(std::string_view& word, std::optional<int>& param) {
    const std::size_t start = pos_;
    while (pos_ < s_.size() &&
           ((s_[pos_] >= 'a' && s_[pos_] <= 'z') || (s_[pos_] >= 'A' && s_[pos_] <= 'Z'))) {
      ++pos_;
    }
    word = s_.substr(start, pos_ - start);
    bool negative = false;
    // A hyphen belongs to the parameter only when a digit follows; otherwise it stays in place as
    // text.
    if (pos_ < s_.size() && s_[pos_] == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' &&
        s_[pos_ + 1] <= '9') {
      negative = true;
      ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      long long value = 0;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
        // Parameters are 16 or 32 bits; anything longer is held at the limit.
        value = std::min<long long>(value * 10 + (s_[pos_] - '0'), 0x7FFFFFFFLL);
        ++pos_;
      }
      // The limit is symmetric, so negating it still fits an int.
      param = static_cast<int>(negative ? -value : value);
    }
    // One blank delimits the word and is not text; a second blank is.
    if (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }

  void ControlWord(std::string_view word, std::optional<int> param, bool first) {
    const int n = param.value_or(0);
    if (word == "bin") {
      // Binary data: its bytes are not RTF and must not be parsed as such.
      const auto count = static_cast<std::size_t>(std::max(n, 0));
      // The single blank after the number is already consumed, so the data starts at the current
      // position. The remaining length is compared, which cannot overflow as adding the count to
      // the position could.
      if (count > s_.size() - pos_) Fail("二进制数据超出文件末尾");
      pos_ += count;
      return;
    }
    if (word == "u") {
      // Tested before anything else, because a control word standing among the fallback characters
      // counts as one of them and must have no effect.
      if (ConsumeFallback()) return;
      if (Skipping()) return;
      FlushBytes();
      const auto unit = static_cast<std::uint32_t>(n < 0 ? n + 0x10000 : n) & 0xFFFF;
      UnicodeUnit(unit);
      pendingSkip_ = std::max(Top().uc, 0);
      return;
    }
    if (ConsumeFallback()) return;
    if (word == "uc") {
      // Belongs to the group, so the outer count returns when the group closes.
      Top().uc = std::clamp(n, 0, 16);
      return;
    }
    if (first) {
      if (word == "fonttbl") {
        Top().destination = Destination::FontTable;
        return;
      }
      if (word == "colortbl") {
        Top().destination = Destination::ColourTable;
        // A later colour table replaces the earlier one. Lines already begun keep their colour,
        // since they store the value and not the index.
        colours_.clear();
        entry_ = {};
        return;
      }
      if (IsSkippedDestination(word)) {
        Top().destination = Destination::Skip;
        return;
      }
    }
    switch (Top().destination) {
      case Destination::Skip:
        return;
      case Destination::FontTable:
        FontTableWord(word, n);
        return;
      case Destination::ColourTable:
        ColourTableWord(word, n);
        return;
      case Destination::Text:
        break;
    }
    // A table row becomes one line, with a tab after each cell.
    if (word == "par" || word == "row") {
      EndLine();
    } else if (word == "line") {
      Character('\n');
    } else if (word == "tab" || word == "cell") {
      Character('\t');
    } else if (word == "cf") {
      // Earlier bytes must be marked with the old colour before it changes; \plain and \f flush
      // for the same reason.
      FlushBytes();
      Top().colour = n;
    } else if (word == "plain") {
      FlushBytes();
      Top().colour = 0;
      Top().font = -1;
    } else if (word == "f") {
      FlushBytes();
      Top().font = n;
    } else if (word == "ansicpg") {
      // Follows \ansi in the usual header and so overrides the Western page set by it.
      documentCodePage_ = n;
    } else if (word == "ansi") {
      documentCodePage_ = kCodePageWestern;
    } else if (word == "deff") {
      defaultFont_ = n;
    } else if (word == "emdash") {
      Character(0x2014);
    } else if (word == "endash") {
      Character(0x2013);
    } else if (word == "bullet") {
      Character(0x2022);
    } else if (word == "lquote") {
      Character(0x2018);
    } else if (word == "rquote") {
      Character(0x2019);
    } else if (word == "ldblquote") {
      Character(0x201C);
    } else if (word == "rdblquote") {
      Character(0x201D);
    } else if (word == "emspace" || word == "enspace" || word == "qmspace") {
      Character(' ');
    }
  }

  void FontTableWord(std::string_view word, int n) {
    if (word == "f") {
      // Opens an entry; the \fcharset and \cpg that follow apply to the last one opened, and the
      // later of the two wins.
      fonts_.push_back({n, 0});
    } else if (fonts_.empty()) {
      return;
    } else if (word == "fcharset") {
      fonts_.back().codePage = CodePageOfCharset(n);
    } else if (word == "cpg") {
      fonts_.back().codePage = n;
    }
  }

  void ColourTableWord(std::string_view word, int n) {
    const auto v = static_cast<Colour>(std::clamp(n, 0, 255));
    // Red lies in the lowest byte: \red255\green128\blue0 gives 0x0080FF. Each component replaces
    // its own byte, so their order does not matter.
    if (word == "red") entry_.value = (entry_.value & 0xFFFF00) | v, entry_.set = true;
    if (word == "green") entry_.value = (entry_.value & 0xFF00FF) | (v << 8), entry_.set = true;
    if (word == "blue") entry_.value = (entry_.value & 0x00FFFF) | (v << 16), entry_.set = true;
  }

  // A colour entry ends at ";"; a last entry without one still counts.
  void EndColourEntry(bool semicolon) {
    // The leading ";" of a usual table sets no component and yields a black entry 0, which keeps
    // the first real colour at index 1, as \cf1 expects.
    if (semicolon || entry_.set) colours_.push_back(entry_.set ? entry_.value : kBlack);
    entry_ = {};
  }

  // True when the token is one of the fallback characters after \uN.
  bool ConsumeFallback() {
    // Callers ask this before Skipping, because the call itself counts the token off.
    if (pendingSkip_ == 0) return false;
    --pendingSkip_;
    return true;
  }

  void TextByte(unsigned char b) {
    groupStart_ = false;
    // Comes before the skipping test, which would discard the ";" that separates colour entries.
    if (Top().destination == Destination::ColourTable) {
      if (b == ';') EndColourEntry(true);
      return;
    }
    if (ConsumeFallback() || Skipping()) return;
    bytes_ += static_cast<char>(b);
  }

  int CodePage() const {
    // The group's font if it has one, else the \deff font; a font that is unknown or names no page
    // falls back to the document's.
    int font = groups_.back().font;
    if (font < 0) font = defaultFont_;
    for (const FontEntry& f : fonts_) {
      if (f.number == font && f.codePage != 0) return f.codePage;
    }
    return documentCodePage_;
  }

  void FlushBytes() {
    if (bytes_.empty()) return;
    // Precedes the decoding so that text never exists without a line colour, which Finish relies
    // on.
    MarkLineColour();
    DecodeBytes(text_, bytes_, CodePage());
    bytes_.clear();
  }

  void UnicodeUnit(std::uint32_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (highSurrogate_) Character(kReplacement);
      highSurrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (highSurrogate_) {
        const char32_t cp = 0x10000 + ((*highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
        // Cleared before the call, or Character would take the half as unpaired and put U+FFFD
        // ahead of the joined character. Halves 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
        // U+1F600.
        highSurrogate_.reset();
        Character(cp);
      } else {
        Character(kReplacement);
      }
      return;
    }
    Character(unit);
  }

  void Character(char32_t cp) {
    if (Skipping()) return;
    // Bytes read earlier go first, which keeps the order of the text when escapes and plain bytes
    // mix.
    FlushBytes();
    if (highSurrogate_) {
      highSurrogate_.reset();
      AppendUtf8(text_, kReplacement);
    }
    MarkLineColour();
    AppendUtf8(text_, cp);
  }

  void MarkLineColour() {
    // Only the first character of a line sets the colour; later changes within the line are
    // ignored, as a log line has just one.
    if (!lineColour_) lineColour_ = ColourOf(groups_.back().colour);
  }

  // Entry 0 is normally the empty "auto" entry, which reads as black; an
  // index past the table does too.
  Colour ColourOf(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= colours_.size()) return kBlack;
    return colours_[static_cast<std::size_t>(index)];
  }

  void EndLine() {
    FlushBytes();
    highSurrogate_.reset();
    // An empty paragraph has no character to set its colour, so it takes the one in force at its
    // end.
    MarkLineColour();
    lines_.push_back({*lineColour_, std::move(text_)});
    // A moved-from string has no guaranteed content, so it is emptied explicitly before the next
    // line.
    text_.clear();
    lineColour_.reset();
  }

  struct ColourEntry {
    Colour value = kBlack;
    bool set = false;
  };

  std::string_view s_;
  const std::string& fileName_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::vector<Group> groups_;
  bool groupStart_ = false;
  int pendingSkip_ = 0;
  std::optional<std::uint32_t> highSurrogate_;

  int documentCodePage_ = kCodePageWestern;
  int defaultFont_ = 0;
  std::vector<FontEntry> fonts_;
  std::vector<Colour> colours_;
  ColourEntry entry_;

  std::string bytes_;  // undecoded text bytes, in the current code page
  std::string text_;   // the current line, UTF-8
  std::optional<Colour> lineColour_;
  std::vector<LogLine> lines_;
};

}  // namespace

bool LooksLikeRtf(std::string_view bytes) {
  // Passes over the same mark and blanks as SkipLeadingBlanks, so whatever is accepted here also
  // gets past the opening test in Run.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const std::size_t start = bytes.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && bytes.substr(start, 5) == "{\\rtf";
}

std::vector<LogLine> ReadRtf(std::string_view bytes, const std::string& fileName) {
  return Reader(bytes, fileName).Run();
}

std::vector<LogLine> ReadLogFile(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  if (LooksLikeRtf(bytes)) return ReadRtf(bytes, path);
  std::vector<LogLine> lines;
  // Plain text is read again from the path, not from the bytes above, so that ReadTextLines does
  // the splitting and decoding.
  for (std::string& text : ReadTextLines(path)) lines.push_back({kBlack, std::move(text)});
  return lines;
}

}  // namespace koral
