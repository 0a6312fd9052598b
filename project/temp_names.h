#pragma once
// Unique temporary file names, as the working tables reserve them: "~" +
// up to four hexadecimal digits + ".TMP" in a given directory. The tables
// live in memory, so a reservation is a name only: nothing is created on
// disk (a killed program leaves nothing behind), and the name is one that
// no file in the directory and no live reservation of this process holds.

#include <optional>
#include <string>

namespace koral {

// A free name in the directory, held until released; nothing when the
// directory does not exist or has no free name left.
std::optional<std::string> ReserveTempName(const std::string& directory);

// Gives the name back (a workbook does so when it closes).
void ReleaseTempName(const std::string& path);

}  // namespace koral
