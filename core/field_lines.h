#pragma once
// Small text files of one record a line, as the known-point, centring,
// groups and common-point files are: fields parted by blanks or tabs, blank
// lines and lines whose first non-blank character is "#" skipped, every bad
// line named "文件 F 第N行: …".

#include <functional>
#include <string>
#include <vector>

namespace koral {

// "文件 PATH 第N行: DETAIL".
std::string FileLineMessage(const std::string& path, int line, const std::string& detail);

// The lines of a file that is UTF-8 or GBK: a file with the UTF-8
// byte-order mark, or whose bytes are all well-formed UTF-8 (plain ASCII is
// both), is taken as UTF-8; any other as GBK, whose reader names a line it
// cannot decode. FileError as ReadTextLines raises it.
std::vector<std::string> ReadGbkOrUtf8Lines(const std::string& path);

// Calls `take` with the number (from 1) and the fields of every line of
// `lines` that holds a record.
void ForEachFieldLine(
    const std::vector<std::string>& lines,
    const std::function<void(int line, const std::vector<std::string>& fields)>& take);

}  // namespace koral
