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
#include <vector>

#include "common/error.h"
#include "utils/gzip_encoder.h"
#include "utils/output_cleanup.h"

namespace kavro::utils {

/// The system's text for an errno value as the cause in an output's message: "failed to write
/// '%s': %v".
Error IoError(int err);

/// The folders a spool file is tried in, in this order: $TMPDIR when set, then /tmp.
std::vector<std::string> SpoolFolders();

/// An unnamed file (O_TMPFILE; where the file system has none, a file removed as soon as it is
/// made) in the first of SpoolFolders() that takes one, for output on its way to standard output
/// or a pipe that must wait for its head: no run, not even one killed, leaves it behind. The
/// descriptor and the folder; -1, errno set and the first folder tried on failure.
std::pair<int, std::string> OpenSpool();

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
/// or a stream: standard output, a device or pipe named as the output. An output named ".gz" holds
/// one gzip member whose content is what was written: a file is written plain, as any other, and
/// compressed by Commit into a second temporary file beside it; a stream is compressed on its way
/// (and is never written in place). A name that asks for a form the tool does not write
/// (OutputFormOf) is refused by Open. Every failure is kept, the first one reported ("failed to write '%s': %v"). What a failure, a signal or the run given
/// up leaves in a regular file reached as standard output is cut off again, as far as the file's
/// end is still this run's own (RemoveTemporaries); where it is not, the error says so: "failed
/// to write '%s': %v (what was written stays in the file: REASON)".
class OutputTarget {
 public:
  /// Output held back in memory by Hold before it goes to a spool file: a few hours of 30 s
  /// data never touch the disk, and a day's file copies no more than this once more than it
  /// would through the spool alone.
  static constexpr size_t kHeldInMemory = size_t{4} << 20;

  /// "failed to create '%s': %v" when the file cannot be made, or its name asks for a form the
  /// tool does not write (Compact RINEX, .bz2, ...). A new file gets mode newMode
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
  /// in memory up to kHeldInMemory bytes, beyond that in a spool file (OpenSpool).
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
  /// Before the first write to a regular file reached as a descriptor: watches the file, so that
  /// a failure or the end of the run cuts off what this run wrote into it (then also from a
  /// signal handler).
  void begin();
  /// Cuts off the file what this run wrote into it; "" or why it is left as it is.
  std::string cutBack();
  /// Lets the watched file go: written in full, or cut back.
  void unwatch();
  /// Adds n bytes written at offset off (from base_) to what this output holds in its file; the
  /// watched file's count follows, inside the write's gate.
  void wrote(int64_t off, int64_t n);
  /// The output's file was cut by this run to end at offset end (from base_).
  void cutTo(int64_t end);
  bool fail(int err);
  /// A failure of the spool: names its folder, which is what lacks room, not the output.
  bool spoolFail(int err);
  /// Writes s to the destination itself, whatever is held (compressed first, for a gzip stream).
  bool put(std::string_view s);
  /// Writes s to the destination as it is.
  bool putRaw(std::string_view s);
  bool hold(std::string_view s);
  /// Compresses s and writes what the compressor gives out.
  bool pack(std::string_view s);
  /// True for a gzip output written as a stream: compressed on its way.
  bool packsStream() const { return gzip_ != nullptr && kind_ == Kind::Stream; }
  /// Ends the gzip member of a stream.
  bool endMember();
  /// Compresses the complete plain temporary file into a new one that takes its place.
  bool packFile();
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
  bool begun_ = false;    ///< begin() has looked for a watch
  int watch_ = -1;        ///< the watched file this output writes into, or -1
  int64_t counted_ = 0;   ///< bytes this output has added to its watched file's count; for
                          ///< Kind::InPlace also the end of what it wrote, from base_
  bool holding_ = false;
  std::string held_;
  size_t heldPresent_ = 0;  ///< bytes of held_'s buffer made present
  int spoolFd_ = -1;
  std::string spoolFolder_;  ///< where the spool file is, for messages
  int64_t spoolSize_ = 0;
  std::unique_ptr<GzipEncoder> gzip_;  ///< for an output named ".gz"
  std::string packed_;                 ///< gzip_'s output on its way to the destination
};

}  // namespace kavro::utils
