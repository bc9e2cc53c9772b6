#pragma once
// Every output file of the tool is made here: written under a temporary name beside the target
// and renamed into place when complete, so that a failed or stopped run never leaves a truncated
// file under the output name, and no name that another user could predict is ever opened.
// Output for standard output or a pipe that must be written out of order goes through a spool
// in the temporary folder, made and removed the same way.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace kavro::utils {

/// A new empty file beside path, named ".NAME.tmp-XXXXXX" with random letters, created with
/// O_EXCL (a link planted under any name is never followed) and registered for removal by
/// RemoveTemporaries. The descriptor and the name; -1 and errno set on failure.
std::pair<int, std::string> MakeTempBeside(const std::string& path);

/// As MakeTempBeside, but in the temporary folder ($TMPDIR, else /tmp), named
/// "kavro-spool-XXXXXX": for data on its way to standard output or a pipe.
std::pair<int, std::string> MakeTempSpool();

/// Takes a temporary file out of the registry: it has been renamed into place or removed.
void ForgetTemporary(const std::string& tmpPath);

/// Removes every registered temporary file. Async-signal-safe (a fixed table of names, unlink
/// only): it runs from the signal handlers and when memory runs out.
void RemoveTemporaries();

/// On SIGINT, SIGTERM and SIGHUP: removes the registered temporaries, then lets the signal end
/// the process as it would have (so the exit status is the usual one for the signal).
void InstallTemporaryCleanup();

/// Where one write goes: a temporary file beside the target, renamed into place by Commit; a
/// device or pipe named as the output, written in place; or standard output. Every failure is
/// kept, the first one reported ("failed to write '%s': %v").
class OutputTarget {
 public:
  /// "failed to create '%s': %v" when the file cannot be made.
  static Result<std::unique_ptr<OutputTarget>> Open(const std::string& outfile);
  /// As Open, but standard output (outfile "") and a device or pipe are written through a
  /// temporary spool file (MakeTempSpool) that Commit copies out, so that these too can be
  /// written at any offset.
  static Result<std::unique_ptr<OutputTarget>> OpenSpooled(const std::string& outfile);
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  /// The name used in messages: the path, or "/dev/stdout".
  const std::string& Name() const { return name_; }
  /// True for the temporary file or spool, which can be written at any offset.
  bool Seekable() const { return !tmpPath_.empty(); }

  /// Appends s; false once any write has failed.
  bool Write(std::string_view s);
  /// Writes s at offset off of the temporary file.
  bool WriteAt(std::string_view s, int64_t off);
  /// Replaces the temporary file's first skip bytes by head (a header of another length).
  bool ReplaceHead(std::string_view head, int64_t skip);
  const std::optional<Error>& Err() const { return err_; }
  void SetErr(Error e) {
    if (!err_) err_ = std::move(e);
  }

  /// Closes and renames into place (a spool: copies it out to the destination and removes it);
  /// on any earlier failure removes the temporary file and returns the first error.
  Status Commit();

 private:
  OutputTarget() = default;
  bool fail(int err);
  /// Appends len bytes of the file open as from, starting at offset off.
  bool appendFrom(int from, int64_t off, int64_t len);
  Status commitSpool();
  /// Removes the temporary file or spool, if any, and takes it out of the registry.
  void dropTemp();

  int fd_ = -1;
  bool ownFd_ = false;
  std::string name_;
  std::string outfile_;
  std::string tmpPath_;
  std::optional<Error> err_;
  bool spooled_ = false;
  int spoolFd_ = -1;  ///< while spooled: the real destination
  bool ownSpoolFd_ = false;
};

}  // namespace kavro::utils
