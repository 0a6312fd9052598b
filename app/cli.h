#pragma once
// Subcommands of koral-cli. Each takes its own arguments (without the
// subcommand word) and returns the process exit code.

#include <string>
#include <vector>

namespace koral::cli {

using Args = std::vector<std::string>;

int RunVectors(const Args& args);
int RunExtract(const Args& args);
int RunProject(const Args& args);
int RunAdjust(const Args& args);

// Messages for the user go to stderr, results to stdout, both UTF-8.
void PrintError(const std::string& message);

}  // namespace koral::cli
