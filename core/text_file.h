#pragma once
// Text files as the system keeps them: GBK bytes, lines ended by CR LF.
// Reading accepts CR LF, LF and CR alike and a last line without an end.
// Writing goes to a temporary file beside the target that is renamed over
// it, so a failed write leaves the old file as it was.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koral {

// The lines of a GBK text file as UTF-8, without their line ends. Raises
// FileError when the file cannot be opened or read, or when a line is not
// valid GBK (the message names the file and the line, counted from 1).
std::vector<std::string> ReadTextLines(const std::string& path);

// Splits already decoded text into lines by the same rule.
std::vector<std::string> SplitLines(std::string_view text);

// Writes every line followed by CR LF, in GBK. Raises KoralError when a
// character cannot be written in GBK and FileError when the file cannot be
// written; in both cases the target is untouched.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// Replaces the file's contents with these bytes, atomically: written to a
// temporary beside it, flushed, then renamed over it. A symbolic link is
// followed and kept; an existing file keeps its permissions; a read-only
// file is refused (FileError) and left alone. Temporaries that a process
// which has died left in the folder are removed first.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// The process id a temporary of WriteFileAtomic carries in its file name
// (NAME.koral-PID-N.tmp); nothing for any other name.
std::optional<long> TemporaryOwner(std::string_view fileName);

// Removes the temporaries of processes that no longer exist from the folder;
// the number removed.
int RemoveDeadTemporaries(const std::string& directory);

// Reads the whole file as bytes; FileError when it cannot.
std::string ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);

// The system's reason for a failed file operation (an errno value), in
// Chinese as every message of the system is.
std::string SystemReason(int error);

}  // namespace koral
