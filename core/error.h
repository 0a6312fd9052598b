#pragma once
// The one error type of the engine. Its text is what the user sees.

#include <stdexcept>
#include <string>

namespace koral {

class KoralError : public std::runtime_error {
 public:
  explicit KoralError(const std::string& message) : std::runtime_error(message) {}
};

// A text that should have been a number of some kind, as the integer and
// float readers of the tables and the dotted-angle reader raise it.
class ConversionError : public KoralError {
 public:
  using KoralError::KoralError;
};

// A whole number that does not fit its type.
class RangeError : public KoralError {
 public:
  using KoralError::KoralError;
};

// A file that could not be read or written; the text names the file and,
// for a reader, the line.
class FileError : public KoralError {
 public:
  using KoralError::KoralError;
};

// Settings or data the user has to mend before a command can run (a datum
// out of range, no vector left to adjust); a command that ends with its own
// failure message shows this text first.
class InputError : public KoralError {
 public:
  using KoralError::KoralError;
};

}  // namespace koral
