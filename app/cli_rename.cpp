// koral-cli rename: raw receiver files renamed from receiver number to point.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_parse.h"
#include "core/text.h"
#include "rename/raw_files.h"

namespace koral::cli {

namespace {

constexpr const char* kRenameUsage =
    "usage: koral-cli rename DIR --day DDD --session S --receiver NUMBER=POINT\n"
    "         [--receiver NUMBER=POINT ...] [--all-files] [--dry-run]";

constexpr const char* kRenameDescription =
    "Renames the raw observation files of one day and session in DIR: characters 2 to 5\n"
    "(the receiver number) become the point name. The receivers in the order given are\n"
    "rows 1 to 4 (at most four; the first keeps its letter case). The files are those\n"
    "matching \"e*.*;b*.*\" unless --all-files. A rename never replaces a file. Prints\n"
    "each old and new name and the messages; exit 0 when every rename succeeded, 1 when\n"
    "some failed, 2 on bad input (duplicate receiver numbers: \"点名重复！\"; a DIR that\n"
    "does not exist or is no folder).";

}  // namespace

// Turns the --receiver arguments into the rows of a RenameRequest, lists the folder's files and
// passes both to RenameRawFiles. Everything about the command line is checked before that call, so
// a usage error never leaves a folder half renamed.
int RunRename(const Args& args) {
  CommandLine commandLine("koral-cli rename", kRenameUsage, kRenameDescription);
  CLI::App& app = commandLine.App();
  std::string folder, day, session;
  std::vector<std::string> receivers;
  bool allFiles = false, dryRun = false;
  app.add_option("DIR", folder, "the folder of the raw files")->type_name("");
  app.add_option("--day", day, "the day of the year, the files' extension")->type_name("DDD");
  app.add_option("--session", session, "the session letter")->type_name("S");
  app.add_option("--receiver", receivers, "a receiver number and its point, rows 1 to 4")
      ->type_name("NUMBER=POINT")
      ->take_last();
  app.add_flag("--all-files", allFiles, "every file of the folder, not only e*.* and b*.*");
  app.add_flag("--dry-run", dryRun, "show the new names, rename nothing");
  if (const std::optional<int> exitCode = commandLine.Parse(args)) return *exitCode;
  // Checked by hand after parsing, so that the first one missing is told in this fixed order. An
  // empty value, as from an unset shell variable, counts as missing too.
  if (folder.empty()) return commandLine.UsageError("缺少目录 DIR");
  if (day.empty()) return commandLine.UsageError("缺少 --day DDD");
  if (session.empty()) return commandLine.UsageError("缺少 --session S");
  if (receivers.empty()) return commandLine.UsageError("缺少 --receiver NUMBER=POINT");
  // The loop below runs over the rows of the request and would silently pass over any receiver
  // beyond them.
  if (receivers.size() > 4) {
    return commandLine.UsageError("--receiver 最多4个, 给了" + std::to_string(receivers.size()) +
                                  "个");
  }
  // Ends without the usage text, unlike the checks above: the command line is well formed and only
  // the folder is at fault.
  if (const std::optional<std::string> refusal = RawFolderRefusal(folder)) {
    PrintError(*refusal);
    return kExitBadInput;
  }
  RenameRequest request;
  request.day = day;
  request.session = session;
  for (std::size_t i = 0; i < request.rows.size(); ++i) {
    // Each row starts blank and unused; those with a receiver are overwritten below.
    request.rows[i] = ReceiverRow{"", false, ""};
    if (i >= receivers.size()) continue;
    // "1234=P001" gives receiver "1234" and point "P001". The cut is at the first '=', and a text
    // without one ends the command.
    const std::size_t eq = receivers[i].find('=');
    if (eq == std::string::npos) {
      return commandLine.UsageError("--receiver 应为 NUMBER=POINT, 给了 " + receivers[i]);
    }
    request.rows[i] = ReceiverRow{receivers[i].substr(0, eq), true, receivers[i].substr(eq + 1)};
  }
  // Rows without a receiver take distinct stand-ins, so that they are not
  // counted as duplicates of one another; they rename nothing.
  for (std::size_t i = receivers.size(); i < request.rows.size(); ++i) {
    // With two receivers, rows 2 and 3 (counted from 0) get "\x01" followed by "2" and "3". The
    // control character keeps them apart from a receiver number typed as plain "2".
    request.rows[i].receiver = "\x01" + std::to_string(i);
  }

  // The list is complete before anything is renamed, so a file that gets its new name during the
  // run is not picked up again under it.
  const std::vector<std::string> files =
      ListRawFiles(folder, allFiles ? kAllFilesMask : kRawFileMask);
  // A dry run takes the same path with `dryRun` set, and its names and messages are reported by
  // the same code below.
  const RenameResult result = RenameRawFiles(folder, files, request, dryRun);
  for (const auto& [from, to] : result.renamed) std::cout << from << " -> " << to << '\n';
  for (const std::string& message : result.messages) {
    // Only the closing message belongs to the result on stdout; the others go to stderr with the
    // tool's prefix.
    if (message == kRenameDone) {
      std::cout << message << '\n';
    } else {
      PrintError(message);
    }
  }
  // Must come before the count of failures: a request that was turned down may have no failed
  // renames and would otherwise end as a success. Once it ran, a single failure is enough for exit
  // code 1.
  if (!result.ran) return kExitBadInput;
  return result.failed > 0 ? kExitStopped : kExitDone;
}

}  // namespace koral::cli
