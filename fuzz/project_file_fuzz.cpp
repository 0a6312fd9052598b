// The 488-byte project file: read, shown in the workbook's controls as a
// loaded project is, and taken back from them into the storage form.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "project/project_file.h"
#include "project/workbook.h"

namespace {

struct Window {
  koral::AppState app{koral::fuzz::Scratch().Path()};
  koral::Workbook wb{app};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  static Window window;
  const std::string_view bytes = fuzz::Bytes(data, size);
  ProjectVersionWarning(bytes.substr(0, kProjectHeaderBytes));
  const std::string path = fuzz::WriteInput("input.KRL", bytes);
  fuzz::Guarded([&] {
    const ProjectFileContents contents = ReadProjectFile(path);
    if (!contents.settings) return;
    window.wb.form = WorkbookForm{};
    window.wb.ShowSettings(*contents.settings);
    EncodeProjectFile(window.wb.SettingsFromForm());
  });
  return 0;
}
