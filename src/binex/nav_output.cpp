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
  Status Copies(const CopyVisitor& each) override {
    for (size_t i = 0; i < list_.size(); ++i) {
      if (auto st = each(i, [&] { return Result<BinexEphemeris>(*list_[i]); }); !st) return st;
    }
    return {};
  }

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

  // The records written, and their systems: every copy of a record is written or none.
  std::vector<std::uint8_t> chosen(n, 0);
  bool anyChosen = false;
  common::SatSys sys;
  for (size_t i = 0; i < n; ++i) {
    const NavItem it = src.Item(i);
    if (!rinex::NavSelected(it.Toc, it.Sat, opt)) continue;
    chosen[i] = 1;
    anyChosen = true;
    if (sys.empty()) {
      sys = it.Sat.Sys;
    } else if (sys != it.Sat.Sys) {
      sys = common::kSysMixed;
    }
  }
  // Converting a record may warn about it: every copy is converted, those not chosen too.
  if (!anyChosen) {
    // The writer's own refusal, with its messages: nothing is left to write.
    auto st = src.Copies([&](size_t, const CopyDecoder& decode) -> Status {
      auto e = decode();
      if (!e) return Fail(e.error());
      auto d = e->ToEphData();
      if (eph.Data.empty()) eph.Data.push_back(std::move(d));
      return {};
    });
    if (!st) return st;
    return rinex::OutputNavRinex(outfile, eph, opt);
  }
  rinex::SettleNavHeader(h, sys);

  auto target = utils::OutputTarget::Open(outfile);
  if (!target) return Fail(target.error());
  std::string text;
  for (const auto& l : h.ToStringRinex()) {
    text += l;
    text += '\n';
  }
  // Written a few hundred records at a time.
  constexpr size_t kFlushAt = 256 << 10;
  auto write = [&](const BinexEphemeris& e) {
    text += e.ToEphData()->ToString(h.Version);
    if (text.size() >= kFlushAt) {
      (*target)->Write(text);
      text.clear();
    }
  };
  if (opt.SortPRN) {
    // The copies chosen, by record in reading order, sorted as the whole list of copies is
    // sorted (Ephemeris::Sort): the same order, equal keys too. Those not chosen are converted
    // first, only for what converting them says.
    std::vector<std::uint32_t> order;
    auto st = src.Copies([&](size_t i, const CopyDecoder& decode) -> Status {
      if (chosen[i]) {
        order.push_back(static_cast<std::uint32_t>(i));
        return {};
      }
      auto e = decode();
      if (!e) return Fail(e.error());
      (void)e->ToEphData();
      return {};
    });
    if (!st) return st;
    std::vector<std::pair<Time, int>> keys(n);
    for (size_t i = 0; i < n; ++i) {
      if (!chosen[i]) continue;
      const NavItem it = src.Item(i);
      keys[i] = {it.Toc, rinex::NavSortKey(it.Sat, it.MsgTypeOrder)};
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (keys[a].first != keys[b].first) return keys[a].first < keys[b].first;
      return keys[a].second < keys[b].second;
    });
    for (std::uint32_t i : order) {
      auto e = src.Get(i);
      if (!e) return Fail(e.error());
      write(*e);
    }
  } else {
    auto st = src.Copies([&](size_t i, const CopyDecoder& decode) -> Status {
      auto e = decode();
      if (!e) return Fail(e.error());
      if (chosen[i]) {
        write(*e);
      } else {
        (void)e->ToEphData();
      }
      return {};
    });
    if (!st) return st;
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
