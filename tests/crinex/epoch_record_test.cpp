/*
 * Table-driven tests of the epoch record helpers: parsing the epoch time of 1.0 and 3.x records,
 * splitting satellite lists and repairing them with positioned warnings, and widening
 * two-character satellite ids. Each case is named with SCOPED_TRACE, so a failure points at its
 * row.
 */
#include "crinex/epoch_record.h"

#include <gtest/gtest.h>

#include "crinex/records.h"

namespace kavro::crinex::detail {
namespace {

// Version 1.0 rules: a leading '&' (first line of an arc) is accepted, years below 80 map to 20xx,
// blank seconds read as zero, and second 60 rolls over into the next minute.
TEST(EpochRecBytestoTimeTest, Version1) {
  struct Case {
    const char* name;
    std::string rec;
    std::string want;
  };
  const Case cases[] = {
      {"init line", "&21 12 21  0  0  0.0000000  0 26G07", "2021-12-21 00:00:00 +0000 UTC"},
      {"year 79", " 79  1  2  3  4  5.0000000  0  1G01", "2079-01-02 03:04:05 +0000 UTC"},
      {"year 80", " 80  1  2  3  4  5.0000000  0  1G01", "1980-01-02 03:04:05 +0000 UTC"},
      {"blank second and fraction", " 21  1  1  0  0           ", "2021-01-01 00:00:00 +0000 UTC"},
      {"fraction in 100 ns", " 21  1  1  0  0 30.1234567", "2021-01-01 00:00:30.1234567 +0000 UTC"},
      {"second 60 is the next minute", " 21  1  1  0  0 60.0000000", "2021-01-01 00:01:00 +0000 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The version is passed as the exact text "1.0"; it selects the column layout of the record.
    auto t = epochRecBytestoTime(c.rec, "1.0");
    ASSERT_TRUE(t.has_value()) << t.error().What();
    EXPECT_EQ(t->String(), c.want);
  }
}

// Version 3.x rules: hours may be blank-padded, a comma is accepted as the decimal separator, and
// seven fraction digits are kept to 100 ns.
TEST(EpochRecBytestoTimeTest, Version3) {
  struct Case {
    const char* name;
    std::string rec;
    std::string want;
  };
  const Case cases[] = {
      {"zero padded", "> 2022 03 04 00 00  0.0000000  0 18", "2022-03-04 00:00:00 +0000 UTC"},
      {"unpadded hours", "> 2022 01 01  0  1 30.5000000  0 18", "2022-01-01 00:01:30.5 +0000 UTC"},
      {"comma", "> 2022 01 01  0  1 30,2500000  0 18", "2022-01-01 00:01:30.25 +0000 UTC"},
      {"leap day", "> 2024 02 29 23 59 59.9999999  0  1", "2024-02-29 23:59:59.9999999 +0000 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = epochRecBytestoTime(c.rec, "3.0");
    ASSERT_TRUE(t.has_value()) << t.error().What();
    EXPECT_EQ(t->String(), c.want);
  }
}

// Each bad record must fail with the exact message. In 1.0, a 25-byte record is too short where
// the 26-byte blank-second record above passes. In 3.x, second 60, impossible dates, hour 24, junk
// digits and short fractions are refused, while "3.1" counts as 3.x.
TEST(EpochRecBytestoTimeTest, Invalid) {
  struct Case {
    const char* name;
    std::string rec;
    const char* ver;
    std::string err;
  };
  const Case cases[] = {
      {"1.0 of 25 bytes", " 21  1  1  0  0  0.000000", "1.0", "crinex: Invalid EpochStr found"},
      {"1.0 first column", "x21  1  1  0  0  0.0000000", "1.0", "crinex: Invalid EpochStr found"},
      {"1.0 separator", " 21 01-01  0  0  0.0000000", "1.0", "crinex: Invalid EpochStr found"},
      {"1.0 blank month", " 21     1  0  0  0.0000000", "1.0", "crinex: Invalid EpochStr found"},
      {"3.x second 60", "> 2021 01 01 00 00 60.0000000  0  1", "3.0", "crinex: Invalid EpochStr found"},
      {"3.x February 30", "> 2021 02 30 00 00  0.0000000  0  1", "3.1", "crinex: Invalid EpochStr found"},
      {"3.x hour 24", "> 2021 02 03 24 00  0.0000000  0  1", "3.0", "crinex: Invalid EpochStr found"},
      {"3.x junk", "> 2021 02 03 0x 00  0.0000000  0  1", "3.0", "crinex: Invalid EpochStr found"},
      {"3.x short", "> 2021 02 03 00 00  0.00000", "3.0", "crinex: Invalid EpochStr found"},
      {"other version", "> 2021 02 03 00 00  0.0000000  0  1", "2.0", "crinex: Not supported version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = epochRecBytestoTime(c.rec, c.ver);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().What(), c.err);
  }
}

// In head3 the satellite count sits at columns 32 to 34, followed by six blanks, so the list
// starts at column 41. Each case checks the ids produced and the exact sequence of warnings.
TEST(GetSatListWithCorrectionTest, ListsAndRepairs) {
  const std::string head3 = "> 2021 01 01 00 00  0.0000000  0 ";
  struct Case {
    const char* name;
    std::string rec;
    const char* ver;
    std::vector<std::string> ids;
    std::vector<std::string> warnings;
  };
  // Eleven well-formed ids fill columns 41 to 73, so in rec12 the twelfth id "G5" is the one that
  // gets repaired.
  const std::string g11 = "G01G02G03G04G05G06G07G08G09G10G11";
  const std::string rec12 = head3 + "12      " + g11 + "G5   ";
  // Seven blanks follow the count here instead of six, so the list starts one column late.
  const std::string recExtra = head3 + " 2       G01G02";
  const std::string rec1 = " 21  1  1  0  0  0.0000000  0  3 12 5 G7";
  // The count says 3 while the record holds only two ids; the ids found are kept and a mismatch is
  // warned.
  const std::string recBad = head3 + " 3      G01G02";
  const Case cases[] = {
      {"exact", head3 + " 2      G01R02   ", "3.0", {"G01", "R02"}, {}},
      // The list start lies beyond the trimmed record, so even an empty list is "repaired".
      {"no satellites",
       head3 + " 0      ",
       "3.0",
       {},
       {"length of epoch record is wrong: b='" + head3 + " 0      '", "modify to be the correct 3 bytes sat IDs."}},
      {"count 12 with a final G5",
       rec12,
       "3.0",
       {"G01", "G02", "G03", "G04", "G05", "G06", "G07", "G08", "G09", "G10", "G11", "G 5"},
       {"length of epoch record is wrong: b='" + rec12 + "'",
        "mismatch between number of satellites: ns='12', satList='[G01 G02 G03 G04 G05 G06 G07 G08 G09 G10 G11]'",
        "modified invalid satellite 'G5 '->'G 5'"}},
      {"extra blank at the list start",
       recExtra,
       "3.0",
       {"G01", "G02"},
       {"length of epoch record is wrong: b='" + recExtra + "'",
        "delete an extra space found at the begining of the satellite list."}},
      {"1.0 ids of two characters",
       rec1,
       "1.0",
       {" 12", "  5", " G7"},
       {"length of epoch record is wrong: b='" + rec1 + "'", "modify to be the correct 3 bytes sat IDs."}},
      {"fewer ids than the count",
       recBad,
       "3.0",
       {"G01", "G02"},
       {"length of epoch record is wrong: b='" + recBad + "'",
        "mismatch between number of satellites: ns='3', satList='[G01 G02]'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ids;
    std::vector<Warning> ws;
    // 42 stands for the line number, and every warning must carry it as Pos.
    auto st = getSatListWithCorrection(c.rec, c.ver, 42, ids, ws);
    ASSERT_TRUE(st.has_value()) << st.error().What();
    EXPECT_EQ(ids, c.ids);
    std::vector<std::string> msgs;
    for (const auto& w : ws) {
      EXPECT_EQ(w.Pos, 42);
      msgs.push_back(w.Msg);
    }
    EXPECT_EQ(msgs, c.warnings);
  }
}

// These records are hard errors, not warnings: a record ending at the count, a count with a letter
// (its parse message is embedded), and version 4.0.
TEST(GetSatListWithCorrectionTest, Errors) {
  struct Case {
    const char* name;
    std::string rec;
    const char* ver;
    std::string err;
  };
  const Case cases[] = {
      {"record shorter than the list start", "> 2021 01 01 00 00  0.0000000  0  2", "3.0",
       "crinex: Invalid satellite list found: b='> 2021 01 01 00 00  0.0000000  0  2'"},
      {"count unreadable", "> 2021 01 01 00 00  0.0000000  0 x2      G01", "3.0",
       "crinex: Invalid satellite list found: err=not a whole number: \"x2\""},
      {"other version", "> 2021 01 01 00 00  0.0000000  0  1      G01", "4.0", "crinex: Not supported version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ids;
    std::vector<Warning> ws;
    auto st = getSatListWithCorrection(c.rec, c.ver, 1, ids, ws);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().What(), c.err);
  }
}

// A two-character id made of a system letter or blank followed by a digit is widened with a middle
// blank. An unknown letter, a blank digit or a letter in the digit place is refused, and id stays
// empty.
TEST(RepairInvalidSatIDTest, Table) {
  // clang-format off
  struct Case { std::string in; bool ok; std::string id; };
  const Case cases[] = {{"G5", true, "G 5"}, {" 7", true, "  7"}, {"X5", false, ""}, {"G ", false, ""}, {"GA", false, ""}};
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string id;
    EXPECT_EQ(repairInvalidSatID(c.in, id), c.ok);
    EXPECT_EQ(id, c.id);
  }
}

}  // namespace
}  // namespace kavro::crinex::detail
