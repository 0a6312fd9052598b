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
    return help + "\n" + kExitCodeRule + "\n";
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

// The text after "NAME" + `separator` at the start of `text`, when it is
// there: CLI11's messages begin with the option's name.
bool SplitAfterName(const std::string& text, const std::string& separator, std::string& name,
                    std::string& rest) {
  const std::size_t at = text.find(separator);
  if (at == std::string::npos || at == 0) return false;
  name = text.substr(0, at);
  rest = text.substr(at + separator.size());
  return true;
}

// CLI11's usage errors in the words the rest of the tool uses, the option
// named first. A message of a kind not foreseen here is passed on as it is.
std::string ChineseReason(const CLI::ParseError& e) {
  const std::string text = e.what();
  std::string name, rest;
  if (dynamic_cast<const CLI::RequiredError*>(&e) &&
      SplitAfterName(text, " is required", name, rest)) {
    return "缺少 " + name;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && SplitAfterName(text, ": ", name, rest)) {
    return name + " 后面缺少值";
  }
  if (dynamic_cast<const CLI::RequiresError*>(&e) &&
      SplitAfterName(text, " requires ", name, rest)) {
    return name + " 需要同时给出 " + rest;
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e) &&
      SplitAfterName(text, " excludes ", name, rest)) {
    return name + " 不能与 " + rest + " 同时给出";
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e) && SplitAfterName(text, ": ", name, rest)) {
    return name + " " + rest;
  }
  if (dynamic_cast<const CLI::ConversionError*>(&e)) return "命令行的值有误: " + text;
  return text;
}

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
      return kExitDone;
    }
    // An argument that fits nowhere is the first thing to tell, even when
    // CLI11 stopped on a requirement that it then left unmet.
    const std::vector<std::string> extras = app_.remaining();
    if (extras.empty()) return UsageError(ChineseReason(e));
    for (const std::string& a : extras) {
      PrintError(a.size() > 1 && a[0] == '-' ? "未知的选项 '" + a + "'" : "多余的参数 '" + a + "'");
    }
    std::cerr << usage_ << '\n';
    return kExitBadInput;
  }
}

int CommandLine::UsageError(const std::string& reason) const {
  PrintError(reason);
  std::cerr << usage_ << '\n';
  return kExitBadInput;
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
        if (fields.size() != count) {
          return "需要" + std::to_string(count) + "个" + what + ", 给了" +
                 std::to_string(fields.size()) + "个";
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const std::string place = "第" + std::to_string(i + 1) + "个" + what;
          if (fields[i].empty()) return place + "是空的";
          if (numbers && !TryParseNumber(fields[i])) {
            return place + " '" + fields[i] + "' 不是数";
          }
        }
        return {};
      },
      "");
}

CLI::Validator NumberCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return TryParseNumber(text) ? std::string() : "'" + text + "' 不是数";
      },
      "");
}

CLI::Validator OneOfCheck(const std::vector<std::string>& words) {
  return CLI::Validator(
      [words](std::string& text) -> std::string {
        std::string list;
        for (const std::string& w : words) {
          if (w == text) return {};
          list += (list.empty() ? "" : ", ") + w;
        }
        return "'" + text + "' 不是 " + list + " 之一";
      },
      "");
}

std::string FillLines(const std::vector<std::string>& words, std::size_t width,
                      std::size_t indent) {
  std::string out;
  std::size_t lineStart = 0;
  for (const std::string& word : words) {
    if (out.size() > lineStart) {
      if (out.size() - lineStart + 1 + word.size() <= width) {
        out += ' ';
      } else {
        out += '\n';
        lineStart = out.size();
        out.append(indent, ' ');
      }
    }
    out += word;
  }
  return out;
}

std::string FillText(std::string_view text, std::size_t width) {
  return FillLines(SplitFields(text, " "), width);
}

}  // namespace koral::cli
