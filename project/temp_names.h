#pragma once
// Unique temporary file names, as the working tables reserve them: an empty
// file "~" + up to four hexadecimal digits + ".TMP" in a given directory.

#include <optional>
#include <string>

namespace koral {

// Creates the empty file and returns its full path; nothing when the
// directory does not exist, cannot be written, or has no free name left.
std::optional<std::string> ReserveTempName(const std::string& directory);

}  // namespace koral
