#pragma once
// The network diagram for CAD: an ASCII DXF of release 12, the form every
// CAD program reads. The drawing is in real-world metres, plane y (east) as
// DXF X and plane x (north) as DXF Y, so that it overlays other survey
// drawings; the page primitives are carried there by the layout's scale, so
// sizes on paper become sizes in metres times s / 100. Layers POINTS
// (triangle as a closed POLYLINE, circle as a CIRCLE), NAMES (TEXT at the
// point), SIDES (one LINE per side), TITLE (the title lines above the
// network) and, when drawn, ELLIPSES (closed POLYLINEs of circular arcs:
// release 12 has no ellipse entity). Texts are GBK, declared by $DWGCODEPAGE ANSI_936; lines
// end in CR LF.

#include <string>

#include "output/diagram_layout.h"

namespace koral {

// Vertices of an error ellipse's polyline, each starting an arc.
inline constexpr int kDxfEllipseVertices = 16;

// The file's bytes. Raises KoralError when a text cannot be written in GBK.
std::string DiagramDxf(const Diagram& diagram);

// Written atomically; FileError when the file cannot be written.
void WriteDiagramDxf(const std::string& path, const Diagram& diagram);

}  // namespace koral
