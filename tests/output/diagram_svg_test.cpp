/*
 * Draws diagrams as SVG text, reads them back with Qt's XML reader and compares what comes out
 * with page positions computed from the layout. Parse flattens the document into elements tagged
 * with the id of their group, and the tests pick them by layer and name. Results keep document
 * order, which is how the k-th element is matched with the k-th point or side of the network. The
 * real network comes from one shared adjustment run, while the escaping and ellipse test builds
 * two points by hand. A last test compares the written file with the string.
 */
#include "output/diagram_svg.h"

#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <numbers>

#include "adjust/network.h"
#include "core/text.h"
#include "diagram_sample.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::SampleDiagrams;
using testing_support::TempDir;

// The elements of the document as Qt's XML reader sees them.
struct Element {
  std::string name;
  std::string layer;  // id of the group it is in
  std::map<std::string, std::string> attributes;
  std::string text;

  // Throws when the attribute is absent or does not start with a number, so a malformed element
  // fails the test instead of passing as zero.
  double Number(const std::string& key) const { return std::stod(attributes.at(key)); }
  // "u,v u,v ..." of a polygon.
  std::vector<PagePoint> Points() const {
    std::vector<PagePoint> out;
    // "1,2 3,4 5,6" becomes three pairs at the blanks and then u and v at each comma. The writer
    // must put exactly one blank between pairs, as an empty piece would have no second number.
    const QStringList pairs = QString::fromStdString(attributes.at("points")).split(' ');
    for (const QString& pair : pairs) {
      const QStringList uv = pair.split(',');
      out.push_back({uv[0].toDouble(), uv[1].toDouble()});
    }
    return out;
  }
};

struct Document {
  std::map<std::string, std::string> root;
  std::string title;
  std::vector<Element> elements;

  // The pointers lead into elements, so the Document must outlive the result and must not grow
  // meanwhile.
  std::vector<const Element*> Of(const std::string& layer, const std::string& name) const {
    std::vector<const Element*> out;
    for (const Element& e : elements) {
      if (e.layer == layer && e.name == name) out.push_back(&e);
    }
    return out;
  }
};

Document Parse(const std::string& svg) {
  Document doc;
  QXmlStreamReader xml(QByteArray::fromStdString(svg));
  // Ids of the groups still open, innermost last; an element takes the innermost one as its layer.
  std::vector<std::string> groups;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const std::string name = xml.name().toString().toStdString();
      std::map<std::string, std::string> attributes;
      for (const QXmlStreamAttribute& a : xml.attributes()) {
        attributes[a.name().toString().toStdString()] = a.value().toString().toStdString();
      }
      if (name == "svg") {
        doc.root = attributes;
      } else if (name == "g") {
        // A group without an id is pushed as well, so that each closing g pops its own entry.
        groups.push_back(attributes.count("id") ? attributes["id"] : "");
      } else if (name == "title") {
        doc.title = xml.readElementText().toStdString();
      } else {
        Element e{name, groups.empty() ? "" : groups.back(), attributes, ""};
        // readElementText moves the reader on to the closing tag, so name and attributes are
        // copied before it is called.
        if (name == "text") e.text = xml.readElementText().toStdString();
        doc.elements.push_back(std::move(e));
      }
    } else if (xml.isEndElement() && xml.name() == QStringLiteral("g")) {
      groups.pop_back();
    }
  }
  // An XML error ends the loop too, since atEnd turns true on it; unchecked, a broken document
  // would look like a short one.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line "
                               << xml.lineNumber();
  return doc;
}

void ExpectAt(double u, double v, const PagePoint& want, const std::string& what) {
  // Written to a hundred-thousandth of a centimetre.
  EXPECT_NEAR(u, want.u, 1e-5) << what;
  EXPECT_NEAR(v, want.v, 1e-5) << what;
}

const SampleDiagrams& Sample() {
  // Run once per program; its folder goes at exit.
  static const SampleDiagrams sample;
  return sample;
}

TEST(DiagramSvg, TheSampleReadsBackAtTheLayoutsPagePositions) {
  const DiagramNetwork& net = Sample().Gauss();
  // An empty network would let the loops below pass without comparing anything.
  ASSERT_GE(net.points.size(), 3u);
  ASSERT_FALSE(net.sides.empty());
  const Diagram d = DrawDiagram(net, {}, kA4Portrait600);
  const Document doc = Parse(DiagramSvg(d));

  EXPECT_EQ(doc.root.at("width"), "21cm");
  EXPECT_EQ(doc.root.at("height"), "29.7cm");
  // The viewBox repeats the page size in centimetres, so one user unit is one centimetre and
  // attributes compare with page positions unconverted.
  EXPECT_EQ(doc.root.at("viewBox"), "0 0 21 29.7");
  EXPECT_EQ(doc.title, "GPS 控制网");

  const std::size_t n = net.points.size();
  const auto triangles = doc.Of("POINTS", "polygon");
  const auto circles = doc.Of("POINTS", "circle");
  const auto names = doc.Of("NAMES", "text");
  ASSERT_EQ(triangles.size(), n);
  ASSERT_EQ(circles.size(), n);
  ASSERT_EQ(names.size(), n);
  const double r3 = std::numbers::sqrt3;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = net.pointList[i];
    const PagePoint p = PageOf(d.layout, net.points[i]);
    const std::vector<PagePoint> corners = triangles[i]->Points();
    ASSERT_EQ(corners.size(), 3u) << name;
    // An equilateral triangle of side 0.3 cm centred on the point: the base lies 0.05·√3 ≈ 0.087
    // below it and the apex 0.1·√3 ≈ 0.173 above. Below is plus because v grows down the page.
    ExpectAt(corners[0].u, corners[0].v, {p.u - 0.15, p.v + 0.05 * r3}, name);
    ExpectAt(corners[1].u, corners[1].v, {p.u, p.v - 0.1 * r3}, name);
    ExpectAt(corners[2].u, corners[2].v, {p.u + 0.15, p.v + 0.05 * r3}, name);
    ExpectAt(circles[i]->Number("cx"), circles[i]->Number("cy"), p, name);
    // The inscribed circle of that triangle: 0.3·√3/6 ≈ 0.087, the distance from the point to the
    // base.
    EXPECT_NEAR(circles[i]->Number("r"), 0.3 * r3 / 6, 1e-5);
    EXPECT_EQ(circles[i]->attributes.at("fill"), "white");
    EXPECT_EQ(names[i]->text, name);
    // The top-left corner up and to the right of the point; written at the
    // baseline below it.
    ExpectAt(names[i]->Number("x"), names[i]->Number("y"),
             {p.u + 0.15, p.v - 0.15 + kDiagramFontAscent * 10 * 2.54 / 72}, name);
    // 10 points in centimetres: 10 · 2.54 / 72 ≈ 0.353.
    EXPECT_NEAR(names[i]->Number("font-size"), 10 * 2.54 / 72, 1e-5);
  }

  const auto lines = doc.Of("SIDES", "line");
  ASSERT_EQ(lines.size(), net.sides.size());
  // Sides name their ends; the index turns a name into its position in net.points.
  const PointIndex index(net.pointList);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& [from, to] = net.sides[k];
    const PagePoint f = PageOf(d.layout, net.points[static_cast<std::size_t>(index.Find(from))]);
    const PagePoint t = PageOf(d.layout, net.points[static_cast<std::size_t>(index.Find(to))]);
    ExpectAt(lines[k]->Number("x1"), lines[k]->Number("y1"), f, from);
    ExpectAt(lines[k]->Number("x2"), lines[k]->Number("y2"), t, to);
  }

  const auto title = doc.Of("TITLE", "text");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0]->text, "GPS 控制网");
  const double titleEm = 16 * 2.54 / 72;
  // The title's u is taken from the diagram's last primitive, so only its passing through the
  // writer is tested, and the title has to be drawn last. The baseline is computed here: 1 cm, one
  // em of about 0.564, then the ascent.
  ExpectAt(title[0]->Number("x"), title[0]->Number("y"),
           {d.primitives.back().points[0].u, 1 + titleEm + kDiagramFontAscent * titleEm}, "title");
  EXPECT_TRUE(doc.Of("ELLIPSES", "ellipse").empty());
}

TEST(DiagramSvg, TextsAreEscapedAndEllipsesRotatedAboutTheirPoint) {
  DiagramNetwork net;
  net.pointList = {"A&B", "<C>"};
  net.points = {{0, 0}, {300, 400}};
  net.sides = {{"A&B", "<C>"}};
  class Round final : public PlaneCovariance {
   public:
    std::size_t PointCount() const override { return 2; }
    Matrix22 Block(std::size_t i, std::size_t) const override {
      // Variances of 1e-6 and 4e-6 are deviations of 0.001 and 0.002, so one axis is twice the
      // other and the longer lies along the second coordinate, east. The second point's default
      // matrix yields no ellipse, hence the single one expected below.
      return i == 0 ? Matrix22{{{{1e-6, 0}, {0, 4e-6}}}} : Matrix22{};
    }
  };
  net.covariance = std::make_shared<Round>();
  DiagramForm form;
  form.title = "网 \"1\" & 2";
  form.ellipses = true;
  const Diagram d = DrawDiagram(net, form, kA4Portrait600);
  const Document doc = Parse(DiagramSvg(d));
  const auto names = doc.Of("NAMES", "text");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->text, "A&B");
  EXPECT_EQ(names[1]->text, "<C>");
  EXPECT_EQ(doc.title, "网 \"1\" & 2");

  const auto ellipses = doc.Of("ELLIPSES", "ellipse");
  ASSERT_EQ(ellipses.size(), 1u);
  const PagePoint p = PageOf(d.layout, net.points[0]);
  ExpectAt(ellipses[0]->Number("cx"), ellipses[0]->Number("cy"), p, "ellipse");
  EXPECT_NEAR(ellipses[0]->Number("rx"), 0.5, 0.003);  // the largest: 5 mm
  EXPECT_NEAR(ellipses[0]->Number("ry"), ellipses[0]->Number("rx") / 2, 1e-5);
  // Along +u: the major axis east.
  const QStringList rotate = QString::fromStdString(ellipses[0]->attributes.at("transform"))
                                 .remove("rotate(")
                                 .remove(")")
                                 .split(' ');
  // SVG's rotate takes the angle and then the centre; without a centre the ellipse would turn
  // about the page's origin.
  ASSERT_EQ(rotate.size(), 3);
  EXPECT_NEAR(rotate[0].toDouble(), 0, 1e-5);
  ExpectAt(rotate[1].toDouble(), rotate[2].toDouble(), p, "rotation centre");
  const auto title = doc.Of("TITLE", "text");
  // With ellipses on, a second text gives their factor, which the diagram must have set by then.
  ASSERT_EQ(title.size(), 2u);
  EXPECT_EQ(title[1]->text, EllipseFactorText(*d.ellipseFactor));
}

TEST(DiagramSvg, WrittenAsTheDocument) {
  const TempDir dir;
  const Diagram d = DrawDiagram(Sample().Gauss(), {}, kA4Portrait600);
  WriteDiagramSvg(dir.File("net.svg"), d);
  EXPECT_EQ(TempDir::Read(dir.File("net.svg")), DiagramSvg(d));
  // No temporary file may be left beside the result.
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"net.svg"});
  EXPECT_THROW(WriteDiagramSvg(dir.File("missing/net.svg"), d), FileError);
}

}  // namespace
}  // namespace koral
