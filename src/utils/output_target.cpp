#include "utils/output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <tuple>

#include "common/log.h"
#include "common/thread_pool.h"
#include "utils/output_form.h"
#include "utils/prefault.h"

namespace kavro::utils {

namespace {

// Writes all of s: 0 or the errno value of the failure; done counts what was written, also
// when a failure (a full disk, the limit on file size) stops the write partway.
int writeCounted(int fd, std::string_view s, int64_t& done) {
  done = 0;
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    s.remove_prefix(static_cast<size_t>(n));
    done += n;
  }
  return 0;
}

bool writeAllTo(int fd, std::string_view s) {
  int64_t done = 0;
  return writeCounted(fd, s, done) == 0;
}

// As writeCounted, at offset off.
int pwriteCounted(int fd, std::string_view s, int64_t off, int64_t& done) {
  done = 0;
  while (!s.empty()) {
    const ssize_t n = ::pwrite(fd, s.data(), s.size(), off + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    s.remove_prefix(static_cast<size_t>(n));
    done += n;
  }
  return 0;
}

// How an output path is reached.
struct Place {
  enum How : uint8_t { NewFile, InPlace, Descriptor } how = NewFile;
  int fd = -1;  ///< Descriptor: the process's own descriptor the path names
};

// The descriptor N of ".../fd/N" when dir is this process's descriptor folder (/proc/PID/fd or
// /proc/PID/task/TID/fd, as /proc/self, /proc/thread-self and /dev/fd resolve), else -1.
int ownDescriptor(const std::string& dir, const std::string& name) {
  std::string_view d = dir;
  const std::string self = "/proc/" + std::to_string(::getpid());
  if (!d.starts_with(self)) return -1;
  d.remove_prefix(self.size());
  if (d.starts_with("/task/")) {
    d.remove_prefix(6);
    const size_t slash = d.find('/');
    if (slash == std::string_view::npos) return -1;
    d.remove_prefix(slash);
  }
  if (d != "/fd") return -1;
  int n = -1;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (ec != std::errc() || end != name.data() + name.size() || n < 0) return -1;
  return n;
}

// Follows the links of path one by one: a regular file, or nothing, is made anew (a link to it
// is replaced, never followed); anything else, and whatever is reached through a link in
// /proc (a descriptor's link resolves to a name that may not be the file at all), is written
// in place.
Place placeOf(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) return {S_ISREG(st.st_mode) ? Place::NewFile : Place::InPlace};
    const std::filesystem::path fp(p);
    const std::string dir = fp.parent_path().empty() ? std::string(".") : fp.parent_path().string();
    struct statfs sf {};
    if (::statfs(dir.c_str(), &sf) == 0 && sf.f_type == PROC_SUPER_MAGIC) {
      char real[PATH_MAX];
      if (::realpath(dir.c_str(), real) != nullptr) {
        if (const int n = ownDescriptor(real, fp.filename().string()); n >= 0) return {Place::Descriptor, n};
      }
      return {Place::InPlace};
    }
    char target[PATH_MAX];
    const ssize_t len = ::readlink(p.c_str(), target, sizeof target - 1);
    if (len < 0) return {};
    const std::string_view t(target, static_cast<size_t>(len));
    p = t.starts_with('/') ? std::string(t) : dir + "/" + std::string(t);
  }
  return {};
}

mode_t processMask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Not so for a descriptor the process was started without, or one open for reading only (as
// ReserveStandardDescriptors leaves a missing standard output).
bool openForWriting(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

}  // namespace

Error IoError(int err) { return Error(std::strerror(err), ErrCode::Io); }

bool WrittenInPlace(const std::string& path) { return placeOf(path).how != Place::NewFile; }

std::vector<std::string> SpoolFolders() {
  std::vector<std::string> dirs;
  if (const char* dir = std::getenv("TMPDIR"); dir != nullptr && *dir != '\0') dirs.emplace_back(dir);
  if (dirs.empty() || dirs.front() != "/tmp") dirs.emplace_back("/tmp");
  return dirs;
}

std::pair<int, std::string> OpenSpool() {
  const std::vector<std::string> dirs = SpoolFolders();
  int firstErr = 0;
  for (const std::string& dir : dirs) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // A file system without unnamed files: a named one, removed at once. A signal cannot
      // come in between; only a SIGKILL there could leave it.
      std::string tmpl = dir + "/kavro-spool-XXXXXX";
      CleanupSignalsHeld held;
      fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(tmpl.c_str());
    }
    if (fd >= 0) return {fd, dir};
    if (firstErr == 0) firstErr = errno;
  }
  errno = firstErr;
  return {-1, dirs.front()};
}


void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() gives the lowest free number, which is this one: the lower ones are open.
    const int got = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

// ---- destination ----

Result<std::unique_ptr<OutputTarget>> OutputTarget::Open(const std::string& outfile, mode_t newMode) {
  return open(outfile, newMode, false);
}

Result<std::unique_ptr<OutputTarget>> OutputTarget::OpenRewritable(const std::string& outfile) {
  return open(outfile, 0666, true);
}

Result<std::unique_ptr<OutputTarget>> OutputTarget::open(const std::string& outfile, mode_t newMode, bool rewritable) {
  std::unique_ptr<OutputTarget> t(new OutputTarget);
  t->outfile_ = outfile;
  t->name_ = outfile.empty() ? "/dev/stdout" : outfile;
  // What the name promises is written, or nothing: plain text under a compressed name is a file
  // that no reader takes for what it is.
  auto form = OutputFormOf(outfile);
  if (!form) return Failf("failed to create '%s': %v", outfile, form.error());
  if (*form == OutputForm::Gzip) {
    // A file is written plain, header put back as for any output, and compressed once complete
    // (Commit); a stream is compressed on its way.
    auto gzip = GzipEncoder::New();
    if (!gzip) return Failf("failed to create '%s': %v", outfile, gzip.error());
    t->gzip_ = std::move(*gzip);
  }
  if (outfile.empty()) {
    // Started without standard output, or with one open for reading only: nothing can reach it.
    if (!openForWriting(STDOUT_FILENO)) return Failf("failed to write '%s': %v", t->name_, IoError(EBADF));
    t->fd_ = STDOUT_FILENO;
  } else {
    const Place place = placeOf(outfile);
    if (place.how == Place::NewFile) {
      // Whatever stands under the output name, a link included, is replaced by the rename and
      // never written through; a regular file replaced keeps its permission bits.
      std::tie(t->fd_, t->tmpPath_) = MakeTempBeside(outfile);
      if (t->fd_ < 0) {
        const int err = errno;
        struct stat st {};
        if (::lstat(outfile.c_str(), &st) != 0) return Failf("failed to create '%s': %v", outfile, IoError(err));
        // The output exists: what failed is the temporary file beside it.
        const std::filesystem::path dir = std::filesystem::path(outfile).parent_path();
        return Failf(
            "failed to create '%s': %v", outfile,
            Errorf("no temporary file can be made in '%s': %v", dir.empty() ? "." : dir.string(), IoError(err)));
      }
      t->kind_ = Kind::File;
      t->ownFd_ = true;
      struct stat st {};
      const bool replaced = ::lstat(outfile.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      ::fchmod(t->fd_, replaced ? (st.st_mode & 0777) : (newMode & ~processMask()));
      return t;
    }
    if (place.how == Place::Descriptor) {
      if (!openForWriting(place.fd)) return Failf("failed to create '%s': %v", outfile, IoError(EBADF));
      t->fd_ = ::fcntl(place.fd, F_DUPFD_CLOEXEC, 3);
    } else {
      // A device or a pipe (/dev/null, a FIFO, a terminal) is written in place.
      t->fd_ = ::open(outfile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    }
    if (t->fd_ < 0) return Failf("failed to create '%s': %v", outfile, IoError(errno));
    t->ownFd_ = true;
  }
  // A closed pipe must end the run with an error, not with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  struct stat st {};
  t->regular_ = ::fstat(t->fd_, &st) == 0 && S_ISREG(st.st_mode);
  // Compressed, no head can be put back: it stays a stream.
  if (rewritable && t->regular_ && !t->gzip_) t->tryInPlace(st);
  return t;
}

void OutputTarget::tryInPlace(const struct stat& st) {
  const int fl = ::fcntl(fd_, F_GETFL);
  // Appending puts every write at the end, whatever its offset: such a file stays a stream.
  if (fl < 0 || (fl & O_APPEND) != 0) return;
  // Standard error writing into the same file (2>&1, or the file named twice) moves the
  // offset under the output, and its messages would be written over when the head is put
  // back: such a file stays a stream. Whether another process writes into the file cannot be
  // known from here; the file is taken to be this run's where nothing else of it is.
  struct stat es {};
  if (::fstat(STDERR_FILENO, &es) == 0 && es.st_dev == st.st_dev && es.st_ino == st.st_ino) return;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  // Text after the output's start (a file opened with 1<>) would be written over and cut.
  if (at < 0 || at != st.st_size) return;
  // Moving the body behind a head of another length reads the file: the same file, opened
  // again for reading; where it cannot be, the output stays a stream.
  const int rfd = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (rfd < 0) return;
  struct stat rst {};
  if (::fstat(rfd, &rst) != 0 || rst.st_dev != st.st_dev || rst.st_ino != st.st_ino) {
    ::close(rfd);
    return;
  }
  readFd_ = rfd;
  base_ = at;
  pos_ = 0;
  kind_ = Kind::InPlace;
  begin();
}

void OutputTarget::begin() {
  if (begun_ || !regular_) return;
  begun_ = true;
  watch_ = WatchFile(fd_, name_);
}

void OutputTarget::wrote(int64_t off, int64_t n) {
  // In place, what this output wrote ends at counted_: written over again (a head put back), it
  // adds nothing.
  const int64_t add = kind_ == Kind::InPlace ? std::max<int64_t>(off + n - counted_, 0) : n;
  counted_ += add;
  if (watch_ >= 0 && add != 0) CountInWatch(watch_, add);
}

void OutputTarget::cutTo(int64_t end) {
  const int64_t add = end - counted_;
  counted_ = end;
  if (watch_ >= 0 && add != 0) CountInWatch(watch_, add);
}

std::string OutputTarget::cutBack() {
  pos_ = 0;
  if (!begun_ || counted_ == 0) return {};
  return CutWatchWhy(watch_);
}

void OutputTarget::unwatch() {
  if (watch_ >= 0) ReleaseWatch(watch_);
  watch_ = -1;
}

OutputTarget::~OutputTarget() {
  // Only reached without Commit when the run is given up: nothing may stay behind, and what
  // this run wrote into a regular file reached as a descriptor is cut off again; where it
  // cannot be, that is said, as the run's own error will not say it.
  if (fd_ >= 0) {
    if (const std::string why = cutBack(); !why.empty()) {
      try {
        logger::Errorf("what was written to '%s' stays in the file: %s\n", name_, SafeText{why});
      } catch (...) {
        // Memory ran out: the run ends with its own line.
      }
    }
  }
  unwatch();
  if (ownFd_ && fd_ >= 0) ::close(fd_);
  if (readFd_ >= 0) ::close(readFd_);
  dropTemp();
  dropSpool();
}

void OutputTarget::dropTemp() {
  if (tmpPath_.empty()) return;
  ::unlink(tmpPath_.c_str());
  ForgetTemporary(tmpPath_);
  tmpPath_.clear();
}

void OutputTarget::dropSpool() {
  // Unnamed: closing it is all.
  if (spoolFd_ >= 0) ::close(spoolFd_);
  spoolFd_ = -1;
  spoolSize_ = 0;
  std::string().swap(held_);
  heldPresent_ = 0;
}

bool OutputTarget::fail(int err) {
  SetErr(Errorf("failed to write '%s': %v", name_, IoError(err)));
  return false;
}

bool OutputTarget::spoolFail(int err) {
  SetErr(Errorf("failed to write a spool file in '%s': %v", spoolFolder_, IoError(err)));
  return false;
}

bool OutputTarget::Write(std::string_view s) { return holding_ ? hold(s) : put(s); }

bool OutputTarget::put(std::string_view s) { return packsStream() ? pack(s) : putRaw(s); }

bool OutputTarget::pack(std::string_view s) {
  if (err_) return false;
  packed_.clear();
  if (auto st = gzip_->Add(s, packed_); !st) {
    SetErr(Errorf("failed to write '%s': %v", name_, st.error()));
    return false;
  }
  return packed_.empty() || putRaw(packed_);
}

bool OutputTarget::putRaw(std::string_view s) {
  if (err_) return false;
  begin();
  const int err = WatchedWrite(watch_ >= 0, [&] {
    int64_t done = 0;
    const int e = writeCounted(fd_, s, done);
    wrote(pos_, done);
    pos_ += done;
    return e;
  });
  // Reported once out of the write: the report allocates, and may throw.
  if (err != 0) return fail(err);
  return true;
}

void OutputTarget::Hold() { holding_ = true; }

bool OutputTarget::hold(std::string_view s) {
  if (err_) return false;
  if (spoolFd_ < 0 && held_.size() + s.size() <= kHeldInMemory) {
    // The whole budget at once: a buffer grown by doubling is mapped anew and copied each
    // time, and every new mapping stalls the page faults of the formatting threads. Its pages
    // are made present a megabyte at a time, ahead of the copy, in one call each.
    if (held_.capacity() < kHeldInMemory) held_.reserve(kHeldInMemory);
    if (const size_t end = held_.size() + s.size(); end > heldPresent_) {
      constexpr size_t kStep = size_t{1} << 20;
      const size_t upTo = std::min(held_.capacity(), (end + kStep - 1) / kStep * kStep);
      PopulatePages(held_.data() + heldPresent_, upTo - heldPresent_);
      heldPresent_ = upTo;
    }
    held_.append(s);
    return true;
  }
  if (spoolFd_ < 0) {
    std::tie(spoolFd_, spoolFolder_) = OpenSpool();
    if (spoolFd_ < 0) return spoolFail(errno);
    // In pieces: one write of the whole budget costs the kernel more than the same bytes in
    // megabytes.
    for (size_t at = 0; at < held_.size(); at += size_t{1} << 20) {
      if (!writeAllTo(spoolFd_, std::string_view(held_).substr(at, size_t{1} << 20))) return spoolFail(errno);
    }
    spoolSize_ = static_cast<int64_t>(held_.size());
    std::string().swap(held_);
    heldPresent_ = 0;
  }
  if (!writeAllTo(spoolFd_, s)) return spoolFail(errno);
  spoolSize_ += static_cast<int64_t>(s.size());
  return true;
}

bool OutputTarget::ReleaseHeld(std::string_view head) {
  holding_ = false;
  if (put(head)) {
    if (spoolFd_ < 0) {
      put(held_);
    } else {
      appendFrom(spoolFd_, 0, spoolSize_, true);
    }
  }
  dropSpool();
  return !err_;
}

bool OutputTarget::WriteAt(std::string_view s, int64_t off) {
  if (kind_ == Kind::Stream) return fail(ESPIPE);
  if (err_) return false;
  const int err = WatchedWrite(watch_ >= 0, [&] {
    int64_t done = 0;
    const int e = pwriteCounted(fd_, s, base_ + off, done);
    if (kind_ == Kind::InPlace) wrote(off, done);
    return e;
  });
  if (err != 0) return fail(err);
  return true;
}

bool OutputTarget::ReplaceHead(std::string_view head, int64_t skip) {
  if (err_) return false;
  if (kind_ == Kind::Stream) return fail(ESPIPE);
  if (kind_ == Kind::InPlace) {
    // The body moves within the file itself, no second copy made anywhere.
    const int64_t body = pos_ - skip;
    const int64_t to = static_cast<int64_t>(head.size());
    if (!shiftInPlace(skip, to, body)) return false;
    if (!WriteAt(head, 0)) return false;
    pos_ = to + body;
    const int err = WatchedWrite(watch_ >= 0, [&] {
      if (to >= skip) return 0;
      if (::ftruncate(fd_, base_ + pos_) != 0) return errno;
      cutTo(pos_);
      return 0;
    });
    if (err != 0) return fail(err);
    if (::lseek(fd_, base_ + pos_, SEEK_SET) < 0) return fail(errno);
    return true;
  }
  // The body moves into a second temporary file behind the new head; the kernel copies it.
  auto [fd, path] = MakeTempBeside(outfile_);
  if (fd < 0) return fail(errno);
  const int oldFd = fd_;
  const std::string oldPath = tmpPath_;
  fd_ = fd;
  tmpPath_ = path;
  struct stat sb {};
  if (::fstat(oldFd, &sb) != 0) fail(errno);
  ::fchmod(fd_, sb.st_mode & 07777);
  if (put(head)) appendFrom(oldFd, skip, static_cast<int64_t>(sb.st_size) - skip, false);
  ::close(oldFd);
  ::unlink(oldPath.c_str());
  ForgetTemporary(oldPath);
  return !err_;
}

bool OutputTarget::shiftInPlace(int64_t from, int64_t to, int64_t len) {
  // Offsets from base_.
  if (from == to || len <= 0) return true;
  constexpr int64_t kChunk = 1 << 20;
  std::string buf;
  // Moving forward (a longer head) goes from the end back, moving backward from the start
  // on: each chunk is read before anything is written over it.
  for (int64_t done = 0; done < len && !err_;) {
    const int64_t n = std::min(kChunk, len - done);
    const int64_t at = to > from ? len - done - n : done;
    buf.resize(static_cast<size_t>(n));
    for (int64_t got = 0; got < n;) {
      const ssize_t r = ::pread(readFd_, buf.data() + got, static_cast<size_t>(n - got), base_ + from + at + got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fail(errno);
      if (r == 0) return fail(EIO);  // the file shrank under us
      got += r;
    }
    const int err = WatchedWrite(watch_ >= 0, [&] {
      int64_t done = 0;
      const int e = pwriteCounted(fd_, std::string_view(buf.data(), static_cast<size_t>(n)), base_ + to + at, done);
      wrote(to + at, done);
      return e;
    });
    if (err != 0) return fail(err);
    done += n;
  }
  return !err_;
}

bool OutputTarget::appendFrom(int from, int64_t off, int64_t len, bool fromSpool) {
  const auto readFail = [&](int err) { return fromSpool ? spoolFail(err) : fail(err); };
  // In pieces, so that a signal held while one is copied waits no longer than that.
  constexpr int64_t kPiece = int64_t{16} << 20;
  loff_t at = off;
  if (len > 0 && !err_) begin();
  // What is compressed on its way goes through the buffer below.
  while (len > 0 && !err_ && !packsStream()) {
    ssize_t n = -1;
    const int err = WatchedWrite(watch_ >= 0, [&] {
      n = ::copy_file_range(from, &at, fd_, nullptr, static_cast<size_t>(std::min(len, kPiece)), 0);
      if (n < 0) return errno;
      wrote(pos_, n);
      pos_ += n;
      return 0;
    });
    if (err == EINTR) {
      if (watch_ >= 0 && WatchedWritesShut()) return fail(err);  // the run is ending
      continue;
    }
    // The kernel copies between regular files only, and not onto one opened for appending.
    if (err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF) break;
    if (err != 0) return fail(err);
    if (n == 0) return readFail(EIO);  // the file shrank under us
    len -= n;
  }
  // Where the kernel cannot copy between these files: through a buffer.
  std::string chunk;
  while (len > 0 && !err_) {
    chunk.resize(static_cast<size_t>(std::min<int64_t>(len, 1 << 20)));
    const ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return readFail(errno);
    if (n == 0) return readFail(EIO);
    if (!put(std::string_view(chunk.data(), static_cast<size_t>(n)))) break;
    at += n;
    len -= n;
  }
  return !err_;
}

bool OutputTarget::endMember() {
  if (err_) return false;
  // What the compressor still holds, the CRC-32 and the length.
  packed_.clear();
  if (auto st = gzip_->Finish(packed_); !st) {
    SetErr(Errorf("failed to write '%s': %v", name_, st.error()));
    return false;
  }
  return putRaw(packed_);
}

bool OutputTarget::packFile() {
  // The plain output, complete in the temporary file, goes compressed into a second one beside
  // it, which takes its place.
  struct stat sb {};
  if (::fstat(fd_, &sb) != 0) return fail(errno);
  auto [fd, path] = MakeTempBeside(outfile_);
  if (fd < 0) return fail(errno);
  ::fchmod(fd, sb.st_mode & 07777);
  const int plainFd = fd_;
  const std::string plainPath = std::move(tmpPath_);
  fd_ = fd;
  tmpPath_ = std::move(path);
  std::string chunk(size_t{1} << 20, '\0');
  for (int64_t at = 0; at < sb.st_size && !err_;) {
    const ssize_t n = ::pread(plainFd, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : EIO);  // EIO: the file shrank under us
      break;
    }
    at += n;
    pack(std::string_view(chunk.data(), static_cast<size_t>(n)));
  }
  if (!err_) endMember();
  ::close(plainFd);
  ::unlink(plainPath.c_str());
  ForgetTemporary(plainPath);
  return !err_;
}

Status OutputTarget::Commit() {
  if (holding_) ReleaseHeld({});
  if (gzip_ && !err_) {
    if (kind_ == Kind::File) {
      packFile();
    } else {
      endMember();
    }
  }
  if (err_) {
    // A failed output leaves the file it was written into as it was before, as far as its end
    // is this run's own; so do the other outputs of its group written in place, at once, before
    // the failure is said (which may go into the same file).
    if (fd_ >= 0) {
      if (const std::string why = cutBack(); !why.empty()) {
        err_ = Errorf("%w (what was written stays in the file: %s)", *err_, SafeText{why});
      }
    }
    AbandonOpenGroup();
  } else if (watch_ >= 0) {
    // One of several outputs of a run: what it wrote in place stays watched until the group is
    // placed.
    HoldWatchForGroup(watch_);
  }
  unwatch();
  if (ownFd_) {
    ownFd_ = false;
    if (::close(fd_) != 0 && !err_) fail(errno);
  }
  fd_ = -1;
  if (readFd_ >= 0) {
    ::close(readFd_);
    readFd_ = -1;
  }
  if (!tmpPath_.empty()) {
    const std::string tmp = std::move(tmpPath_);
    tmpPath_.clear();
    if (err_) {
      ::unlink(tmp.c_str());
      ForgetTemporary(tmp);
      return Fail(*err_);
    }
    // One of several outputs of a run: placed with the others, or not at all.
    if (HoldForGroup(tmp, outfile_)) return {};
    const bool renamed = ::rename(tmp.c_str(), outfile_.c_str()) == 0;
    if (!renamed) {
      fail(errno);
      ::unlink(tmp.c_str());
    }
    ForgetTemporary(tmp);
    if (!renamed) return Fail(*err_);
    return {};
  }
  if (err_) return Fail(*err_);
  return {};
}

}  // namespace kavro::utils
