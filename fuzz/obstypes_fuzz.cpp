// libFuzzer target for the observation-code mask of --obstypes: the mask text (given inline or
// as a file), then the mask laid over the code lists of a RINEX 2 and a RINEX 3 header as the
// writer and the merge do (intersection and union). Besides crashes and sanitizer reports it
// checks that the intersection keeps only codes of both sides, each with its position in the
// mask's list, and that the union holds every code of both sides.
//
// The first input byte picks the reading: even, the rest is the mask text; odd, it is the
// content of a file whose name is the mask.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "captured_log.h"
#include "scratch_file.h"
#include "common/types.h"
#include "rinex/obs/obs_edit.h"
#include "utils/gnss_parse.h"
#include "utils/obstypes_set.h"

namespace {

using namespace kavro;

common::ObsTypes header(std::initializer_list<std::pair<char, std::string_view>> lists) {
  common::ObsTypes t;
  for (const auto& [sys, codes] : lists) {
    auto& v = t[common::SatSys(sys)];
    for (size_t i = 0; i + 3 <= codes.size(); i += 4) {
      auto c = utils::StrToObsCode(codes.substr(i, 3));
      if (!c) std::abort();
      v.push_back(*c);
    }
  }
  return t;
}

bool holds(const std::vector<common::ObsCode>& list, const common::ObsCode& c, bool byText) {
  return std::ranges::any_of(list, [&](const common::ObsCode& x) { return byText ? x.Str == c.Str : x == c; });
}

// Intersection of a and b: every kept code is one of a's, and b's list holds it at the position
// given. RINEX 3 matches per system by all four fields; RINEX 2 by text over one list shared by
// all systems (the first list of each side).
void checkIntersection(const common::ObsTypes& a, const common::ObsTypes& b, std::string_view version) {
  const bool rinex2 = version.starts_with("2");
  const auto [kept, index] = utils::IntersectionObsTypes(a, b, version);
  for (const auto& [sys, codes] : kept) {
    const auto ix = index.find(sys);
    if (ix == index.end() || ix->second.size() != codes.size()) std::abort();
    if (codes.empty()) continue;
    const auto ia = rinex2 ? a.begin() : a.find(sys);
    const auto ib = rinex2 ? b.begin() : b.find(sys);
    if (ia == a.end() || ib == b.end()) std::abort();
    for (size_t i = 0; i < codes.size(); ++i) {
      const int pos = ix->second[i];
      if (pos < 0 || static_cast<size_t>(pos) >= ib->second.size()) std::abort();
      const common::ObsCode& at = ib->second[static_cast<size_t>(pos)];
      if (rinex2 ? at.Str != codes[i].Str : at != codes[i]) std::abort();
      if (!holds(ia->second, codes[i], rinex2)) std::abort();
    }
  }
}

void checkUnion(const common::ObsTypes& a, const common::ObsTypes& b) {
  const common::ObsTypes u = utils::MergeObsTypes({a, b});
  for (const auto* side : {&a, &b}) {
    for (const auto& [sys, codes] : *side) {
      const auto it = u.find(sys);
      for (const auto& c : codes) {
        if (it == u.end() || !holds(it->second, c, false)) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CapturedLog::Get().Clear();
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // A mask text naming a file reads that file: keep the inline texts away from the file system.
  if (data[0] % 2 == 0 && text.find('/') != std::string_view::npos) return 0;
  auto mask = data[0] % 2 == 0 ? rinex::ReadObstype(text) : rinex::ReadObstype(fuzz::ScratchFile(text));
  if (mask) {
    static const common::ObsTypes v3 = header({{'G', "C1C L1C D1C S1C C2W L2W C5Q L5Q"},
                                               {'R', "C1C L1C C2P L2P"},
                                               {'E', "C1X L1X C5X L5X C7X L7X"},
                                               {'C', "C2I L2I C6I L6I"}});
    static const common::ObsTypes v2 = header({{'G', "C1C L1C L2W C2W S1C"}, {'R', "C1C L1C L2W C2W S1C"}});
    checkIntersection(v3, *mask, "3.04");
    checkIntersection(*mask, v3, "3.04");
    checkIntersection(v2, *mask, "2.11");
    checkUnion(v3, *mask);
    (void)utils::MergeObsTypesRinex2({v2, *mask});
  }
  fuzz::CapturedLog::Get().Clear();
  return 0;
}
