/*
 * Parses the shared option texts that choose systems, satellites and the output time system, and
 * rewrites the global satellite-system sort order. The parsers walk their input item by item, keep
 * what they can read and log each skipped character or item, so a bad option never stops a run.
 * The sort-order functions read the current systems and their rank values from satSysOrderSlice,
 * build a new sequence of systems, and hand it with the unchanged ranks to setOrder, which
 * installs the pairing through SetSatSysOrder.
 */
#include "common/util.h"

#include <cstdint>

#include "common/log.h"
#include "common/number_parse.h"

namespace kavro::common {
namespace {

// The system letters an option may name; the blank that means GPS is handled only by
// ParsePrnOptionItem.
bool isOptSystem(char c) { return std::string_view("CEGIJRS").find(c) != std::string_view::npos; }

// Hands the existing rank values, in their order, to the systems in their new order.
void setOrder(const std::vector<SatSys>& systems, const std::vector<int>& ranks) {
  std::map<SatSys, int> order;
  // Pairs by position: with ranks 1,2,3 and systems E,G,R, E gets 1, G 2 and R 3.
  for (size_t k = 0; k < systems.size(); ++k) order[systems[k]] = ranks[k];
  SetSatSysOrder(order);
}

}  // namespace

std::vector<SatSys> ParseSatOpt(std::string_view text) {
  std::vector<SatSys> out;
  while (!text.empty()) {
    uint32_t r = 0;
    size_t width = DecodeRune(text, 0, r);
    if (width == 0) {  // one byte that is no character stands for U+FFFD, and the walk moves on
      r = 0xFFFD;
      width = 1;
    }
    // Only ASCII code points are narrowed to char; narrowing U+0147 would otherwise turn it into
    // 'G'.
    if (r < 0x80 && isOptSystem(static_cast<char>(r))) {
      const SatSys s(static_cast<char>(r));
      // Repeats keep their first place: "GRG" gives G,R.
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    } else {
      logger::Warnf("not supported satsys: sys='%c'\n", static_cast<int32_t>(r));
    }
    text.remove_prefix(width);
  }
  return out;
}

Result<PRN> ParsePrnOptionItem(std::string_view text) {
  // One system column and two number columns are the least an item can hold; any columns after the
  // third are ignored.
  if (text.size() < 3) return Failf("invalid PRN string: %s", text);
  SatSys sys;
  if (text[0] == ' ') {
    sys = kSysGPS;
  } else if (isOptSystem(text[0])) {
    sys = SatSys(text[0]);
  } else {
    return Failf("not supported satsys: %s", text.substr(0, 1));
  }
  // "G 5" reads its number from " 5", trimmed to "5".
  auto num = Atoi(TrimSpace(text.substr(1, 2)));
  if (!num) return Fail(num.error());
  PRN p;
  p.Sys = sys;
  p.Num = static_cast<int>(*num);
  p.Str = text.substr(0, 3);
  return p;
}

std::vector<PRN> ParsePRNOpt(std::string_view text) {
  std::vector<PRN> out;
  // Without this, an empty option would yield one empty item and a warning.
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // The last item runs to the end of the text; "G01,,R05" yields an empty middle item, which is
    // warned about and skipped.
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    auto prn = ParsePrnOptionItem(TrimSpace(item));
    if (prn) {
      out.push_back(*prn);
    } else {
      logger::Warnf("invalid PRNOpt: skipped '%s', err='%v'\n", item, prn.error());
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

SatSys ParseSysTimeOpt(std::string_view text) {
  if (text.empty()) return SatSys();
  if (const SatSys s = SatSysByName(text); !s.empty()) {
    if (s == kSysSBS) {
      logger::Infof("systime '%s' is treated as '%s'\n", text, "G");
      return kSysGPS;
    }
    return s;
  }
  // "BDT" is a time-system name that SatSysByName does not give, so it is mapped here.
  if (text == "BDT") return kSysBDS;
  logger::Warnf("not supported timeSysOpt: skipped '%s'\n", text);
  return SatSys();
}

Status ChangeSatSortOrder(const std::vector<SatSys>& systems) {
  const auto [current, ranks] = satSysOrderSlice();
  std::vector<SatSys> next = systems;
  for (SatSys s : current)
    if (std::find(systems.begin(), systems.end(), s) == systems.end()) next.push_back(s);
  // The new list holds the given systems plus the current ones not given, so its size equals the
  // current size exactly when every given system is known and none repeats: with G,R,E current,
  // "EE" gives E,E,G,R and "X" gives X,G,R,E, both four long.
  if (next.size() != current.size()) return Failf("invalid satellite list: %v", systems);
  setOrder(next, ranks);
  return {};
}

void ChangeSatSortOrderAlphabetical() {
  auto [systems, ranks] = satSysOrderSlice();
  // Ranks stay in their positions, so after the sort the first system in SatSys order takes the
  // first rank.
  std::sort(systems.begin(), systems.end());
  setOrder(systems, ranks);
}

std::string SatSortOrderText() {
  std::string s;
  for (SatSys sys : satSysOrderSlice().first) s += sys.Str();
  return s;
}

}  // namespace kavro::common
