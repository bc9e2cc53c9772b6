// Loss-of-lock marks through --interval on two real days, judged against a truth worked out here
// from the unthinned data by reading the RINEX text itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merge_test_util.h"
#include "support/civil_days.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

using namespace merge;
using IntervalLliTest = MergeTest;

// One observation field as the text holds it: whether it has a value (neither blank nor 0.000,
// RINEX's two ways of saying "not observed"), and its loss-of-lock flag as a number (blank: 0).
struct Field {
  bool value = false;
  int lli = 0;
};

struct SatRecord {
  std::string sat;
  std::vector<Field> fields;
};

struct EpochRecord {
  int64_t t = 0;  // s since 1970-01-01, the file's own time scale
  std::string text;
  std::vector<SatRecord> sats;
};

// The epochs of a RINEX 3 observation text: "> yyyy mm dd hh mm ss.sssssss  f nn", then one line
// per satellite, its fields 16 columns each from column 4 (value in 14, then the two flags).
std::vector<EpochRecord> readEpochs(const std::string& text) {
  std::vector<EpochRecord> out;
  const std::vector<std::string> lines = DataLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() || l[0] != '>') continue;
    EpochRecord e;
    e.text = l.substr(2, 27);
    const int64_t days =
        DaysFromCivil(std::stoi(l.substr(2, 4)), std::stoi(l.substr(7, 2)), std::stoi(l.substr(10, 2)));
    e.t = days * 86400 + std::stoi(l.substr(13, 2)) * 3600 + std::stoi(l.substr(16, 2)) * 60 +
          std::llround(std::stod(l.substr(18, 11)));
    const int n = std::stoi(l.substr(32, 3));
    for (int k = 0; k < n && i + 1 < lines.size(); ++k) {
      const std::string& s = lines[++i];
      SatRecord r;
      r.sat = s.substr(0, 3);
      for (size_t col = 3; col < s.size(); col += 16) {
        Field f;
        const std::string v = s.substr(col, 14);
        const size_t digit = v.find_first_not_of(' ');
        f.value = digit != std::string::npos && std::strtod(v.c_str(), nullptr) != 0;
        if (col + 14 < s.size() && s[col + 14] >= '0' && s[col + 14] <= '9') f.lli = s[col + 14] - '0';
        r.fields.push_back(f);
      }
      e.sats.push_back(std::move(r));
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The position of code in the list of system sys of the header ("SYS / # / OBS TYPES").
size_t codePosition(const std::string& text, char sys, std::string_view code) {
  std::vector<std::string> codes;
  bool mine = false;
  for (const auto& l : HeaderLines(text, "SYS / # / OBS TYPES")) {
    if (l[0] != ' ') mine = l[0] == sys;
    if (!mine) continue;
    for (size_t col = 7; col + 3 <= l.size(); col += 4) {
      if (l[col] != ' ') codes.push_back(l.substr(col, 3));
    }
  }
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) return i;
  }
  return std::string::npos;
}

// AJAC 2024-07-27 and 28 (30 s, every Galileo E1 phase flagged 4 by the receiver, 5 where it
// also lost lock), thinned to 120 s: a loss of lock on an epoch dropped reaches the next written
// value of its signal when that lies within the hour (the default --seconds-keep-lli), set beside
// the written flag's own bits; no other bit of any written flag changes, and nothing else moves.
TEST_F(IntervalLliTest, ThinningTwoRealDaysLosesNoLossOfLock) {
  const auto day1 = DataFile("crinex3/AJAC00FRA_R_20242090000_01D_30S_MO.crx.gz");
  const auto day2 = DataFile("crinex3/AJAC00FRA_R_20242100000_01D_30S_MO.crx.gz");
  KAVRO_REQUIRE_DATA(day1);
  KAVRO_REQUIRE_DATA(day2);
  const std::string full = MergeOk({day1.string(), day2.string()});
  const std::string thin = MergeOk({day1.string(), day2.string(), "--interval", "120"});
  const std::vector<EpochRecord> all = readEpochs(full), kept = readEpochs(thin);
  ASSERT_EQ(all.size(), 5760u);

  // Per satellite and field: the time of the latest epoch dropped since the signal's last
  // written value whose flag has the loss-of-lock bit; -1 when none.
  std::map<std::pair<std::string, size_t>, int64_t> pending;
  constexpr int64_t kKeep = 3600;
  size_t next = 0, carried = 0, expired = 0, written = 0, wrong = 0;
  for (const EpochRecord& e : all) {
    if (e.t % 120 != 0) {
      for (const SatRecord& s : e.sats) {
        for (size_t j = 0; j < s.fields.size(); ++j) {
          if (s.fields[j].lli & 1) pending[{s.sat, j}] = e.t;
        }
      }
      continue;
    }
    ASSERT_LT(next, kept.size()) << e.text;
    const EpochRecord& k = kept[next++];
    ASSERT_EQ(k.t, e.t) << e.text;
    ASSERT_EQ(k.sats.size(), e.sats.size()) << e.text;
    for (size_t i = 0; i < e.sats.size(); ++i) {
      const SatRecord& in = e.sats[i];
      const SatRecord& out = k.sats[i];
      ASSERT_EQ(out.sat, in.sat) << e.text;
      ASSERT_EQ(out.fields.size(), in.fields.size()) << e.text << " " << in.sat;
      for (size_t j = 0; j < in.fields.size(); ++j) {
        int want = in.fields[j].lli;
        if (in.fields[j].value) {
          auto p = pending.find({in.sat, j});
          if (p != pending.end() && p->second >= 0) {
            if (e.t - p->second < kKeep) {
              carried += (want & 1) == 0;
              want |= 1;
            } else {
              ++expired;
            }
            p->second = -1;
          }
          ++written;
        }
        if (out.fields[j].lli != want || out.fields[j].value != in.fields[j].value) {
          if (++wrong <= 5) {
            ADD_FAILURE() << e.text << " " << in.sat << " field " << j + 1 << ": flag " << out.fields[j].lli
                          << ", want " << want;
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(next, kept.size());
  EXPECT_EQ(kept.size(), 1440u);
  // The marks that needed carrying: on written values without a loss of lock of their own.
  EXPECT_GT(carried, 92u) << written << " values written, " << expired << " marks too old";

  // The case that showed the fault: E11 L1C, 5 at 00:04:30 and 4 at 00:05:00 and 00:05:30
  // (dropped), 4 at 00:06:00 (written).
  const size_t l1c = codePosition(thin, 'E', "L1C");
  ASSERT_NE(l1c, std::string::npos);
  for (const EpochRecord& k : kept) {
    if (k.text != "2024 07 27 00 06  0.0000000") continue;
    bool found = false;
    for (const SatRecord& s : k.sats) {
      if (s.sat != "E11") continue;
      found = true;
      ASSERT_LT(l1c, s.fields.size());
      EXPECT_EQ(s.fields[l1c].lli, 5);
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace kavro::testing
