#include "rinex/obs/obs_output.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "common/log.h"
#include "common/time_text.h"
#include "utils/prefault.h"

namespace kavro::rinex::detail {

using common::SatSys;

// ---- header ----

std::string ResolveOutSysTime(ObsD& obs, const OutOptRinexObs& opt) {
  const auto& allowed = common::SatSysOfRinexVersion(obs.HeaderData.Version);
  auto inAllowed = [&](SatSys s) { return std::find(allowed.begin(), allowed.end(), s) != allowed.end(); };
  if (!opt.SysTime.empty() && inAllowed(opt.SysTime)) {
    obs.OutSysTime = opt.SysTime;
    obs.SysTimeBlankOK = false;
  }
  if (inAllowed(obs.OutSysTime)) return {};
  std::string w = MessageSprintf("%s is not supported in RINEX ver%s; %s has been used instead.\n",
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
    logger::Warnf("%d values too wide for the 14-column field were written as blank fields: file='%s'\n", count, name);
}

void WarnPowerFailuresLeftOver(const Clipper& clip, const ObsD& obs, const std::string& name) {
  const auto [n, first] = clip.PowerFailuresLeftOver();
  if (n == 0) return;
  // The time as the output would have written it.
  const std::string at = common::DateTime100nsText(GPSTToSysTime(first, obs.OutSysTime)) + " " +
                         std::string(obs.OutSysTime.To3ChSysTimeStr());
  if (n == 1) {
    logger::Warnf(
        "the power failure (epoch flag 1) marked at %s is not written: the output holds no epoch after it: "
        "file='%s'\n",
        at, name);
  } else {
    logger::Warnf(
        "the power failures (epoch flag 1) marked at %d epochs from %s on are not written: the output holds no "
        "epoch after them: file='%s'\n",
        n, at, name);
  }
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

namespace {

// Formatting takes a third of the time of reading the epochs it formats (less for Compact
// RINEX): a few threads keep up with the reader, and more would only add start-up, wake-ups and
// text buffers in flight.
int formatThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

}  // namespace

BodyWriter::BodyWriter(OutputTarget& out, std::string version, SatSys outSys, bool sort,
                       const std::vector<size_t>& wList)
    : out_(out), version_(std::move(version)), outSys_(outSys), sort_(sort), wList_(wList), pool_(formatThreads(), 0) {
  maxQueued_ = static_cast<size_t>(pool_.Size()) + 2;
  writer_ = StartWorkerThread([this] { writeLoop(); });
}

BodyWriter::~BodyWriter() { finish(); }

void BodyWriter::Add(ObsData* ep) {
  chunk_.push_back(ep);
  added(*ep, chunk_.size());
}

void BodyWriter::Add(ObsData&& ep) {
  // Epochs in a chunk are either all borrowed or all owned; a change of kind closes the chunk.
  if (!chunk_.empty()) submit();
  owned_.push_back(std::move(ep));
  added(owned_.back(), owned_.size());
}

void BodyWriter::added(const ObsData& ep, size_t epochs) {
  // The most text the epoch can take: its epoch line, and a satellite line of 3 + 16 bytes per
  // value (with line ends and RINEX 2 continuation lines).
  chunkBytes_ += 80 + ep.Satobss.size() * 7;
  for (const SatObs& s : ep.Satobss) chunkBytes_ += 16 * s.size();
  if (chunkBytes_ >= kChunkBytes || epochs == kEpochsPerChunk) submit();
}

void BodyWriter::submit() {
  if (chunk_.empty() && owned_.empty()) return;
  const size_t need = std::exchange(chunkBytes_, 0);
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
  // Room for the chunk's text at once (a buffer that grows while formatting copies itself each
  // time). Emptied first: a spare buffer still holds the text it was last written with, which a
  // reserve that grows it would copy.
  buf.clear();
  if (buf.capacity() < need) {
    // Made present at once: faulting in half a megabyte page by page costs a short run more
    // than its formatting. With room to spare, so that a spare buffer seldom has to grow for
    // a chunk a little larger than the one it held (growing doubles it, and makes it present
    // again).
    buf.reserve(need + need / 8);
    utils::PopulatePages(buf.data(), buf.capacity());
  }
  auto fut = pool_.Submit([this, eps = std::move(chunk_), own = std::move(owned_), buf = std::move(buf)]() mutable {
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
    } catch (const std::bad_alloc&) {
      // Memory ran out formatting: the run ends as it does when the main thread runs out.
      std::lock_guard lk(mu_);
      if (!outOfMemory_) outOfMemory_ = std::current_exception();
      out_.SetErr(Errorf("failed to write '%s': %v", out_.Name(), Error("out of memory", ErrCode::Io)));
      continue;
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
  finish();
  if (outOfMemory_) std::rethrow_exception(std::exchange(outOfMemory_, nullptr));
  return tooWide_.load();
}

void BodyWriter::finish() {
  if (finished_) return;
  finished_ = true;
  submit();
  {
    std::lock_guard lk(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  writer_.join();
}

}  // namespace kavro::rinex::detail
