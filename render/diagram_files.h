#pragma once
// The diagrams of a run as files beside its other outputs, made without a
// window: each as SVG, PDF and DXF from one drawing.

#include <optional>
#include <string>
#include <vector>

#include "output/diagram_layout.h"

namespace koral {

inline constexpr const char* kGaussDiagramStem = "gauss-network";
inline constexpr const char* kIndependentDiagramStem = "independent-network";

// DIR/STEM.svg, DIR/STEM.pdf and DIR/STEM.dxf; the paths written.
std::vector<std::string> WriteDiagramFiles(const std::string& dir, const std::string& stem,
                                           const Diagram& diagram);

// DIR/gauss-network.* and, when the independent system was computed,
// DIR/independent-network.*, on the page given (A4 portrait at 600 dpi
// unless told). The folder is created when missing. Raises ConversionError
// for a panel text that is not a number (nothing is written then) and
// FileError when a file cannot be written. Needs a QGuiApplication.
std::vector<std::string> WriteNetworkDiagrams(const std::string& dir, const DiagramNetwork& gauss,
                                              const std::optional<DiagramNetwork>& independent,
                                              const DiagramForm& form,
                                              const DiagramPage& page = kA4Portrait600);

}  // namespace koral
