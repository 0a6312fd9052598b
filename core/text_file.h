#pragma once
// Text files as the system keeps them: GBK bytes, lines ended by CR LF.
// Reading accepts CR LF, LF and CR alike and a last line without an end.
// Writing goes to a temporary file beside the target that is renamed over
// it, so a failed write leaves the old file as it was.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace koral {

// The lines of a GBK text file as UTF-8, without their line ends. A file
// that starts with the UTF-8 byte-order mark is read as UTF-8, the mark
// dropped. Raises FileError when the file cannot be opened or read, or when
// a line is not valid GBK (or UTF-8 after the mark; the message names the
// file and the line, counted from 1).
std::vector<std::string> ReadTextLines(const std::string& path);

// The same lines as views into one decoded text, for readers of large files
// that need no string of their own per line. The text is held apart from the
// object, so the views stay valid when it is moved.
struct LineViews {
  std::unique_ptr<std::string> text = std::make_unique<std::string>();
  std::vector<std::string_view> lines;
};
LineViews ReadTextLineViews(const std::string& path);

// Splits already decoded text into lines by the same rule.
std::vector<std::string> SplitLines(std::string_view text);

// Writes every line followed by CR LF, in GBK. Raises KoralError when a
// character cannot be written in GBK and FileError when the file cannot be
// written; in both cases the target is untouched.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// "PATH 不是普通文件" when something that is no regular file is at the path
// (a folder, a named pipe, a device, a socket; symbolic links followed), so
// that writing there would replace it; nothing for a regular file or none.
std::optional<std::string> NotRegularFileRefusal(const std::string& path);

// Replaces the file's contents with these bytes, atomically: written to a
// temporary beside it, flushed, then renamed over it. A symbolic link is
// followed and kept; an existing file keeps its permissions; a read-only
// file, and a target that is no regular file (NotRegularFileRefusal), are
// refused (FileError) and left alone. Temporaries that a process
// which has died left in the folder are removed first.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// WriteFileAtomic for contents produced piece by piece, so that a large file
// never has to exist whole in memory. The bytes gather in a buffer of about a
// megabyte that goes to the temporary whenever it fills; Commit() writes the
// rest and renames the temporary over the target. A writer that is destroyed
// without a Commit (a failure, an exception on the way) removes its temporary
// and leaves the target as it was. The temporary is made at the first flush,
// so that a file that fails on its contents before then never touches the
// folder. Raises FileError with the texts of WriteFileAtomic.
class AtomicFileWriter {
 public:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  explicit AtomicFileWriter(std::string path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(std::string_view bytes);

  // For encoders that form their bytes in place: append to the buffer, then
  // call FlushIfFull.
  std::string& Buffer() { return buffer_; }
  void FlushIfFull() {
    if (buffer_.size() >= kBufferBytes) Flush();
  }

  void Commit();
  // Commit in two steps, for files that are replaced together: Prepare
  // writes and closes the temporary, Publish renames it over the target.
  void Prepare();
  void Publish();

 private:
  void Open();
  void Flush();
  void WriteAll(std::string_view bytes);
  [[noreturn]] void Fail(const std::string& reason);

  std::string path_;    // as given, for messages
  std::string target_;  // symbolic links followed
  std::string temporary_;
  std::optional<unsigned> keepMode_;
  bool deferSync_ = false;
  int fd_ = -1;
  std::string buffer_;
};

// Several files replaced together (path, bytes): each is written to a
// temporary beside its target, and only when all of them are written and
// closed are they renamed over their targets, in order. A failure before
// that (a full disk, a read-only folder or file, a target that is no
// regular file) raises FileError as WriteFileAtomic does and leaves every
// target as it was.
void WriteFilesTogether(const std::vector<std::pair<std::string, std::string>>& files);

// The form TextFileWriter gives UTF-8 text in its file.
enum class TextFileEncoding { Gbk, Utf8, Utf8WithByteOrderMark };

// UTF-8 text into an AtomicFileWriter, converted to the file's encoding as it
// comes. A text that GBK cannot represent raises the KoralError of
// Utf8ToGbkOrThrow naming that text; nothing of it is written.
class TextFileWriter {
 public:
  TextFileWriter(std::string path, TextFileEncoding encoding);

  void Write(std::string_view utf8);
  // The text and CR LF.
  void WriteLine(std::string_view utf8);

  // A line formed in place, for writers of many short lines: append its
  // UTF-8 text to what BeginLine returns (and nothing else in between), then
  // EndLine converts it, adds CR LF and passes it on. Saves a copy of every
  // line; ASCII lines, the most of them, need no conversion.
  std::string& BeginLine() {
    lineStart_ = file_.Buffer().size();
    return file_.Buffer();
  }
  void EndLine();

  void Commit() { file_.Commit(); }

 private:
  AtomicFileWriter file_;
  TextFileEncoding encoding_;
  std::size_t lineStart_ = 0;
};

// While a folder is registered here, files written below it by
// WriteFileAtomic and AtomicFileWriter skip their own fsync: whoever
// registered the folder syncs all of it at once (SyncTree) before anything
// relies on those files, which costs one wait for the disk instead of one per
// file. A folder registered twice needs ending twice.
void DeferSyncBelow(const std::string& folder);
void EndDeferredSync(const std::string& folder);

// Makes every file and folder below `folder`, and the folder itself, durable
// (fsync). Raises FileError naming the file that could not be synced.
void SyncTree(const std::string& folder);

// The process id a temporary of WriteFileAtomic carries in its file name
// (NAME.koral-PID-N.tmp); nothing for any other name.
std::optional<long> TemporaryOwner(std::string_view fileName);

// Removes the temporaries of processes that no longer exist from the folder;
// the number removed.
int RemoveDeadTemporaries(const std::string& directory);

// Reads the whole file as bytes; FileError when it cannot.
std::string ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);

// The system's reason for a failed file operation (an errno value), in
// Chinese as every message of the system is.
std::string SystemReason(int error);

}  // namespace koral
