#pragma once
// The network diagram as an SVG document: the page in centimetres (one user
// unit is 1 cm), one group per layer with the layer's name as its id, black
// lines on a white page, every text at its baseline. UTF-8, the encoding SVG readers expect.

#include <string>

#include "output/diagram_layout.h"

namespace koral {

std::string DiagramSvg(const Diagram& diagram);

// Written atomically; FileError when the file cannot be written.
void WriteDiagramSvg(const std::string& path, const Diagram& diagram);

}  // namespace koral
