#pragma once
// A program of the project run as a user runs it from a shell, with its exit
// code and what it wrote to stdout and stderr.

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace koral::testing_support {

struct CliRun {
  int exitCode = -1;  // also when the program did not end by itself
  std::string out;
  std::string err;
};

// `args` reach the shell as written. The output is captured in a folder of
// its own, so the folders the program works in hold only what it wrote.
inline CliRun RunProgram(const std::string& program, const std::string& args) {
  const TempDir capture;
  const std::string out = capture.File("stdout"), err = capture.File("stderr");
  const std::string cmd = program + " " + args + " >" + out + " 2>" + err;
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TempDir::Read(out), TempDir::Read(err)};
}

#ifdef KORAL_CLI
inline CliRun RunCli(const std::string& args) {
  return RunProgram(KORAL_CLI, args);
}
#endif

}  // namespace koral::testing_support
