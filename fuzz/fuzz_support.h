#pragma once
// What the harnesses share: a folder of the process's own for the readers
// that take a path, and the one family of exceptions a reader may raise.
// Any other exception leaves the harness and crashes the run, as it should:
// a reader that throws std::out_of_range or std::logic_error at bad input
// has a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "support/temp_dir.h"

namespace koral::fuzz {

// The input as text bytes, exactly as they came.
inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// One folder for the whole run, removed when the process ends normally.
inline const testing_support::TempDir& Scratch() {
  static const testing_support::TempDir folder;
  return folder;
}

// Writes the input as the file `name` in the scratch folder; its path.
inline std::string WriteInput(std::string_view name, std::string_view bytes) {
  return Scratch().Write(name, bytes);
}

// Runs `body`; a KoralError of any kind is an answer to bad input, anything
// else propagates.
template <typename Body>
void Guarded(Body&& body) {
  try {
    body();
  } catch (const KoralError&) {
  }
}

}  // namespace koral::fuzz
