#pragma once
// The command line of one koral-cli subcommand, parsed by CLI11. Its --help
// prints the usage text, the description and every option; a usage error
// prints the reason, naming the option, and the usage text, and ends the
// subcommand with exit code 2.

#include <CLI/CLI.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"

namespace koral::cli {

class CommandLine {
 public:
  // `usage` starts "usage: koral-cli NAME" and ends without a line end.
  CommandLine(const std::string& name, std::string usage, const std::string& description);

  CLI::App& App() { return app_; }

  // Nothing when the subcommand goes on; otherwise its exit code, 0 after
  // the help and 2 after a usage error, both printed.
  std::optional<int> Parse(const Args& args);

  // A usage error found after parsing, shown as Parse shows its own;
  // returns 2.
  int UsageError(const std::string& reason) const;

 private:
  CLI::App app_;
  std::string usage_;
};

// The fields of a comma list, each trimmed.
std::vector<std::string> CommaFields(const std::string& text);

// Checks an option's value: `count` fields separated by commas, none blank
// once trimmed, each a number when `numbers` is set. Its message says what
// `what` (such as "点名") the value should have been.
CLI::Validator CommaListCheck(std::size_t count, bool numbers, const std::string& what);

// Checks an option's value for a number as the engine reads it.
CLI::Validator NumberCheck();

// Checks an option's value for one of `words`, spelt exactly.
CLI::Validator OneOfCheck(const std::vector<std::string>& words);

// The words filled into lines of at most `width` bytes, each line after the
// first led by `indent` blanks (a longer word stands alone); no line end
// after the last.
std::string FillLines(const std::vector<std::string>& words, std::size_t width,
                      std::size_t indent = 0);

// FillLines of the text's words, runs of blanks cutting them.
std::string FillText(std::string_view text, std::size_t width);

}  // namespace koral::cli
