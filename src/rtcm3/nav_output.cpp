#include "rtcm3/nav_output.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "common/log.h"
#include "common/navtypes.h"
#include "common/rinex_version.h"
#include "rinex/converted_header.h"
#include "rinex/nav/eph_types.h"
#include "rtcm3/frame_reader.h"
#include "utils/bit_reader.h"
#include "utils/output_target.h"
#include "utils/timeutil.h"

namespace kavro::rtcm3 {

rinex::Ephemeris MakeNavData(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs, const std::string& version,
                             const utils::HeaderStamp& stamp, const std::string& versionComment) {
  rinex::Ephemeris eph;
  eph.Data.reserve(ephs.size());
  for (const auto& e : ephs) eph.Data.push_back(e->ToEphData());
  rinex::RinexNavHeader& h = eph.HeaderData;
  h = rinex::ConvertedNavHeader(version, stamp, versionComment);
  if (!eph.Data.empty()) {
    h.LeapSeconds.LeapSec = utils::GPSLeapSec(eph.Data.front()->GetToc());
    h.LeapSeconds.LeapSecF = -1;
    h.LeapSeconds.WeekF = -1;
    h.LeapSeconds.DayNumF = -1;
    h.LeapSeconds.Sys = common::SatSys();
  }
  return eph;
}

Status OutputRinexNav(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs, const std::string& outFile,
                      const std::string& version, const rinex::OutOptRinexNav& opt, const utils::HeaderStamp& stamp,
                      const std::string& versionComment) {
  // A file with a blank version field and no record text would pass for a result.
  if (!common::IsSupportedRinexVersion(version)) return Failf("not supported RINEX version '%s'", version);
  rinex::Ephemeris eph = MakeNavData(ephs, version, stamp, versionComment);
  return rinex::OutputNavRinex(outFile, eph, opt);
}

namespace {

// Output is handed to the target in pieces of about this size.
constexpr size_t kFlushBytes = size_t{1} << 20;
// Formatted records kept for their next copies: a caster sends each again every few minutes.
constexpr size_t kKeptTexts = 4096;

common::NavDataType navTypeOf(const EphRecord& r) {
  switch (r.Type) {
    case 1019: return common::kEphGPSLNAV;
    case 1020: return common::kEphGLOFDMA;
    case 1042: return rinex::IsBeiDouGEO(r.Num) ? common::kEphBDSD2 : common::kEphBDSD1;
    case 1044: return common::kEphQZSLNAV;
    case 1045: return common::kEphGALFNAV;
    default: return common::kEphGALINAV;
  }
}

bool isEphemeris(int type) {
  return type == 1019 || type == 1020 || type == 1042 || type == 1044 || type == 1045 || type == 1046;
}

// The record text of a payload dated toc.
std::string recordText(std::span<const uint8_t> payload, Time toc, const std::string& version) {
  utils::BitReader br(payload);
  const int type = static_cast<int>(br.ReadBits64(12));
  const std::unique_ptr<RTCMEphemeris> e = DecodeEphemeris(type, br);
  e->Dated = toc;
  return e->ToEphData()->ToString(version);
}

// Hands text on in pieces.
class pieces {
 public:
  explicit pieces(const std::function<void(std::string_view)>& to) : to_(to) {}
  void Add(std::string_view s) {
    buf_ += s;
    if (buf_.size() >= kFlushBytes) Flush();
  }
  void Flush() {
    to_(buf_);
    buf_.clear();
  }

 private:
  const std::function<void(std::string_view)>& to_;
  std::string buf_;
};

// The file's text, handed to open() once the header is settled (which returns where it goes, or
// an error), then to the sink it returns.
using NavSink = std::function<Result<std::function<void(std::string_view)>>()>;

Status writeNav(const RunFacts& facts, const RunDates& dates, RunInputs& inputs, const std::string& version,
                const rinex::OutOptRinexNav& opt, const utils::HeaderStamp& stamp, const std::string& versionComment,
                const NavSink& open) {
  // A file with a blank version field and no record text would pass for a result.
  if (!common::IsSupportedRinexVersion(version)) return Failf("not supported RINEX version '%s'", version);
  rinex::RinexNavHeader hdr = rinex::ConvertedNavHeader(version, stamp, versionComment);
  if (facts.FirstRecord) {
    const EphRecord& first = facts.Records[*facts.FirstRecord];
    const Time toc = first.DayLess() ? dates.DayLessToc.front() : dates.RecordToc[*facts.FirstRecord];
    hdr.LeapSeconds.LeapSec = utils::GPSLeapSec(toc);
    hdr.LeapSeconds.LeapSecF = -1;
    hdr.LeapSeconds.WeekF = -1;
    hdr.LeapSeconds.DayNumF = -1;
    hdr.LeapSeconds.Sys = common::SatSys();
  }

  // What is written: the records the selection keeps and the version can carry.
  const size_t nRec = facts.Records.size();
  std::vector<uint8_t> keep(nRec, 0);  // 1: written (a record stating its day)
  std::vector<uint8_t> keepCopy(facts.DayLess.size(), 0);
  bool anySelected = false, anyKept = false, mixed = false;
  common::SatSys sys;
  auto note = [&](const EphRecord& r, Time toc) {
    const bool sel = rinex::NavSelected(toc, common::MakePRN(r.Sys(), r.Num), opt);
    anySelected = anySelected || sel;
    if (!sel || !rinex::NavRecordWritable(navTypeOf(r), version)) return false;
    anyKept = true;
    if (sys.empty()) {
      sys = r.Sys();
    } else if (sys != r.Sys()) {
      mixed = true;
    }
    return true;
  };
  for (size_t i = 0; i < nRec; ++i) {
    if (!facts.Records[i].DayLess()) keep[i] = note(facts.Records[i], dates.RecordToc[i]);
  }
  for (size_t i = 0; i < facts.DayLess.size(); ++i) {
    keepCopy[i] = note(facts.Records[facts.DayLess[i].Record], dates.DayLessToc[i]);
  }
  if (!anyKept) return Fail(rinex::NothingLeftToWrite(anySelected, hdr.Version));
  rinex::SettleNavHeader(hdr, mixed ? common::kSysMixed : sys);

  auto sink = open();
  if (!sink) return Fail(sink.error());
  pieces out(*sink);
  for (const auto& l : hdr.ToStringRinex()) {
    out.Add(l);
    out.Add("\n");
  }

  // Every input again, its frames as the first pass found them: the ephemerides in reading
  // order, each handed to emit with its record (or copy of a record that states no day) and its
  // clock time.
  auto readAgain = [&](const std::function<void(std::span<const uint8_t>, uint32_t, bool, Time)>& emit) -> Status {
    size_t dayLess = 0;
    uint64_t copies = 0;
    for (size_t fi = 0; fi < facts.Files.size(); ++fi) {
      auto src = inputs.Open(static_cast<uint16_t>(fi));
      if (!src) return Fail(src.error());
      // Its messages were said in the first pass.
      logger::Muted quiet;
      FrameReader fr(**src, facts.Files[fi].Path);
      uint32_t seq = facts.Files[fi].FirstSeq;
      for (; fr.Next(); ++seq) {
        const std::span<const uint8_t> payload = fr.Payload();
        if (payload.size() < 2) continue;
        const int type = (payload[0] << 4) | (payload[1] >> 4);
        if (!isEphemeris(type)) continue;
        const std::optional<uint32_t> rec = facts.RecordOf(payload, seq);
        if (!rec) {
          if (facts.LeftOut.contains(KeyOf(payload))) continue;
          return Fail(Errorf(ErrCode::Io,
                             "%s: the frame at offset %d is not one read before: the file changed while it was "
                             "converted",
                             facts.Files[fi].Path, fr.Offset()));
        }
        ++copies;
        if (facts.Records[*rec].DayLess()) {
          const size_t i = dayLess++;
          if (i >= facts.DayLess.size() || facts.DayLess[i].Record != *rec) break;
          if (keepCopy[i]) emit(payload, static_cast<uint32_t>(i), true, dates.DayLessToc[i]);
        } else if (keep[*rec]) {
          emit(payload, *rec, false, dates.RecordToc[*rec]);
        }
      }
      if (const Error* e = fr.Err()) return Fail(*e);
    }
    if (copies != facts.EphCopies() || dayLess != facts.DayLess.size()) {
      return Fail(Errorf(ErrCode::Io, "the inputs changed while they were converted: %d ephemerides read again of %d",
                         copies, facts.EphCopies()));
    }
    return {};
  };

  // Record texts kept for their next copies, by record; copies of records that state no day
  // are formatted each.
  std::unordered_map<uint32_t, std::string> texts;
  auto textOf = [&](uint32_t rec, std::span<const uint8_t> payload, Time toc) -> const std::string& {
    auto it = texts.find(rec);
    if (it == texts.end()) {
      if (texts.size() >= kKeptTexts) texts.clear();
      it = texts.emplace(rec, recordText(payload, toc, hdr.Version)).first;
    }
    return it->second;
  };

  if (!opt.SortPRN) {
    auto st = readAgain([&](std::span<const uint8_t> payload, uint32_t i, bool dayLessCopy, Time toc) {
      if (dayLessCopy) {
        out.Add(recordText(payload, toc, hdr.Version));
      } else {
        out.Add(textOf(i, payload, toc));
      }
    });
    if (!st) return st;
  } else {
    // By clock time, then satellite and kind: the copies in reading order, sorted as the whole
    // set is, so that records alike in both keep the order the whole set gives them. A copy is
    // its record, or with the top bit its place among the copies of records that state no day.
    constexpr uint32_t kDayLessCopy = uint32_t{1} << 31;
    std::vector<uint32_t> order;
    auto st = readAgain([&](std::span<const uint8_t>, uint32_t i, bool dayLessCopy, Time) {
      order.push_back(dayLessCopy ? i | kDayLessCopy : i);
    });
    if (!st) return st;
    auto recordOf = [&](uint32_t e) { return e & kDayLessCopy ? facts.DayLess[e & ~kDayLessCopy].Record : e; };
    auto tocOf = [&](uint32_t e) {
      return e & kDayLessCopy ? dates.DayLessToc[e & ~kDayLessCopy] : dates.RecordToc[e];
    };
    std::vector<int> keys(nRec);
    for (size_t i = 0; i < nRec; ++i) {
      const EphRecord& r = facts.Records[i];
      keys[i] = common::SatSysRank(r.Sys()) * 10000 + r.Num * 100 + common::NavMsgTypeOrder(navTypeOf(r).MsgType);
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const Time ta = tocOf(a), tb = tocOf(b);
      if (ta != tb) return ta < tb;
      return keys[recordOf(a)] < keys[recordOf(b)];
    });
    for (const uint32_t e : order) {
      const EphRecord& r = facts.Records[recordOf(e)];
      if (e & kDayLessCopy || !texts.contains(e)) {
        auto payload = inputs.Payload(r.File, r.Offset, r.Len);
        if (!payload) return Fail(payload.error());
        if (e & kDayLessCopy) {
          out.Add(recordText(*payload, tocOf(e), hdr.Version));
          continue;
        }
        textOf(e, *payload, tocOf(e));
      }
      out.Add(texts.at(e));
    }
  }
  out.Flush();
  return {};
}

}  // namespace

Status StreamRinexNav(const RunFacts& facts, const RunDates& dates, RunInputs& inputs, const std::string& outFile,
                      const std::string& version, const rinex::OutOptRinexNav& opt, const utils::HeaderStamp& stamp,
                      const std::string& versionComment) {
  std::unique_ptr<utils::OutputTarget> target;
  auto open = [&]() -> Result<std::function<void(std::string_view)>> {
    auto t = utils::OutputTarget::Open(outFile);
    if (!t) return Fail(t.error());
    target = std::move(*t);
    return std::function<void(std::string_view)>([&](std::string_view s) { target->Write(s); });
  };
  if (auto st = writeNav(facts, dates, inputs, version, opt, stamp, versionComment, open); !st) return st;
  return target->Commit();
}

Result<std::string> StreamedNavText(const RunFacts& facts, const RunDates& dates, RunInputs& inputs,
                                    const std::string& version, const rinex::OutOptRinexNav& opt,
                                    const utils::HeaderStamp& stamp, const std::string& versionComment) {
  std::string text;
  auto open = [&]() -> Result<std::function<void(std::string_view)>> {
    return std::function<void(std::string_view)>([&](std::string_view s) { text += s; });
  };
  if (auto st = writeNav(facts, dates, inputs, version, opt, stamp, versionComment, open); !st) return Fail(st.error());
  return text;
}

}  // namespace kavro::rtcm3
