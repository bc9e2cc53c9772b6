#include "rtcm3/stream_facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "common/gnss_time.h"
#include "common/log.h"
#include "rtcm3/ephemeris.h"
#include "rtcm3/station.h"
#include "utils/bit_reader.h"

namespace kavro::rtcm3 {

namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kWeekMs = 7 * kDayMs;
// More newer sets of a satellite than this between two copies of the same bytes: the later is
// sent anew, not the earlier still current.
constexpr uint32_t kNewerSets = 4;

char msmSystem(int type) {
  switch (type) {
    case 1077: return 'G';
    case 1087: return 'R';
    case 1097: return 'E';
    case 1117: return 'J';
    case 1127: return 'C';
    default: return 0;
  }
}

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// What makes the time tag of an MSM7 header name no time; empty when it names one. A GLONASS
// time of day runs to 86,399,999 ms; a time of week to 604,799,999 ms, or, sent as a negative
// number wrapped in 30 bits (seen in real BeiDou streams just before the week's end), back to a
// day before the week's start. Every bit set is the field's "no value".
std::string tagOutOfRange(const msm7Header& h, uint32_t raw) {
  if (h.Sys == common::kSysGLO) {
    if (h.GloTod >= kDayMs) return Sprintf("time of day %d ms, outside 0..%d", h.GloTod, kDayMs - 1);
    return {};
  }
  constexpr int64_t kWrap = int64_t{1} << 30;
  const int64_t tow = raw;
  if (tow < kWeekMs) return {};
  if (tow != kWrap - 1 && tow >= kWrap - kDayMs) return {};
  return Sprintf("time of week %d ms, outside 0..%d", tow, kWeekMs - 1);
}

class Reader {
 public:
  Reader(RunFacts& facts, const std::string& name) : f_(facts), name_(name), file_(f_.Files.size()) {
    f_.Files.push_back({});
    f_.Files.back().Path = name;
    f_.Files.back().FirstSeq = f_.Messages;
  }

  void Read(utils::ByteSource& src) {
    logger::ReadingFile reading(name_);
    FrameReader fr(src, name_);
    while (fr.Next()) {
      const uint32_t seq = f_.Messages++;
      const std::span<const uint8_t> payload = fr.Payload();
      utils::BitReader br(payload);
      const int type = static_cast<int>(br.ReadBits64(12));
      switch (type) {
        case 1005: station(type, br, fr, [](utils::BitReader& b) { Decode1005(b); }); break;
        case 1006: station(type, br, fr, [](utils::BitReader& b) { Decode1006(b); }); break;
        case 1013: date(br, fr, seq); break;
        case 1019:
        case 1020:
        case 1042:
        case 1044:
        case 1045:
        case 1046: ephemeris(type, br, fr, seq); break;
        case 1077:
        case 1087:
        case 1097:
        case 1117:
        case 1127: observation(type, br, fr, seq); break;
        default:
          ++in().NotConverted[type];
          if (logger::g_verbose) logger::Warnf("not supported message type: %d\n", type);
          break;
      }
    }
    if (const Error* e = fr.Err()) logger::Warnf("failed to read RTCM file: file='%s', err='%v'\n", name_, *e);
    InputFacts& in = this->in();
    in.Stats = fr.Stats();
    in.Bytes = in.Stats.Bytes;
    if (in.Stats.CrcErrors > 0) {
      logger::Warnf("%s: frames dropped for a CRC that does not match: %d\n", name_, in.Stats.CrcErrors);
    }
  }

 private:
  InputFacts& in() { return f_.Files[file_]; }

  // A message shorter than its own fields would read zeros as data: it is not used.
  bool cutShort(int type, const utils::BitReader& br, const FrameReader& fr) {
    if (!br.Failed()) return false;
    logger::Warnf("%s: message %d at offset %d is shorter than its fields (%d bytes); it is dropped\n", name_, type,
                  fr.Offset(), fr.Payload().size());
    return true;
  }
  void outOfRange(int type, const FrameReader& fr, const std::string& what) {
    logger::Warnf("%s: message %d at offset %d has %s; it is dropped\n", name_, type, fr.Offset(), what);
  }

  template <class Decode>
  void station(int type, utils::BitReader& br, const FrameReader& fr, Decode decode) {
    decode(br);
    cutShort(type, br, fr);
  }

  void date(utils::BitReader& br, const FrameReader& fr, uint32_t seq) {
    utils::BitReader probe = br;
    const std::optional<Time> d = Decode1013(br);
    if (cutShort(1013, br, fr) || !d) return;
    // The seconds of the day run to 86,399.
    probe.ReadBits64(12 + 16);
    const int64_t sod = static_cast<int64_t>(probe.ReadBits64(17));
    if (sod >= 86400) {
      outOfRange(1013, fr, Sprintf("seconds of day %d, outside 0..86399", sod));
      return;
    }
    f_.Dates.push_back({*d, fr.Offset(), seq, static_cast<uint16_t>(file_)});
  }

  void ephemeris(int type, utils::BitReader& br, const FrameReader& fr, uint32_t seq) {
    const std::span<const uint8_t> payload = fr.Payload();
    const PayloadKey key = KeyOf(payload);
    if (const auto it = f_.Index.find(key); it != f_.Index.end()) {
      uint32_t r = it->second;
      while (f_.Records[r].Next != UINT32_MAX) r = f_.Records[r].Next;
      // A record is sent again while it is current: a copy after more newer records than a few
      // rounds of every satellite bring, or after more newer sets of its own satellite than a few
      // (a satellite sends one set at a time; a session a week on may send the same bytes), is
      // another record of the same bytes.
      const size_t rounds = std::max<size_t>(32, 4 * satellites_.size());
      const EphRecord& last = f_.Records[r];
      const uint32_t newerSets = f_.SetsOfSatellite[satOf(last)] - last.SatSets;
      if (f_.Records.size() - last.Newer <= rounds && newerSets <= kNewerSets) {
        copyOf(r, fr, seq);
        return;
      }
      EphRecord again = f_.Records[r];
      again.Offset = fr.Offset();
      again.FirstSeq = again.LastSeq = seq;
      again.File = static_cast<uint16_t>(file_);
      again.Count = 0;
      again.Next = UINT32_MAX;
      const uint32_t index = static_cast<uint32_t>(f_.Records.size());
      f_.Records[r].Next = index;
      satellites_.insert(satOf(again));
      ++f_.SetsOfSatellite[satOf(again)];
      f_.Records.push_back(again);
      copyOf(index, fr, seq, true);
      return;
    }
    if (const auto it = f_.LeftOut.find(key); it != f_.LeftOut.end()) {
      logger::Warnf("%s: message %d at offset %d %s\n", name_, type, fr.Offset(), it->second);
      return;
    }
    const std::unique_ptr<RTCMEphemeris> e = DecodeEphemeris(type, br);
    std::string why;
    if (br.Failed()) {
      why = Sprintf("is shorter than its fields (%d bytes); it is dropped", payload.size());
    } else if (e->GetPRN().Num == 0) {
      // Satellite number 0 names no satellite: such a record would be written as G00 or R00.
      why = "names satellite number 0; it is dropped";
    } else if (const std::string range = FieldOutOfRange(*e); !range.empty()) {
      why = "has " + range + "; it is dropped";
    }
    if (!why.empty()) {
      logger::Warnf("%s: message %d at offset %d %s\n", name_, type, fr.Offset(), why);
      f_.LeftOut.emplace(key, std::move(why));
      return;
    }
    EphRecord r;
    r.Key = key;
    r.Offset = fr.Offset();
    r.FirstSeq = r.LastSeq = seq;
    r.File = static_cast<uint16_t>(file_);
    r.Len = static_cast<uint16_t>(payload.size());
    r.Type = static_cast<uint16_t>(type);
    r.Num = static_cast<uint8_t>(e->GetPRN().Num);
    if (const auto sw = e->Stated()) {
      r.Week = static_cast<int32_t>(sw->Week);
      r.Sow = static_cast<int32_t>(sw->Sow);
      r.Body = BodyOf(type, payload);
    } else {
      const auto& g = static_cast<const msg1020&>(*e);
      // Nt counts the days of the four-year interval from 1; N4 counts when the message marks
      // its additional data available. A day past the interval's end names none.
      r.Sow = static_cast<int32_t>(g.Tb);
      if (g.Nt > 1461) {
        logger::Warnf("%s: message 1020 at offset %d has Nt %d, outside 1..1461; its day is not used\n", name_,
                      fr.Offset(), g.Nt);
      } else {
        r.Week = static_cast<int32_t>(g.Nt);
      }
      r.N4 = g.AdditionalData != 0 ? static_cast<uint8_t>(g.N4) : 0;
      r.Tk = static_cast<uint16_t>(g.Tk);
      if (const auto ch = g.GloChannel()) r.Channel = static_cast<int8_t>(ch->Channel);
    }
    const uint32_t index = static_cast<uint32_t>(f_.Records.size());
    satellites_.insert(satOf(r));
    ++f_.SetsOfSatellite[satOf(r)];
    f_.Records.push_back(r);
    f_.Index.emplace(key, index);
    copyOf(index, fr, seq, true);
  }

  void copyOf(uint32_t index, const FrameReader& fr, uint32_t seq, bool first = false) {
    EphRecord& r = f_.Records[index];
    if (!first) r.LastSeq = seq;
    r.Newer = static_cast<uint32_t>(f_.Records.size());
    r.SatSets = f_.SetsOfSatellite[satOf(r)];
    ++r.Count;
    ++in().EphCopies;
    if (!f_.FirstRecord) f_.FirstRecord = index;
    if (r.Glonass() && r.Channel != -100) f_.NavChannels[r.Num] = r.Channel;
    if (r.DayLess()) f_.DayLess.push_back({seq, index, static_cast<uint16_t>(file_)});
    (void)fr;
  }

  void observation(int type, utils::BitReader& br, const FrameReader& fr, uint32_t seq) {
    const char sys = msmSystem(type);
    DecodeMSM7Into(br, common::SatSys(sys), msm_);
    const msm7Header& h = msm_.Header;
    if (h.TooManyCells()) {
      logger::Warnf(
          "%s: message %d at offset %d announces %d satellites and %d signals, more than %d cells; "
          "it is dropped\n",
          name_, type, fr.Offset(), h.NumSat, h.NumSig, kMaxCells);
      return;
    }
    if (cutShort(type, br, fr)) return;
    const std::span<const uint8_t> payload = fr.Payload();
    // The time tag as sent: 30 bits after the message number and the station.
    utils::BitReader tagBits(payload);
    tagBits.ReadBits64(24);
    const uint32_t tag = static_cast<uint32_t>(tagBits.ReadBits64(30));
    if (const std::string why = tagOutOfRange(h, tag); !why.empty()) {
      outOfRange(type, fr, why);
      return;
    }
    if (!HasEpoch(h)) return;
    EpochMsg m;
    m.Offset = fr.Offset();
    m.Seq = seq;
    m.Tag = tag;
    m.File = static_cast<uint16_t>(file_);
    m.Len = static_cast<uint16_t>(payload.size());
    m.Sys = sys;
    m.NumSat = static_cast<uint8_t>(h.NumSat);
    if (!f_.Epochs.push_back(m)) {
      outOfRange(type, fr, "an offset beyond 16 TiB, more than this tool indexes");
      return;
    }
    f_.Scan.Add(msm_);
  }

  RunFacts& f_;
  const std::string& name_;
  const size_t file_;
  MSM7Data msm_;              // the decoder's storage, used again for every message
  // A satellite by message number and number: its slot of RunFacts::SetsOfSatellite.
  static size_t satOf(const EphRecord& r) {
    size_t message = 0;
    switch (r.Type) {
      case 1019: message = 0; break;
      case 1020: message = 1; break;
      case 1042: message = 2; break;
      case 1044: message = 3; break;
      case 1045: message = 4; break;
      default: message = 5; break;  // 1046
    }
    return message * 256 + r.Num;
  }
  std::unordered_set<size_t> satellites_;  // those read in this file
};

}  // namespace

std::string_view ObservationKind(int type) {
  // RTCM 3: 1001-1004 GPS and 1009-1012 GLONASS RTK observables; MSM1 to MSM7 of GPS (107x),
  // GLONASS (108x), Galileo (109x), SBAS (110x), QZSS (111x), BeiDou (112x) and NavIC (113x).
  if ((type >= 1001 && type <= 1004) || (type >= 1009 && type <= 1012)) return "legacy observations";
  static constexpr std::string_view kMSM[] = {"MSM1", "MSM2", "MSM3", "MSM4", "MSM5", "MSM6", "MSM7"};
  if (type >= 1071 && type <= 1137 && type % 10 >= 1 && type % 10 <= 7) return kMSM[type % 10 - 1];
  return {};
}

msm7Header EpochMsg::TagHeader() const {
  msm7Header h;
  h.Sys = common::SatSys(Sys);
  if (Sys == 'R') {
    h.GloDay = static_cast<int>(Tag >> 27);
    h.GloTod = static_cast<int64_t>(Tag & ((1u << 27) - 1));
    h.Tow = h.GloDay * kDayMs + h.GloTod - common::kGlonassAheadOfUtcSec * 1000;
  } else {
    h.Tow = Tag;
  }
  h.NumSat = NumSat;
  return h;
}

PayloadKey KeyOf(std::span<const uint8_t> p) {
  uint64_t a = 0x243F6A8885A308D3ULL ^ p.size(), b = 0x13198A2E03707344ULL + p.size() * 0x9E3779B97F4A7C15ULL;
  size_t i = 0;
  for (; i + 8 <= p.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, p.data() + i, 8);
    a = mix(a ^ v);
    b = mix(b + ((v << 23) | (v >> 41)) + 0xA4093822299F31D0ULL);
  }
  uint64_t v = 0;
  std::memcpy(&v, p.data() + i, p.size() - i);
  return {mix(a ^ v ^ 0x082EFA98EC4E6C89ULL), mix(b + v + 0x452821E638D01377ULL)};
}

uint64_t BodyOf(int type, std::span<const uint8_t> payload) {
  // Where the week lies in each message, in bits from the payload's start.
  size_t at = 18, bits = 0;
  switch (type) {
    case 1019: bits = 10; break;
    case 1042: bits = 13; break;
    case 1044: at = 446, bits = 10; break;
    case 1045:
    case 1046: bits = 12; break;
    default: return 0;
  }
  if (payload.size() * 8 < at + bits) return 0;
  std::vector<uint8_t> body(payload.begin(), payload.end());
  for (size_t i = at; i < at + bits; ++i) body[i / 8] &= static_cast<uint8_t>(~(0x80u >> (i % 8)));
  const uint64_t h = KeyOf(body).A;
  return h == 0 ? 1 : h;
}

common::SatSys EphRecord::Sys() const {
  switch (Type) {
    case 1019: return common::kSysGPS;
    case 1020: return common::kSysGLO;
    case 1042: return common::kSysBDS;
    case 1044: return common::kSysQZS;
    default: return common::kSysGAL;
  }
}

uint64_t RunFacts::EphCopies() const {
  uint64_t n = 0;
  for (const auto& f : Files) n += f.EphCopies;
  return n;
}

std::optional<uint32_t> RunFacts::RecordOf(std::span<const uint8_t> payload, uint32_t seq) const {
  const auto it = Index.find(KeyOf(payload));
  if (it == Index.end()) return std::nullopt;
  uint32_t r = it->second;
  while (Records[r].Next != UINT32_MAX && Records[Records[r].Next].FirstSeq <= seq) r = Records[r].Next;
  return r;
}

void ReadFacts(utils::ByteSource& src, const std::string& name, RunFacts& facts) { Reader(facts, name).Read(src); }

Status ReadFactsOfFile(const std::string& path, RunFacts& facts) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(Errorf(ErrCode::Io, "stat %s: %s", path, utils::ErrnoText(errno)));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf(ErrCode::Io, "not a regular file: %s", path));
  auto src = utils::FileSource::Open(path);
  if (!src) return Fail(src.error());
  ReadFacts(**src, path, facts);
  return {};
}

}  // namespace kavro::rtcm3
