#include "rtcm3/obs_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "common/freq.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "common/time_text.h"
#include "rinex/converted_header.h"
#include "rtcm3/signals.h"
#include "utils/gnss_parse.h"
#include "utils/prefault.h"
#include "utils/timeutil.h"

// An invariant of the converter; stays on in release builds.
#define KAVRO_RTCM3_CHECK(c) \
  do {                       \
    if (!(c)) std::abort();  \
  } while (0)

namespace kavro::rtcm3 {

namespace {

// RTCM 3 markers of a field that holds no data.
constexpr int32_t kNoRange = -524288;    // -2^19
constexpr int32_t kNoPhase = -8388608;   // -2^23
constexpr int32_t kNoRoughRate = -8192;  // -2^13
constexpr int32_t kNoRate = -16384;      // -2^14
constexpr uint8_t kNoIntegerMsec = 255;  // rough range not valid
constexpr uint8_t kMaxGloExtInfo = 13;   // channels -7..+6; above: channel unknown

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kGloTimeAheadMs = common::kGlonassAheadOfUtcSec * 1000;
constexpr Duration kDay = kHour * 24;
constexpr Duration kWeek = kDay * 7;
constexpr Duration kBDTBehindGPS = kSecond * 14;

// The MSM7 systems and the numbering of their tables.
constexpr int kNumSys = 5;
constexpr std::array<char, kNumSys> kSysLetters = {'G', 'R', 'E', 'J', 'C'};
int sysIndex(common::SatSys s) {
  for (int i = 0; i < kNumSys; ++i) {
    if (kSysLetters[static_cast<size_t>(i)] == s.Char()) return i;
  }
  return -1;
}

constexpr int kNumSat = 65;  // satellite numbers 1..64
constexpr int kNumSig = 33;  // signal identifiers 1..32
constexpr std::array<char, 4> kTypes = {'C', 'L', 'D', 'S'};

std::optional<double> frequency(common::SatSys sys, int id, int channel) {
  switch (sys.Char()) {
    case 'G': return GetGPSFreq(id);
    case 'J': return GetQZSFreq(id);
    case 'E': return GetGALFreq(id);
    case 'C': return GetBDSFreq(id);
    case 'R': return GetGLOFreq(id, channel);
    default: return std::nullopt;
  }
}

Duration ms(int64_t v) { return kMillisecond * v; }

// Half away from zero, to the millimetre, millicycle, mHz and 0.001 dB-Hz of RINEX.
double round3(double x) { return std::round(x * 1000) / 1000; }

// The satellite of a record: system and number are all a record keeps of it.
common::PRN satellite(common::SatSys sys, int num) {
  common::PRN p;
  p.Sys = sys;
  p.Num = num;
  return p;
}

constexpr int64_t kWeekMs = 7 * kDayMs;

// Seen in real streams: a BeiDou time of week just before the week's end written as a negative
// number in 30 bits (2^30 - 14,000 for -14 s). No valid time of week reaches a whole week.
bool wrappedTow(const msm7Header& h) { return h.Sys != common::kSysGLO && h.Tow >= kWeekMs; }
int64_t towOf(const msm7Header& h) { return wrappedTow(h) ? h.Tow - (int64_t{1} << 30) : h.Tow; }

// What a cell holds, by the markers and the satellite's rough range.
struct CellHas {
  bool C, L, D, S;
};
CellHas cellHas(const SatDataMSM7& sat, const SignalDataMSM7& c) {
  // A rough range of 255 ms marks the satellite's ranges invalid: its fine values mean nothing.
  const bool rough = sat.NumIntegerMsec != kNoIntegerMsec;
  return {rough && c.Range != kNoRange, rough && c.Phase != kNoPhase,
          sat.RoughPhaseRate != kNoRoughRate && c.PhaseRate != kNoRate, c.CNR != 0};
}

// Position of code (system, signal, type) in its system's list; -1 when absent.
using CodeIndex = std::array<std::array<std::array<int16_t, 4>, kNumSig>, kNumSys>;

// Warns once per kind of cell that cannot be converted, and counts them all.
class SkipNotes {
 public:
  void NoCode(common::SatSys sys, int id) {
    if (seenCode_.insert({sys.Char(), id}).second) {
      logger::Warnf("signalID='%d' for sys='%s' is not supported.\n", id, sys);
    }
    ++count_;
  }
  void NoFreq(common::SatSys sys, int id) {
    if (seenFreq_.insert({sys.Char(), id}).second) {
      logger::Warnf("freq is not defined for signalID='%d', sys='%s'.\n", id, sys);
    }
    ++count_;
  }
  void Summary() const {
    if (count_ > 1) logger::Warnf("cells not converted for want of a signal code or a frequency: %d\n", count_);
  }

 private:
  std::set<std::pair<char, int>> seenCode_, seenFreq_;
  int64_t count_ = 0;
};

std::string fmtSignalData(const SignalDataMSM7& c) {
  return Sprintf("{Range:%d Phase:%d LockTime:%d HalfCycleAmb:%d CNR:%d PhaseRate:%d}", c.Range, c.Phase, c.LockTime,
                 c.HalfCycleAmb, c.CNR, c.PhaseRate);
}

// The cells of one message: calls fn(satellite position, signal position, cell index) for
// every present cell, every index checked against the lists it reads.
template <class Fn>
void forEachCell(const MSM7Data& m, Fn fn) {
  const msm7Header& h = m.Header;
  size_t k = 0;
  for (int i = 0; i < h.NumSat && static_cast<size_t>(i) < m.SatData.size(); ++i) {
    for (int j = 0; j < h.NumSig; ++j) {
      const size_t bit = static_cast<size_t>(i) * static_cast<size_t>(h.NumSig) + static_cast<size_t>(j);
      if (bit >= h.CellMask.size() || !h.CellMask[bit]) continue;
      if (k >= m.SignalData.size()) return;
      fn(i, j, k++);
    }
  }
}

}  // namespace

bool HasEpoch(const msm7Header& h) {
  return sysIndex(h.Sys) >= 0 && h.NumCell > 0 && !h.TooManyCells() &&
         h.Satellites.size() == static_cast<size_t>(h.NumSat) && h.Signals.size() == static_cast<size_t>(h.NumSig);
}

GloChannels GloChannelsOf(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs) {
  GloChannels nav;
  for (const auto& e : ephs) {
    if (const auto c = e->GloChannel()) nav[c->Slot] = c->Channel;
  }
  return nav;
}

Time GuessToc(int64_t tow, Time apr) {
  const int w = apr.ToCivil().wday;
  const Time start = apr.Truncate(kDay).Add(-(kDay * w));
  Time t = start.Add(ms(tow));
  const Time next = t.Add(kWeek), prev = t.Add(-kWeek);
  if (next.Sub(apr).Abs() < t.Sub(apr).Abs()) t = next;
  if (prev.Sub(apr).Abs() < t.Sub(apr).Abs()) t = prev;
  return t;
}

Time EpochTime(const msm7Header& h, Time ref) {
  switch (h.Sys.Char()) {
    case 'R': {
      const Time refUTC = ref.Add(-(kSecond * utils::GPSLeapSec(ref)));
      Time t;
      if (h.GloDay == 7) {
        // No day of week: the time of day nearest the reference.
        const Time day = refUTC.Truncate(kDay).Add(ms(h.GloTod - kGloTimeAheadMs));
        t = day;
        for (int d : {-1, 1}) {
          const Time c = day.Add(kDay * d);
          if (c.Sub(refUTC).Abs() < t.Sub(refUTC).Abs()) t = c;
        }
      } else {
        t = GuessToc(h.Tow, refUTC);
      }
      return t.Add(kSecond * utils::GPSLeapSec(t));
    }
    case 'C': return GuessToc(towOf(h), ref.Add(-kBDTBehindGPS)).Add(kBDTBehindGPS);
    default: return GuessToc(towOf(h), ref);
  }
}

std::optional<Time> EpochChain::Next(const msm7Header& h) {
  if (!HasEpoch(h)) return std::nullopt;
  ref_ = EpochTime(h, ref_);
  return ref_;
}

std::vector<std::optional<Time>> EpochChain::Times(const MSM7List& msms) {
  std::vector<std::optional<Time>> out(msms.size());
  msm7Header h;
  for (size_t m = 0; m < msms.size(); ++m) {
    msms.DecodeHeader(m, h);
    out[m] = Next(h);
  }
  return out;
}

struct MsmScan::Impl {
  CodeIndex codeIdx;
  common::ObsTypes types;           // each system's codes, in order of first appearance
  std::array<int, kNumSat> gloExt;  // channel of each slot by its latest valid extended info
  std::array<bool, kNumSat> gloSeen{};
  std::array<bool, kNumSat> gloNoExt{};  // some message of the slot gives no valid channel
  int64_t wrapped = 0;
  size_t messages = 0;

  Impl() {
    for (auto& sys : codeIdx)
      for (auto& id : sys) id.fill(-1);
    gloExt.fill(-100);
  }
};

MsmScan::MsmScan() : impl_(std::make_unique<Impl>()) {}
MsmScan::~MsmScan() = default;
MsmScan::MsmScan(MsmScan&&) noexcept = default;
MsmScan& MsmScan::operator=(MsmScan&&) noexcept = default;
size_t MsmScan::Size() const { return impl_->messages; }

void MsmScan::Add(const MSM7Data& msg) {
  Impl& S = *impl_;
  const msm7Header& h = msg.Header;
  // Every message scanned is one the conversion makes an epoch of.
  KAVRO_RTCM3_CHECK(HasEpoch(h));
  ++S.messages;
  const int si = sysIndex(h.Sys);
  S.wrapped += wrappedTow(h);
  if (h.Sys == common::kSysGLO) {
    for (int i = 0; i < h.NumSat && static_cast<size_t>(i) < msg.SatData.size(); ++i) {
      const int slot = h.Satellites[static_cast<size_t>(i)];
      S.gloSeen[static_cast<size_t>(slot)] = true;
      const uint8_t ext = msg.SatData[static_cast<size_t>(i)].ExtInfo;
      if (ext <= kMaxGloExtInfo) S.gloExt[static_cast<size_t>(slot)] = ext - 7;
      else S.gloNoExt[static_cast<size_t>(slot)] = true;
    }
  }
  std::vector<common::ObsCode>& list = S.types[h.Sys];
  forEachCell(msg, [&](int i, int j, size_t k) {
    const int id = h.Signals[static_cast<size_t>(j)];
    const std::string_view code = ObsCode(h.Sys, id);
    if (code.empty()) return;
    const CellHas has = cellHas(msg.SatData[static_cast<size_t>(i)], msg.SignalData[k]);
    const bool want[4] = {has.C, has.L, has.D, has.S};
    for (size_t ty = 0; ty < 4; ++ty) {
      int16_t& idx = S.codeIdx[static_cast<size_t>(si)][static_cast<size_t>(id)][ty];
      if (!want[ty] || idx >= 0) continue;
      const char text[3] = {kTypes[ty], code[0], code[1]};
      auto oc = utils::StrToObsCode3(std::string_view(text, 3));
      if (!oc) return;  // every code of the table parses
      idx = static_cast<int16_t>(list.size());
      list.push_back(*oc);
    }
  });
}

namespace {

// The messages of a list in time order, ties in reading order.
class listFeed final : public MsmFeed {
 public:
  listFeed(const MSM7List& msms, std::vector<std::optional<Time>> epochs) : msms_(msms), epochs_(std::move(epochs)) {
    KAVRO_RTCM3_CHECK(epochs_.size() == msms.size());
    for (size_t m = 0; m < epochs_.size(); ++m) {
      if (epochs_[m]) order_.push_back(m);
    }
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return *epochs_[a] < *epochs_[b]; });
    msm7Header h;
    nSats_.resize(msms.size());
    for (size_t m : order_) {
      msms.DecodeHeader(m, h);
      nSats_[m] = static_cast<uint8_t>(h.NumSat);
    }
  }
  size_t Size() const override { return order_.size(); }
  Time Epoch(size_t k) const override { return *epochs_[order_[k]]; }
  common::SatSys System(size_t k) const override { return msms_.System(order_[k]); }
  int NumSat(size_t k) const override { return nSats_[order_[k]]; }
  Status Decode(size_t k, MSM7Data& out) override {
    msms_.Decode(order_[k], out);
    return {};
  }
  std::vector<Time> ReadingOrder() const override {
    std::vector<Time> out;
    for (const auto& t : epochs_) {
      if (t) out.push_back(*t);
    }
    return out;
  }

 private:
  const MSM7List& msms_;
  std::vector<std::optional<Time>> epochs_;
  std::vector<size_t> order_;
  std::vector<uint8_t> nSats_;
};

}  // namespace

std::unique_ptr<MsmFeed> ListFeed(const MSM7List& msms, std::vector<std::optional<Time>> epochs) {
  return std::make_unique<listFeed>(msms, std::move(epochs));
}

struct MSM7Converter::State {
  std::unique_ptr<MsmFeed> feed;
  MsmScan scan;
  size_t next = 0;  // first message of the feed not yet converted
  std::optional<Error> err;
  std::array<std::optional<int>, kNumSat> channel;  // GLONASS channel of each slot by its ephemeris
  std::vector<int32_t> lockMemory = std::vector<int32_t>(static_cast<size_t>(kNumSys * kNumSat * kNumSig), -1);
  std::vector<int32_t> satSlot = std::vector<int32_t>(static_cast<size_t>(kNumSys * kNumSat), -1);
  std::vector<size_t> slotKeys;
  std::vector<uint32_t> slotOff;  // first value of each record in the epoch
  std::vector<uint8_t> slotConflict;
  std::vector<size_t> pos;      // first value of each satellite of one message
  std::vector<MSM7Data> group;  // the messages of one epoch, decoded
  SkipNotes skips;
  common::ObsTypes types;  // each system's codes, in the order of the records' values
  rinex::ObsD head;
};

MSM7Converter::MSM7Converter(const MSM7List& msms, Time apr, const GloChannels& nav, const utils::HeaderStamp& stamp)
    : MSM7Converter(msms, EpochChain(apr).Times(msms), nav, stamp) {}

MSM7Converter::MSM7Converter(const MSM7List& msms, std::vector<std::optional<Time>> epochs, const GloChannels& nav,
                             const utils::HeaderStamp& stamp) {
  KAVRO_RTCM3_CHECK(epochs.size() == msms.size());
  MsmScan scan;
  MSM7Data msg;
  for (size_t m = 0; m < msms.size(); ++m) {
    if (!epochs[m]) continue;
    msms.Decode(m, msg);
    scan.Add(msg);
  }
  init(std::move(scan), ListFeed(msms, std::move(epochs)), nav, stamp);
}

MSM7Converter::MSM7Converter(MsmScan scan, std::unique_ptr<MsmFeed> feed, const GloChannels& nav,
                             const utils::HeaderStamp& stamp) {
  init(std::move(scan), std::move(feed), nav, stamp);
}

void MSM7Converter::init(MsmScan scan, std::unique_ptr<MsmFeed> feed, const GloChannels& nav,
                         const utils::HeaderStamp& stamp) {
  st_ = std::make_unique<State>();
  State& S = *st_;
  S.feed = std::move(feed);
  S.scan = std::move(scan);
  const MsmScan::Impl& sc = *S.scan.impl_;
  KAVRO_RTCM3_CHECK(sc.messages == S.feed->Size());

  int64_t nEpochs = 0;
  if (logger::g_debug) {
    std::optional<Time> prevTime;
    for (const Time t : S.feed->ReadingOrder()) {
      if (prevTime && *prevTime == t) continue;
      ++nEpochs;
      prevTime = t;
      logger::Debugf("checking epochs... nepoch=%d, time=%v\n", nEpochs, t);
    }
  }
  if (sc.wrapped > 0) {
    logger::Warnf("messages whose time of week exceeds a week, read as negative times wrapped in 30 bits: %d\n",
                  sc.wrapped);
  }

  // GLONASS channels. A message whose extended information gives none takes the slot's channel
  // from the latest ephemeris; without one its phases and Dopplers stay missing. The header
  // lists the channel the messages give, else the ephemeris's; a slot with neither is left out.
  common::GloFreqNumber gfn;
  for (int slot = 1; slot < kNumSat; ++slot) {
    const size_t s = static_cast<size_t>(slot);
    if (!sc.gloSeen[s]) continue;
    const auto navIt = nav.find(slot);
    if (navIt != nav.end()) S.channel[s] = navIt->second;
    if (sc.gloNoExt[s] && navIt == nav.end()) {
      if (sc.gloExt[s] > -100) {
        logger::Warnf(
            "R%02d: frequency channel unknown in some messages (no valid extended information, no GLONASS "
            "ephemeris): their phases and Dopplers are left out\n",
            slot);
      } else {
        logger::Warnf(
            "R%02d: frequency channel unknown (no valid extended information, no GLONASS ephemeris): its "
            "phases and Dopplers are left out\n",
            slot);
      }
    }
    if (sc.gloExt[s] > -100) {
      gfn[common::MakePRN(common::kSysGLO, slot)] = sc.gloExt[s];
    } else if (S.channel[s]) {
      gfn[common::MakePRN(common::kSysGLO, slot)] = *S.channel[s];
    }
  }

  if (logger::g_debug) {
    logger::Debugf("numEpoch: %d\n", nEpochs);
    logger::Debugf("glo FCNs: %+v\n", static_cast<const std::map<common::PRN, int>&>(gfn));
    using TypesMap = std::map<common::SatSys, std::vector<common::ObsCode>>;
    logger::Debugf("obsTypes: %+v\n", static_cast<const TypesMap&>(sc.types));
    logger::Debugf("obsIndex: %+v\n", sc.types.Index());
  }

  rinex::RinexObsHeader& hdr = S.head.HeaderData;
  hdr = rinex::ConvertedObsHeader(stamp);
  S.types = sc.types;
  hdr.ObsTypes = sc.types;
  if (!gfn.empty()) hdr.Gfn = std::move(gfn);
  S.head.OutSysTime = common::kSysGPS;
}

MSM7Converter::~MSM7Converter() = default;

rinex::ObsD& MSM7Converter::Head() { return st_->head; }

std::optional<Time> MSM7Converter::FirstEpoch() const {
  return st_->feed->Size() == 0 ? std::nullopt : std::optional<Time>(st_->feed->Epoch(0));
}

std::optional<Time> MSM7Converter::LastEpoch() const {
  const size_t n = st_->feed->Size();
  return n == 0 ? std::nullopt : std::optional<Time>(st_->feed->Epoch(n - 1));
}

double MSM7Converter::Spacing() const {
  const MsmFeed& feed = *st_->feed;
  // Messages of one instant make one epoch.
  rinex::SpacingTally tally;
  for (size_t k = 0; k < feed.Size(); ++k) tally.Add(feed.Epoch(k));
  return tally.MostFrequent();
}

const Error* MSM7Converter::Err() const { return st_->err ? &*st_->err : nullptr; }

// ---- second pass: values, in time order (lock times grow with time) ----
size_t MSM7Converter::Next(std::vector<rinex::ObsData>& out, size_t maxEpochs) {
  State& S = *st_;
  if (S.err) return 0;
  MsmFeed& feed = *S.feed;
  const common::ObsTypes& types = S.types;
  auto codesOf = [&](common::SatSys sys) {
    const auto it = types.find(sys);
    return it == types.end() ? size_t{0} : it->second.size();
  };

  // The batch's epochs, and their values in one block taken at once: every message's
  // satellites count (a satellite sent twice in an epoch only once, so this bounds the need).
  const size_t n = feed.Size();
  size_t end = S.next, nEpochs = 0, bound = 0;
  while (end < n && nEpochs < maxEpochs) {
    size_t e2 = end + 1;
    while (e2 < n && feed.Epoch(e2) == feed.Epoch(end)) ++e2;
    for (size_t k = end; k < e2; ++k) bound += static_cast<size_t>(feed.NumSat(k)) * codesOf(feed.System(k));
    ++nEpochs;
    end = e2;
  }
  if (nEpochs == 0) return 0;
  // The batch's messages decoded before anything is made of them: one that cannot be read
  // again ends the conversion with nothing half made.
  auto& group = S.group;
  if (group.size() < end - S.next) group.resize(end - S.next);
  for (size_t k = S.next; k < end; ++k) {
    if (auto st = feed.Decode(k, group[k - S.next]); !st) {
      S.err = st.error();
      return 0;
    }
  }
  // Offsets within a block are 32-bit byte counts.
  KAVRO_RTCM3_CHECK(bound < (size_t{1} << 29));
  rinex::ObsBlock* blk = rinex::ObsBlock::Allocate(std::max<size_t>(bound, 1) * (sizeof(double) + 1), 0);
  blk->flagsBase = static_cast<uint32_t>(bound * sizeof(double));
  utils::PopulatePages(blk->Bytes(), bound * (sizeof(double) + 1));
  double* const allVals = reinterpret_cast<double*>(blk->Bytes());
  uint8_t* const allFlags = reinterpret_cast<uint8_t*>(blk->Bytes() + blk->flagsBase);
  size_t blkUsed = 0;
  uint32_t blkRecords = 0;

  out.reserve(out.size() + nEpochs);
  for (size_t g = S.next; g < end;) {
    size_t g2 = g + 1;
    while (g2 < end && feed.Epoch(g2) == feed.Epoch(g)) ++g2;
    const size_t g0 = S.next;  // the group's messages lie at group[k - g0]

    // The epoch's records: one per satellite, the first message to name it places it.
    auto& satSlot = S.satSlot;
    for (size_t key : S.slotKeys) satSlot[key] = -1;
    S.slotKeys.clear();
    S.slotOff.clear();
    uint32_t nv = 0;
    for (size_t k = g; k < g2; ++k) {
      const msm7Header& h = group[k - g0].Header;
      const size_t si = static_cast<size_t>(sysIndex(h.Sys));
      for (uint8_t num : h.Satellites) {
        const size_t key = si * kNumSat + num;
        if (satSlot[key] >= 0) continue;
        satSlot[key] = static_cast<int32_t>(S.slotKeys.size());
        S.slotKeys.push_back(key);
        S.slotOff.push_back(nv);
        nv += static_cast<uint32_t>(codesOf(h.Sys));
      }
    }
    rinex::ObsData& ep = out.emplace_back();
    ep.TT = feed.Epoch(g);
    ep.ClkOffset = common::NaNValue();
    ep.Satobss.reserve(S.slotKeys.size());
    double* vals = allVals + blkUsed;
    uint8_t* flags = allFlags + blkUsed;
    std::fill(vals, vals + nv, common::NaNValue());
    std::fill(flags, flags + nv, uint8_t{0});
    for (size_t r = 0; r < S.slotKeys.size(); ++r) {
      const common::SatSys sys(kSysLetters[S.slotKeys[r] / kNumSat]);
      const uint32_t stop = r + 1 < S.slotKeys.size() ? S.slotOff[r + 1] : nv;
      ep.Satobss.emplace_back(satellite(sys, static_cast<int>(S.slotKeys[r] % kNumSat)), sys, blk,
                              static_cast<uint32_t>((blkUsed + S.slotOff[r]) * sizeof(double)),
                              static_cast<uint16_t>(stop - S.slotOff[r]));
    }
    blkUsed += nv;
    blkRecords += static_cast<uint32_t>(S.slotKeys.size());
    S.slotConflict.assign(S.slotKeys.size(), 0);

    for (size_t k = g; k < g2; ++k) {
      const MSM7Data& msg = group[k - g0];
      const msm7Header& h = msg.Header;
      const int si = sysIndex(h.Sys);
      S.pos.clear();
      for (uint8_t num : h.Satellites) {
        S.pos.push_back(S.slotOff[static_cast<size_t>(satSlot[static_cast<size_t>(si) * kNumSat + num])]);
      }

      forEachCell(msg, [&](int i, int j, size_t kc) {
        const int id = h.Signals[static_cast<size_t>(j)];
        const int satNum = h.Satellites[static_cast<size_t>(i)];
        const SatDataMSM7& sat = msg.SatData[static_cast<size_t>(i)];
        const SignalDataMSM7& cell = msg.SignalData[kc];
        const std::string_view code = ObsCode(h.Sys, id);
        if (code.empty()) {
          S.skips.NoCode(h.Sys, id);
          return;
        }
        // GLONASS FDMA signals need the satellite's channel; without one their phase and
        // Doppler stay missing.
        std::optional<int> ch = 0;
        if (h.Sys == common::kSysGLO) {
          if (sat.ExtInfo <= kMaxGloExtInfo) ch = sat.ExtInfo - 7;
          else ch = S.channel[static_cast<size_t>(satNum)];
        }
        const std::optional<double> f = frequency(h.Sys, id, ch.value_or(0));
        if (!f) {
          S.skips.NoFreq(h.Sys, id);
          return;
        }
        const bool fdma = h.Sys == common::kSysGLO && ((id >= 2 && id <= 3) || (id >= 8 && id <= 9));
        const bool freqKnown = !fdma || ch.has_value();

        int32_t& mem = S.lockMemory[(static_cast<size_t>(si) * kNumSat + static_cast<size_t>(satNum)) * kNumSig +
                                    static_cast<size_t>(id)];
        // A lock time that went down means the tracking loop restarted in between.
        const bool lost = mem >= 0 && cell.LockTime < mem;
        mem = cell.LockTime;

        const CellHas has = cellHas(sat, cell);
        const auto& idx = S.scan.impl_->codeIdx[static_cast<size_t>(si)][static_cast<size_t>(id)];
        const size_t base = S.pos[static_cast<size_t>(i)];
        const size_t slot =
            static_cast<size_t>(satSlot[static_cast<size_t>(si) * kNumSat + static_cast<size_t>(satNum)]);
        // A satellite sent twice in one epoch fills one record; where both give a value, the
        // first stays.
        auto put = [&](int16_t at, double v, char lli) {
          if (at < 0) return;
          const size_t q = base + static_cast<size_t>(at);
          if (std::isnan(vals[q])) {
            vals[q] = v;
            flags[q] = rinex::SatObs::encode(lli);
          } else if (vals[q] != v) {
            S.slotConflict[slot] = 1;
          }
        };
        const double rough = sat.NumIntegerMsec + sat.RoughRange * P2(-10);  // ms
        double r = 0, p = 0, snr = 0, rate = 0;
        if (has.C) {
          r = (cell.Range * P2(-29) + rough) * common::kSpeedOfLight * 0.001;
          put(idx[0], round3(r), 0);
        }
        if (has.L && freqKnown) {
          p = (cell.Phase * P2(-31) + rough) * 0.001 * *f;
          char lli = 0;
          if (lost) lli = cell.HalfCycleAmb ? '3' : '1';
          else if (cell.HalfCycleAmb) lli = '2';
          put(idx[1], round3(p), lli);
        }
        if (has.D && freqKnown) {
          rate = 0.0001 * cell.PhaseRate + sat.RoughPhaseRate;
          put(idx[2], round3(-rate * *f / common::kSpeedOfLight), 0);
        }
        if (has.S) {
          snr = cell.CNR * P2(-4);
          put(idx[3], round3(snr), 0);
        }
        if (logger::g_debug) {
          logger::Debugf("%s\n", fmtSignalData(cell));
          logger::Debugf("idxAll=%d, idx=%d, PRN=%s, code=%s, r=%f, p=%f, snr=%.1f, doppler=%f, lt=%d, slip=%v, f=%e\n",
                         i * h.NumSig + j, kc, common::MakePRN(h.Sys, satNum), code, r, p, snr, rate, cell.LockTime,
                         lost, *f);
        }
      });
    }
    for (size_t r = 0; r < S.slotKeys.size(); ++r) {
      if (S.slotConflict[r]) {
        logger::Warnf("%v: %s sent twice in one epoch with different values; the first are kept\n", ep.TT,
                      ep.Satobss[r].PRN());
      }
    }
    ep.NumSat = static_cast<int>(ep.Satobss.size());
    g = g2;
  }
  // Each record holds the block; it goes with the last of them. A batch always has records.
  blk->refs.store(blkRecords, std::memory_order_relaxed);
  S.next = end;
  if (end == n) S.skips.Summary();
  return nEpochs;
}

Result<rinex::ObsD> ConvMSM7Datas(const MSM7List& msms, Time apr, const GloChannels& nav,
                                  const utils::HeaderStamp& stamp) {
  MSM7Converter conv(msms, apr, nav, stamp);
  rinex::ObsD obs = conv.Head();
  while (conv.Next(obs.Data, 256) > 0) {}
  if (logger::g_debug && !obs.Data.empty()) {
    logger::Debugf("obss[0]: {TT:%v NumSat:%d}\n", obs.Data[0].TT, obs.Data[0].NumSat);
  }
  return obs;
}

}  // namespace kavro::rtcm3
