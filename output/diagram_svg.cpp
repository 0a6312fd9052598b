/*
 * Turns a laid-out diagram into the text of one SVG document and can write it to disk. The page
 * size sets both the drawing's size and its coordinate system, so primitives go out in page
 * coordinates unchanged. They are written in the order given, and colours, fonts and line width
 * are inherited from the enclosing groups. Later shapes paint over earlier ones, so that order
 * decides what stays visible.
 */
#include "output/diagram_svg.h"
#include "output/xml_text.h"

#include "core/text.h"
#include "core/text_file.h"

namespace koral {

namespace {

using Kind = DiagramPrimitive::Kind;

// Page centimetres to a ten-thousandth of a millimetre, without trailing
// zeros.
std::string Num(double x) {
  std::string s = FormatFixedTrimmed(x, 5);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

void AppendEscaped(std::string& out, const std::string& text) {
  AppendXmlEscaped(out, text, XmlTabs::Keep);
}

// Text layers are filled and have no stroke, which would thicken the glyphs. In the other layers
// fill is off, so a closed polygon shows only its outline.
const char* GroupStyle(DiagramLayer layer) {
  switch (layer) {
    case DiagramLayer::Names:
    case DiagramLayer::Title:
      return " fill=\"black\" font-family=\"'WenQuanYi Zen Hei', SimHei, sans-serif\"";
    default:
      return " fill=\"none\" stroke=\"black\"";
  }
}

void AppendPrimitive(std::string& out, const DiagramPrimitive& p) {
  // Falls back to a default point, as front() may not be called on an empty vector.
  const PagePoint c = p.points.empty() ? PagePoint{} : p.points.front();
  switch (p.kind) {
    case Kind::Line:
      if (p.points.size() < 2) return;
      out += "<line x1=\"" + Num(p.points[0].u) + "\" y1=\"" + Num(p.points[0].v) + "\" x2=\"" +
             Num(p.points[1].u) + "\" y2=\"" + Num(p.points[1].v) + "\"/>";
      break;
    case Kind::Polyline:
      // A polygon joins its last point to the first by itself, so the first needs no repeating.
      out += p.closed ? "<polygon points=\"" : "<polyline points=\"";
      for (std::size_t i = 0; i < p.points.size(); ++i) {
        if (i > 0) out += ' ';
        out += Num(p.points[i].u) + "," + Num(p.points[i].v);
      }
      out += "\"/>";
      break;
    case Kind::Circle:
      // The white fill overrides the group's "none" and hides lines already drawn beneath the
      // circle.
      out += "<circle cx=\"" + Num(c.u) + "\" cy=\"" + Num(c.v) + "\" r=\"" + Num(p.radius) +
             "\" fill=\"white\"/>";
      break;
    case Kind::Ellipse:
      // The centre is repeated in rotate() because the turn would otherwise be about the page
      // origin.
      out += "<ellipse cx=\"" + Num(c.u) + "\" cy=\"" + Num(c.v) + "\" rx=\"" + Num(p.radius) +
             "\" ry=\"" + Num(p.minorRadius) + "\" transform=\"rotate(" + Num(p.rotation) + " " +
             Num(c.u) + " " + Num(c.v) + ")\"/>";
      break;
    case Kind::Text: {
      // At its baseline: the one text position every SVG reader agrees on.
      const PagePoint b = TextBaseline(p);
      out += "<text x=\"" + Num(b.u) + "\" y=\"" + Num(b.v) + "\" font-size=\"" +
             Num(FontEm(p.fontPoints)) + "\">";
      AppendEscaped(out, p.text);
      out += "</text>";
      break;
    }
  }
  out += "\r\n";
}

}  // namespace

std::string DiagramSvg(const Diagram& diagram) {
  const DiagramPage& page = diagram.layout.page;
  const std::string w = Num(page.widthCm), h = Num(page.heightCm);
  std::string out;
  out.reserve(200 + diagram.primitives.size() * 90);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w +
         "cm\" height=\"" + h + "cm\" viewBox=\"0 0 " + w + " " + h + "\">\r\n";
  out += "<title>";
  AppendEscaped(out, diagram.title);
  out += "</title>\r\n";
  out += "<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\" fill=\"white\"/>\r\n";
  out += "<g stroke-width=\"" + Num(kDiagramLineWidth) + "\">\r\n";
  // The primitives come layer after layer; each run of one layer is a group.
  bool open = false;
  DiagramLayer layer = DiagramLayer::Sides;
  for (const DiagramPrimitive& p : diagram.primitives) {
    // Primitives in layers A, A, B give two groups. A layer that came back later would open a
    // second group with the same id.
    if (!open || p.layer != layer) {
      if (open) out += "</g>\r\n";
      layer = p.layer;
      open = true;
      out += std::string("<g id=\"") + LayerName(layer) + "\"" + GroupStyle(layer) + ">\r\n";
    }
    AppendPrimitive(out, p);
  }
  if (open) out += "</g>\r\n";
  out += "</g>\r\n</svg>\r\n";
  return out;
}

void WriteDiagramSvg(const std::string& path, const Diagram& diagram) {
  WriteFileAtomic(path, DiagramSvg(diagram));
}

}  // namespace koral
