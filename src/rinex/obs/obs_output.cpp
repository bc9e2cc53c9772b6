#include "rinex/obs/obs_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>

#include "common/log.h"

namespace kavro::rinex::detail {

using common::SatSys;

namespace {

Error ioError(int err) { return Error(std::strerror(err), ErrCode::Io); }

// A new temporary file beside outfile (".NAME.tmp-XXXXXX"): its descriptor and path; -1 on
// failure (errno set).
std::pair<int, std::string> makeTemp(const std::string& outfile) {
  std::filesystem::path p(outfile);
  std::string tmp = (p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path()).string() + "/." +
                    p.filename().string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  return {fd, fd < 0 ? std::string() : tmp};
}

}  // namespace

// ---- destination ----

Result<std::unique_ptr<OutputTarget>> OutputTarget::Open(const std::string& outfile) {
  std::unique_ptr<OutputTarget> t(new OutputTarget);
  t->outfile_ = outfile;
  t->name_ = outfile.empty() ? "/dev/stdout" : outfile;
  if (outfile.empty()) {
    // A closed pipe must end the run with an error, not with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    t->fd_ = STDOUT_FILENO;
    return t;
  }
  std::error_code ec;
  auto st = std::filesystem::status(outfile, ec);
  if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    // A device or a pipe (/dev/null, a FIFO) is written in place.
    t->fd_ = ::open(outfile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (t->fd_ < 0) return Failf("failed to create '%s': %v", outfile, ioError(errno));
    t->ownFd_ = true;
    return t;
  }
  std::tie(t->fd_, t->tmpPath_) = makeTemp(outfile);
  if (t->fd_ < 0) return Failf("failed to create '%s': %v", outfile, ioError(errno));
  t->ownFd_ = true;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(t->fd_, 0666 & ~mask);
  return t;
}

OutputTarget::~OutputTarget() {
  // Only reached without Commit when the run is given up: nothing may stay behind.
  if (ownFd_ && fd_ >= 0) ::close(fd_);
  if (!tmpPath_.empty()) ::unlink(tmpPath_.c_str());
}

bool OutputTarget::fail(int err) {
  SetErr(Errorf("failed to write '%s': %v", name_, ioError(err)));
  return false;
}

bool OutputTarget::Write(std::string_view s) {
  while (!s.empty() && !err_) {
    ssize_t n = ::write(fd_, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
  return !err_;
}

bool OutputTarget::WriteAt(std::string_view s, int64_t off) {
  while (!s.empty() && !err_) {
    ssize_t n = ::pwrite(fd_, s.data(), s.size(), off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    s.remove_prefix(static_cast<size_t>(n));
    off += n;
  }
  return !err_;
}

bool OutputTarget::ReplaceHead(std::string_view head, int64_t skip) {
  if (err_) return false;
  // The body moves into a second temporary file behind the new head; the kernel copies it.
  auto [fd, path] = makeTemp(outfile_);
  if (fd < 0) return fail(errno);
  const int oldFd = fd_;
  const std::string oldPath = tmpPath_;
  fd_ = fd;
  tmpPath_ = path;
  struct stat sb{};
  if (::fstat(oldFd, &sb) != 0) fail(errno);
  ::fchmod(fd_, sb.st_mode & 07777);
  if (Write(head)) appendFrom(oldFd, skip, static_cast<int64_t>(sb.st_size) - skip);
  ::close(oldFd);
  ::unlink(oldPath.c_str());
  return !err_;
}

bool OutputTarget::appendFrom(int from, int64_t off, int64_t len) {
  loff_t at = off;
  while (len > 0 && !err_) {
    const ssize_t n = ::copy_file_range(from, &at, fd_, nullptr, static_cast<size_t>(len), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
    if (n < 0) return fail(errno);
    if (n == 0) return fail(EIO);  // the file shrank under us
    len -= n;
  }
  // Where the kernel cannot copy between these files: through a buffer.
  std::string chunk;
  while (len > 0 && !err_) {
    chunk.resize(static_cast<size_t>(std::min<int64_t>(len, 1 << 20)));
    const ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) return fail(EIO);
    if (!Write(std::string_view(chunk.data(), static_cast<size_t>(n)))) break;
    at += n;
    len -= n;
  }
  return !err_;
}

Status OutputTarget::Commit() {
  if (ownFd_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !err_) fail(errno);
  }
  if (!tmpPath_.empty()) {
    const std::string tmp = std::move(tmpPath_);
    tmpPath_.clear();
    if (err_) {
      ::unlink(tmp.c_str());
      return Fail(*err_);
    }
    if (::rename(tmp.c_str(), outfile_.c_str()) != 0) {
      fail(errno);
      ::unlink(tmp.c_str());
      return Fail(*err_);
    }
    return {};
  }
  if (err_) return Fail(*err_);
  return {};
}

// ---- header ----

std::string ResolveOutSysTime(ObsD& obs, const OutOptRinexObs& opt) {
  const auto& allowed = common::SatSysOfRinexVersion(obs.HeaderData.Version);
  auto inAllowed = [&](SatSys s) { return std::find(allowed.begin(), allowed.end(), s) != allowed.end(); };
  if (!opt.SysTime.empty() && inAllowed(opt.SysTime)) {
    obs.OutSysTime = opt.SysTime;
    obs.SysTimeBlankOK = false;
  }
  if (inAllowed(obs.OutSysTime)) return {};
  std::string w = Sprintf("%s is not supported in RINEX ver%s; %s has been used instead.\n",
                          obs.OutSysTime.To3ChSysTimeStr(), obs.HeaderData.Version, "GPS");
  obs.OutSysTime = common::kSysGPS;
  return w;
}

void SetHeaderTimes(ObsD& obs) {
  auto& h = obs.HeaderData;
  if (obs.OutSysTime != common::kSysGPS) {
    h.TimeFirstObs.Time = GPSTToSysTime(h.TimeFirstObs.Time, obs.OutSysTime);
    h.TimeLastObs.Time = GPSTToSysTime(h.TimeLastObs.Time, obs.OutSysTime);
  }
  const SatSys label = obs.SysTimeBlankOK ? SatSys() : obs.OutSysTime;
  h.TimeFirstObs.Sys = label;
  h.TimeLastObs.Sys = label;
}

std::string HeaderText(const RinexObsHeader& hdr) {
  std::string head;
  for (const auto& rec : hdr.ToStringRinex()) {
    head += rec;
    head += '\n';
  }
  return head;
}

void WarnTooWide(int64_t count, const std::string& name) {
  if (count > 0)
    logger::Warnf("%d values too wide for the 14-column field were written as blank fields: file='%s'\n", count,
                  name);
}

std::vector<size_t> WCodeList(const common::ObsTypes& t) {
  std::vector<size_t> w;
  auto it = t.find(common::kSysGPS);
  if (it == t.end()) return w;
  for (size_t i = 0; i < it->second.size(); ++i) {
    const auto& c = it->second[i];
    if ((c.Type.View() == "L" || c.Type.View() == "C") && c.Chan.View() == "W") w.push_back(i);
  }
  return w;
}

// ---- body ----

BodyWriter::BodyWriter(OutputTarget& out, std::string version, SatSys outSys, bool sort,
                       const std::vector<size_t>& wList)
    : out_(out), version_(std::move(version)), outSys_(outSys), sort_(sort), wList_(wList), pool_(0, 0) {
  maxQueued_ = static_cast<size_t>(pool_.Size()) + 2;
  chunk_.reserve(kEpochsPerChunk);
  writer_ = std::thread([this] { writeLoop(); });
}

BodyWriter::~BodyWriter() {
  if (!finished_) Finish();
}

void BodyWriter::Add(ObsData* ep) {
  chunk_.push_back(ep);
  if (chunk_.size() + owned_.size() == kEpochsPerChunk) submit();
}

void BodyWriter::Add(ObsData&& ep) {
  // Epochs in a chunk are either all borrowed or all owned; a change of kind closes the chunk.
  if (!chunk_.empty()) submit();
  owned_.push_back(std::move(ep));
  if (owned_.size() == kEpochsPerChunk) submit();
}

void BodyWriter::submit() {
  if (chunk_.empty() && owned_.empty()) return;
  std::string buf;
  {
    std::unique_lock lk(mu_);
    // A writer that cannot keep up holds the caller back instead of piling up text.
    cv_.wait(lk, [&] { return queue_.size() < maxQueued_; });
    if (!spare_.empty()) {
      buf = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (buf.capacity() == 0) buf.reserve(kEpochsPerChunk * 4096);
  auto fut = pool_.Submit(
      [this, eps = std::move(chunk_), own = std::move(owned_), buf = std::move(buf)]() mutable {
        buf.clear();
        int64_t wide = 0;
        for (ObsData* ep : eps) AppendEpochRecord(buf, *ep, version_, outSys_, sort_, wList_, &wide);
        for (ObsData& ep : own) AppendEpochRecord(buf, ep, version_, outSys_, sort_, wList_, &wide);
        if (wide) tooWide_ += wide;
        own = {};  // freed here, on the worker
        return std::move(buf);
      });
  chunk_ = {};
  owned_ = {};
  chunk_.reserve(kEpochsPerChunk);
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fut));
  }
  cv_.notify_all();
}

void BodyWriter::writeLoop() {
  for (;;) {
    std::future<std::string> f;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      f = std::move(queue_.front());
      queue_.pop_front();
    }
    cv_.notify_all();
    std::string s;
    try {
      s = f.get();
    } catch (const std::exception& e) {
      out_.SetErr(Errorf("failed to write '%s': %v", out_.Name(), Error(e.what(), ErrCode::Io)));
      continue;
    }
    // After a failed write the rest is formatted but no longer written.
    if (!out_.Err() && out_.Write(s)) bytes_ += s.size();
    std::lock_guard lk(mu_);
    spare_.push_back(std::move(s));
  }
}

int64_t BodyWriter::Finish() {
  if (!finished_) {
    finished_ = true;
    submit();
    {
      std::lock_guard lk(mu_);
      closing_ = true;
    }
    cv_.notify_all();
    writer_.join();
  }
  return tooWide_.load();
}

}  // namespace kavro::rinex::detail
