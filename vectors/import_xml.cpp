/*
 * Turns the bytes of an XML file into a flat, document-order list of elements linked by indexes,
 * and looks up children and attributes by local name. Bytes are first decoded to UTF-8 by the
 * declared encoding and checked for control characters; a single-pass parser then runs over that
 * text and fills the document. One loop picks the handler by the characters at the current
 * position, and a stack of element indexes tells where text, children and end tags belong.
 * Position and line count move together, so that an error can name its line. The first fault
 * throws, so no partial tree is returned.
 */
#include "vectors/import_xml.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/utf8.h"
#include "vectors/report_extract.h"

namespace koral {

// Cuts at the first colon, so "gml:pos" gives "pos". The result is a view into `name` and lasts
// only as long as the element's name is unchanged.
std::string_view XmlElement::LocalName() const {
  const std::string_view n = name;
  const std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Prefixes are ignored here but count in the parser's duplicate check, so "a:id" and "id" may
// stand in one element; the one written first is returned. Null when none matches.
const XmlAttribute* XmlElement::Attribute(std::string_view localName) const {
  for (const XmlAttribute& a : attributes) {
    std::string_view n = a.name;
    const std::size_t colon = n.find(':');
    if (colon != std::string_view::npos) n = n.substr(colon + 1);
    if (n == localName) return &a;
  }
  return nullptr;
}

// The pointer leads into `elements`, so it must not outlive the document or a change to that
// vector.
const XmlElement* XmlDocument::Child(const XmlElement& parent, std::string_view localName) const {
  for (std::size_t c : parent.children) {
    if (elements[c].LocalName() == localName) return &elements[c];
  }
  return nullptr;
}

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Every byte from 0x80 up is accepted, so the bytes of a multi-byte UTF-8 character pass one by
// one and a Chinese name is read whole without decoding.
bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || u >= 0x80;
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Line of the byte at `offset`, counting CR LF, LF and CR as one line end.
int LineAt(std::string_view text, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// Offset of the first byte that is not well-formed UTF-8 or starts U+FFFE
// or U+FFFF, which XML does not allow either; npos when there is none. Both
// stand only where a character starts, since EF never continues one.
std::size_t InvalidXmlUtf8At(std::string_view s) {
  std::size_t bad = InvalidUtf8At(s);
  for (const std::string_view nonCharacter : {"\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
    // npos is the largest size_t, so min() keeps a real offset over "not found", and each search
    // covers just the part before the earliest fault so far.
    bad = std::min(bad, s.substr(0, bad).find(nonCharacter));
  }
  return bad;
}

bool IsXmlChar(std::uint32_t cp) {
  // Leaves out zero and the other control characters, the surrogates D800 to DFFF, and FFFE and
  // FFFF.
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// CR LF and lone CR become LF, as XML hands line ends to the application.
std::string NormaliseLineEnds(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The value of a pseudo-attribute of the XML declaration, or nothing.
std::optional<std::string> DeclarationValue(std::string_view decl, std::string_view key) {
  std::size_t at = 0;
  while ((at = decl.find(key, at)) != std::string_view::npos) {
    // The key must follow white space, so that it is not found at the end of a longer word. The
    // text passed in therefore has to begin with the blank after "<?xml".
    const bool boundary = at > 0 && IsSpace(decl[at - 1]);
    std::size_t p = at + key.size();
    // Moves the search on before any `continue`, otherwise the same match would be found forever.
    at = p;
    if (!boundary) continue;
    while (p < decl.size() && IsSpace(decl[p])) ++p;
    if (p >= decl.size() || decl[p] != '=') continue;
    ++p;
    while (p < decl.size() && IsSpace(decl[p])) ++p;
    // A malformed value gives an empty string, not nullopt: the caller then refuses the encoding
    // as unsupported, while an absent encoding falls back to UTF-8.
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return std::string();
    const char q = decl[p];
    const std::size_t end = decl.find(q, p + 1);
    if (end == std::string_view::npos) return std::string();
    return std::string(decl.substr(p + 1, end - p - 1));
  }
  return std::nullopt;
}

// Keeps a view of the text and references to the path and the document, so all three must outlive
// the parser. One object parses one document.
class Parser {
 public:
  Parser(std::string_view text, const std::string& path, XmlDocument& doc)
      : s_(text), path_(path), doc_(doc) {}

  void Run() {
    // The declaration has already been evaluated while decoding, so it is just stepped over. It
    // must go before the loop, where Pi() refuses it.
    if (StartsWith("<?xml") && pos_ + 5 < s_.size() && IsSpace(s_[pos_ + 5])) SkipPi();
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        Text();
      } else if (StartsWith("<!--")) {
        // The order of the tests matters: comments, CDATA and DOCTYPE also begin with "<!", so the
        // general "<!" case must come after them. Each handler moves forward or throws, which ends
        // the loop.
        Comment();
      } else if (StartsWith("<![CDATA[")) {
        CData();
      } else if (StartsWith("<!DOCTYPE")) {
        Fail(line_, "不支持文档类型声明(DOCTYPE)");
      } else if (StartsWith("<!")) {
        Fail(line_, "无法识别的标记");
      } else if (StartsWith("<?")) {
        Pi();
      } else if (StartsWith("</")) {
        EndTag();
      } else {
        StartTag();
      }
    }
    const int last = LastLine();
    if (!stack_.empty()) {
      const XmlElement& open = doc_.elements[stack_.back()];
      Fail(last,
           "文件在元素<" + open.name + ">(第" + std::to_string(open.line) + "行)结束之前中断");
    }
    // Guarantees at least one element, which Root() relies on. A file of nothing but blanks and
    // comments ends here.
    if (doc_.elements.empty()) Fail(last, "文件中没有XML元素");
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& detail) const {
    throw ReportLineError(path_, line, detail);
  }

  // The line of the end of the text: a final line end opens no new line.
  int LastLine() const {
    const bool endsWithBreak = !s_.empty() && (s_.back() == '\n' || s_.back() == '\r');
    return endsWithBreak && line_ > 1 ? line_ - 1 : line_;
  }

  // Near the end substr() yields fewer characters and the comparison fails. It would throw for a
  // position past the end, which the clamp in Advance() prevents.
  bool StartsWith(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }

  // The one place that changes `pos_` and `line_`. Every step has to go through it, or later
  // messages name the wrong line.
  void Advance(std::size_t n) {
    const std::size_t end = std::min(pos_ + n, s_.size());
    for (; pos_ < end; ++pos_) {
      const char c = s_[pos_];
      if (c == '\n' || (c == '\r' && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '\n'))) ++line_;
    }
  }

  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) Advance(1);
  }

  std::string ReadName(const char* what) {
    const std::size_t start = pos_;
    if (pos_ >= s_.size() || !IsNameStart(s_[pos_])) Fail(line_, std::string(what) + "无效");
    while (pos_ < s_.size() && IsNameChar(s_[pos_])) Advance(1);
    return std::string(s_.substr(start, pos_ - start));
  }

  // Replaces entity and character references of raw text that begins on
  // `line`.
  std::string Decode(std::string_view raw, int line) const {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
      const char c = raw[i];
      if (c != '&') {
        out.push_back(c);
        ++i;
        continue;
      }
      const int at = line + LineAt(raw, i) - 1;
      const std::size_t semi = raw.find(';', i);
      // The distance limit keeps a stray "&" from pairing with a semicolon far away. The longest
      // plain reference, "&#x10FFFF;", has a distance of 9; many leading zeros can exceed the
      // limit.
      if (semi == std::string_view::npos || semi - i > 12) Fail(at, "“&”后没有有效的实体引用");
      const std::string_view ref = raw.substr(i + 1, semi - i - 1);
      if (ref == "lt") {
        out.push_back('<');
      } else if (ref == "gt") {
        out.push_back('>');
      } else if (ref == "amp") {
        out.push_back('&');
      } else if (ref == "quot") {
        out.push_back('"');
      } else if (ref == "apos") {
        out.push_back('\'');
      } else if (ref.size() > 1 && ref[0] == '#') {
        // Hexadecimal needs a lower-case "x"; in "&#X41;" the "X" is taken as a decimal digit and
        // refused.
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        std::uint32_t cp = 0;
        bool ok = !digits.empty();
        for (char d : digits) {
          int v = -1;
          if (d >= '0' && d <= '9') v = d - '0';
          if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
          if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
          // Testing `cp` before it is multiplied prevents overflow: at most 0x10FFFF * 16 + 15
          // fits in 32 bits. A value that goes too high with the last digit is caught by
          // IsXmlChar() below.
          if (v < 0 || cp > 0x10FFFF) {
            ok = false;
            break;
          }
          cp = cp * (hex ? 16u : 10u) + static_cast<std::uint32_t>(v);
        }
        if (!ok || !IsXmlChar(cp)) Fail(at, "字符引用“&" + std::string(ref) + ";”无效");
        AppendUtf8(out, cp);
      } else {
        Fail(at, "未知的实体“&" + std::string(ref) + ";”");
      }
      // Continues after the semicolon, so replaced text is not read again: "&amp;lt;" becomes
      // "&lt;" and not "<".
      i = semi + 1;
    }
    return out;
  }

  void Text() {
    const std::size_t start = pos_;
    const int line = line_;
    std::size_t end = s_.find('<', pos_);
    if (end == std::string_view::npos) end = s_.size();
    const std::string_view raw = s_.substr(start, end - start);
    if (stack_.empty()) {
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!IsSpace(raw[i])) Fail(line + LineAt(raw, i) - 1, "根元素之外有文本");
      }
    } else {
      // Looks at the raw text, so "]]&gt;" is still accepted.
      const std::size_t bad = raw.find("]]>");
      if (bad != std::string_view::npos) Fail(line + LineAt(raw, bad) - 1, "文本中有“]]>”");
      // Line ends are normalised before references are replaced, so a CR written as "&#13;"
      // survives. Appending joins the pieces around comments and children: "1<!--x-->2" gives
      // "12".
      doc_.elements[stack_.back()].text += Decode(NormaliseLineEnds(raw), line);
    }
    Advance(end - start);
  }

  void Comment() {
    const int line = line_;
    // Starts after the opening four characters, so that the dashes of "<!-->" cannot also close
    // the comment.
    const std::size_t end = s_.find("-->", pos_ + 4);
    if (end == std::string_view::npos) Fail(line, "注释没有结束");
    const std::string_view body = s_.substr(pos_ + 4, end - pos_ - 4);
    const std::size_t dashes = body.find("--");
    // A body ending in "-" means the comment closes with "--->", which contains "--" too, though
    // the search inside the body cannot see it.
    if (dashes != std::string_view::npos || (!body.empty() && body.back() == '-')) {
      Fail(line + LineAt(body, dashes == std::string_view::npos ? body.size() : dashes) - 1,
           "注释中不能有“--”");
    }
    Advance(end + 3 - pos_);
  }

  void CData() {
    const int line = line_;
    if (stack_.empty()) Fail(line, "CDATA段不在元素之内");
    const std::size_t end = s_.find("]]>", pos_ + 9);
    if (end == std::string_view::npos) Fail(line, "CDATA段没有结束");
    // No Decode() here: in a CDATA section "&lt;" stays as four characters. Line ends are still
    // normalised.
    doc_.elements[stack_.back()].text += NormaliseLineEnds(s_.substr(pos_ + 9, end - pos_ - 9));
    Advance(end + 3 - pos_);
  }

  void SkipPi() {
    const int line = line_;
    const std::size_t end = s_.find("?>", pos_ + 2);
    if (end == std::string_view::npos) Fail(line, "处理指令没有结束");
    Advance(end + 2 - pos_);
  }

  void Pi() {
    const std::string_view target = s_.substr(pos_ + 2, 3);
    // The character after the target is tested so that names such as "xml-stylesheet" pass. A
    // declaration after a blank line or comment is refused here, and so is "<?XML" at the very
    // start.
    if (AsciiLower(target) == "xml" && pos_ + 5 < s_.size() &&
        (IsSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '?')) {
      Fail(line_, "XML声明只能在文件开头");
    }
    if (pos_ + 2 >= s_.size() || !IsNameStart(s_[pos_ + 2])) Fail(line_, "处理指令名无效");
    SkipPi();
  }

  void StartTag() {
    const int line = line_;
    Advance(1);
    XmlElement e;
    e.name = ReadName("元素名");
    e.line = line;
    bool selfClosing = false;
    attributeNames_.clear();
    for (;;) {
      const std::size_t before = pos_;
      SkipSpace();
      if (pos_ >= s_.size()) Fail(line, "标记<" + e.name + ">没有结束");
      if (StartsWith("/>")) {
        Advance(2);
        selfClosing = true;
        break;
      }
      if (s_[pos_] == '>') {
        Advance(1);
        break;
      }
      // No white space was skipped and the tag does not end, as in a="1"b="2". The test follows
      // those for "/>" and ">", which need no blank before them.
      if (pos_ == before) Fail(line_, "标记<" + e.name + ">的属性之前缺少空白");
      XmlAttribute a;
      a.name = ReadName("属性名");
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '=') Fail(line_, "属性" + a.name + "后缺少“=”");
      Advance(1);
      SkipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
        Fail(line_, "属性" + a.name + "的值缺少引号");
      }
      const char quote = s_[pos_];
      const int valueLine = line_;
      const std::size_t end = s_.find(quote, pos_ + 1);
      if (end == std::string_view::npos) Fail(valueLine, "属性" + a.name + "的值没有结束");
      const std::string_view raw = s_.substr(pos_ + 1, end - pos_ - 1);
      const std::size_t lt = raw.find('<');
      if (lt != std::string_view::npos) {
        Fail(valueLine + LineAt(raw, lt) - 1, "属性" + a.name + "的值中有“<”");
      }
      // White space becomes blanks before references are replaced, so "&#10;" in a value stays a
      // real line feed.
      std::string spaced = NormaliseLineEnds(raw);
      for (char& c : spaced) {
        if (c == '\t' || c == '\n') c = ' ';
      }
      a.value = Decode(spaced, valueLine);
      // A set of the names seen, so that an element of many attributes
      // costs no more per attribute than one of a few.
      if (!attributeNames_.insert(a.name).second) Fail(valueLine, "属性" + a.name + "重复");
      e.attributes.push_back(std::move(a));
      // Moves over the value only now, so that `line_` also counts the line breaks inside it.
      Advance(end + 1 - pos_);
    }
    if (stack_.empty() && rootClosed_) Fail(line, "文件中有第二个根元素<" + e.name + ">");
    const std::size_t index = doc_.elements.size();
    // The new element's index is fixed before it is appended. Links are indexes and not pointers
    // because the vector may move its elements as it grows.
    e.parent = stack_.empty() ? index : stack_.back();
    if (!stack_.empty()) doc_.elements[stack_.back()].children.push_back(index);
    doc_.elements.push_back(std::move(e));
    // A self-closing element never enters the stack, so a self-closing root has to close the
    // document here instead of in EndTag().
    if (!selfClosing) {
      stack_.push_back(index);
    } else if (stack_.empty()) {
      rootClosed_ = true;
    }
  }

  void EndTag() {
    const int line = line_;
    Advance(2);
    const std::string name = ReadName("结束标记名");
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '>') Fail(line, "结束标记</" + name + ">没有结束");
    Advance(1);
    if (stack_.empty()) Fail(line, "结束标记</" + name + ">没有对应的开始标记");
    const XmlElement& open = doc_.elements[stack_.back()];
    // Compares names with their prefixes, so "</b:vec>" does not close "<a:vec>".
    if (open.name != name) {
      Fail(line, "结束标记</" + name + ">与第" + std::to_string(open.line) + "行的<" + open.name +
                     ">不匹配");
    }
    stack_.pop_back();
    if (stack_.empty()) rootClosed_ = true;
  }

  std::string_view s_;
  const std::string& path_;
  XmlDocument& doc_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // Indexes of the elements still open, the root first and the innermost last.
  std::vector<std::size_t> stack_;
  bool rootClosed_ = false;
  std::unordered_set<std::string> attributeNames_;  // of the element being read
};

// The document as UTF-8, decoded by its declared encoding; the line count
// is kept because every supported encoding writes line ends as single bytes.
std::string DecodeDocument(std::string_view bytes, const std::string& path) {
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE'))) {
    throw ReportLineError(path, 1, "不支持UTF-16编码的文件");
  }
  const bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  if (bom) bytes.remove_prefix(3);
  std::string encoding = "utf-8";
  // The declaration can be read before decoding because its characters are plain ASCII bytes in
  // each encoding accepted below.
  if (bytes.substr(0, 5) == "<?xml" && bytes.size() > 5 && IsSpace(bytes[5])) {
    const std::size_t end = bytes.find("?>");
    if (end == std::string_view::npos) throw ReportLineError(path, 1, "XML声明没有结束");
    const std::string_view decl = bytes.substr(5, end - 5);
    const std::optional<std::string> version = DeclarationValue(decl, "version");
    if (!version || (*version != "1.0" && *version != "1.1")) {
      throw ReportLineError(path, LineAt(bytes, end), "XML声明的版本无效");
    }
    if (auto e = DeclarationValue(decl, "encoding")) encoding = AsciiLower(*e);
  }
  std::string text;
  if (encoding == "utf-8" || encoding == "utf8") {
    const std::size_t bad = InvalidXmlUtf8At(bytes);
    if (bad != std::string_view::npos) {
      throw ReportLineError(path, LineAt(bytes, bad), "不是有效的UTF-8文本");
    }
    text.assign(bytes);
  } else if (bom) {
    throw ReportLineError(path, 1, "UTF-8字节顺序标记与声明的编码" + encoding + "不符");
  } else if (encoding == "gbk" || encoding == "gb2312" || encoding == "cp936") {
    std::size_t start = 0;
    while (start < bytes.size()) {
      // Converted line by line so that a failure can name its line. Cutting at LF cannot split a
      // character, since the second byte of a GBK pair is never 0x0A.
      std::size_t end = bytes.find('\n', start);
      end = end == std::string_view::npos ? bytes.size() : end + 1;
      auto utf8 = GbkToUtf8(bytes.substr(start, end - start));
      if (!utf8) throw ReportLineError(path, LineAt(bytes, start), "不是有效的GBK文本");
      text += *utf8;
      start = end;
    }
  } else if (encoding == "iso-8859-1" || encoding == "latin1" || encoding == "us-ascii" ||
             encoding == "ascii") {
    const bool ascii = encoding == "us-ascii" || encoding == "ascii";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (ascii && c >= 0x80) throw ReportLineError(path, LineAt(bytes, i), "不是有效的ASCII文本");
      // In ISO-8859-1 the byte value is the code point, so 0xE9 becomes U+00E9, two bytes in
      // UTF-8.
      AppendUtf8(text, c);
    }
  } else {
    throw ReportLineError(path, 1, "不支持的编码“" + encoding + "”");
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // In UTF-8 a byte below 0x20 is always a character of its own, so bytes can be tested singly.
    // Control characters written as references are tested later, in Decode().
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      throw ReportLineError(path, LineAt(text, i), "含有XML不允许的控制字符");
    }
  }
  return text;
}

}  // namespace

XmlDocument ParseXml(std::string_view bytes, const std::string& path) {
  XmlDocument doc;
  doc.path = path;
  // Owns the text the parser views, so it must live until Run() returns. The tree holds copies and
  // needs neither this text nor `bytes` afterwards.
  const std::string text = DecodeDocument(bytes, path);
  Parser(text, path, doc).Run();
  return doc;
}

XmlDocument ReadXmlFile(const std::string& path) {
  return ParseXml(ReadFileBytes(path), path);
}

}  // namespace koral
