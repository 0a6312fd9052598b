#pragma once
// Readable log lines in test failures.

#include <iomanip>
#include <ostream>

#include "core/rich_log.h"

namespace koral {

inline void PrintTo(const LogLine& line, std::ostream* os) {
  *os << "{0x" << std::hex << std::setw(6) << std::setfill('0') << line.colour << std::dec << ", \""
      << line.text << "\"}";
}

}  // namespace koral
