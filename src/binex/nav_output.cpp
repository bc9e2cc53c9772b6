#include "binex/nav_output.h"

#include <algorithm>

#include "common/navtypes.h"
#include "common/rinex_version.h"
#include "rinex/converted_header.h"
#include "rinex/nav/ephemeris.h"
#include "utils/output_target.h"
#include "utils/timeutil.h"
#include "utils/version_comment.h"

namespace kavro::binex {

namespace {

// Decoded records held in a list.
class ListedEphemerides final : public EphemerisSource {
 public:
  explicit ListedEphemerides(const std::vector<std::optional<BinexEphemeris>>& navs) {
    for (const auto& n : navs) {
      if (n) list_.push_back(&*n);
    }
  }
  size_t size() const override { return list_.size(); }
  NavItem Item(size_t i) const override {
    const BinexEphemeris& e = *list_[i];
    return {e.ClockTime(), e.GetPRN(), common::NavMsgTypeOrder(NavMsgType(e))};
  }
  Result<BinexEphemeris> Get(size_t i) override { return *list_[i]; }

 private:
  std::vector<const BinexEphemeris*> list_;
};

}  // namespace

Status OutputRinexNav(EphemerisSource& src, const std::string& outfile, const std::string& version,
                      const rinex::OutOptRinexNav& opt) {
  // A file with a blank version field and no record text would pass for a result.
  if (!common::IsSupportedRinexVersion(version)) return Failf("not supported RINEX version '%s'", version);
  rinex::Ephemeris eph;
  rinex::RinexNavHeader& h = eph.HeaderData;
  h = rinex::ConvertedNavHeader(version, utils::RunStamp(), utils::KavroVersionComment("tesmo"));
  const size_t n = src.size();
  if (n > 0) {
    h.LeapSeconds.LeapSec = utils::GPSLeapSec(src.Item(0).Toc);
    h.LeapSeconds.LeapSecF = h.LeapSeconds.WeekF = h.LeapSeconds.DayNumF = -1;
    h.LeapSeconds.Sys = common::SatSys();
  } else {
    h.LeapSeconds = {0, 0, 0, 0, common::SatSys()};
  }

  // The records written, and their systems.
  std::vector<std::uint32_t> chosen;
  common::SatSys sys;
  for (size_t i = 0; i < n; ++i) {
    const NavItem it = src.Item(i);
    if (!rinex::NavSelected(it.Toc, it.Sat, opt)) continue;
    chosen.push_back(static_cast<std::uint32_t>(i));
    if (sys.empty()) {
      sys = it.Sat.Sys;
    } else if (sys != it.Sat.Sys) {
      sys = common::kSysMixed;
    }
  }
  // Converting a record may warn about it: every record is converted, those not chosen too.
  const bool sorted = opt.SortPRN;
  if (chosen.empty()) {
    // The writer's own refusal, with its messages: nothing is left to write.
    for (size_t i = 0; i < n; ++i) {
      auto e = src.Get(i);
      if (!e) return Fail(e.error());
      auto d = e->ToEphData();
      if (eph.Data.empty()) eph.Data.push_back(std::move(d));
    }
    return rinex::OutputNavRinex(outfile, eph, opt);
  }
  rinex::SettleNavHeader(h, sys);
  if (sorted) {
    std::vector<std::pair<Time, int>> keys(n);
    for (std::uint32_t i : chosen) {
      const NavItem it = src.Item(i);
      keys[i] = {it.Toc, rinex::NavSortKey(it.Sat, it.MsgTypeOrder)};
    }
    // The comparison of Ephemeris::Sort over the same sequence: the same order, equal keys too.
    std::sort(chosen.begin(), chosen.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (keys[a].first != keys[b].first) return keys[a].first < keys[b].first;
      return keys[a].second < keys[b].second;
    });
  }

  auto target = utils::OutputTarget::Open(outfile);
  if (!target) return Fail(target.error());
  std::string text;
  for (const auto& l : h.ToStringRinex()) {
    text += l;
    text += '\n';
  }
  // Written a few hundred records at a time.
  constexpr size_t kFlushAt = 256 << 10;
  auto write = [&](size_t i) -> Status {
    auto e = src.Get(i);
    if (!e) return Fail(e.error());
    text += e->ToEphData()->ToString(h.Version);
    if (text.size() >= kFlushAt) {
      (*target)->Write(text);
      text.clear();
    }
    return {};
  };
  // Those not chosen are converted only for what converting them says.
  auto convertOnly = [&](size_t i) -> Status {
    auto e = src.Get(i);
    if (!e) return Fail(e.error());
    (void)e->ToEphData();
    return {};
  };
  if (sorted) {
    std::vector<bool> isChosen(n);
    for (std::uint32_t i : chosen) isChosen[i] = true;
    for (size_t i = 0; i < n; ++i) {
      if (isChosen[i]) continue;
      if (auto st = convertOnly(i); !st) return st;
    }
    for (std::uint32_t i : chosen) {
      if (auto st = write(i); !st) return st;
    }
  } else {
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
      const bool isChosen = next < chosen.size() && chosen[next] == i;
      next += isChosen;
      if (auto st = isChosen ? write(i) : convertOnly(i); !st) return st;
    }
  }
  (*target)->Write(text);
  return (*target)->Commit();
}

Status OutputRinexNav(const std::vector<std::optional<BinexEphemeris>>& navs, const std::string& outfile,
                      const std::string& version, const rinex::OutOptRinexNav& opt) {
  ListedEphemerides src(navs);
  return OutputRinexNav(src, outfile, version, opt);
}

}  // namespace kavro::binex
