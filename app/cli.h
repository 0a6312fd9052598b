#pragma once
// Subcommands of koral-cli. Each takes its own arguments (without the
// subcommand word) and returns the process exit code.

#include <string>
#include <vector>

namespace koral::cli {

using Args = std::vector<std::string>;

// One rule for every subcommand, so that a script can tell the three apart.
inline constexpr int kExitDone = 0;      // the job was done
inline constexpr int kExitStopped = 1;   // done, with findings that stopped the job
inline constexpr int kExitBadInput = 2;  // bad input, a usage error or a failure
inline constexpr const char* kExitCodeRule =
    "Exit code: 0 done, 1 done with findings that stopped the job, 2 bad input or usage.";

int RunVectors(const Args& args);
int RunExtract(const Args& args);
int RunProject(const Args& args);
int RunAdjust(const Args& args);
int RunImport(const Args& args);
int RunRename(const Args& args);
int RunGeoid(const Args& args);
int RunDatum(const Args& args);

// The synopsis words of the subcommands whose options are listed in one
// place, after the subcommand's name, for its own usage text and for the
// command list (FillLines of app/cli_parse.h lays them out).
std::vector<std::string> AdjustSynopsis();
std::vector<std::string> ImportSynopsis();

// Messages for the user go to stderr, results to stdout, both UTF-8.
void PrintError(const std::string& message);

}  // namespace koral::cli
