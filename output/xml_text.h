#pragma once
// Text in the XML the system writes (SVG, Word's document, the HTML report).

#include <string>
#include <string_view>

namespace koral {

enum class XmlTabs { Keep, AsBlanks };

// Appends the text with &, <, > and " escaped. Control characters, which
// XML 1.0 does not allow, become blanks; a tab is kept unless asked not to
// (in a Word text run a tab would not be the tab the user typed).
inline void AppendXmlEscaped(std::string& out, std::string_view text,
                             XmlTabs tabs = XmlTabs::Keep) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && (c != '\t' || tabs == XmlTabs::AsBlanks)) {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
}

}  // namespace koral
