/*
 * Formats an observation data set as RINEX text and writes it to a file, a device or standard
 * output. ObsD::Output clips the data, settles the output time system and the header's first and
 * last epoch times, writes the header, then cuts the epochs into chunks of kEpochsPerChunk. Pool
 * workers format the chunks with AppendEpochRecord while the calling thread writes finished chunks
 * through one Sink, in the order they were submitted. Each value goes through AppendObsField,
 * which counts the values too wide for their field. A regular file is written under a temporary
 * name and renamed into place only when every write succeeded.
 */
#include "rinex/obs_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>

#include <fmt/format.h>

#include "common/log.h"
#include "common/thread_pool.h"
#include "rinex/obs_deps.h"

namespace kavro::rinex {

using common::SatSys;

namespace {

constexpr size_t kEpochsPerChunk = 64;

// Writes whole buffers to a descriptor; every failure is kept, the first one reported.
class Sink {
 public:
  // Once err_ is set, every later Write does nothing and returns false, so output stops at the
  // first failure.
  Sink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  bool Write(std::string_view s) {
    while (!s.empty() && !err_) {
      // A partial write goes on from where it stopped, and EINTR retries the same call.
      ssize_t n = ::write(fd_, s.data(), s.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        err_ = Errorf("failed to write '%s': %v", name_, Error(std::strerror(errno), ErrCode::Io));
        return false;
      }
      s.remove_prefix(static_cast<size_t>(n));
    }
    return !err_;
  }
  const std::optional<Error>& Err() const { return err_; }
  // Keeps the first error only, so a later close failure cannot hide the write error that came
  // before it.
  void SetErr(Error e) {
    if (!err_) err_ = std::move(e);
  }

 private:
  int fd_;
  std::string name_;
  std::optional<Error> err_;
};

// A zero flag prints as a blank column.
inline void appendFlag(std::string& out, char f) { out += f ? f : ' '; }

// Indices into the GPS code list of the L and C codes on channel W. The list is empty when the
// header has no GPS types.
std::vector<size_t> makeWList(const common::ObsTypes& t) {
  std::vector<size_t> w;
  auto it = t.find(common::kSysGPS);
  if (it == t.end()) return w;
  for (size_t i = 0; i < it->second.size(); ++i) {
    const auto& c = it->second[i];
    if ((c.Type.View() == "L" || c.Type.View() == "C") && c.Chan.View() == "W") w.push_back(i);
  }
  return w;
}

// RINEX 2 loss-of-lock indicator of GPS W-code observations: set the anti-spoofing bit.
void markWCodes(SatObs& s, const std::vector<size_t>& wList) {
  auto d = s.Data();
  for (size_t w : wList) {
    // An index past this satellite's values is skipped.
    if (w >= d.size()) continue;
    char f = s.LLI(w);
    bool emptyFlag = f == 0 || f == ' ';
    // A missing value with a blank flag stays blank, so an empty field never gains a '4'.
    if (std::isnan(d[w]) && emptyFlag) continue;
    // A blank becomes '4', and '1', '2' and '3' gain the bit 4 ('5', '6', '7'). Any other flag
    // below '4', such as '0', becomes '4', and flags from '4' up are left as they are.
    if (emptyFlag) s.SetLLI(w, '4');
    else if (f == '1') s.SetLLI(w, '5');
    else if (f == '2') s.SetLLI(w, '6');
    else if (f == '3') s.SetLLI(w, '7');
    else if (f < '4') s.SetLLI(w, '4');
  }
}

// Only the last two digits are written, so a year of 2024 % 100 = 24 prints "24".
void appendTwo(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

// Each field is 16 columns: the value with three decimals right-aligned in 14, then the LLI and SS
// flags.
void AppendObsField(std::string& out, double v, char lli, char ss, int64_t* tooWide) {
  if (std::isnan(v)) {
    out.append(14, ' ');
  } else {
    char buf[48];
    size_t len = 0;
    // Example: v = 21345678.1234 gives x = 21345678123.4 and m = 21345678123. Since |x - m| = 0.4
    // ≤ 0.49, the digits come from m: "21345678.123".
    const double x = v * 1000.0;
    const double m = std::nearbyint(x);
    // Fast lane: far enough from a rounding tie that the product's own rounding error
    // (below 2^-13 for |x| < 1e12) cannot change the decimal result.
    if (std::fabs(x) < 1e12 && std::fabs(x - m) <= 0.49) {
      auto im = static_cast<int64_t>(std::fabs(m));
      char tmp[24];
      int p = 0;
      int64_t q = im;
      // The three lowest digits of m are the decimals, and the do-while writes at least one
      // integer digit: v = 0.012 gives m = 12, which prints "0.012".
      for (int k = 0; k < 3; ++k) {
        tmp[p++] = static_cast<char>('0' + q % 10);
        q /= 10;
      }
      tmp[p++] = '.';
      do {
        tmp[p++] = static_cast<char>('0' + q % 10);
        q /= 10;
      } while (q);
      // The sign is taken from v, not m, so a small negative value that rounds to zero still
      // prints "-0.000".
      if (std::signbit(v)) tmp[p++] = '-';
      while (p) buf[len++] = tmp[--p];
    } else {
      // Near a rounding tie or for large values, fmt rounds the double itself. len is capped at
      // the buffer's size.
      auto r = fmt::format_to_n(buf, sizeof buf, "{:.3f}", v);
      len = std::min(r.size, sizeof buf);
    }
    // For example, 123456789012.345 takes 16 characters. It becomes a blank field and is counted
    // in tooWide.
    if (len > 14) {
      // Cutting the leading digits (and the sign) would write a different number.
      if (tooWide) ++*tooWide;
      out.append(14, ' ');
    } else {
      out.append(14 - len, ' ');
      out.append(buf, len);
    }
  }
  appendFlag(out, lli);
  appendFlag(out, ss);
}

// Changes ep in place: sorting reorders its satellites, and in RINEX 2 the flags of GPS W codes
// are rewritten.
void AppendEpochRecord(std::string& out, ObsData& ep, std::string_view V, SatSys outSysTime, bool sort,
                       const std::vector<size_t>& wList, int64_t* tooWide) {
  if (sort)
    std::stable_sort(ep.Satobss.begin(), ep.Satobss.end(),
                     [](const SatObs& a, const SatObs& b) { return a.PRN().Order() < b.PRN().Order(); });
  Time t = ep.TT;
  if (outSysTime != common::kSysGPS) t = GPSTToSysTime(t, outSysTime);
  // Rounded before the split into calendar fields, so no record prints second 60.
  t = t.Round(kNanosecond * 100);
  Civil c = t.ToCivil();
  const double fsec = c.sec + c.nsec * 1e-9;
  const size_t nsat = ep.Satobss.size();
  // Versions compare as strings, so "3.05" and "4.02" take this branch and "2.11" the RINEX 2 one.
  if (V >= "3.00") {
    out += "> ";
    out += fmt::format("{:04d}", c.year);
    out += ' ';
    appendTwo(out, c.month);
    out += ' ';
    appendTwo(out, c.day);
    out += ' ';
    appendTwo(out, c.hour);
    out += ' ';
    appendTwo(out, c.min);
    fmt::format_to(std::back_inserter(out), "{:11.7f}  0{:3d}", fsec, nsat);
    // The picosecond field is written only from version 4.02 on, and only when it has exactly five
    // characters.
    std::string_view pico = V >= "4.02" ? ep.PicoSec.View() : std::string_view();
    bool hasPico = pico.size() == 5;
    if (!std::isnan(ep.ClkOffset)) {
      fmt::format_to(std::back_inserter(out), "      {:15.12f}", ep.ClkOffset);
      if (hasPico) fmt::format_to(std::back_inserter(out), " {:5.5s}", pico);
    } else if (hasPico) {
      // Without a clock offset, the picoseconds follow 22 blanks so that they keep their columns.
      fmt::format_to(std::back_inserter(out), "                      {:5.5s}", pico);
    }
    out += '\n';
    for (const SatObs& s : ep.Satobss) {
      std::string id = s.PRN().String();
      out += id;
      auto d = s.Data();
      // In RINEX 3 and later, all values of a satellite stand on one line after its ID.
      for (size_t k = 0; k < d.size(); ++k) AppendObsField(out, d[k], s.LLI(k), s.SS(k), tooWide);
      out += '\n';
    }
    return;
  }
  // RINEX 2
  out += ' ';
  appendTwo(out, c.year % 100);
  out += ' ';
  appendTwo(out, c.month);
  out += ' ';
  appendTwo(out, c.day);
  out += ' ';
  appendTwo(out, c.hour);
  out += ' ';
  appendTwo(out, c.min);
  fmt::format_to(std::back_inserter(out), "{:11.7f}  0{:3d}", fsec, nsat);
  // RINEX 2: the clock offset stands in columns 69-80 of the first line.
  auto clock = [&] {
    if (std::isnan(ep.ClkOffset)) return;
    // The clock is padded past the twelve PRN slots: with nsat = 5, 7 × 3 = 21 blanks come first.
    for (size_t i = nsat; i < 12; ++i) out += "   ";
    fmt::format_to(std::back_inserter(out), "{:12.9f}", ep.ClkOffset);
  };
  for (size_t i = 0; i < nsat; ++i) {
    // With more than twelve satellites, the clock goes after the twelfth PRN, before the first
    // continuation line.
    if (i == 12) clock();
    // Continuation lines of PRNs start after 32 blanks.
    if (i > 0 && i % 12 == 0) out += "\n                                ";
    out += ep.Satobss[i].PRN().String();
  }
  if (nsat <= 12) clock();
  out += '\n';
  for (SatObs& s : ep.Satobss) {
    // The flags are marked before the values are written, so the output shows the changed LLI.
    if (s.Satsys() == common::kSysGPS) markWCodes(s, wList);
    auto d = s.Data();
    for (size_t k = 0; k < d.size(); ++k) {
      // Five values to a line.
      if (k > 0 && k % 5 == 0) out += '\n';
      AppendObsField(out, d[k], s.LLI(k), s.SS(k), tooWide);
    }
    out += '\n';
  }
}

// ClipObss(ObsD&, const OutOptRinexObs&) lives with the editor (obs_edit_writer.cpp).

Status ObsD::Output(const std::string& outfile, const OutOptRinexObs& opt) {
  const std::string V = HeaderData.Version;
  if (!common::IsSupportedRinexVersion(V)) return Failf("not supported RINEX version '%s'", V);

  // Destination: a temporary file beside the target, renamed into place on success, so a
  // failed run never leaves a truncated file under the output name.
  int fd = STDOUT_FILENO;
  std::string tmpPath;
  std::string name = outfile.empty() ? "/dev/stdout" : outfile;
  std::error_code ec;
  // If the status cannot be read, ec is set and the output counts as not existing, so a temporary
  // file is used.
  auto st = outfile.empty() ? std::filesystem::file_status() : std::filesystem::status(outfile, ec);
  if (!outfile.empty() && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    // A device or a pipe (/dev/null, a FIFO) is written in place.
    fd = ::open(outfile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return Failf("failed to create '%s': %v", outfile, Error(std::strerror(errno), ErrCode::Io));
  } else if (!outfile.empty()) {
    std::filesystem::path p(outfile);
    // The temporary file sits in the target's directory, so the rename stays on one file system.
    // For example, "out/a.rnx" gives "out/.a.rnx.tmp-XXXXXX".
    tmpPath = (p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path()).string() + "/." +
              p.filename().string() + ".tmp-XXXXXX";
    std::vector<char> buf(tmpPath.begin(), tmpPath.end());
    buf.push_back(0);
    fd = ::mkstemp(buf.data());
    if (fd < 0) return Failf("failed to create '%s': %v", outfile, Error(std::strerror(errno), ErrCode::Io));
    tmpPath.assign(buf.data());
    // mkstemp creates the file as 0600. The umask is read by setting it and setting it back, so
    // the file gets the mode 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  } else {
    // A closed pipe must end the run with an error, not with a signal.
    std::signal(SIGPIPE, SIG_IGN);
  }
  const bool ownFd = !outfile.empty();

  // Clipping runs before the header times are converted and before the header is written.
  ClipObss(*this, opt);

  const auto& allowed = common::SatSysOfRinexVersion(V);
  auto inAllowed = [&](SatSys s) { return std::find(allowed.begin(), allowed.end(), s) != allowed.end(); };
  // A time system asked for and allowed by the version replaces the data's own, and the header
  // must then name it.
  if (!opt.SysTime.empty() && inAllowed(opt.SysTime)) {
    OutSysTime = opt.SysTime;
    SysTimeBlankOK = false;
  }
  if (!inAllowed(OutSysTime)) {
    logger::Warnf("%s is not supported in RINEX ver%s; %s has been used instead.\n", OutSysTime.To3ChSysTimeStr(), V,
                  "GPS");
    OutSysTime = common::kSysGPS;
  }
  if (OutSysTime != common::kSysGPS) {
    HeaderData.TimeFirstObs.Time = GPSTToSysTime(HeaderData.TimeFirstObs.Time, OutSysTime);
    HeaderData.TimeLastObs.Time = GPSTToSysTime(HeaderData.TimeLastObs.Time, OutSysTime);
  }
  if (SysTimeBlankOK) {
    HeaderData.TimeFirstObs.Sys = SatSys();
    HeaderData.TimeLastObs.Sys = SatSys();
  } else {
    HeaderData.TimeFirstObs.Sys = OutSysTime;
    HeaderData.TimeLastObs.Sys = OutSysTime;
  }
  // Only with an interval asked for and at least two epochs is the header interval guessed from
  // the data.
  if (opt.Interval > 0 && Data.size() > 1) HeaderData.Interval = GuessIntervalByNumData();

  Sink sink(fd, name);
  {
    std::string head;
    for (const auto& rec : HeaderData.ToStringRinex()) {
      head += rec;
      head += '\n';
    }
    sink.Write(head);
  }

  const std::vector<size_t> wList = V < "3.00" ? makeWList(HeaderData.ObsTypes) : std::vector<size_t>{};
  std::atomic<int64_t> tooWide{0};
  // Rounds up: 130 epochs make 3 chunks of 64, 64 and 2.
  const size_t nChunks = (Data.size() + kEpochsPerChunk - 1) / kEpochsPerChunk;
  if (nChunks > 0 && !sink.Err()) {
    ThreadPool pool(0, 0);
    // At most pool size plus two chunks are formatted and not yet written, which bounds the memory
    // the text takes.
    const size_t maxInFlight = static_cast<size_t>(pool.Size()) + 2;
    std::deque<std::future<std::string>> pending;
    // Buffers are allocated here and recycled, so the workers do not each build up a heap of
    // their own for the output text.
    std::vector<std::string> spare;
    const SatSys outSys = OutSysTime;
    const bool sort = opt.SortPRN;
    // Blocks on the oldest chunk, so the text is written in epoch order, and keeps its buffer for
    // reuse.
    auto drain = [&] {
      std::string s = pending.front().get();
      pending.pop_front();
      sink.Write(s);
      spare.push_back(std::move(s));
    };
    for (size_t ci = 0; ci < nChunks && !sink.Err(); ++ci) {
      const size_t b = ci * kEpochsPerChunk, e = std::min(Data.size(), b + kEpochsPerChunk);
      std::string buf;
      if (!spare.empty()) {
        buf = std::move(spare.back());
        spare.pop_back();
      } else {
        buf.reserve(kEpochsPerChunk * 4096);
      }
      // Each task formats only the epochs b to e-1, so no two tasks touch the same epoch. tooWide
      // takes one atomic add per chunk.
      pending.push_back(pool.Submit([this, b, e, &V, outSys, sort, &wList, &tooWide, buf = std::move(buf)]() mutable {
        buf.clear();
        int64_t wide = 0;
        for (size_t i = b; i < e; ++i) AppendEpochRecord(buf, Data[i], V, outSys, sort, wList, &wide);
        if (wide) tooWide += wide;
        return std::move(buf);
      }));
      while (pending.size() >= maxInFlight) drain();
    }
    // After a write error, the chunks left are waited for but not written, so no task still runs
    // once Data and the buffers are left.
    while (!pending.empty()) {
      if (sink.Err()) {
        pending.front().wait();
        pending.pop_front();
      } else {
        drain();
      }
    }
  }
  if (tooWide > 0)
    logger::Warnf("%d values too wide for the 14-column field were written as blank fields: file='%s'\n",
                  tooWide.load(), name);

  // A failed close is reported as a write failure, but only if no error came before it.
  if (ownFd && ::close(fd) != 0 && !sink.Err())
    sink.SetErr(Errorf("failed to write '%s': %v", name, Error(std::strerror(errno), ErrCode::Io)));
  if (!tmpPath.empty()) {
    // On failure, the temporary file is removed and any file already under the output name is left
    // as it was.
    if (sink.Err()) {
      ::unlink(tmpPath.c_str());
      return Fail(*sink.Err());
    }
    if (::rename(tmpPath.c_str(), outfile.c_str()) != 0) {
      Error e = Errorf("failed to write '%s': %v", name, Error(std::strerror(errno), ErrCode::Io));
      ::unlink(tmpPath.c_str());
      return Fail(e);
    }
    return {};
  }
  // Standard output and devices have no temporary file, so only the sink's error is returned.
  if (sink.Err()) return Fail(*sink.Err());
  return {};
}

}  // namespace kavro::rinex
