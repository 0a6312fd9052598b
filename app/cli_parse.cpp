#include "app/cli_parse.h"

#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "core/text.h"

namespace koral::cli {

namespace {

// Help in the shape of the top-level text: the hand-written usage first,
// then what the subcommand does, then its options in CLI11's columns.
class UsageFormatter final : public CLI::Formatter {
 public:
  explicit UsageFormatter(std::string usage) : usage_(std::move(usage)) { column_width(26); }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string help = usage_ + "\n";
    if (!app->get_description().empty()) help += "\n" + app->get_description() + "\n";
    help += make_positionals(app);
    for (const std::string& group : app->get_groups()) {
      const std::vector<const CLI::Option*> options = app->get_options(
          [&group](const CLI::Option* o) { return o->get_group() == group && o->nonpositional(); });
      if (!group.empty() && !options.empty()) help += make_group(group, false, options);
    }
    return help;
  }

  // The usage text says which options go together; an option shows just
  // the form of its value.
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0 || option->get_type_name().empty()) return {};
    return " " + option->get_type_name();
  }

 private:
  std::string usage_;
};

}  // namespace

CommandLine::CommandLine(const std::string& name, std::string usage, const std::string& description)
    : app_(description, name), usage_(std::move(usage)) {
  app_.formatter(std::make_shared<UsageFormatter>(usage_));
  app_.set_help_flag("-h,--help", "show this text");
  // An option given twice takes its last value, so that a script can
  // override what it set before.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::optional<int> CommandLine::Parse(const Args& args) {
  try {
    // CLI11 takes the arguments last first.
    app_.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      std::cout << app_.help();
      return 0;
    }
    // An argument that fits nowhere is the first thing to tell, even when
    // CLI11 stopped on a requirement that it then left unmet.
    const std::vector<std::string> extras = app_.remaining();
    if (extras.empty()) return UsageError(e.what());
    for (const std::string& a : extras) {
      PrintError(a.size() > 1 && a[0] == '-' ? "unknown option '" + a + "'"
                                             : "unexpected argument '" + a + "'");
    }
    std::cerr << usage_ << '\n';
    return 2;
  }
}

int CommandLine::UsageError(const std::string& reason) const {
  PrintError(reason);
  std::cerr << usage_ << '\n';
  return 2;
}

std::vector<std::string> CommaFields(const std::string& text) {
  std::vector<std::string> fields = SplitFields(text, ",");
  for (std::string& f : fields) f = Trim(f);
  return fields;
}

CLI::Validator CommaListCheck(std::size_t count, bool numbers, const std::string& what) {
  return CLI::Validator(
      [count, numbers, what](std::string& text) -> std::string {
        const std::vector<std::string> fields = CommaFields(text);
        bool ok = fields.size() == count;
        for (const std::string& f : fields) {
          ok = ok && !f.empty() && (!numbers || TryParseNumber(f));
        }
        if (ok) return {};
        return "'" + text + "' is not " + std::to_string(count) + " " + what +
               " separated by commas";
      },
      "");
}

CLI::Validator NumberCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return TryParseNumber(text) ? std::string() : "'" + text + "' is not a number";
      },
      "");
}

}  // namespace koral::cli
