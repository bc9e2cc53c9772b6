// Read-then-write round trips on the real observation files: the data section written at the
// file's own version must equal the input's, apart from the layout the writer prescribes
// (zero-padded RINEX 2 epoch fields, trailing blanks, event records not carried over).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "support/testdata.h"
#include "utils/compressed_reader.h"

namespace kavro::rinex {
namespace {

// The text of a file, decompressed when it is .gz, .bz2 or .Z.
std::string readText(const std::filesystem::path& p) {
  // Returns an empty string when the file cannot be opened or no scanner can be made for it, which
  // the caller's ASSERT_FALSE(in.empty()) then reports. Each scanned line gets a '\n' back, so
  // splitLines sees one entry per line.
  auto f = utils::FileSource::Open(p.string());
  if (!f) return {};
  auto sc = utils::NewCompressedFileScanner(**f);
  if (!sc) return {};
  std::string out;
  while (sc->Next()) {
    out += sc->Line();
    out += '\n';
  }
  return out;
}

// Drops a trailing '\r' and then trailing blanks, so CRLF files and blank-padded lines compare
// equal to the writer's output. A line of only blanks becomes an empty string but is still kept,
// so line positions do not shift.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// Returns the index of the first data line. The label must lie beyond column 60, so a comment that
// merely mentions END OF HEADER earlier in the line does not count. Without the label the whole
// text counts as header and the data section is empty.
size_t headerEnd(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > 60 && lines[i].find("END OF HEADER", 60) != std::string::npos) return i + 1;
  return lines.size();
}

// RINEX 2 epoch lines in the writer's layout: two-digit fields zero-padded, seconds as
// "%11.7f", satellite numbers zero-padded, a blank system written as G, unused satellite slots
// blank, the clock offset as "%12.9f".
std::string normEpoch2(const std::string& l, int n) {
  // Columns 0-14 hold year, month, day, hour and minute in three columns each; positions 1, 4, 7,
  // 10 and 13 are their tens digits, so " 20  1  1  0  0" becomes " 20 01 01 00 00".
  std::string o = l.substr(0, 15);
  for (size_t p : {1u, 4u, 7u, 10u, 13u})
    if (p < o.size() && o[p] == ' ') o[p] = '0';
  char buf[64];
  std::snprintf(buf, sizeof buf, "%11.7f", std::stod(l.substr(15, 11)));
  o += buf;
  // Columns 26-31 hold the epoch flag (column 28) and the satellite count (29-31), copied
  // unchanged.
  o += l.substr(26, 6);
  // At most 12 satellite IDs fit on an epoch line; the rest go on continuation lines handled by
  // normSatCont2.
  int onLine = std::min(n, 12);
  for (int k = 0; k < onLine; ++k) {
    // Slot k covers columns 32+3k to 34+3k and is read only when the line reaches its end; for k=0
    // the line needs at least 35 characters, otherwise nothing is added.
    std::string id = l.size() >= 35 + 3u * k ? l.substr(32 + 3 * k, 3) : std::string();
    if (id.size() == 3) {
      // A blank system becomes 'G' and a blank tens digit becomes '0', so "  7" is compared as
      // "G07".
      if (id[0] == ' ') id[0] = 'G';
      if (id[1] == ' ') id[1] = '0';
    }
    o += id;
  }
  // The clock offset is written only when columns 68 on are not blank. Unused slots are padded
  // first so it starts at column 68: with 3 satellites, 32 + 9 + 9*3 = 68.
  if (l.size() > 68 && l.find_first_not_of(' ', 68) != std::string::npos) {
    for (int k = onLine; k < 12; ++k) o += "   ";
    std::snprintf(buf, sizeof buf, "%12.9f", std::stod(l.substr(68, 12)));
    o += buf;
  }
  return o;
}

// A continuation line is 32 blanks followed by up to 12 IDs. `left` is how many satellites remain
// after the earlier lines; for 14 satellites the second line gets left = 2.
std::string normSatCont2(const std::string& l, int left) {
  std::string o(32, ' ');
  for (int k = 0; k < std::min(left, 12); ++k) {
    std::string id = l.substr(32 + 3 * k, 3);
    if (id[0] == ' ') id[0] = 'G';
    if (id[1] == ' ') id[1] = '0';
    o += id;
  }
  return o;
}

// Value fields as "%14.3f" (some writers drop the leading zero: ".300").
std::string normValues(const std::string& l, size_t off) {
  // Fields are 16 columns wide (14 for the value, then LLI and SS) and start at `off`. Only a
  // nonblank field of the full 14 columns is reprinted, so ".300" becomes "         0.300". A
  // field cut short by stripped blanks is kept as it is.
  std::string o = l.substr(0, std::min(off, l.size()));
  for (size_t c = off; c < l.size(); c += 16) {
    std::string f = l.substr(c, 14);
    if (f.find_first_not_of(' ') != std::string::npos && f.size() == 14) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%14.3f", std::stod(f));
      f = buf;
    }
    o += f;
    // LLI and SS are appended only when the line goes past the value; the final strip then removes
    // blank flags at the end.
    if (c + 14 < l.size()) o += l.substr(c + 14, 2);
  }
  while (!o.empty() && o.back() == ' ') o.pop_back();
  return o;
}

// RINEX 3 epoch line: zero-padded date fields, clock offset as "%15.12f".
std::string normEpoch3(const std::string& l) {
  // Keeps the first 32 columns and reprints the satellite count at 32-34 as "%3d". Positions 7,
  // 10, 13 and 16 are the tens digits of month, day, hour and minute in "> 2020 01 01 00 00".
  std::string o = l.substr(0, 32);
  char cnt[8];
  std::snprintf(cnt, sizeof cnt, "%3d", std::stoi(l.substr(32, 3)));
  o += cnt;
  for (size_t p : {7u, 10u, 13u, 16u})
    if (o[p] == ' ') o[p] = '0';
  // The clock offset sits at columns 41-55; six blanks after the count (35 + 6 = 41) put it back
  // there. Anything from column 56 on is copied unchanged.
  if (l.size() > 41) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "      %15.12f", std::stod(l.substr(41, 15)));
    o += buf;
    if (l.size() > 56) o += l.substr(56);
  }
  return o;
}

// Per system, the columns of codes the readers drop (not an observation type C, L, D or S).
std::map<char, std::vector<bool>> droppedColumns(const std::vector<std::string>& in) {
  // A continuation line of SYS / # / OBS TYPES has a blank first column, so `sys` carries over
  // from the line before. Codes sit every 4 columns from column 7 within the first 60. For "G    3
  // C1C L1C S1C" G gets {false, false, false}; a true entry marks a dropped column.
  std::map<char, std::vector<bool>> out;
  char sys = 0;
  for (size_t i = 0; i < headerEnd(in); ++i) {
    const std::string& l = in[i];
    if (l.size() < 61 || l.find("SYS / # / OBS TYPES", 60) == std::string::npos) continue;
    if (l[0] != ' ') sys = l[0];
    for (size_t c = 7; c + 3 <= 60 && c + 3 <= l.size(); c += 4) {
      std::string code = l.substr(c, 3);
      if (code == "   ") continue;
      out[sys].push_back(std::string("CLDS").find(code[0]) == std::string::npos);
    }
  }
  return out;
}

// A satellite line is a 3-character ID followed by 16-column fields; field k is left out when its
// flag is set. Lines of systems with no entry are returned unchanged.
std::string dropColumns3(const std::string& l, const std::map<char, std::vector<bool>>& drop) {
  auto it = drop.find(l[0]);
  if (it == drop.end()) return l;
  std::string o = l.substr(0, 3);
  for (size_t k = 0; 3 + 16 * k < l.size(); ++k) {
    if (k < it->second.size() && it->second[k]) continue;
    o += l.substr(3 + 16 * k, 16);
  }
  while (!o.empty() && o.back() == ' ') o.pop_back();
  return o;
}

// Expected data section: the input's, with event records and empty epochs removed.
std::vector<std::string> expectedData(const std::vector<std::string>& in, bool v2, int ncodes) {
  // RINEX 3: lines that are not records are passed over. A record with flag 2 or more is skipped
  // together with its n following lines; a record with flag 0 or 1 and no satellites is skipped on
  // its own. Otherwise the record and its n satellite lines are normalised.
  std::vector<std::string> out;
  auto drop = droppedColumns(in);
  size_t i = headerEnd(in);
  while (i < in.size()) {
    const std::string& l = in[i];
    if (!v2) {
      if (l.empty() || l[0] != '>') {
        ++i;
        continue;
      }
      int flag = l[31] - '0';
      int n = std::stoi(l.substr(32, 3));
      if (flag >= 2 || n <= 0) {
        i += 1 + (flag >= 2 ? n : 0);
        continue;
      }
      out.push_back(normEpoch3(l));
      for (int k = 0; k < n; ++k) {
        std::string sl = normValues(dropColumns3(in[i + 1 + k], drop), 3);
        if (sl.size() > 2 && sl[1] == ' ') sl[1] = '0';  // "G 7" is written "G07"
        out.push_back(sl);
      }
      i += 1 + n;
      continue;
    }
    // RINEX 2: the flag is at column 28 and the count at 29-31; lines too short for them read as
    // flag 0 and count 0.
    int flag = l.size() > 28 ? l[28] - '0' : 0;
    int n = l.size() >= 32 ? std::atoi(l.substr(29, 3).c_str()) : 0;
    if (flag >= 2) {
      i += 1 + n;
      continue;
    }
    // Example: 14 satellites give (14+11)/12 = 2 ID lines, and 7 codes give (7+4)/5 = 2 value
    // lines per satellite.
    size_t satLines = (n + 11) / 12;
    out.push_back(normEpoch2(l, n));
    for (size_t k = 1; k < satLines; ++k) out.push_back(normSatCont2(in[i + k], n - 12 * static_cast<int>(k)));
    size_t per = (ncodes + 4) / 5;
    for (size_t k = 0; k < n * per; ++k) out.push_back(normValues(in[i + satLines + k], 0));
    i += satLines + n * per;
  }
  return out;
}

// Matches the warnings that concern observation data. Others, such as header remarks, do not fail
// a round trip.
bool isDataWarning(const std::string& w) {
  for (const char* k : {"skipped", "dropped", "failed to parse val", "invalid LLI", "invalid SS", "stopped", "too wide",
                        "satsys not included"})
    if (w.find(k) != std::string::npos) return true;
  return false;
}

// An input and the plain RINEX text its data section must come back as (the input itself
// when the twin is empty).
struct Case {
  // Path of the file to read, relative to the shared test data.
  const char* input;
  // Plain RINEX the output is compared with; an empty string means the input itself.
  const char* twin;
};

// Each instance reads one Case, writes the data at the file's own version and compares the data
// sections.
class ObsRoundTripTest : public ::testing::TestWithParam<Case> {};

TEST_P(ObsRoundTripTest, DataSectionUnchanged) {
  auto path = kavro::testing::DataFile(GetParam().input);
  KAVRO_REQUIRE_DATA(path);
  // Compressed and Compact RINEX inputs are compared with their plain twin, because the writer
  // emits plain text.
  auto twin = *GetParam().twin ? kavro::testing::DataFile(GetParam().twin) : path;
  KAVRO_REQUIRE_DATA(twin);
  std::vector<std::string> warnings;
  // The sink collects the warnings of both reading and writing. It is removed before the vector it
  // captures can go out of scope.
  logger::SetSink([&](std::string_view l) { warnings.emplace_back(l); });
  auto obs = ReadObsFile(path.string());
  ASSERT_TRUE(obs.has_value()) << obs.error().What();
  const std::string version = obs->HeaderData.Version;
  // The comparison is on strings: "2.11" is less than "3.00", and "3.04" and "4.00" are not.
  const bool v2 = version < "3.00";
  int ncodes = 0;
  // RINEX 2 has one code list for all systems, so the size of the first entry gives the count of
  // values per satellite.
  if (v2 && !obs->HeaderData.ObsTypes.empty())
    ncodes = static_cast<int>(obs->HeaderData.ObsTypes.begin()->second.size());
  kavro::testing::TempDir dir;
  auto out = dir / "out.rnx";
  auto st = obs->Output(out.string(), OutOptRinexObs{});
  logger::SetSink(nullptr);
  ASSERT_TRUE(st.has_value()) << st.error().What();
  for (const auto& w : warnings)
    if (isDataWarning(w)) ADD_FAILURE() << "unexpected warning: " << w;

  auto in = splitLines(readText(twin));
  ASSERT_FALSE(in.empty());
  auto got = splitLines(kavro::testing::ReadFileText(out));
  // The written header may differ from the input's; only the lines after it are compared.
  std::vector<std::string> gotData(got.begin() + static_cast<long>(headerEnd(got)), got.end());
  auto want = expectedData(in, v2, ncodes);
  // Comparing sizes first turns missing or extra epochs into one clear failure. Only the first
  // differing line is shown, so one shift does not report every line after it.
  ASSERT_EQ(gotData.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (gotData[i] != want[i]) {
      ADD_FAILURE() << "line " << i << "\n got: '" << gotData[i] << "'\nwant: '" << want[i] << "'";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, ObsRoundTripTest,
    ::testing::Values(
        Case{"obs-rinex2/07590920.05o", ""}, Case{"obs-rinex2/30400920.05o", ""}, Case{"obs-rinex2/AJAC3550.21O", ""},
        Case{"obs-rinex2/Berlin_Potsdamer_Platz.obs", ""}, Case{"obs-rinex2/KOSG0010.95O", ""},
        Case{"obs-rinex2/MOZR01CAL_R_20250010000_01H_15S_AA.rnx", ""},
        Case{"obs-rinex2/MOZR01CAL_R_20250010100_01H_15S_AA.rnx", ""}, Case{"obs-rinex2/aopr0010.17o", ""},
        Case{"obs-rinex2/arlm200a.15o", ""}, Case{"obs-rinex2/arlm200b.15o", ""}, Case{"obs-rinex2/delf0010.21o", ""},
        Case{"obs-rinex2/demo.10o", ""}, Case{"obs-rinex2/mixed211.05o", ""}, Case{"obs-rinex2/npaz3550.21o", ""},
        Case{"obs-rinex2/wsra0010.21o", ""}, Case{"obs-rinex2/zegv0010.21o", ""},
        Case{"obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx", ""}, Case{"obs-rinex3/DUTH0630.22O", ""},
        Case{"obs-rinex3/FAA100PYF_R_20161700100_15M_01S_MO", ""},
        Case{"obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", ""},
        Case{"obs-rinex3/ROSR01TUW_R_20250010015_15M_05S_AA.rnx", ""}, Case{"obs-rinex3/VLNS0010.22O", ""},
        Case{"obs-rinex3/aaaa0000.00o", ""}, Case{"obs-rinex3/flrs0010.12o", ""}, Case{"obs-rinex3/nrmg0150.16o", ""},
        Case{"obs-rinex3/pdel0010.21o", ""}, Case{"obs-rinex3/test_input_rinex3_76193040.14o", ""},
        // compressed plain RINEX
        Case{"obs-rinex3/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz", ""}, Case{"obs-rinex3/GEOP092I.24o.gz", ""},
        Case{"obs-rinex3/OB712480.23O.gz", ""}, Case{"compressed/sample.rnx.Z", "compressed/sample.rnx"},
        Case{"compressed/sample.rnx.gz", "compressed/sample.rnx"},
        Case{"compressed/sample.rnx.bz2", "compressed/sample.rnx"},
        // Compact RINEX twins
        Case{"crinex3/ACOR00ESP_R_20213550000_01D_30S_MO.crx", "obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"},
        // clang-format off
        Case{"crinex3/DUTH0630.22D", "obs-rinex3/DUTH0630.22O"}, Case{"crinex3/VLNS0010.22D", "obs-rinex3/VLNS0010.22O"},
        Case{"crinex3/flrs0010.12d", "obs-rinex3/flrs0010.12o"}, Case{"crinex3/pdel0010.21d", "obs-rinex3/pdel0010.21o"},
        Case{"crinex1/AJAC3550.21D", "obs-rinex2/AJAC3550.21O"}, Case{"crinex1/delf0010.21d", "obs-rinex2/delf0010.21o"},
        Case{"crinex1/wsra0010.21d", "obs-rinex2/wsra0010.21o"}, Case{"crinex1/KOSG0010.95D", "obs-rinex2/KOSG0010.95O"},
        Case{"crinex1/aopr0010.17d", "obs-rinex2/aopr0010.17o"}, Case{"crinex1/npaz3550.21d", "obs-rinex2/npaz3550.21o"},
        // clang-format on
        Case{"crinex1/zegv0010.21d", "obs-rinex2/zegv0010.21o"}, Case{"compressed/sample.crx", "compressed/sample.rnx"},
        Case{"compressed/sample.crx.Z", "compressed/sample.rnx"},
        Case{"compressed/sample.crx.gz", "compressed/sample.rnx"},
        Case{"compressed/sample.crx.bz2", "compressed/sample.rnx"}),
    [](const ::testing::TestParamInfo<Case>& i) {
      // Test names must be identifiers, so "compressed/sample.rnx.gz" becomes
      // "compressed_sample_rnx_gz".
      std::string n = i.param.input;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

}  // namespace
}  // namespace kavro::rinex

namespace kavro::rinex {
namespace {

// RINEX 4 exists in the shared data only inside Compact RINEX: its data written as RINEX 4.00,
// read back and written again must not change, and every epoch must be there.
TEST(ObsRoundTripRinex4Test, WrittenTextReadsBackUnchanged) {
  // There is no plain twin here, so the check is that writing, reading and writing again gives the
  // same data section.
  auto crx = kavro::testing::DataFile("obs-rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx");
  KAVRO_REQUIRE_DATA(crx);
  std::vector<std::string> warnings;
  logger::SetSink([&](std::string_view l) { warnings.emplace_back(l); });
  auto obs = ReadObsFile(crx.string());
  ASSERT_TRUE(obs.has_value()) << obs.error().What();
  EXPECT_EQ(obs->HeaderData.Version, "4.00");
  // The epoch count is read from the file; the Output calls below must not lose epochs.
  EXPECT_EQ(obs->Data.size(), 19u);
  kavro::testing::TempDir dir;
  auto first = dir / "first.rnx", second = dir / "second.rnx";
  ASSERT_TRUE(obs->Output(first.string(), OutOptRinexObs{}).has_value());
  auto again = ReadObsFile(first.string());
  ASSERT_TRUE(again.has_value()) << again.error().What();
  ASSERT_TRUE(again->Output(second.string(), OutOptRinexObs{}).has_value());
  // Removed before the warnings are checked and before `warnings` goes out of scope.
  logger::SetSink(nullptr);
  for (const auto& w : warnings)
    if (isDataWarning(w)) ADD_FAILURE() << "unexpected warning: " << w;
  auto a = splitLines(kavro::testing::ReadFileText(first));
  auto b = splitLines(kavro::testing::ReadFileText(second));
  std::vector<std::string> da(a.begin() + static_cast<long>(headerEnd(a)), a.end());
  std::vector<std::string> db(b.begin() + static_cast<long>(headerEnd(b)), b.end());
  EXPECT_EQ(da, db);
  // More than 10 lines per epoch on average shows the satellite lines were written and not only
  // the 19 epoch records.
  EXPECT_GT(da.size(), 19u * 10);
}

}  // namespace
}  // namespace kavro::rinex
