#pragma once
// A word-processing document written as an Office Open XML package (.docx):
// the XML parts are our own text, the package a zip made by libzip. It holds
// what the reports need and nothing more: centred paragraphs, bold or not,
// whose lines are broken inside the paragraph, and tables with a first row
// of headers, column widths in percent of the table, outer borders 1.5 pt
// and inner borders as a word processor's plain table grid. A4 portrait,
// Latin text in Times New Roman and CJK text in SimSun, language zh-CN.

#include <string>
#include <variant>
#include <vector>

namespace koral {

struct DocxParagraph {
  // Lines of the paragraph, joined by line breaks; one empty line gives an
  // empty paragraph.
  std::vector<std::string> lines;
  bool bold = false;
};

struct DocxTable {
  // Preferred width of each column in percent of the table; the number of
  // columns.
  std::vector<double> widthsPercent;
  // Every row has one text per column (missing ones are empty cells); the
  // first row is the header and is repeated on every page.
  std::vector<std::vector<std::string>> rows;
};

using DocxBlock = std::variant<DocxParagraph, DocxTable>;

struct DocxDocument {
  std::vector<DocxBlock> blocks;
};

// Outer table borders in eighths of a point (1.5 pt) and the inner ones (0.5 pt).
inline constexpr int kDocxOuterBorder = 12;
inline constexpr int kDocxInnerBorder = 4;
// The typeface of CJK text, and the one a reader without it should take.
inline constexpr const char* kDocxEastAsianFont = "SimSun";
inline constexpr const char* kDocxEastAsianFontAltName = "宋体";

// The main part, word/document.xml. Characters XML 1.0 does not allow are
// written as blanks.
std::string DocxDocumentXml(const DocxDocument& document);

// The whole package as bytes. Raises KoralError when the zip cannot be made.
std::string DocxPackage(const DocxDocument& document);

// Written atomically; FileError when the file cannot be written.
void WriteDocx(const std::string& path, const DocxDocument& document);

}  // namespace koral
