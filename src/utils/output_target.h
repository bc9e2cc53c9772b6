#pragma once
// Every output file of the tool is made here: written under a temporary name beside the target
// and renamed into place when complete, so that a failed or stopped run never leaves a truncated
// file under the output name, and no name that another user could predict is ever opened.
// What is not a regular file (standard output, a device, a pipe, a link to one of them, a
// descriptor named as /proc/self/fd/N) is written in place and never replaced.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace kavro::utils {

/// The system's text for an errno value as the cause in an output's message: "failed to write
/// '%s': %v".
Error IoError(int err);

/// A new empty file beside path, named ".NAME.tmp-XXXXXX" with random letters (NAME cut short
/// where the whole would pass the folder's limit on name length), created with O_EXCL (a link
/// planted under any name is never followed) and registered for removal by RemoveTemporaries.
/// The descriptor and the name; -1 and errno set on failure.
std::pair<int, std::string> MakeTempBeside(const std::string& path);

/// As MakeTempBeside, but in the temporary folder (SpoolFolder()), named "kavro-spool-XXXXXX":
/// for output on its way to standard output or a pipe that must wait for its head.
std::pair<int, std::string> MakeTempSpool();

/// The temporary folder: $TMPDIR, else /tmp.
std::string SpoolFolder();

/// Takes a temporary file out of the registry: it has been renamed into place or removed.
void ForgetTemporary(const std::string& tmpPath);

/// Removes every registered temporary file, and cuts the regular file that standard output
/// (or a descriptor named as the output) is back to its size when the output began.
/// Async-signal-safe (a fixed table of names, unlink, ftruncate and lseek only): it runs from
/// the signal handlers and when memory runs out.
void RemoveTemporaries();

/// As RemoveTemporaries, when the process is about to end: waits for the temporaries other
/// threads are making (they are removed too) and for the writes to standard output's file
/// under way; no temporary can be made, and no such write begun, afterwards.
/// Async-signal-safe.
void RemoveTemporariesAtEnd();

/// On SIGINT, SIGTERM, SIGHUP and SIGQUIT: removes the registered temporaries, then lets the
/// signal end the process as it would have (so the exit status is the usual one for the
/// signal). SIGXFSZ is ignored: a write past the limit on file size fails with EFBIG.
void InstallTemporaryCleanup();

/// True when an output named path is written in place rather than replaced: it exists and is
/// no regular file, or is reached through a link in /proc (a descriptor such as /proc/self/fd/1
/// or /dev/stdout).
bool WrittenInPlace(const std::string& path);

/// Puts /dev/null on each of the descriptors 0, 1 and 2 that the process was started without,
/// so that no file opened later takes that number (an output file would otherwise receive the
/// messages, or pass for standard output). Standard output so filled is open for reading only:
/// every write to it fails, as the closed one would have.
void ReserveStandardDescriptors();

/// Where one write goes: a temporary file beside the target, renamed into place by Commit; a
/// regular file reached as standard output, written in place at its offset (OpenRewritable);
/// or a stream: standard output, a device or pipe named as the output. Every failure is kept,
/// the first one reported ("failed to write '%s': %v"). A regular file reached as standard
/// output that a failure, a signal or the run given up leaves behind is cut back to its size
/// when the output began.
class OutputTarget {
 public:
  /// Output held back in memory by Hold before it goes to a spool file: a few hours of 30 s
  /// data never touch the disk, and a day's file copies no more than this once more than it
  /// would through the spool alone.
  static constexpr size_t kHeldInMemory = size_t{4} << 20;

  /// "failed to create '%s': %v" when the file cannot be made. A new file gets mode newMode
  /// less the process's mask; a regular file replaced keeps its permission bits.
  static Result<std::unique_ptr<OutputTarget>> Open(const std::string& outfile, mode_t newMode = 0666);
  /// As Open, but a regular file reached as standard output (or as a descriptor named by the
  /// output) is written in place at the descriptor's offset, so that it too can be written at
  /// any offset (Seekable): when it is not opened for appending, is not also standard error's
  /// file, and the offset is its end.
  static Result<std::unique_ptr<OutputTarget>> OpenRewritable(const std::string& outfile);
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  /// The name used in messages: the path, or "/dev/stdout".
  const std::string& Name() const { return name_; }
  /// True where WriteAt and ReplaceHead work: a temporary file, or a file written in place.
  bool Seekable() const { return kind_ != Kind::Stream; }

  /// Appends s (to what is held, while holding); false once any write has failed.
  bool Write(std::string_view s);
  /// Writes s at offset off of the output (counted from where this output began).
  bool WriteAt(std::string_view s, int64_t off);
  /// Replaces the first skip bytes of the output by head (a header of another length).
  bool ReplaceHead(std::string_view head, int64_t skip);

  /// For a stream whose head is known only at the end: what is written from now on is held,
  /// in memory up to kHeldInMemory bytes, beyond that in a spool file in SpoolFolder().
  void Hold();
  /// Writes head, then everything held since Hold, and stops holding.
  bool ReleaseHeld(std::string_view head);

  const std::optional<Error>& Err() const { return err_; }
  void SetErr(Error e) {
    if (!err_) err_ = std::move(e);
  }

  /// Closes and renames into place; on any earlier failure removes the temporary file and
  /// returns the first error.
  Status Commit();

 private:
  enum class Kind : uint8_t { File, InPlace, Stream };

  OutputTarget() = default;
  static Result<std::unique_ptr<OutputTarget>> open(const std::string& outfile, mode_t newMode, bool rewritable);
  /// A regular file reached as a descriptor, not appended to, that this run alone writes and
  /// whose end is where the output begins: written in place from here on.
  /// st: the file's status, taken at open.
  void tryInPlace(const struct stat& st);
  /// Before the first write to a regular file reached as a descriptor: notes its size, to
  /// which a failure or the end of the run cuts it back (then also from a signal handler).
  void begin();
  /// Cuts the file back to its size noted by begin, the offset with it.
  void cutBack();
  /// Takes the file out of the signal handlers' reach (written in full, or cut back).
  void unwatch();
  bool fail(int err);
  /// A failure of the spool: names its folder, which is what lacks room, not the output.
  bool spoolFail(int err);
  /// Writes s to the destination itself, whatever is held.
  bool put(std::string_view s);
  bool hold(std::string_view s);
  /// Appends len bytes of the file open as from, starting at offset off; a failure to read
  /// names the spool when fromSpool.
  bool appendFrom(int from, int64_t off, int64_t len, bool fromSpool);
  /// Moves len bytes of the file written in place from offset from to offset to.
  bool shiftInPlace(int64_t from, int64_t to, int64_t len);
  /// Removes the temporary file, if any, and takes it out of the registry.
  void dropTemp();
  void dropSpool();

  Kind kind_ = Kind::Stream;
  int fd_ = -1;
  bool ownFd_ = false;
  std::string name_;
  std::string outfile_;
  std::string tmpPath_;  ///< the temporary file of Kind::File
  std::optional<Error> err_;
  int64_t base_ = 0;      ///< Kind::InPlace: the descriptor's offset where this output began
  int64_t pos_ = 0;       ///< Kind::InPlace: bytes written since base_
  int readFd_ = -1;       ///< Kind::InPlace: the same file open for reading, to move the body
  bool regular_ = false;  ///< a regular file reached as a descriptor or written in place
  bool begun_ = false;    ///< begin() has noted cutAt_
  bool watched_ = false;  ///< cut back by the signal handlers too
  int64_t cutAt_ = 0;     ///< the file's size when the output began
  bool holding_ = false;
  std::string held_;
  size_t heldPresent_ = 0;  ///< bytes of held_'s buffer made present
  int spoolFd_ = -1;
  std::string spoolPath_;
  int64_t spoolSize_ = 0;
};

}  // namespace kavro::utils
