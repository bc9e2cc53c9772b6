#include "binex/stream_facts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "binex/field_ranges.h"
#include "binex/nav_records.h"
#include "binex/record_loop.h"
#include "binex/signals.h"
#include "binex/site_records.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "common/navtypes.h"
#include "common/time_text.h"
#include "utils/byte_source.h"

namespace kavro::binex {

namespace {

constexpr std::uint32_t kFarSec = 366 * 86400;  // a time further than this from the rest is far
constexpr int kShareOfLargest = 4;              // a far group holds less than a quarter of the largest
constexpr size_t kSide = 4;                     // data times each side of a GLONASS ephemeris
constexpr std::uint32_t kNoTime = std::numeric_limits<std::uint32_t>::max();
constexpr int kGLONASSID = 1;
constexpr size_t kMaxListed = 5;  // records named in a warning that leaves several out

// Seconds since 1980-01-06 of a time from then on, the largest value beyond the 32 bits.
std::uint32_t secondsOf(Time t) {
  const std::int64_t s = t.SecondsSince(common::GpsOrigin());
  if (s < 0) return 0;
  return s >= static_cast<std::int64_t>(kNoTime) ? kNoTime : static_cast<std::uint32_t>(s);
}
Time timeOf(std::uint32_t sec) { return Time::Unix(common::kGpsOriginUnixSec + static_cast<std::int64_t>(sec)); }

// The system letters by BINEX system ID (GetSatParams: 0 G, 1 R, 2 S, 3 E, 4 C, 5 J, 6 I).
constexpr std::string_view kSystemLetters = "GRSECJI";

std::uint8_t systemID(common::SatSys sys) {
  const size_t i = kSystemLetters.find(sys.Char());
  return static_cast<std::uint8_t>(i == std::string_view::npos ? 0 : i);
}

bool isGlonass(const RecordFact& f) { return f.Kind == FactKind::Ephemeris && (f.Info & 0x0F) == kGLONASSID; }

// Whether a record's time is a data time of the run (every kind but the GLONASS ephemeris, whose
// day number is read against them, and the epoch without a time).
bool isDataTime(const RecordFact& f) { return f.Kind != FactKind::OtherEpoch && !isGlonass(f) && f.Sec != kNoTime; }

// What a warning calls n records of a kind, with its verb.
std::string_view kindName(FactKind kind, size_t n) {
  switch (kind) {
    case FactKind::Epoch:
    case FactKind::OtherEpoch: return n == 1 ? "observation epoch lies" : "observation epochs lie";
    case FactKind::Ancillary: return n == 1 ? "ancillary record lies" : "ancillary records lie";
    case FactKind::Site: return n == 1 ? "site record lies" : "site records lie";
    case FactKind::Ephemeris: return n == 1 ? "ephemeris lies" : "ephemerides lie";
  }
  return "";
}

// The bytes of a message as messages print them.
std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> msg) { return {msg.begin(), msg.end()}; }

// A list of n named records: the first kMaxListed of items, then how many more.
std::string listed(const std::vector<std::string>& items, size_t n) {
  std::string out = "[";
  for (size_t i = 0; i < items.size() && i < kMaxListed; ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  if (n > kMaxListed) out += Sprintf(" and %d more", n - kMaxListed);
  return out;
}

}  // namespace

common::PRN RecordFact::Sat() const { return MakeSat(common::SatSys(kSystemLetters[Info & 0x0F]), Sub & 0xFF); }

int RecordFact::MsgTypeOrder() const {
  return isGlonass(*this) ? common::NavMsgTypeOrder("FDMA") : static_cast<int>(Sub >> 8);
}

Time RecordFact::When() const {
  switch (Kind) {
    case FactKind::OtherEpoch: return Time();
    case FactKind::Epoch: return timeOf(Sec).Add(kMillisecond * Sub);
    default: return timeOf(Sec);
  }
}

// Observation types of epochs within a year of each other: the types of an epoch left out for
// lying far from the bulk of the data stay out of the header.
struct RunFacts::EpochGroup {
  std::uint32_t lo = 0, hi = 0;
  ObsTypesCollector types;

  bool Near(std::uint32_t s) const {
    return static_cast<std::int64_t>(s) + kFarSec >= lo && s <= static_cast<std::int64_t>(hi) + kFarSec;
  }
};

RunFacts::RunFacts() = default;
RunFacts::~RunFacts() = default;

void RunFacts::addTypes(std::uint32_t sec, const Binex0x7fData& d) {
  size_t at = epochGroups_.size();
  if (lastGroup_ < epochGroups_.size() && epochGroups_[lastGroup_].Near(sec)) {
    at = lastGroup_;
  } else {
    for (size_t i = 0; i < epochGroups_.size(); ++i) {
      if (epochGroups_[i].Near(sec)) {
        at = i;
        break;
      }
    }
  }
  if (at == epochGroups_.size()) {
    // A second group: the first gets what was gathered so far, and each gathers on its own.
    if (epochGroups_.size() == 1 && !split_) {
      epochGroups_[0].types = allTypes_;
      split_ = true;
    }
    epochGroups_.push_back(EpochGroup{sec, sec, {}});
  } else {
    EpochGroup& g = epochGroups_[at];
    g.lo = std::min(g.lo, sec);
    g.hi = std::max(g.hi, sec);
    // The group may now reach others: they become one, the earlier made first.
    for (size_t j = epochGroups_.size(); j-- > 0;) {
      if (j == at) continue;
      const EpochGroup& o = epochGroups_[j];
      if (!epochGroups_[at].Near(o.lo) && !epochGroups_[at].Near(o.hi)) continue;
      const size_t first = std::min(at, j), second = std::max(at, j);
      EpochGroup& a = epochGroups_[first];
      EpochGroup& b = epochGroups_[second];
      a.lo = std::min(a.lo, b.lo);
      a.hi = std::max(a.hi, b.hi);
      a.types.Append(std::move(b.types));
      epochGroups_.erase(epochGroups_.begin() + static_cast<std::ptrdiff_t>(second));
      at = first;
      j = epochGroups_.size();
    }
  }
  lastGroup_ = at;
  allTypes_.Add(d);
  if (split_) epochGroups_[at].types.Add(d);
}

// ---- the first pass ----

// What one input loses record by record, said once at its end, and the dispatch of its records.
class RunFacts::Reading {
 public:
  Reading(RunFacts& facts, std::string_view name, std::uint32_t input) : f_(facts), name_(name), input_(input) {}

  void Take(const RecordHead& head, std::span<const std::uint8_t> msg, std::uint64_t at);
  void Report() const;

 private:
  Error where(const Error& e, std::uint64_t at) const { return Wrap(e, Sprintf("%s: record at byte %d", name_, at)); }
  void add(FactKind kind, std::uint64_t at, std::uint32_t sec, std::uint16_t sub, std::uint8_t info = 0) {
    RecordFact r;
    r.Where = static_cast<std::uint64_t>(input_) << 48 | at;
    r.Sec = sec;
    r.Sub = sub;
    r.Kind = kind;
    r.Info = info;
    f_.records_.push_back(r);
  }
  void site(std::span<const std::uint8_t> msg, const RecordHead& head, std::uint64_t at);
  void ephemeris(std::span<const std::uint8_t> msg, const RecordHead& head, std::uint64_t at);
  void ancillary(std::span<const std::uint8_t> msg, const RecordHead& head, std::uint64_t at);
  void epoch(std::span<const std::uint8_t> msg, const RecordHead& head, std::uint64_t at);

  RunFacts& f_;
  std::string_view name_;
  std::uint32_t input_;
  int droppedEpochs_ = 0;
  std::uint64_t epochsOutsideYears_ = 0;
  Error firstEpochErr_;
  std::map<std::pair<int, int>, int> invalidSats_;
  std::map<std::string, int> unsupported_;
};

void RunFacts::Reading::Take(const RecordHead& head, std::span<const std::uint8_t> msg, std::uint64_t at) {
  switch (head.RecordID) {
    case 0x00: return site(msg, head, at);
    case 0x01: return ephemeris(msg, head, at);
    case 0x7E: return ancillary(msg, head, at);
    case 0x7F: return epoch(msg, head, at);
    default:
      if (logger::g_verbose || logger::g_debug) logger::Infof("not supported record ID: 0x%02x\n", head.RecordID);
      ++unsupported_[Sprintf("0x%02x", head.RecordID)];
      return;
  }
}

void RunFacts::Reading::site(std::span<const std::uint8_t> msg, const RecordHead& head, std::uint64_t at) {
  auto d = Read0x00(msg, head.Order);
  if (!d) {
    logger::Warnf("failed to read site metadata (0x00): err='%v'\n", where(d.error(), at));
    return;
  }
  if (logger::g_verbose) logger::Infof("0x00: %#+v\n", *d);
  // A time of quarter-seconds beyond the minute dates nothing; the record is written nowhere.
  if (SiteTimeInRange(msg)) add(FactKind::Site, at, secondsOf(d->TimeTag), 0);
}

void RunFacts::Reading::ephemeris(std::span<const std::uint8_t> msg, const RecordHead& head, std::uint64_t at) {
  // A copy of a record already kept: counted, without decoding it again (but for its debug lines).
  const CopyKey key = keyOf(msg, head.Order, input_);
  const auto copy = f_.copyIndex_.find(key);
  if (copy != f_.copyIndex_.end() && !logger::g_debug) {
    f_.addCopy(copy->second, at);
    return;
  }
  auto e = Read0x01(msg, head.Order);
  if (!e) {
    if (Is(e.error(), ErrNotSupportedNavType())) {
      logger::Warnf("skipped not supported nav: err='%v'\n", where(e.error(), at));
    } else {
      logger::Warnf("failed to read ephemeris: err='%v'\n", where(e.error(), at));
    }
    if (logger::g_debug) logger::Debugf("error found in Read0x01: buf=%v, err=%v\n", bytes(msg), e.error());
    return;
  }
  if (!*e) {
    logger::Warnf("failed to read ephemeris: buf='%v'\n", bytes(msg));
    return;
  }
  const BinexEphemeris& eph = **e;
  const common::PRN prn = eph.GetPRN();
  if (prn.Sys.empty()) {
    logger::Warnf("%s: record at byte %d: ephemeris of no valid satellite dropped: %v\n", name_, at, eph);
    return;
  }
  if (logger::g_debug) {
    logger::Debugf("PRN: %v\n", prn);
    logger::Debugf("%#v\n", eph);
  }
  if (auto out = EphemerisOutOfRange(eph)) {
    logger::Warnf("%s: ephemeris %s (0x01-%02x) at byte %d left out: %s\n", name_, prn.String(),
                  eph.GetSrc().SubRecordID, at, *out);
    return;
  }
  if (copy != f_.copyIndex_.end()) {
    f_.addCopy(copy->second, at);
    return;
  }
  ++f_.ephemerisCopies_;
  const std::uint8_t sysID = systemID(prn.Sys);
  const auto num = static_cast<std::uint16_t>(prn.Num & 0xFF);
  const auto index = static_cast<std::uint32_t>(f_.records_.size());
  if (const auto* g = std::get_if<GLOnav>(&eph.Rec())) {
    const auto ch = static_cast<std::uint16_t>(static_cast<std::uint8_t>(g->FcN));
    add(FactKind::Ephemeris, at, static_cast<std::uint32_t>(g->GLODayNum) << 17 | g->TimeOfDay,
        static_cast<std::uint16_t>(num | ch << 8), sysID);
    return;
  }
  const Time toc = eph.ClockTime();
  const std::uint32_t sec = secondsOf(toc);
  const auto order = static_cast<std::uint16_t>(common::NavMsgTypeOrder(NavMsgType(eph)));
  add(FactKind::Ephemeris, at, sec, static_cast<std::uint16_t>(num | order << 8), sysID);
  if (sec == kNoTime) {
    f_.farClock_[index] = toc;
    f_.records_.back().SetOut(LeftOut::OutsideYears);
  } else if (common::InSupportedYears(timeOf(sec))) {
    // Its copies are this record; one dated outside the years is named copy by copy.
    f_.copyIndex_.emplace(key, index);
  }
  const NavSrc src = eph.GetSrc();
  if (src.SubRecordID == 20) f_.upgraded_.insert({GalileoKey{prn.Num, src.Toe, src.IODE}, sec});
  if (src.SubRecordID == 4) f_.legacy_.emplace_back(index, src.IODE);
}

void RunFacts::Reading::ancillary(std::span<const std::uint8_t> msg, const RecordHead& head, std::uint64_t at) {
  if (msg.size() < 8) {
    logger::Debugf("failed to read 0x7e: byte length too short (len<8): len=%d\n", msg.size());
    return;
  }
  if (msg[0] != 0x00) {
    ++unsupported_[Sprintf("0x7e-%02x", msg[0])];
    return;
  }
  auto d = Read0x7e00(msg.subspan(1), head.Order);
  if (!d) {
    logger::Debugf("failed to read 0x7e: err=%v\n", where(d.error(), at));
    return;
  }
  if (auto out = TimeTagOutOfRange(msg, head.Order)) {
    logger::Warnf("%s: ancillary record (0x7e-00) at byte %d left out: %s\n", name_, at, *out);
    return;
  }
  add(FactKind::Ancillary, at, secondsOf(d->TimeTag), 0);
}

void RunFacts::Reading::epoch(std::span<const std::uint8_t> msg, const RecordHead& head, std::uint64_t at) {
  auto d = Read0x7f(msg, head.Order);
  if (!d) {
    if (logger::g_debug) logger::Debugf("error found in Read0x7f: buf=%v, err=%v\n", bytes(msg), d.error());
    if (droppedEpochs_++ == 0) firstEpochErr_ = Wrap(d.error(), Sprintf("record at byte %d", at));
    return;
  }
  const bool other = msg.size() < 2 || msg[0] != 0x05;
  if (other) {
    ++unsupported_[msg.empty() ? std::string("0x7f") : Sprintf("0x7f-%02x", msg[0])];
  } else {
    if (auto out = TimeTagOutOfRange(msg, head.Order)) {
      logger::Warnf("%s: observation epoch (0x7f-05) at byte %d left out: %s\n", name_, at, *out);
      return;
    }
    // An epoch dated outside the years kavro supports: no time window reaches it.
    if (!common::InSupportedYears(d->Header.TimeTag)) {
      ++epochsOutsideYears_;
      return;
    }
    // A satellite RINEX cannot name must not reach the header.
    std::erase_if(d->Data, [&](const Binex0x7f05SatObs& s) {
      if (HasSatellite(s.SatSysID, s.PRN)) return false;
      ++invalidSats_[{s.SatSysID, s.PRN}];
      return true;
    });
  }
  if (logger::g_debug) {
    logger::Debugf("TimeTag: %v, Nsv: %d", d->Header.TimeTag, d->Header.Nsv);
    for (size_t i = 0; i < d->Data.size(); ++i) logger::Debugf("(%d/%d)%#v\n", i + 1, d->Header.Nsv, d->Data[i]);
  }
  if (other) {
    add(FactKind::OtherEpoch, at, 0, 0);
    return;
  }
  const std::uint32_t sec = secondsOf(d->Header.TimeTag);
  add(FactKind::Epoch, at, sec, static_cast<std::uint16_t>(d->Header.TimeTag.Nanosecond() / 1000000));
  f_.addTypes(sec, *d);
}

void RunFacts::Reading::Report() const {
  common::WarnOutsideSupportedYears(name_, epochsOutsideYears_, "observation epoch lies", "observation epochs lie");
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

std::optional<Error> RunFacts::Read(ByteReader& r, std::string_view name) {
  names_.emplace_back(name);
  ends_.push_back(r.Offset() + r.Remaining());
  Reading reading(*this, names_.back(), static_cast<std::uint32_t>(names_.size() - 1));
  auto err = ScanRecords(r, name, [&](const RecordHead& head, std::span<const std::uint8_t> msg, std::uint64_t at) {
    reading.Take(head, msg, at);
  });
  reading.Report();
  return err;
}

RunFacts::CopyKey RunFacts::keyOf(std::span<const std::uint8_t> m, ByteOrder order, std::uint32_t input) {
  // Two independent 64-bit digests of the bytes, eight at a time.
  const auto mix = [](std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    return x ^ (x >> 33);
  };
  std::uint64_t a = 0x243F6A8885A308D3ULL ^ m.size(), b = 0x13198A2E03707344ULL + m.size() * 0x9E3779B97F4A7C15ULL;
  size_t i = 0;
  for (; i + 8 <= m.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, m.data() + i, 8);
    a = mix(a ^ v);
    b = mix(b + ((v << 23) | (v >> 41)) + 0xA4093822299F31D0ULL);
  }
  std::uint64_t v = 0;
  std::memcpy(&v, m.data() + i, m.size() - i);
  CopyKey k;
  k.a = mix(a ^ v ^ 0x082EFA98EC4E6C89ULL);
  k.b = mix(b + v + 0x452821E638D01377ULL);
  k.input = input;
  k.order = static_cast<std::uint8_t>(order);
  return k;
}

void RunFacts::addCopy(std::uint32_t record, std::uint64_t at) {
  Copied& c = copied_[record];
  if (c.count < kPlacesKept) c.at[c.count] = at;
  ++c.count;
  ++ephemerisCopies_;
}

std::uint32_t RunFacts::Copies(std::uint32_t i) const {
  const auto it = copied_.find(i);
  return it == copied_.end() ? 1 : 1 + it->second.count;
}

std::optional<std::uint32_t> RunFacts::EphemerisAt(std::uint64_t where, const RecordHead& head,
                                                   std::span<const std::uint8_t> message) const {
  // A record of its own: kept copy by copy, or the first copy of one counted.
  const auto it = std::lower_bound(records_.begin(), records_.end(), where,
                                   [](const RecordFact& f, std::uint64_t w) { return f.Where < w; });
  if (it != records_.end() && it->Where == where && it->Kind == FactKind::Ephemeris) {
    return static_cast<std::uint32_t>(it - records_.begin());
  }
  const auto copy = copyIndex_.find(keyOf(message, head.Order, static_cast<std::uint32_t>(where >> 48)));
  if (copy == copyIndex_.end()) return std::nullopt;
  return copy->second;
}

struct RunFacts::Mark {
  size_t names = 0, records = 0, legacy = 0;
  std::uint64_t ephemerisCopies = 0;
  ObsTypesCollector allTypes;
  std::vector<EpochGroup> epochGroups;
  size_t lastGroup = 0;
  bool split = false;
  std::set<std::pair<GalileoKey, std::uint32_t>> upgraded;
};

RunFacts::Mark RunFacts::Checkpoint() const {
  return Mark{names_.size(), records_.size(), legacy_.size(), ephemerisCopies_, allTypes_, epochGroups_,
              lastGroup_,    split_,          upgraded_};
}

void RunFacts::Undo(Mark&& m) {
  names_.resize(m.names);
  ends_.resize(m.names);
  ephemerisCopies_ = m.ephemerisCopies;
  std::erase_if(copyIndex_, [&](const auto& e) { return e.second >= m.records; });
  std::erase_if(copied_, [&](const auto& e) { return e.first >= m.records; });
  records_.resize(m.records);
  legacy_.resize(m.legacy);
  std::erase_if(farClock_, [&](const auto& e) { return e.first >= m.records; });
  allTypes_ = std::move(m.allTypes);
  epochGroups_ = std::move(m.epochGroups);
  lastGroup_ = m.lastGroup;
  split_ = m.split;
  upgraded_ = std::move(m.upgraded);
}

bool ReadInput(RunFacts& facts, const std::string& path, const InputOpener& open) {
  const InputOpener opener = open ? open : [](const std::string& p) -> Result<std::unique_ptr<RandomAccessSource>> {
    auto f = RegularFile::Open(p);
    if (!f) return Fail(f.error());
    return std::unique_ptr<RandomAccessSource>(std::move(*f));
  };
  auto src = opener(path);
  if (!src) {
    logger::Warnf("failed to read BINEX file: file='%s', err='%v'\n", path, src.error());
    return false;
  }
  // A file cut again and again is read at most this often; the last reading stands.
  constexpr int kReadings = 3;
  for (int reading = 1;; ++reading) {
    RunFacts::Mark mark = facts.Checkpoint();
    BufferedReader r(**src);
    std::optional<Error> err;
    {
      // What a reading again finds, the first one said.
      std::optional<logger::Muted> quiet;
      if (reading > 1) quiet.emplace();
      err = facts.Read(r, path);
    }
    // A read failure ends the file; what was read before it is kept.
    if (err) logger::Warnf("failed to read BINEX file: file='%s', err='%v'\n", path, *err);
    if (reading == kReadings) return true;
    auto now = opener(path);
    if (!now || (*now)->Size() >= (*src)->Size()) return true;
    // Cut after its bytes were read: the reading did not notice.
    if (!err) {
      logger::Warnf("failed to read BINEX file: file='%s', err='%v'\n", path,
                    utils::ShrunkWhileRead(path, (*now)->Size(), (*src)->Size()));
    }
    facts.Undo(std::move(mark));
    src = std::move(now);
  }
}

// ---- settling ----

void RunFacts::formGroups() {
  // Every copy of a record sent several times counts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> times;
  for (size_t i = 0; i < records_.size(); ++i) {
    const RecordFact& f = records_[i];
    if (!isDataTime(f)) continue;
    times.emplace_back(f.Sec, f.Kind == FactKind::Ephemeris ? Copies(static_cast<std::uint32_t>(i)) : 1);
  }
  std::sort(times.begin(), times.end());
  timeGroups_.clear();
  std::vector<size_t> counts;
  for (size_t i = 0; i < times.size(); ++i) {
    if (i == 0 || times[i].first - times[i - 1].first > kFarSec) {
      timeGroups_.push_back({times[i].first, times[i].first, false});
      counts.push_back(0);
    }
    timeGroups_.back().hi = times[i].first;
    counts.back() += times[i].second;
  }
  const size_t largest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  for (size_t i = 0; i < timeGroups_.size(); ++i) timeGroups_[i].far = counts[i] * kShareOfLargest < largest;
}

bool RunFacts::far(std::uint32_t sec) const {
  auto it = std::upper_bound(timeGroups_.begin(), timeGroups_.end(), sec,
                             [](std::uint32_t s, const TimeGroup& g) { return s < g.lo; });
  if (it == timeGroups_.begin()) return false;
  --it;
  return sec <= it->hi && it->far;
}

void RunFacts::dateGlonass(Time now) {
  // The data times nearest each GLONASS ephemeris in reading order: kSide after it (from the
  // end), then kSide before it.
  const auto isNeighbour = [&](const RecordFact& f) { return isDataTime(f) && !far(f.Sec); };
  struct Side {
    std::array<std::uint32_t, kSide> t{};
    size_t n = 0;
  };
  std::vector<Side> after;
  {
    Side next;
    for (size_t i = records_.size(); i-- > 0;) {
      const RecordFact& f = records_[i];
      if (isGlonass(f) && f.Kept()) after.push_back(next);
      if (isNeighbour(f)) {
        for (size_t k = kSide - 1; k > 0; --k) next.t[k] = next.t[k - 1];
        next.t[0] = f.Sec;
        next.n = std::min(next.n + 1, kSide);
      }
    }
    std::reverse(after.begin(), after.end());
  }
  const std::uint32_t written = secondsOf(now.Add(kHour * 24));  // data are written before they are read
  std::map<std::uint32_t, int> byClock;                          // records dated by the clock, per input
  Side before;
  size_t g = 0;
  std::vector<std::uint32_t> v;
  for (RecordFact& f : records_) {
    if (isGlonass(f) && f.Kept()) {
      const Side& a = after[g++];
      v.clear();
      for (size_t k = 0; k < before.n; ++k) v.push_back(before.t[k]);
      for (size_t k = 0; k < a.n; ++k) v.push_back(a.t[k]);
      const size_t all = v.size();
      std::erase_if(v, [&](std::uint32_t s) { return s > written; });
      if (v.empty()) {
        for (size_t k = 0; k < before.n; ++k) v.push_back(before.t[k]);
        for (size_t k = 0; k < a.n; ++k) v.push_back(a.t[k]);
      }
      GLOnav n;
      n.GLODayNum = static_cast<std::uint16_t>(f.Sec >> 17);
      n.TimeOfDay = f.Sec & 0x1FFFF;
      Time toc;
      if (all == 0) {
        n.RefTime = now;
        toc = GloClockTime(n);
        ++byClock[f.Input()];
      } else {
        std::sort(v.begin(), v.end());
        const Time ref = timeOf(v[(v.size() - 1) / 2]);
        toc = GloClockTimeNearest(n, ref);
        // Read in the interval nearest the data, a day number may still name a day years from
        // them (the nearest candidate lies up to two years away): such a record is no data.
        if (toc.Sub(ref).Abs() > kSecond * kFarSec) f.SetOut(LeftOut::FarFromData);
      }
      f.Sec = secondsOf(toc);
      if (f.Sec == kNoTime) {
        farClock_[static_cast<std::uint32_t>(&f - records_.data())] = toc;
        f.SetOut(LeftOut::OutsideYears);
      }
    }
    if (isNeighbour(f)) {
      for (size_t k = kSide - 1; k > 0; --k) before.t[k] = before.t[k - 1];
      before.t[0] = f.Sec;
      before.n = std::min(before.n + 1, kSide);
    }
  }
  for (const auto& [input, n] : byClock) {
    logger::ReadingFile scope(names_[input]);
    logger::Warnf(
        "%s: %d GLONASS %s dated by the computer's clock (%s): no record of the input states a date to read "
        "their day numbers against\n",
        names_[input], n, n == 1 ? "ephemeris" : "ephemerides", common::DateTimeText(now, '-'));
  }
}

void RunFacts::Settle(Time now) {
  formGroups();
  // Records far from the bulk of the data; the GLONASS ephemerides are read against the rest.
  for (RecordFact& f : records_) {
    if (f.Kept() && isDataTime(f) && f.Kind != FactKind::Site && far(f.Sec)) f.SetOut(LeftOut::FarFromData);
  }
  dateGlonass(now);
  // Ephemerides dated outside the years kavro supports: no time window reaches them. A record
  // both far from the data and outside those years is named for the latter.
  for (RecordFact& f : records_) {
    const bool out = f.Kept() || f.Out() == LeftOut::FarFromData;
    if (f.Kind == FactKind::Ephemeris && out && !common::InSupportedYears(f.When())) f.SetOut(LeftOut::OutsideYears);
  }

  // The warnings, per input and cause, each naming its records in reading order.
  std::vector<TimeGroup> bulk;
  for (const TimeGroup& tg : timeGroups_) {
    if (!tg.far) bulk.push_back(tg);
  }
  // The records of a kind left out far from the data, each copy of a record sent several times
  // where it lies: how many, and the first of them in reading order (those a warning names).
  struct FarItems {
    size_t n = 0;
    std::vector<std::pair<std::uint64_t, std::string>> first;
  };
  for (size_t input = 0; input < names_.size(); ++input) {
    std::map<FactKind, FarItems> farItems;
    std::vector<std::string> yearItems;
    for (size_t i = 0; i < records_.size(); ++i) {
      const RecordFact& f = records_[i];
      if (f.Input() != input || f.Kept()) continue;
      const bool eph = f.Kind == FactKind::Ephemeris;
      const auto clock = farClock_.find(static_cast<std::uint32_t>(i));
      const Time t = clock != farClock_.end() ? clock->second : f.When();
      const auto item = [&](std::uint64_t at) {
        return eph ? Sprintf("%s %v (record at byte %d)", f.Sat().String(), t, at)
                   : Sprintf("%v (record at byte %d)", t, at);
      };
      if (f.Out() == LeftOut::FarFromData) {
        FarItems& far = farItems[f.Kind == FactKind::OtherEpoch ? FactKind::Epoch : f.Kind];
        far.first.emplace_back(f.Offset(), item(f.Offset()));
        ++far.n;
        if (const auto c = copied_.find(static_cast<std::uint32_t>(i)); c != copied_.end()) {
          for (size_t k = 0; k < c->second.count && k < kPlacesKept; ++k) {
            const std::uint64_t at = c->second.at[k] & ((std::uint64_t{1} << 48) - 1);
            far.first.emplace_back(at, item(at));
          }
          far.n += c->second.count;
        }
      }
      if (f.Out() == LeftOut::OutsideYears) yearItems.push_back(item(f.Offset()));
    }
    if (farItems.empty() && yearItems.empty()) continue;
    logger::ReadingFile scope(names_[input]);
    std::string span;
    for (const TimeGroup& tg : bulk) {
      if (!span.empty()) span += ", ";
      span += common::DateTimeText(timeOf(tg.lo), '-') + " to " + common::DateTimeText(timeOf(tg.hi), '-');
    }
    for (auto& [kind, far] : farItems) {
      std::stable_sort(far.first.begin(), far.first.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::string> items;
      for (size_t k = 0; k < far.first.size() && k < kMaxListed; ++k) items.push_back(std::move(far.first[k].second));
      logger::Warnf("%s: %d %s more than a year from the bulk of the data (%s) and %s left out: %s\n", names_[input],
                    far.n, kindName(kind, far.n), span, far.n == 1 ? "is" : "are", listed(items, far.n));
    }
    if (!yearItems.empty()) {
      logger::Warnf("%s: %d %s outside the years kavro supports (%s) and %s left out: %v\n", names_[input],
                    yearItems.size(), yearItems.size() == 1 ? "ephemeris lies" : "ephemerides lie",
                    common::kSupportedYearsText, yearItems.size() == 1 ? "is" : "are", yearItems);
    }
  }
}

void RunFacts::DropGalileoDuplicates() {
  // Legacy Galileo records that an upgraded one of the same satellite, reference time and issue
  // of data repeats, whatever the input.
  std::set<GalileoKey> upgraded;
  for (const auto& [key, sec] : upgraded_) {
    if (!far(sec) && common::InSupportedYears(timeOf(sec))) upgraded.insert(key);
  }
  for (const auto& [index, iode] : legacy_) {
    RecordFact& f = records_[index];
    if (!f.Kept()) continue;
    const GalileoKey key{f.Sub & 0xFF, static_cast<int>(f.Sec % common::kSecondsPerWeek), iode};
    if (!upgraded.contains(key)) continue;
    f.SetOut(LeftOut::GalileoDuplicate);
    // Once for every copy, as every copy is left out.
    for (std::uint32_t c = Copies(index); c > 0; --c) {
      logger::Infof("ignored duplicate Galileo ephemeris encoded in 0x01-04: PRN=%s, toe=%d, iode=%d\n",
                    f.Sat().String(), key.Toe, key.Iode);
    }
  }
}

std::vector<std::uint32_t> RunFacts::Kept(FactKind kind) const {
  std::vector<std::uint32_t> out;
  for (size_t i = 0; i < records_.size(); ++i) {
    const RecordFact& f = records_[i];
    const bool match = f.Kind == kind || (kind == FactKind::Epoch && f.Kind == FactKind::OtherEpoch);
    if (match && f.Kept()) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

bool RunFacts::AnyEpoch() const {
  return std::any_of(records_.begin(), records_.end(), [](const RecordFact& f) {
    return (f.Kind == FactKind::Epoch || f.Kind == FactKind::OtherEpoch) && f.Kept();
  });
}

common::GloFreqNumber RunFacts::NavChannels() const {
  common::GloFreqNumber fcn;
  for (const RecordFact& f : records_) {
    if (isGlonass(f) && f.Kept()) fcn[f.Sat()] = f.Channel();
  }
  return fcn;
}

ObsTypesCollector RunFacts::TakeObsTypes() {
  const bool anyFar =
      std::any_of(epochGroups_.begin(), epochGroups_.end(), [&](const EpochGroup& g) { return far(g.lo); });
  ObsTypesCollector out;
  if (!anyFar) {
    out = std::move(allTypes_);
  } else {
    // What the groups kept gathered, one after the other: the order in which the codes first
    // came may differ from that over the epochs kept where groups alternate.
    for (EpochGroup& g : epochGroups_) {
      if (!far(g.lo)) out.Append(std::move(g.types));
    }
  }
  epochGroups_.clear();
  allTypes_ = ObsTypesCollector();
  return out;
}

}  // namespace kavro::binex
