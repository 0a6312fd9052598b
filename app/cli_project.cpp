/*
 * Prints the settings of a project, writes a new project, or lists the fields a project has.
 * RunProject parses the arguments and picks one of the three. They all work from the table
 * kSettingsFields and format values with SettingsFieldText, so the names printed are the ones
 * --set looks up. A project's settings may be spread over the project file and a side file:
 * printing loads both, and creating plans the side file first and writes the two together.
 * Warnings and refusals go to stderr, apart from the settings on stdout.
 */
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "app/cli_support.h"
#include "core/gbk.h"
#include "core/text_file.h"
#include "project/project_file.h"
#include "project/settings.h"
#include "project/side_file.h"

namespace koral::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: koral-cli project FILE.KRL\n"
    "       koral-cli project --new FILE.KRL [--set FIELD=VALUE...]\n"
    "       koral-cli project --fields";

// Shared by PrintProject and NewProject, so a project just created is shown in the same form and
// order as one read back.
void PrintSettings(const ProjectSettings& s) {
  for (const SettingsField& f : kSettingsFields) {
    std::cout << f.name << '=' << SettingsFieldText(s, f) << '\n';
  }
}

// Turns each '\r' into " / ", so that "A\rB" becomes "A / B" and a message stays on one line. The
// search resumes at the replacement, which holds no '\r', so the loop ends.
std::string OneLine(std::string text) {
  for (std::size_t i = 0; (i = text.find('\r', i)) != std::string::npos;) text.replace(i, 1, " / ");
  return text;
}

// What a setting holds, as --set takes it.
std::string FieldType(const SettingsField& f) {
  // The case numbers are positions of the alternatives of `member`; changing their order in
  // SettingsField means changing them here too.
  switch (f.member.index()) {
    case 0:
      return "文本, 至多" + std::to_string(f.textBytes) + "字节";
    case 1: {
      // Zero choices marks a plain number rather than a selection. With 3 choices and no words the
      // text is "0..2"; with words it lists them joined by "|".
      if (f.choices == 0) return "整数, 0..255";
      if (f.words.empty()) return "选择, 0.." + std::to_string(f.choices - 1);
      std::string words;
      for (std::string_view w : f.words) words += (words.empty() ? "" : "|") + std::string(w);
      return "选择, " + words;
    }
    case 2:
      return "true 或 false";
    default:
      return "数";
  }
}

// One line per setting: its name, type, default and meaning, between tabs.
int PrintFields() {
  // The same call NewProject starts from, so the defaults listed are those a new project gets when
  // run from the same place.
  const ProjectSettings defaults = DefaultProjectSettings(ExecutableDirectory());
  for (const SettingsField& f : kSettingsFields) {
    std::cout << f.name << '\t' << FieldType(f) << '\t' << SettingsFieldText(defaults, f) << '\t'
              << f.meaning << '\n';
  }
  return kExitDone;
}

// A refusal has to be ruled out before `file.settings` is dereferenced. What is found after that
// is only reported: the settings are still printed and the exit code is that of success.
int PrintProject(const std::string& path) {
  const ProjectFileContents file = ReadProjectFile(path);
  if (const std::optional<std::string> refusal = ProjectFileRefusal(file, path)) {
    PrintError(*refusal);
    return kExitBadInput;
  }
  if (file.versionWarning) PrintError(path + ": " + OneLine(*file.versionWarning));
  // A copy, because `file` is const and the side file's settings are still to be loaded into it.
  ProjectSettings s = *file.settings;
  for (const std::string& problem : LoadSideSettings(path, s)) PrintError(problem);
  // An index out of range, such as 3, is reported but not corrected; PrintSettings shows the
  // settings as they were loaded.
  if (s.ellipsoidIndex > 2) {
    PrintError(path + ": 椭球选择 " + std::to_string(s.ellipsoidIndex) + " 超出范围 (0..2)");
  }
  if (s.datumCoordType > 1) {
    PrintError(path + ": 坐标类型 " + std::to_string(s.datumCoordType) + " 超出范围 (0..1)");
  }
  PrintSettings(s);
  return kExitDone;
}

// Builds all settings in memory and writes only at the end, so an unknown field in any assignment
// leaves the disk untouched.
int NewProject(const std::string& path, const std::vector<std::string>& assignments) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    PrintError(path + " 已存在; 不覆盖已有的工程文件");
    return kExitBadInput;
  }
  ProjectSettings s = DefaultProjectSettings(ExecutableDirectory());
  for (const std::string& a : assignments) {
    // Cut at the first '=', so the value may contain more of them: "A=B=C" sets A to "B=C".
    // Without a '=' the field stays null and the message shows the whole argument, so `eq + 1`
    // below is used only with a real position.
    const std::size_t eq = a.find('=');
    const SettingsField* field =
        eq == std::string::npos ? nullptr : FindSettingsField(a.substr(0, eq));
    if (!field) {
      PrintError("未知的设置项 '" + a.substr(0, eq) + "' (见 koral-cli project --fields)");
      return kExitBadInput;
    }
    const std::string value = a.substr(eq + 1);
    SetSettingsFieldText(s, *field, value);
    // The limit counts GBK bytes, not the UTF-8 bytes of the argument: six Chinese characters are
    // 12 bytes here but 18 in UTF-8. Too long a text is a warning and not an error, and the
    // message shows what was kept.
    if (field->textBytes > 0 && GbkByteLength(value) > field->textBytes) {
      PrintError(std::string(field->name) + " 超过 " + std::to_string(field->textBytes) +
                 " 字节, 已截短为 '" + SettingsFieldText(s, *field) + "'");
    }
  }
  // Done before the side file is planned, so that the plan, the encoded project and the printed
  // settings all come from the same values.
  s = StorageForm(s);
  // The settings the 488 bytes have no room for go to the side file, which
  // exists only when one of them is set.
  // Both are written together: a project never stands without the side
  // file of its settings, and a failure leaves neither, so that the same
  // command can be run again.
  const SideFileUpdate side = PlanSideFile(path, s);
  std::vector<std::pair<std::string, std::string>> files;
  if (side.action == SideFileUpdate::Action::Write) files.emplace_back(side.path, side.bytes);
  files.emplace_back(path, EncodeProjectFile(s));
  WriteFilesTogether(files);
  // Removal waits until the project is written; an exception while writing leaves the old side
  // file in place.
  if (side.action == SideFileUpdate::Action::Remove) ApplySideFile(side);
  PrintSettings(s);
  return kExitDone;
}

}  // namespace

int RunProject(const Args& args) {
  CommandLine commandLine(
      "koral-cli project", kUsage,
      "Prints a project's settings, one FIELD=VALUE line each; with --new, writes a\n"
      "new project from the defaults and the given fields and prints it the same way;\n"
      "with --fields, lists every field: name, type, default and meaning, between tabs.");
  CLI::App& app = commandLine.App();
  std::string path, newPath;
  std::vector<std::string> assignments;
  CLI::Option* fileOption = app.add_option("FILE.KRL", path, "the project to print")->type_name("");
  CLI::Option* newOption =
      app.add_option("--new", newPath, "the project to write; an existing file is kept")
          ->type_name("FILE.KRL");
  CLI::Option* setOption =
      app.add_option("--set", assignments,
                     "a setting of the new project, named as printed; one --set\n"
                     "may take several")
          ->type_name("FIELD=VALUE...");
  bool fields = false;
  CLI::Option* fieldsOption =
      app.add_flag("--fields", fields, "list every settings field that --set takes");
  newOption->excludes(fileOption);
  // This also rules out --set together with --fields: --set needs --new, and --fields excludes it.
  setOption->needs(newOption);
  fieldsOption->excludes(fileOption)->excludes(newOption);
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  if (fields) return PrintFields();
  // An option tests true when it was given on the command line, whatever its text. Conflicting
  // combinations were already turned down by Parse, so the order of these tests decides nothing
  // between them.
  if (*fileOption) return PrintProject(path);
  if (!*newOption) return commandLine.UsageError("缺少 FILE.KRL 或 --new FILE.KRL");
  return NewProject(newPath, assignments);
}

}  // namespace koral::cli
