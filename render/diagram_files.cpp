/*
 * Draws the Gauss network and, when given, the independent one, and writes each drawing in three
 * formats under a fixed stem. All drawing comes before the folder is created and the first file
 * written.
 */
#include "render/diagram_files.h"

#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "core/text_file.h"
#include "output/diagram_dxf.h"
#include "output/diagram_svg.h"
#include "render/diagram_painter.h"

namespace koral {

// The folder must exist already. If a later format throws, the files written before it stay.
std::vector<std::string> WriteDiagramFiles(const std::string& dir, const std::string& stem,
                                           const Diagram& diagram) {
  const std::string base = (std::filesystem::path(dir) / stem).string();
  std::vector<std::string> written;
  WriteDiagramSvg(base + ".svg", diagram);
  written.push_back(base + ".svg");
  WriteDiagramPdf(base + ".pdf", diagram);
  written.push_back(base + ".pdf");
  WriteDiagramDxf(base + ".dxf", diagram);
  written.push_back(base + ".dxf");
  return written;
}

std::vector<std::string> WriteNetworkDiagrams(const std::string& dir, const DiagramNetwork& gauss,
                                              const std::optional<DiagramNetwork>& independent,
                                              const DiagramForm& form, const DiagramPage& page) {
  // Both drawn before anything is written: a bad panel text leaves no files.
  const Diagram first = DrawDiagram(gauss, form, page);
  std::optional<Diagram> second;
  if (independent) second = DrawDiagram(*independent, form, page);
  // A folder that already exists is no error here, so ec is tested and not the return value, which
  // is false in that case.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw FileError("无法创建文件夹 " + dir + ": " + SystemReason(ec.value()));
  std::vector<std::string> written = WriteDiagramFiles(dir, kGaussDiagramStem, first);
  if (second) {
    // The returned list lives until the loop ends, so its strings can be moved out.
    for (std::string& path : WriteDiagramFiles(dir, kIndependentDiagramStem, *second)) {
      written.push_back(std::move(path));
    }
  }
  return written;
}

}  // namespace koral
