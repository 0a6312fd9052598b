#pragma once
// Log lines in test failures as colour and text rather than raw bytes.

#include <iomanip>
#include <ostream>

#include "core/rich_log.h"

namespace koral {

inline void PrintTo(const LogLine& line, std::ostream* os) {
  *os << "{0x" << std::hex << std::setw(6) << std::setfill('0') << line.colour << std::dec
      << std::setfill(' ') << ", \"" << line.text << "\"}";
}

}  // namespace koral
