/*
 * Runs the Compact RINEX Scanner end to end on small texts built by crx and renders each decoded
 * epoch as one line: time of day, clock offset, then each satellite's value with its LLI and SS
 * per code. Warnings are kept with their positions and the final error as text, and each test
 * compares these as whole strings, so a change to message wording or to position counting shows up
 * here. The cases cover arcs and differences carried across epochs, flags kept or cleared, special
 * events, the 1.0 and 3.x record layouts, input cut inside a line, recovery after a faulty epoch,
 * fatal errors, the 3.1 pico-second part and a bad header count.
 */
#include "common/time_text.h"
#include "crinex/scanner.h"

#include <gtest/gtest.h>

#include "crinex_test_util.h"

#include <cmath>

#include <fmt/format.h>

namespace kavro::crinex {
namespace {

using testutil::HeaderText;

// A Compact RINEX text: the two Compact RINEX lines, a RINEX header whose code lists are
// G: C1C L1C and (RINEX 3) E: C1C, then the body. Data start at file line 7 (3.x) or 6 (1.0).
std::string crx(const std::string& ver, const std::vector<std::string>& body) {
  std::string s;
  auto add = [&](const std::string& l) { s += l + "\n"; };
  // The version is padded to 20 columns so "COMPACT RINEX FORMAT" starts at column 21, e.g. "3.0"
  // plus 17 blanks.
  std::string first = ver;
  first.resize(20, ' ');
  add(HeaderText(first + "COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE"));
  add(HeaderText("RNX2CRX ver.4.0.7                       01-Jan-21 00:00", "CRINEX PROG / DATE"));
  // Version 1.0 gets a RINEX 2.11 header with one code list, C1 and L1, for every system; any
  // other version gets per-system lists for G and E only.
  if (ver == "1.0") {
    add(HeaderText("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE"));
    add(HeaderText("     2    C1    L1", "# / TYPES OF OBSERV"));
  } else {
    add(HeaderText("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE"));
    add(HeaderText("G    2 C1C L1C", "SYS / # / OBS TYPES"));
    add(HeaderText("E    1 C1C", "SYS / # / OBS TYPES"));
  }
  add(HeaderText("", "END OF HEADER"));
  for (const auto& l : body) add(l);
  return s;
}

// Three decimals, as the cases show an integer field of 1000 printed as 1.000; a missing value
// prints as NaN.
std::string v(double x) { return std::isnan(x) ? "NaN" : fmt::format("{:.3f}", x); }

// One line per epoch: time, clock, then each satellite with value/LLI/SS per code.
struct Run {
  std::vector<std::string> epochs;
  std::vector<std::string> warnings;  // "pos|msg"
  std::string err;
};

// When NewScanner refuses the text only err is filled. The time text drops its first eleven
// characters, the date and its separator, keeping e.g. "00:00:30.000"; the clock prints with 12
// decimals or NaN, and with pico set the pico-second bytes or "-" follow.
Run run(const std::string& text, bool pico = false) {
  Run r;
  utils::MemorySource src(text);
  auto sc = NewScanner(src);
  if (!sc) {
    r.err = sc.error().What();
    return r;
  }
  Scanner& s = **sc;
  while (s.ScanEpoch()) {
    std::string e = common::DateTimeMsText(s.Epoch(), '-').substr(11) +
                    " clk=" + (std::isnan(s.ClockOffset()) ? "NaN" : fmt::format("{:.12f}", s.ClockOffset()));
    if (pico) {
      auto p = s.PicoSecondsBytes();
      e += " ps=" + (p ? std::string(*p) : std::string("-"));
    }
    for (const auto& so : s.Data()) {
      e += " " + so.SatId + ":";
      for (const auto& o : so.ObsData) e += fmt::format("[{}|{}{}]", v(o.Data), o.LLI, o.SS);
    }
    r.epochs.push_back(e);
  }
  for (const auto& w : s.Warnings) r.warnings.push_back(std::to_string(w.Pos) + "|" + w.Msg);
  if (s.Err()) r.err = s.Err()->What();
  return r;
}

// Full 3.x epoch record: event flag 0 and two satellites, G01 then G02, each with the two G codes.
const std::string kInit = "> 2021 01 01 00 00  0.0000000  0  2      G01G02";

TEST(ScannerTest, Epochs) {
  struct Case {
    const char* name;
    std::string ver;
    std::vector<std::string> body;
    std::vector<std::string> epochs;
    std::vector<std::string> warnings = {};
    bool cut = false;  ///< the input ends inside the last line: it has no line end
  };
  // A differenced epoch record: the blanks keep the previous record's bytes and only "30" lands in
  // the seconds, so the time becomes 00:00:30 and the satellite list stays the same.
  const std::string sec30 = std::string(19, ' ') + "30";
  // Worked case: G02's arc "3&-500" gives -0.500 and the next epoch's difference "1" gives -0.499;
  // its flags "&&&6" clear LLI and SS of the first code and set SS 6 on the second. G01's flags "
  // 1 5" give SS 1 and SS 5 with blank LLIs.
  const Case cases[] = {
      {"arcs, flags and a differenced record",
       "3.0",
       {kInit, "", "3&1000 3&2000  1 5", "3&-500 3&7", sec30, "", "10 20", "1 1 &&&6"},
       {"00:00:00.000 clk=NaN G01:[1.000| 1][2.000| 5] G02:[-0.500|  ][0.007|  ]",
        "00:00:30.000 clk=NaN G01:[1.010| 1][2.020| 5] G02:[-0.499|  ][0.008| 6]"}},
      {"fewer parts leave the rest missing, flags unchanged",
       "3.0",
       {kInit, "", "3&1000 3&2000 4141", "3&5 3&6", sec30, "", "10", "1 1"},
       {"00:00:00.000 clk=NaN G01:[1.000|41][2.000|41] G02:[0.005|  ][0.006|  ]",
        "00:00:30.000 clk=NaN G01:[1.010|41][NaN|  ] G02:[0.006|  ][0.007|  ]"}},
      {"short flags part pads with blanks",
       "3.0",
       {kInit, "", "3&1000 3&2000 4141", "3&5 3&6", sec30, "", "1 1 7", "1 1"},
       {"00:00:00.000 clk=NaN G01:[1.000|41][2.000|41] G02:[0.005|  ][0.006|  ]",
        "00:00:30.000 clk=NaN G01:[1.001|71][2.001|41] G02:[0.006|  ][0.007|  ]"}},
      {"event flag 4 drops its three lines",
       "3.0",
       {"> 2021 01 01 00 00  0.0000000  4  3", "COMMENT 1", "COMMENT 2", "COMMENT 3",
        "> 2021 01 01 00 00 30.0000000  0  1      E11", "", "3&100"},
       {"00:00:30.000 clk=NaN E11:[0.100|  ]"}},
      // The list length comes from the blanks of the first data line; the warning comes once.
      {"system absent from the header",
       "3.0",
       {"> 2021 01 01 00 00  0.0000000  0  1      R05", "", "3&100 3&200 1", sec30, "", "1 1"},
       {"00:00:00.000 clk=NaN R05:[0.100|1 ][0.200|  ]", "00:00:30.000 clk=NaN R05:[0.101|1 ][0.201|  ]"},
       {"9|satsys not included in obstypes found: sat='R'"}},
      {"invalid id still owns its data line",
       "3.0",
       {"> 2021 01 01 00 00  0.0000000  0  3      G01X02G03", "", "3&1", "3&2", "3&3"},
       {"00:00:00.000 clk=NaN G01:[0.001|  ][NaN|  ] X02: G03:[0.003|  ][NaN|  ]"},
       {"7|ignored invalid satellite: sat='X02'"}},
      {"clock of 3.0 in picoseconds",
       "3.0",
       {kInit, "3&123456789 12345", "3&1", "3&2"},
       {"00:00:00.000 clk=0.000123456789 G01:[0.001|  ][NaN|  ] G02:[0.002|  ][NaN|  ]"}},
      {"version 1.0: clock in nanoseconds, arcs keep their flags",
       "1.0",
       {"&21  1  1  0  0  0.0000000  0  2G01G02", "3&123456789", "3&1000 3&2000 1 5", "3&5 3&6", " 21  1  1  0  0 30",
        "", "3&7 3&8", "1 1"},
       {"00:00:00.000 clk=0.123456789000 G01:[1.000|1 ][2.000|5 ] G02:[0.005|  ][0.006|  ]",
        "00:00:30.000 clk=NaN G01:[0.007|1 ][0.008|5 ] G02:[0.006|  ][0.007|  ]"}},
      {"input ends after two of four satellites",
       "3.0",
       {"> 2021 01 01 00 00  0.0000000  0  4      G01G02G03G04", "", "3&1", "3&2"},
       {"00:00:00.000 clk=NaN G01:[0.001|  ][NaN|  ] G02:[0.002|  ][NaN|  ]"},
       {"7|input ended inside the epoch: data of 2 of 4 satellites read"}},
      {"input ends before the clock line",
       "3.0",
       {kInit, "", "3&1", "3&2", sec30},
       {"00:00:00.000 clk=NaN G01:[0.001|  ][NaN|  ] G02:[0.002|  ][NaN|  ]"},
       {"11|input ended inside the epoch: no data after the epoch record"}},
      // A line without its line end may be cut anywhere: "-12" could be the start of "-126",
      // and flags cut off would keep the previous ones. Such a line is never decoded.
      {"input ends inside a data line",
       "3.0",
       {kInit, "", "3&1000 3&2000", "3&500 3&-12"},
       {"00:00:00.000 clk=NaN G01:[1.000|  ][2.000|  ]"},
       {"10|input ended inside the data line of satellite 'G02' (no line end): the line is dropped; data of 1 of 2 "
        "satellites read"},
       true},
      {"input ends inside the flags of a data line",
       "1.0",
       {"&21  1  1  0  0  0.0000000  0  2G01G02", "", "3&1000 3&2000 1 5", "3&5 3&6", " 21  1  1  0  0 30", "",
        "1 1", "1 1  7"},
       {"00:00:00.000 clk=NaN G01:[1.000|1 ][2.000|5 ] G02:[0.005|  ][0.006|  ]",
        "00:00:30.000 clk=NaN G01:[1.001|1 ][2.001|5 ]"},
       {"13|input ended inside the data line of satellite 'G02' (no line end): the line is dropped; data of 1 of 2 "
        "satellites read"},
       true},
      {"a whole line without its line end is dropped too",
       "3.0",
       {kInit, "", "3&1000 3&2000", "3&500 3&7\r"},
       {"00:00:00.000 clk=NaN G01:[1.000|  ][2.000|  ]"},
       {"10|input ended inside the data line of satellite 'G02' (no line end): the line is dropped; data of 1 of 2 "
        "satellites read"},
       true},
      {"input ends inside the first data line",
       "3.0",
       {kInit, "", "3&10"},
       {},
       {"9|input ended inside the data line of satellite 'G01' (no line end): the line is dropped; data of 0 of 2 "
        "satellites read"},
       true},
      {"input ends inside the clock line",
       "3.0",
       {kInit, "3&12"},
       {},
       {"8|input ended inside the clock line (no line end): the epoch is dropped"},
       true},
      {"input ends inside the clock line of an epoch without satellites",
       "3.0",
       {"> 2021 01 01 00 00  0.0000000  0  0", "3&12"},
       {},
       {"8|input ended inside the clock line (no line end): the epoch is dropped"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = crx(c.ver, c.body);
    // Dropping the final newline leaves the last body line without a line end, as cases with cut
    // set expect.
    if (c.cut) text.pop_back();
    const auto r = run(text);
    EXPECT_EQ(r.epochs, c.epochs);
    EXPECT_EQ(r.warnings, c.warnings);
    // Every case here is recoverable: the problems show only as warnings and no final error is
    // left.
    EXPECT_EQ(r.err, "");
  }
}

// Version 1.0 flags: a blank or absent field forgets the field's LLI and SS (a satellite missing
// from an epoch has all its fields blank there), an arc start does not. A flag remembered across
// a gap would reach the next value as a made-up loss of lock.
TEST(ScannerTest, Version1FlagsAfterBlankFields) {
  // A full 1.0 epoch record with one satellite, G01; both G codes apply to it.
  const std::string init = "&21  1  1  0  0  0.0000000  0  1G01";
  // In the 1.0 layout the seconds sit at columns 16 and 17, one place left of the 3.x record's.
  const std::string sec30 = std::string(16, ' ') + "30";
  const std::string sec45 = std::string(16, ' ') + "45";
  // Epoch records differenced against the one before: seconds, satellite count, list.
  auto rec = [](const char* sec, char count, const char* third) {
    std::string r(38, ' ');
    r.replace(16, 2, sec);
    r[31] = count;
    r.replace(35, 3, third);
    return r;
  };
  // At 30 s the count becomes 2 and G02 joins after G01.
  const std::string addG02 = rec("30", '2', "G02");
  struct Case {
    const char* name;
    std::vector<std::string> body;
    std::vector<std::string> epochs;
  };
  const Case cases[] = {
      {"a gap, then a value without a flag",
       {init, "", "3&1000 3&2000 1 5", sec30, "", " 10", sec45, "", "3&1500 10"},
       {"00:00:00.000 clk=NaN G01:[1.000|1 ][2.000|5 ]", "00:00:30.000 clk=NaN G01:[NaN|  ][2.010|5 ]",
        "00:00:45.000 clk=NaN G01:[1.500|  ][2.030|5 ]"}},
      {"a gap, then a value with its own flag",
       {init, "", "3&1000 3&2000 1", sec30, "", " 10", sec45, "", "3&1500 10 2"},
       {"00:00:00.000 clk=NaN G01:[1.000|1 ][2.000|  ]", "00:00:30.000 clk=NaN G01:[NaN|  ][2.010|  ]",
        "00:00:45.000 clk=NaN G01:[1.500|2 ][2.030|  ]"}},
      {"a field absent from a short line counts as blank",
       {init, "", "3&1000 3&2000 1 5", sec30, "", "10", sec45, "", "10 3&2500"},
       {"00:00:00.000 clk=NaN G01:[1.000|1 ][2.000|5 ]", "00:00:30.000 clk=NaN G01:[1.010|1 ][NaN|  ]",
        "00:00:45.000 clk=NaN G01:[1.030|1 ][2.500|  ]"}},
      {"an arc restart keeps its flag",
       {init, "", "3&1000 3&2000 1", sec30, "", "3&1200 10"},
       {"00:00:00.000 clk=NaN G01:[1.000|1 ][2.000|  ]", "00:00:30.000 clk=NaN G01:[1.200|1 ][2.010|  ]"}},
      {"a new satellite with a flag",
       {init, "", "3&1000 3&2000", addG02, "", "10 10", "3&5000 3&6000 1 5"},
       {"00:00:00.000 clk=NaN G01:[1.000|  ][2.000|  ]",
        "00:00:30.000 clk=NaN G01:[1.010|  ][2.010|  ] G02:[5.000|1 ][6.000|5 ]"}},
      {"a satellite missing for an epoch comes back without its flags",
       {init.substr(0, 31) + "2G01G02", "", "3&1000 3&2000", "3&5000 3&6000 1 5", rec("30", '1', "&&&"), "", "10 10",
        rec("45", '2', "G02"), "", "10 10", "3&5500 3&6500"},
       {"00:00:00.000 clk=NaN G01:[1.000|  ][2.000|  ] G02:[5.000|1 ][6.000|5 ]",
        "00:00:30.000 clk=NaN G01:[1.010|  ][2.010|  ]",
        "00:00:45.000 clk=NaN G01:[1.030|  ][2.030|  ] G02:[5.500|  ][6.500|  ]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(crx("1.0", c.body));
    EXPECT_EQ(r.epochs, c.epochs);
    // The streamed message is built only when the expectation fails, so front() is never reached
    // on an empty list.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    EXPECT_EQ(r.err, "");
  }
}

// Each faulty epoch costs only that epoch: the scanner warns and resumes at the next complete
// epoch record, the good one at 00:01:00 with G05, whose arc 3&9 decodes to 0.009.
TEST(ScannerTest, FaultyEpochsResynchronise) {
  // A full record that needs no earlier state, so decoding can restart from it.
  const std::string good = "> 2021 01 01 00 01  0.0000000  0  1      G05";
  struct Case {
    const char* name;
    std::string ver;
    std::vector<std::string> body;
    std::vector<std::string> epochs;
    std::vector<std::string> warnings = {};
  };
  const Case cases[] = {
      {"no initialisation after an event",
       "3.0",
       {"> 2021 01 01 00 00  0.0000000  4  1", "COMMENT", "  2021", good, "", "3&9"},
       {"00:01:00.000 clk=NaN G05:[0.009|  ][NaN|  ]"},
       {"9|failed to scan epoch: crinex: Invalid EpochStr found: not initialized after a special event"}},
      {"1.0 unreadable skip count",
       "1.0",
       {"&21  1  1  0  0  0.0000000  4 x3", "&21  1  1  0  1  0.0000000  0  1G05", "", "3&9"},
       {"00:01:00.000 clk=NaN G05:[0.009|  ][NaN|  ]"},
       {"6|failed to scan epoch: crinex: Invalid EpochStr found: crinex: Invalid EpochStr found: failed to parse "
        "numSkip ' x3': not a whole number: \"x3\""}},
      {"1.0 record of 25 bytes",
       "1.0",
       {" 21  1  1  0  0  0.000000", "", "&21  1  1  0  1  0.0000000  0  1G05", "", "3&9"},
       {"00:01:00.000 clk=NaN G05:[0.009|  ][NaN|  ]"},
       {"6|failed to scan epoch: crinex: Invalid EpochStr found"}},
      {"too short initialisation line",
       "3.0",
       {"> 2021 01 01", good, "", "3&9"},
       {"00:01:00.000 clk=NaN G05:[0.009|  ][NaN|  ]"},
       {"7|failed to scan epoch: crinex: Invalid EpochStr found: crinex: Invalid EpochStr found: too short "
        "initialization epochstr '> 2021 01 01'"}},
      {"record spliced into a data line",
       "3.0",
       {kInit, "", "3&1", "3&2x" + good, "", "3&9"},
       {"00:01:00.000 clk=NaN G05:[0.009|  ][NaN|  ]"},
       {"10|failed to scan epoch: not a whole number: \"2x>\"", "10|epochrec modified: '3&2x" + good + "'"}},
      {"difference before an arc",
       "3.0",
       {kInit, "", "5", "3&2", good, "", "3&9"},
       {"00:01:00.000 clk=NaN G05:[0.009|  ][NaN|  ]"},
       {"9|failed to scan epoch: crinex: Invalid maxdiff found"}},
  };
  // The spliced case warns twice on one line: once for the unreadable field "2x>" and once for the
  // epoch record carried inside the data line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(crx(c.ver, c.body));
    EXPECT_EQ(r.epochs, c.epochs);
    EXPECT_EQ(r.warnings, c.warnings);
    // Recovery means no error is left at the end even though epochs were lost.
    EXPECT_EQ(r.err, "");
  }
}

// Each text ends scanning with an error in Err; epochs counts the epochs decoded before it.
TEST(ScannerTest, FatalErrors) {
  struct Case {
    const char* name;
    std::string text;
    std::string err;
    size_t epochs;
  };
  // The header is cut just before its END OF HEADER line, so the header never ends.
  std::string noEnd = crx("3.0", {});
  noEnd.resize(noEnd.find(HeaderText("", "END OF HEADER")));
  // The "5" after "3&1" is a difference for G02 with no arc to apply it to, as in the recoverable
  // case of the test above; here no later record follows, so the error stays. The over-long line
  // comes after one complete epoch, hence one epoch.
  const Case cases[] = {
      {"header without end", noEnd, "failed to parse header: crinex: Invalid Header: END OF HEADER not found", 0},
      {"faulty epoch at the end of input", crx("3.0", {kInit, "", "3&1", "5"}), "crinex: Invalid maxdiff found", 0},
      {"over-long line", crx("3.0", {kInit, "", "3&1", "3&2", std::string(70000, ' ')}), "line longer than 65536 bytes",
       1},
      {"not Compact RINEX", "plain text\n", "crinex: Bad magic value", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.text);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.epochs.size(), c.epochs);
  }
}

// In 3.x the clock integer counts picoseconds: 123456789 × 1e-12 s gives 0.000123456789. A second
// part is read as pico-seconds only for 3.1; a non-numeric one warns, and one not five bytes long
// is dropped without a warning.
TEST(ScannerTest, PicoSeconds) {
  struct Case {
    const char* name;
    std::string ver;
    std::string clock;
    std::string want;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"3.1 clock and pico-seconds", "3.1", "3&123456789 12345", "clk=0.000123456789 ps=12345", {}},
      {"3.0 ignores the second part", "3.0", "3&123456789 12345", "clk=0.000123456789 ps=-", {}},
      {"blank clock, pico-seconds only", "3.1", " 12345", "clk=NaN ps=12345", {}},
      {"non-numeric pico-seconds",
       "3.1",
       "3&1 12a45",
       "clk=0.000000000001 ps=-",
       {"8|non-numeric entries found in the pico-second record: picoSec='12a45'"}},
      {"not five bytes", "3.1", "3&1 123", "clk=0.000000000001 ps=-", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One epoch with one E01 satellite and its single code, so only the clock part differs between
    // cases.
    const auto r = run(crx(c.ver, {"> 2021 01 01 00 00  0.0000000  0  1      E01", c.clock, "3&1"}), true);
    ASSERT_EQ(r.epochs.size(), 1u);
    EXPECT_EQ(r.epochs[0], "00:00:00.000 " + c.want + " E01:[0.001|  ]");
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

// The E count is replaced by -99; the scanner warns, treats E as absent from the header, warns
// again when E01 appears, and emits E01 with no values.
TEST(ScannerTest, NegativeCodeCountIsAWarning) {
  std::string text = crx("3.0", {"> 2021 01 01 00 00  0.0000000  0  1      E01", "", "3&1"});
  const std::string e = HeaderText("E    1 C1C", "SYS / # / OBS TYPES");
  text.replace(text.find(e), e.size(), HeaderText("E  -99 C1C", "SYS / # / OBS TYPES"));
  const auto r = run(text);
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{"4|failed to parse obstypes: failed to parse numCodes, err=negative count '-99'",
                                      "9|satsys not included in obstypes found: sat='E'"}));
  EXPECT_EQ(r.epochs, (std::vector<std::string>{"00:00:00.000 clk=NaN E01:"}));
}

}  // namespace
}  // namespace kavro::crinex
