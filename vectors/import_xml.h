#pragma once
// A small, strict XML reader for the exchange files of other baseline
// processing software. It reads the whole file into a flat tree of elements
// in document order: each element keeps its attributes, the character data
// directly inside it and the indexes of its children. The parser is a loop
// over an explicit stack, so a deeply nested file cannot exhaust the call
// stack.
//
// Accepted: the XML declaration (UTF-8, GBK, GB2312, ISO-8859-1, US-ASCII),
// a UTF-8 byte-order mark, elements and attributes, character data, the five
// predefined entities and character references, comments, CDATA sections and
// processing instructions (skipped). Refused with the file and the line: a
// document type declaration (no entity can then be defined, so none can
// expand), malformed markup, mismatched or unclosed tags, a second root,
// text outside the root, duplicate attributes, unknown entities, characters
// XML does not allow, and bytes that are not valid in the declared encoding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koral {

struct XmlAttribute {
  std::string name;
  std::string value;  // entities replaced, white space normalised to blanks
};

struct XmlElement {
  std::string name;  // as written, with any namespace prefix
  std::vector<XmlAttribute> attributes;
  std::string text;  // character data directly inside, entities replaced
  std::vector<std::size_t> children;
  std::size_t parent = 0;  // the root is its own parent
  int line = 0;            // of its start tag, counted from 1

  // The name without a namespace prefix.
  std::string_view LocalName() const;
  const XmlAttribute* Attribute(std::string_view localName) const;
};

struct XmlDocument {
  std::string path;                  // names the file in messages
  std::vector<XmlElement> elements;  // document order; [0] is the root

  const XmlElement& Root() const { return elements.front(); }
  const XmlElement& At(std::size_t index) const { return elements[index]; }
  // The first child of the element with this local name, or null.
  const XmlElement* Child(const XmlElement& parent, std::string_view localName) const;
};

// Parses the bytes of a file. Raises ReportLineError naming `path` and the
// line on anything it refuses.
XmlDocument ParseXml(std::string_view bytes, const std::string& path);

// Reads and parses the file; FileError when it cannot be read.
XmlDocument ReadXmlFile(const std::string& path);

}  // namespace koral
