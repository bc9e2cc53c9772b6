#include "binex/file_reader.h"

#include <map>
#include <utility>

#include "binex/framing.h"
#include "binex/signals.h"
#include "common/log.h"
#include "utils/byte_source.h"

namespace kavro::binex {

namespace {

bool isEndOfInput(const Error& e) { return Is(e, utils::ErrEOF()) || Is(e, utils::ErrUnexpectedEOF()); }

// A failure of the input itself (not its content) ends the reading of it.
bool isReadFailure(const Error& e) { return e.code == ErrCode::Io && !isEndOfInput(e); }

// What a file loses record by record, said once per file.
class Losses {
 public:
  explicit Losses(std::string_view name) : name_(name) {}

  // A run of skipped bytes; failed says how many candidate records in it failed their check
  // after the first (which had a warning of its own).
  void Junk(std::uint64_t start, std::uint64_t end, int failed) {
    if (end <= start) return;
    const std::string more = failed > 0 ? Sprintf(" (%d more candidate records failed their check)", failed) : "";
    logger::Warnf("%s: %d bytes from byte %d skipped: no valid BINEX record found there%s\n", name_, end - start, start,
                  more);
  }
  void DroppedEpoch(const Error& e, std::uint64_t at) {
    if (droppedEpochs_++ == 0) firstEpochErr_ = Wrap(e, Sprintf("record at byte %d", at));
  }
  void InvalidSat(int sysID, int prn) { ++invalidSats_[{sysID, prn}]; }
  void Unsupported(std::string what) { ++unsupported_[std::move(what)]; }

  void Report() const {
    if (droppedEpochs_ > 0) {
      logger::Warnf("%s: %d observation epochs (0x7f-05) dropped, the first: %v\n", name_, droppedEpochs_,
                    firstEpochErr_);
    }
    if (!invalidSats_.empty()) {
      std::vector<std::string> items;
      for (const auto& [k, n] : invalidSats_)
        items.push_back(Sprintf("system ID %d number %d (%d)", k.first, k.second, n));
      logger::Warnf("%s: observations of satellites without a valid identity dropped: %v\n", name_, items);
    }
    if (!unsupported_.empty()) {
      std::vector<std::string> items;
      for (const auto& [k, n] : unsupported_) items.push_back(Sprintf("%s (%d)", k, n));
      logger::Warnf("%s: records not converted (not supported): %v\n", name_, items);
    }
  }

 private:
  std::string_view name_;
  int droppedEpochs_ = 0;
  Error firstEpochErr_;
  std::map<std::pair<int, int>, int> invalidSats_;
  std::map<std::string, int> unsupported_;
};

bool isSyncByte(std::uint8_t b) { return b == 0xC2 || b == 0xE2 || b == 0xC8 || b == 0xE8; }

// Inside a run of skipped bytes every fourth-of-a-hundred byte looks like a sync byte (a
// compressed file given by mistake is nothing else), and reading each such candidate to the end
// of the length it claims would make the search quadratic. There a candidate is only read when
// it is of a record type that is converted, and, when it claims more than 64 KiB, when a sync
// byte or the end of the input follows the bytes it claims. What fails here stays in the run of
// skipped bytes and its warning. The reader is left where it was.
bool plausibleAfterJunk(ByteReader& r, const RecordHead& head) {
  switch (head.RecordID) {
    case 0x00:
    case 0x01:
    case 0x7E:
    case 0x7F: break;
    default: return false;
  }
  if (head.MessageLen <= 65536) return true;
  const std::uint64_t here = r.Offset();
  const std::uint64_t n = static_cast<std::uint64_t>(head.HeadLen) + head.MessageLen;
  const std::uint64_t end =
      here + head.MessageLen + static_cast<std::uint64_t>(ChecksumSize(ChecksumKindFor(n, head.CrcType)));
  r.Seek(end);
  auto next = r.ReadByte();
  r.Seek(here);
  return !next || isSyncByte(*next);
}

void later(Time& latest, Time t) {
  if (latest.IsZero() || t > latest) latest = t;
}

void dispatch(const RecordHead& head, const std::vector<std::uint8_t>& msg, std::uint64_t at, std::string_view name,
              BinexContents& out, Losses& losses) {
  const auto where = [&](const Error& e) { return Wrap(e, Sprintf("%s: record at byte %d", name, at)); };
  switch (head.RecordID) {
    case 0x00: {
      auto d = Read0x00(msg, head.Order);
      if (!d) {
        logger::Warnf("failed to read site metadata (0x00): err='%v'\n", where(d.error()));
        return;
      }
      if (logger::g_verbose) logger::Infof("0x00: %#+v\n", *d);
      later(out.Latest, d->TimeTag);
      out.Site.push_back(std::move(*d));
      return;
    }
    case 0x01: {
      auto e = Read0x01(msg, head.Order);
      if (!e) {
        if (Is(e.error(), ErrNotSupportedNavType())) {
          logger::Warnf("skipped not supported nav: err='%v'\n", where(e.error()));
        } else {
          logger::Warnf("failed to read ephemeris: err='%v'\n", where(e.error()));
        }
        if (logger::g_debug) logger::Debugf("error found in Read0x01: buf=%v, err=%v\n", msg, e.error());
        return;
      }
      if (!*e) {
        logger::Warnf("failed to read ephemeris: buf='%v'\n", msg);
        return;
      }
      const common::PRN prn = (*e)->GetPRN();
      if (prn.Sys.empty()) {
        logger::Warnf("%s: record at byte %d: ephemeris of no valid satellite dropped: %v\n", name, at, **e);
        return;
      }
      if (logger::g_debug) {
        logger::Debugf("PRN: %v\n", prn);
        logger::Debugf("%#v\n", **e);
      }
      // The clock times of the other systems date the file for its GLONASS day numbers.
      if (prn.Sys != common::kSysGLO) later(out.Latest, (*e)->ClockTime());
      out.Ephemerides.push_back(std::move(**e));
      return;
    }
    case 0x7E: {
      if (msg.size() < 8) {
        logger::Debugf("failed to read 0x7e: byte length too short (len<8): len=%d\n", msg.size());
        return;
      }
      if (msg[0] != 0x00) {
        losses.Unsupported(Sprintf("0x7e-%02x", msg[0]));
        return;
      }
      auto d = Read0x7e00(std::span(msg).subspan(1), head.Order);
      if (!d) {
        logger::Debugf("failed to read 0x7e: err=%v\n", where(d.error()));
        return;
      }
      later(out.Latest, d->TimeTag);
      out.Ancillary.push_back(std::move(*d));
      return;
    }
    case 0x7F: {
      auto d = Read0x7f(msg, head.Order);
      if (!d) {
        if (logger::g_debug) logger::Debugf("error found in Read0x7f: buf=%v, err=%v\n", msg, d.error());
        losses.DroppedEpoch(d.error(), at);
        return;
      }
      if (msg.size() < 2 || msg[0] != 0x05) {
        losses.Unsupported(msg.empty() ? std::string("0x7f") : Sprintf("0x7f-%02x", msg[0]));
      } else {
        later(out.Latest, d->Header.TimeTag);
        // A satellite RINEX cannot name must not reach the header.
        std::erase_if(d->Data, [&](const Binex0x7f05SatObs& s) {
          if (HasSatellite(s.SatSysID, s.PRN)) return false;
          losses.InvalidSat(s.SatSysID, s.PRN);
          return true;
        });
      }
      if (logger::g_debug) {
        logger::Debugf("TimeTag: %v, Nsv: %d", d->Header.TimeTag, d->Header.Nsv);
        for (size_t i = 0; i < d->Data.size(); ++i) logger::Debugf("(%d/%d)%#v\n", i + 1, d->Header.Nsv, d->Data[i]);
      }
      out.Epochs.push_back(std::move(*d));
      return;
    }
    default:
      if (logger::g_verbose || logger::g_debug) logger::Infof("not supported record ID: 0x%02x\n", head.RecordID);
      losses.Unsupported(Sprintf("0x%02x", head.RecordID));
      return;
  }
}

}  // namespace

BinexContents ReadBinexStream(ByteReader& r, std::string_view name, Time now) {
  BinexContents out;
  Losses losses(name);
  // The run of bytes skipped since the last good record: whether there is one, and its start.
  bool inJunk = false;
  std::uint64_t junkStart = 0;
  int failedInJunk = 0;  // records that failed their check inside that run
  std::vector<std::uint8_t> msg;
  std::uint64_t count = 0;

  for (;;) {
    if (logger::g_debug) logger::Debugf("Data #:%d", count);
    const std::uint64_t start = r.Offset();
    RecordHead head;
    if (auto st = ReadHeader(r, head); !st) {
      if (logger::g_debug) {
        logger::Debugf("endian, CRC type, recID, msgLen, hdrLen, err: %v, %d, %d, %d, %d, %v", head.Order, head.CrcType,
                       head.RecordID, head.MessageLen, head.HeadLen, st.error());
      }
      if (isReadFailure(st.error())) {
        out.Err = st.error();
        break;
      }
      if (isEndOfInput(st.error()) && r.Offset() == start) break;
      if (!inJunk) {
        inJunk = true;
        junkStart = start;
      }
      if (isEndOfInput(st.error())) break;
      r.Seek(start + 1);
      continue;
    }
    if (logger::g_debug) {
      logger::Debugf("endian, recID, msgLen, hdrLen, err: %v, %d, %d, %d, %v", head.Order, head.RecordID,
                     head.MessageLen, head.HeadLen, nullptr);
    }
    if (inJunk && !plausibleAfterJunk(r, head)) {
      r.Seek(start + 1);
      continue;
    }
    if (auto st = ReadBody(r, head, msg); !st) {
      if (isReadFailure(st.error())) {
        out.Err = st.error();
        break;
      }
      // Inside a run of skipped bytes, false sync bytes are counted, not reported one by one.
      if (inJunk) {
        ++failedInJunk;
      } else {
        logger::Warnf("skipped invalid data: err='%v'\n",
                      Wrap(st.error(), Sprintf("%s: record at byte %d", name, start)));
        inJunk = true;
        junkStart = start;
      }
      r.Seek(start + 1);
      continue;
    }
    if (inJunk) {
      losses.Junk(junkStart, start, failedInJunk);
      inJunk = false;
      failedInJunk = 0;
    }
    dispatch(head, msg, start, name, out, losses);
    ++count;
  }
  if (inJunk) losses.Junk(junkStart, r.Offset() + r.Remaining(), failedInJunk);
  losses.Report();

  const Time ref = out.Latest.IsZero() ? now : out.Latest;
  for (BinexEphemeris& e : out.Ephemerides) {
    if (auto* g = std::get_if<GLOnav>(&e.Rec())) g->RefTime = ref;
  }
  return out;
}

Result<BinexContents> ReadBinexFile(const std::string& path) {
  const Time now = Time::Now();
  auto f = RegularFile::Open(path);
  if (!f) return Fail(f.error());
  BufferedReader r(**f);
  return ReadBinexStream(r, path, now);
}

}  // namespace kavro::binex
