#include "output/diagram_dxf.h"

#include <cmath>
#include <numbers>

#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {

namespace {

using Kind = DiagramPrimitive::Kind;

// A value is one line of the file: line breaks and other control
// characters inside a text become blanks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

class DxfText {
 public:
  explicit DxfText(const DiagramLayout& layout)
      : layout_(layout), metresPerCm_(static_cast<double>(layout.drawingScale) / 100) {}

  // A group: its code right-aligned in three places, then its value.
  void Group(int code, std::string_view value) {
    if (code < 10)
      out_ += "  ";
    else if (code < 100)
      out_ += ' ';
    out_ += std::to_string(code);
    out_ += "\r\n";
    out_ += value;
    out_ += "\r\n";
  }
  // To the micrometre, without trailing zeros.
  void Group(int code, double value) {
    std::string text = FormatFixedTrimmed(value, 6);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    Group(code, text);
  }
  void Int(int code, int value) { Group(code, std::to_string(value)); }

  // A page position as DXF X (east), Y (north) and Z, in groups 10 + k,
  // 20 + k, 30 + k.
  void Position(int k, const PagePoint& q) { Position(k, PlaneOf(layout_, q)); }
  void Position(int k, const PlanePoint& p) {
    Group(10 + k, p.y);
    Group(20 + k, p.x);
    Group(30 + k, "0");
  }

  double Metres(double cm) const { return cm * metresPerCm_; }

  void Entity(const char* type, const char* layer) {
    Group(0, type);
    Group(8, layer);
  }

  void Polyline(const char* layer, const std::vector<PagePoint>& vertices, bool closed) {
    PolylineStart(layer, closed);
    for (const PagePoint& q : vertices) {
      Entity("VERTEX", layer);
      Position(0, q);
    }
    Entity("SEQEND", layer);
  }

  // Arcs through the outline's points: every second point of the outline is
  // a vertex, the one between fixes the bulge of the arc from it to the
  // next, so few vertices draw a smooth curve.
  void Ellipse(const char* layer, const DiagramPrimitive& e) {
    std::vector<PlanePoint> outline;
    for (const PagePoint& q : EllipseOutline(e, 2 * kDxfEllipseVertices)) {
      outline.push_back(PlaneOf(layout_, q));
    }
    PolylineStart(layer, true);
    for (std::size_t i = 0; i < outline.size(); i += 2) {
      Entity("VERTEX", layer);
      Position(0, outline[i]);
      Group(42, Bulge(outline[i], outline[i + 1], outline[(i + 2) % outline.size()]));
    }
    Entity("SEQEND", layer);
  }

  void Primitive(const DiagramPrimitive& p) {
    const char* layer = LayerName(p.layer);
    const PagePoint c = p.points.empty() ? PagePoint{} : p.points.front();
    switch (p.kind) {
      case Kind::Line:
        if (p.points.size() < 2) return;
        Entity("LINE", layer);
        Position(0, p.points[0]);
        Position(1, p.points[1]);
        break;
      case Kind::Polyline:
        Polyline(layer, p.points, p.closed);
        break;
      case Kind::Circle:
        Entity("CIRCLE", layer);
        Position(0, c);
        Group(40, Metres(p.radius));
        break;
      case Kind::Ellipse:
        Ellipse(layer, p);
        break;
      case Kind::Text:
        Entity("TEXT", layer);
        Position(0, c);
        Group(40, Metres(p.fontPoints / 72 * 2.54));
        Group(1, OneLine(p.text));
        Group(7, "STANDARD");
        // Left and top: the position is the text's top-left corner, as on
        // the page.
        Int(72, 0);
        Position(1, c);
        Int(73, 3);
        break;
    }
  }

  std::string& Out() { return out_; }

 private:
  void PolylineStart(const char* layer, bool closed) {
    Entity("POLYLINE", layer);
    Int(66, 1);
    // The polyline's own point only carries its elevation.
    Group(10, "0");
    Group(20, "0");
    Group(30, "0");
    Int(70, closed ? 1 : 0);
  }

  // The bulge of the arc from p through m to q, as DXF X = y, Y = x see it:
  // tan of a quarter of its angle, positive counter-clockwise. The angle at
  // m is pi less half the arc's angle.
  static double Bulge(const PlanePoint& p, const PlanePoint& m, const PlanePoint& q) {
    const double ax = p.y - m.y, ay = p.x - m.x, bx = q.y - m.y, by = q.x - m.x;
    const double atM = std::atan2(std::fabs(ax * by - ay * bx), ax * bx + ay * by);
    const double b = std::tan((std::numbers::pi - atM) / 2);
    // m to the right of the chord from p to q: counter-clockwise.
    const double side = (q.y - p.y) * (m.x - p.x) - (q.x - p.x) * (m.y - p.y);
    return side < 0 ? b : -b;
  }

  const DiagramLayout& layout_;
  double metresPerCm_;
  std::string out_;
};

}  // namespace

std::string DiagramDxf(const Diagram& diagram) {
  const DiagramLayout& l = diagram.layout;
  DxfText dxf(l);
  dxf.Out().reserve(1000 + diagram.primitives.size() * 200);
  bool ellipses = false;
  for (const DiagramPrimitive& p : diagram.primitives) {
    ellipses = ellipses || p.layer == DiagramLayer::Ellipses;
  }
  // The page's corners in the plane bound the drawing.
  const PlanePoint topLeft = PlaneOf(l, {0, 0});
  const PlanePoint bottomRight = PlaneOf(l, {l.page.widthCm, l.page.heightCm});

  dxf.Group(0, "SECTION");
  dxf.Group(2, "HEADER");
  dxf.Group(9, "$ACADVER");
  dxf.Group(1, "AC1009");
  dxf.Group(9, "$DWGCODEPAGE");
  dxf.Group(3, "ANSI_936");
  dxf.Group(9, "$INSBASE");
  dxf.Group(10, 0.0);
  dxf.Group(20, 0.0);
  dxf.Group(30, 0.0);
  for (const char* name : {"$EXTMIN", "$LIMMIN"}) {
    dxf.Group(9, name);
    dxf.Group(10, topLeft.y);
    dxf.Group(20, bottomRight.x);
    if (name[1] == 'E') dxf.Group(30, 0.0);
  }
  for (const char* name : {"$EXTMAX", "$LIMMAX"}) {
    dxf.Group(9, name);
    dxf.Group(10, bottomRight.y);
    dxf.Group(20, topLeft.x);
    if (name[1] == 'E') dxf.Group(30, 0.0);
  }
  dxf.Group(0, "ENDSEC");

  dxf.Group(0, "SECTION");
  dxf.Group(2, "TABLES");
  dxf.Group(0, "TABLE");
  dxf.Group(2, "LTYPE");
  dxf.Int(70, 1);
  dxf.Group(0, "LTYPE");
  dxf.Group(2, "CONTINUOUS");
  dxf.Int(70, 0);
  dxf.Group(3, "Solid line");
  dxf.Int(72, 65);
  dxf.Int(73, 0);
  dxf.Group(40, 0.0);
  dxf.Group(0, "ENDTAB");
  std::vector<const char*> layers = {"0", LayerName(DiagramLayer::Points),
                                     LayerName(DiagramLayer::Names), LayerName(DiagramLayer::Sides),
                                     LayerName(DiagramLayer::Title)};
  if (ellipses) layers.push_back(LayerName(DiagramLayer::Ellipses));
  dxf.Group(0, "TABLE");
  dxf.Group(2, "LAYER");
  dxf.Int(70, static_cast<int>(layers.size()));
  for (const char* name : layers) {
    dxf.Group(0, "LAYER");
    dxf.Group(2, name);
    dxf.Int(70, 0);
    dxf.Int(62, 7);
    dxf.Group(6, "CONTINUOUS");
  }
  dxf.Group(0, "ENDTAB");
  // Chinese characters need the big font of the GB code page.
  dxf.Group(0, "TABLE");
  dxf.Group(2, "STYLE");
  dxf.Int(70, 1);
  dxf.Group(0, "STYLE");
  dxf.Group(2, "STANDARD");
  dxf.Int(70, 0);
  dxf.Group(40, 0.0);
  dxf.Group(41, 1.0);
  dxf.Group(50, 0.0);
  dxf.Int(71, 0);
  dxf.Group(42, 2.5);
  dxf.Group(3, "txt");
  dxf.Group(4, "gbcbig");
  dxf.Group(0, "ENDTAB");
  dxf.Group(0, "ENDSEC");

  dxf.Group(0, "SECTION");
  dxf.Group(2, "BLOCKS");
  dxf.Group(0, "ENDSEC");

  dxf.Group(0, "SECTION");
  dxf.Group(2, "ENTITIES");
  for (const DiagramPrimitive& p : diagram.primitives) dxf.Primitive(p);
  dxf.Group(0, "ENDSEC");
  dxf.Group(0, "EOF");
  return Utf8ToGbkOrThrow(dxf.Out());
}

void WriteDiagramDxf(const std::string& path, const Diagram& diagram) {
  WriteFileAtomic(path, DiagramDxf(diagram));
}

}  // namespace koral
