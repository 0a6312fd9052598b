/*
 * Turns a list of paragraphs and tables into the bytes of a .docx file. DocxDocumentXml walks the
 * blocks in order and appends their markup to one growing string; the styles, font table and
 * settings beside it do not depend on the document. DocxPackage gathers all parts, has libzip pack
 * them into a memory buffer and reads that buffer back, and WriteDocx puts the result on disk.
 * Part names, content types and relationships have to agree with one another, since a reader finds
 * each part through them.
 */
#include "output/docx_writer.h"
#include "output/xml_text.h"

#include <zip.h>

#include <cmath>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/text_file.h"

namespace koral {

namespace {

// A4 portrait with the margins a Chinese word processor starts with, in
// twentieths of a point.
constexpr int kPageWidth = 11906;
constexpr int kPageHeight = 16838;
constexpr int kMarginLeftRight = 1800;
constexpr int kMarginTopBottom = 1440;
// What the side margins leave for tables: 11906 - 2 * 1800 = 8306 twentieths of a point, about
// 14.65 cm.
constexpr int kTextWidth = kPageWidth - 2 * kMarginLeftRight;

constexpr const char* kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr const char* kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Text from the caller must pass through here on its way into the XML: a bare ampersand or
// less-than sign in a point name would make the whole part unreadable.
void AppendEscaped(std::string& out, const std::string& text) {
  AppendXmlEscaped(out, text, XmlTabs::AsBlanks);
}

// The preserve attribute keeps blanks at the start and end of the text, which a reader may
// otherwise drop.
void AppendRun(std::string& out, const std::string& text, bool bold) {
  out += "<w:r>";
  if (bold) out += "<w:rPr><w:b/><w:bCs/></w:rPr>";
  out += "<w:t xml:space=\"preserve\">";
  AppendEscaped(out, text);
  out += "</w:t></w:r>";
}

// A break is written before each line but the first, and an empty line gets no run of its own, so
// the lines A, empty, B come out as A, two breaks, B. With no lines, or one empty line, only the
// paragraph properties remain. The bold mark inside those properties applies to the paragraph
// mark, not to the text, so every run has to repeat it.
void AppendCentredParagraph(std::string& out, const std::vector<std::string>& lines, bool bold) {
  out += "<w:p><w:pPr><w:jc w:val=\"center\"/>";
  if (bold) out += "<w:rPr><w:b/><w:bCs/></w:rPr>";
  out += "</w:pPr>";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0)
      out += bold ? "<w:r><w:rPr><w:b/><w:bCs/></w:rPr><w:br/></w:r>" : "<w:r><w:br/></w:r>";
    if (!lines[k].empty()) AppendRun(out, lines[k], bold);
  }
  out += "</w:p>";
}

// The size is in eighths of a point, so 12 draws a line of 1.5 pt.
std::string Border(const char* side, int size) {
  return std::string("<w:") + side + " w:val=\"single\" w:sz=\"" + std::to_string(size) +
         "\" w:space=\"0\" w:color=\"000000\"/>";
}

// Percent in the fiftieths the format counts in.
long Fiftieths(double percent) {
  // The whole table is 5000 and a column of 12.5 percent is 625.
  return std::lround(percent * 50.0);
}

// The widths alone decide the number of columns: a longer row loses its extra texts and a shorter
// one is filled with empty cells. The child elements of the table properties stand in the order
// the schema lays down, which strict readers insist on, so a new property has to go in at its
// proper place.
void AppendTable(std::string& out, const DocxTable& table) {
  const std::size_t columns = table.widthsPercent.size();
  if (columns == 0) return;  // a table needs a column; nothing to show
  out += "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:jc w:val=\"center\"/>";
  out += "<w:tblBorders>" + Border("top", kDocxOuterBorder) + Border("left", kDocxOuterBorder) +
         Border("bottom", kDocxOuterBorder) + Border("right", kDocxOuterBorder) +
         Border("insideH", kDocxInnerBorder) + Border("insideV", kDocxInnerBorder) +
         "</w:tblBorders>";
  // With a fixed layout the columns keep the given widths; otherwise a reader may widen them to
  // suit long cell texts.
  out += "<w:tblLayout w:type=\"fixed\"/>";
  out +=
      "<w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" "
      "w:type=\"dxa\"/></w:tblCellMar>";
  out +=
      "<w:tblLook w:val=\"0000\" w:firstRow=\"0\" w:lastRow=\"0\" w:firstColumn=\"0\" "
      "w:lastColumn=\"0\" w:noHBand=\"1\" w:noVBand=\"1\"/></w:tblPr>";
  // Readers that lay a table out by its grid rather than by the preferred
  // widths get the same proportions over the text width.
  out += "<w:tblGrid>";
  for (double p : table.widthsPercent) {
    // A column of 25 percent gets 8306 * 0.25 = 2076.5, rounded to 2077. Each column is rounded by
    // itself, so the sum may differ from the text width by a few units.
    out += "<w:gridCol w:w=\"" + std::to_string(std::lround(kTextWidth * p / 100.0)) + "\"/>";
  }
  out += "</w:tblGrid>";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    out += "<w:tr>";
    if (r == 0) out += "<w:trPr><w:tblHeader/></w:trPr>";
    for (std::size_t c = 0; c < columns; ++c) {
      out += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(Fiftieths(table.widthsPercent[c])) +
             "\" w:type=\"pct\"/><w:vAlign w:val=\"center\"/></w:tcPr>";
      const std::vector<std::string>& row = table.rows[r];
      // A cell must contain at least one paragraph to be valid, so a missing text still produces
      // an empty one.
      AppendCentredParagraph(out, {c < row.size() ? row[c] : std::string()}, false);
      out += "</w:tc>";
    }
    out += "</w:tr>";
  }
  out += "</w:tbl>";
}

// The defaults centre every paragraph and set the text at 21 half-points, that is 10.5 pt. Runs
// state nothing but bold, so a change of typeface or size for the whole document belongs here.
std::string StylesXml() {
  std::string s = kXmlDeclaration;
  s += "<w:styles ";
  s += kWordNs;
  s += "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
       "w:hAnsi=\"Times New Roman\" w:eastAsia=\"";
  s += kDocxEastAsianFont;
  s += "\" w:cs=\"Times New Roman\"/><w:kern w:val=\"2\"/><w:sz w:val=\"21\"/>"
       "<w:szCs w:val=\"21\"/><w:lang w:val=\"zh-CN\" w:eastAsia=\"zh-CN\" w:bidi=\"ar-SA\"/>"
       "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
       "</w:pPrDefault></w:docDefaults>"
       "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
       "w:val=\"Normal\"/><w:qFormat/><w:pPr><w:widowControl w:val=\"0\"/><w:jc "
       "w:val=\"center\"/></w:pPr></w:style>"
       "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name "
       "w:val=\"Normal Table\"/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar>"
       "<w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom "
       "w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar>"
       "</w:tblPr></w:style></w:styles>";
  return s;
}

// The second entry takes its name from the same constant as the default style; the two must match
// for the substitution hints to apply to the CJK text.
std::string FontTableXml() {
  std::string s = kXmlDeclaration;
  s += "<w:fonts ";
  s += kWordNs;
  s += "><w:font w:name=\"Times New Roman\"><w:panose1 w:val=\"02020603050405020304\"/>"
       "<w:charset w:val=\"00\"/><w:family w:val=\"roman\"/><w:pitch w:val=\"variable\"/>"
       "</w:font><w:font w:name=\"";
  s += kDocxEastAsianFont;
  // The GB2312 character set and the panose of a Song typeface let a reader
  // without it take its own serif CJK face.
  s += "\"><w:altName w:val=\"";
  s += kDocxEastAsianFontAltName;
  s += "\"/><w:panose1 w:val=\"02010600030101010101\"/><w:charset w:val=\"86\"/>"
       "<w:family w:val=\"auto\"/><w:pitch w:val=\"variable\"/></w:font></w:fonts>";
  return s;
}

// Compatibility mode 15 makes Word open the file as a current document instead of in its
// compatibility mode. The tab stop of 420 is 21 pt, two characters wide at the default size.
std::string SettingsXml() {
  std::string s = kXmlDeclaration;
  s += "<w:settings ";
  s += kWordNs;
  s += "><w:defaultTabStop w:val=\"420\"/><w:characterSpacingControl "
       "w:val=\"compressPunctuation\"/><w:compat><w:compatSetting w:name=\"compatibilityMode\" "
       "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat>"
       "<w:themeFontLang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/></w:settings>";
  return s;
}

// Each part under word/ needs an override with its exact name here, while relationship files are
// covered by the default for their extension. A part added to DocxPackage without its entry would
// count as plain XML, and Word may then refuse the file.
constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "<Override PartName=\"/word/fontTable.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
    "</Types>";

// The reader starts here: this relationship tells it which part is the main document.
constexpr const char* kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Targets are relative to the folder of the main part, so styles.xml means word/styles.xml.
constexpr const char* kDocumentRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
    "Target=\"settings.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable\" "
    "Target=\"fontTable.xml\"/></Relationships>";

struct ZipDeleter {
  // Runs when an exception leaves DocxPackage before the archive is closed; discarding drops the
  // archive without writing anything.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceDeleter {
  // Gives back one reference; libzip frees the source when the last one is gone.
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

[[noreturn]] void ZipFailure(const std::string& what) {
  throw KoralError("无法生成文档压缩包: " + what);
}

// The package is built in memory: what can fail there is memory, or libzip
// itself. Its own texts are English, so its code is named instead.
std::string ZipReason(zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_MEMORY) return "内存不足";
  return "libzip 错误 " + std::to_string(zip_error_code_zip(error));
}

}  // namespace

// Blocks come out in the order of the list. A block is one of two alternatives, so whatever is not
// a paragraph is a table and the get below cannot throw.
std::string DocxDocumentXml(const DocxDocument& document) {
  std::string out = kXmlDeclaration;
  out += "<w:document ";
  out += kWordNs;
  out += "><w:body>";
  for (const DocxBlock& block : document.blocks) {
    if (const auto* p = std::get_if<DocxParagraph>(&block)) {
      AppendCentredParagraph(out, p->lines, p->bold);
    } else {
      AppendTable(out, std::get<DocxTable>(block));
    }
  }
  // The body ends with a paragraph: a table may not be the last thing in it.
  out += "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:p>";
  // The section properties must be the last element of the body. Header and footer distances of
  // 851 and 992 are about 1.5 cm and 1.75 cm.
  out += "<w:sectPr><w:pgSz w:w=\"" + std::to_string(kPageWidth) + "\" w:h=\"" +
         std::to_string(kPageHeight) + "\"/><w:pgMar w:top=\"" + std::to_string(kMarginTopBottom) +
         "\" w:right=\"" + std::to_string(kMarginLeftRight) + "\" w:bottom=\"" +
         std::to_string(kMarginTopBottom) + "\" w:left=\"" + std::to_string(kMarginLeftRight) +
         "\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>";
  out += "</w:body></w:document>";
  return out;
}

// The order of the local variables matters: on leaving, by return or by exception, the archive
// goes first, then the buffer it writes to, and last the texts its sources point into.
std::string DocxPackage(const DocxDocument& document) {
  // libzip reads the part texts when the archive is closed: they live here
  // until then.
  const std::vector<std::pair<const char*, std::string>> parts = {
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kPackageRels},
      {"word/document.xml", DocxDocumentXml(document)},
      {"word/_rels/document.xml.rels", kDocumentRels},
      {"word/styles.xml", StylesXml()},
      {"word/settings.xml", SettingsXml()},
      {"word/fontTable.xml", FontTableXml()},
  };

  zip_error_t error;
  zip_error_init(&error);
  // Starts with no data and no size: libzip enlarges the buffer itself as the archive is written.
  std::unique_ptr<zip_source_t, SourceDeleter> buffer(
      zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) ZipFailure(ZipReason(&error));
  // Kept past zip_close, which would otherwise free it, to read the bytes.
  zip_source_keep(buffer.get());
  std::unique_ptr<zip_t, ZipDeleter> archive(
      zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    // The reason is copied out before the error object is cleared, since it is read from that
    // object.
    const std::string reason = ZipReason(&error);
    zip_error_fini(&error);
    ZipFailure(reason);
  }
  zip_error_fini(&error);
  for (const auto& [name, text] : parts) {
    // The last argument, 0, tells libzip not to free the bytes: they remain the property of the
    // list above and are not copied here.
    zip_source_t* source = zip_source_buffer(archive.get(), text.data(), text.size(), 0);
    if (!source) ZipFailure(ZipReason(zip_get_error(archive.get())));
    if (zip_file_add(archive.get(), name, source, ZIP_FL_ENC_UTF_8) < 0) {
      // Only a successful add hands the source over to the archive; after a failed one it is still
      // ours to free.
      zip_source_free(source);
      ZipFailure(ZipReason(zip_get_error(archive.get())));
    }
  }
  // The actual packing happens in this call. When it fails the archive stays open, so the deleter
  // still has to discard it.
  if (zip_close(archive.get()) < 0) ZipFailure(ZipReason(zip_get_error(archive.get())));
  archive.release();  // closed: nothing left to discard

  std::string bytes;
  if (zip_source_open(buffer.get()) < 0) ZipFailure(ZipReason(zip_source_error(buffer.get())));
  char chunk[65536];
  for (;;) {
    // A package of 150000 bytes arrives as 65536, 65536 and 18928, and the next read returns 0 to
    // end the loop.
    const zip_int64_t n = zip_source_read(buffer.get(), chunk, sizeof chunk);
    if (n < 0) {
      zip_source_close(buffer.get());
      ZipFailure(ZipReason(zip_source_error(buffer.get())));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer.get());
  return bytes;
}

// The package is complete in memory before the file is touched, so a failure in building it leaves
// an existing file as it was.
void WriteDocx(const std::string& path, const DocxDocument& document) {
  WriteFileAtomic(path, DocxPackage(document));
}

}  // namespace koral
