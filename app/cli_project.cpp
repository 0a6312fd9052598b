#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "app/cli_support.h"
#include "core/gbk.h"
#include "core/text_file.h"
#include "project/project_file.h"
#include "project/settings.h"

namespace koral::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: koral-cli project FILE.KRL\n"
    "       koral-cli project --new FILE.KRL [--set FIELD=VALUE...]";

void PrintSettings(const ProjectSettings& s) {
  for (const SettingsField& f : kSettingsFields) {
    std::cout << f.name << '=' << SettingsFieldText(s, f) << '\n';
  }
}

std::string OneLine(std::string text) {
  for (std::size_t i = 0; (i = text.find('\r', i)) != std::string::npos;) text.replace(i, 1, " / ");
  return text;
}

int PrintProject(const std::string& path) {
  const ProjectFileContents file = ReadProjectFile(path);
  if (!file.opened) {
    PrintError("无法打开项目文件 " + path);
    return 1;
  }
  if (file.versionWarning) PrintError(path + ": " + OneLine(*file.versionWarning));
  if (!file.settings) {
    PrintError("项目文件 " + path + " 只有 " + std::to_string(file.bytes) + " 字节, 应有 " +
               std::to_string(kProjectFileBytes) + " 字节");
    return 1;
  }
  const ProjectSettings& s = *file.settings;
  if (s.ellipsoidIndex > 2) {
    PrintError(path + ": 椭球选择 " + std::to_string(s.ellipsoidIndex) + " 超出范围 (0..2)");
  }
  if (s.datumCoordType > 1) {
    PrintError(path + ": 坐标类型 " + std::to_string(s.datumCoordType) + " 超出范围 (0..1)");
  }
  PrintSettings(s);
  return 0;
}

int NewProject(const std::string& path, const std::vector<std::string>& assignments) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    PrintError(path + " 已存在; 不覆盖已有的项目文件");
    return 1;
  }
  ProjectSettings s = DefaultProjectSettings(ExecutableDirectory());
  for (const std::string& a : assignments) {
    const std::size_t eq = a.find('=');
    const SettingsField* field =
        eq == std::string::npos ? nullptr : FindSettingsField(a.substr(0, eq));
    if (!field) {
      PrintError("未知的设置项 '" + a.substr(0, eq) + "'");
      return 2;
    }
    const std::string value = a.substr(eq + 1);
    SetSettingsFieldText(s, *field, value);
    if (field->textBytes > 0 && GbkByteLength(value) > field->textBytes) {
      PrintError(std::string(field->name) + " 超过 " + std::to_string(field->textBytes) +
                 " 字节, 已截短为 '" + SettingsFieldText(s, *field) + "'");
    }
  }
  s = StorageForm(s);
  WriteFileAtomic(path, EncodeProjectFile(s));
  PrintSettings(s);
  return 0;
}

}  // namespace

int RunProject(const Args& args) {
  CommandLine commandLine(
      "koral-cli project", kUsage,
      "Prints a project's settings, one FIELD=VALUE line each; with --new, writes a\n"
      "new project from the defaults and the given fields and prints it the same way.");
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
  newOption->excludes(fileOption);
  setOption->needs(newOption);
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  if (*fileOption) return PrintProject(path);
  if (!*newOption) return commandLine.UsageError("give FILE.KRL or --new FILE.KRL");
  return NewProject(newPath, assignments);
}

}  // namespace koral::cli
