#pragma once
// A readable listing of a vector file: its baselines, points, sessions and
// the rows left out, as the command-line tool shows it.

#include <string>
#include <vector>

#include "vectors/vector_file.h"

namespace koral {

// Pads on the right to `width` display columns, counting a Chinese character
// as two (its GBK length).
std::string PadRight(const std::string& text, std::size_t width);

// Distinct sessions of the records, exact comparison, in order of first
// appearance.
std::vector<std::string> CollectSessions(const std::vector<VectorRecord>& records);

std::vector<std::string> VectorFileListing(const std::string& path,
                                           const std::vector<VectorRecord>& records,
                                           const std::vector<std::string>& points);

}  // namespace koral
