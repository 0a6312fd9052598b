#pragma once
// A folder of outputs that belong together, replaced as a whole: the new set
// is written into a folder of its own beside the target and then exchanged
// with the old folder in one rename, so that a reader of the folder, or a
// run killed at any moment, sees the old set or the new one, never a mix.
//
// The folder belongs to the command. It has to be absent, empty, or a set
// the command wrote before: a manifest file in it lists every file of the
// set, and a folder holding anything else is refused, so that nobody's own
// files are swept away with an old set.

#include <optional>
#include <string>
#include <vector>

namespace koral::cli {

// The manifest of a set, inside its folder: a first line naming the form,
// then one relative path a line (UTF-8, CR LF).
inline constexpr const char* kOutputManifest = ".koral-output";
inline constexpr const char* kOutputManifestHeader = "koral-cli output set";

// The staging folder of `pid` for the set folder named `name`, a hidden
// sibling: ".NAME.koral-PID.set".
std::string StagingFolderName(const std::string& name, long pid);

// The process id in a staging folder's name for the set folder `name`;
// nothing for any other name.
std::optional<long> StagingFolderOwner(const std::string& entry, const std::string& name);

class OutputSet {
 public:
  explicit OutputSet(std::string dir);
  // Removes the staging folder unless the set was committed.
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Before any work is done: checks that the folder may be replaced, makes
  // the folders above it, removes the staging folders of processes that
  // have died and makes this run's own. The reason in Chinese when not.
  std::optional<std::string> Prepare();

  // Where the set is being written.
  const std::string& Staging() const { return staging_; }

  // The place in the staging folder of a path inside the set's folder;
  // nothing for a path outside it.
  std::optional<std::string> Inside(const std::string& path) const;

  // A message that names a file in the staging folder, naming it in the set's
  // folder instead.
  std::string AsTarget(std::string message) const;

  // Writes the manifest, makes the whole new set durable at once and puts it
  // in the old one's place; the old set is removed after. Files written into
  // the staging folder meanwhile skip their own fsync. Raises FileError when it cannot, leaving the
  // old set in place; and, the new set in place, when the old one cannot be
  // removed even after its read-only folders were made writable.
  void Commit();

 private:
  std::string given_;  // as the user named it, for messages
  std::string dir_;    // absolute, symbolic links resolved
  std::string staging_;
  bool committed_ = false;
};

// Why `dir` cannot be replaced by a new set, when it cannot: it is no folder,
// or it holds a file that no manifest in it lists. Nothing for an absent or
// empty folder or a set the command wrote.
std::optional<std::string> OutputSetRefusal(const std::string& dir, const std::string& given);

// The files of a set's folder, relative, sorted; the manifest left out.
std::vector<std::string> SetFiles(const std::string& dir);

}  // namespace koral::cli
