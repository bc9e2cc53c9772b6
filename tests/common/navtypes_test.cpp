/*
 * Checks that ToNavDataType accepts exactly a fixed catalogue of (system, record type, message
 * type, subtype) combinations, written out here by hand, and that NavDataTypes() lists that same
 * set. An exhaustive sweep crosses every system, record, message and subtype string with the
 * catalogue. An unmatched subtype must fall back to the plain entry where one exists, and
 * otherwise give a four-field error text. Further tests pin named constants and their String()
 * forms, the error wording, the kNavDataTypeUnknown sentinel from the per-record helpers, and
 * NavMsgTypeOrder's ranking with 99 for unlisted text.
 */
#include "common/navtypes.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace kavro::common {
namespace {

using Key = std::tuple<char, std::string, std::string, std::string>;  // sys, rec, msg, subtype

// Builds the same tuple form that wantCatalogue produces, so sets from the code and from the
// hand-written table compare directly.
Key keyOf(const NavDataType& t) {
  return {t.Sys.Char(), std::string(t.DataType.View()), std::string(t.MsgType.View()),
          std::string(t.MsgSubType.View())};
}

// The catalogue as the format's record types allow it, written out independently of the code.
std::set<Key> wantCatalogue() {
  // One record type for one system with its message types. A dash inside a message splits off a
  // subtype.
  struct Row {
    const char* rec;
    char sys;
    std::vector<std::string> msgs;
  };
  const Row rows[] = {
      // clang-format off
      {"EPH", 'G', {"LNAV", "CNAV", "CNV2"}}, {"EPH", 'R', {"FDMA", "L1OC", "L3OC"}}, {"EPH", 'E', {"INAV", "FNAV"}},
      {"EPH", 'J', {"LNAV", "CNAV", "CNV2"}}, {"EPH", 'C', {"D1", "D2", "CNV1", "CNV2", "CNV3"}},
      {"EPH", 'S', {"SBAS"}},                  {"EPH", 'I', {"LNAV", "L1NV"}},
      {"STO", 'G', {"LNAV", "CNVX"}},         {"STO", 'R', {"FDMA", "LXOC"}},         {"STO", 'E', {"IFNV"}},
      {"STO", 'J', {"LNAV", "CNVX"}},         {"STO", 'C', {"D1D2", "CNVX"}},         {"STO", 'S', {"SBAS"}},
      {"STO", 'I', {"LNAV", "L1NV"}},
      {"EOP", 'G', {"LNAV", "CNVX"}},         {"EOP", 'R', {"LXOC"}},                 {"EOP", 'J', {"LNAV", "CNVX"}},
      {"EOP", 'C', {"CNVX"}},                 {"EOP", 'I', {"LNAV", "L1NV"}},
      {"ION", 'G', {"LNAV", "CNVX"}},         {"ION", 'R', {"LXOC"}},                 {"ION", 'E', {"IFNV"}},
      // clang-format on
      {"ION", 'J', {"LNAV", "CNVX", "CNVX-WIDE", "CNVX-JAPN"}},
      {"ION", 'C', {"D1D2", "CNVX"}},
      {"ION", 'I', {"LNAV", "L1NV", "L1NV-KLOB", "L1NV-NEQN"}},
  };
  std::set<Key> out;
  for (const auto& r : rows) {
    for (const auto& m : r.msgs) {
      // The split is at the first dash. 'CNVX-WIDE' gives message 'CNVX' and subtype 'WIDE'.
      // 'LNAV' has no dash, so find returns npos, substr(0, npos) keeps the whole text, and the
      // subtype is empty.
      const auto dash = m.find('-');
      out.insert({r.sys, r.rec, m.substr(0, dash), dash == std::string::npos ? "" : m.substr(dash + 1)});
    }
  }
  return out;
}

// Listed in the rank order NavMsgTypeOrder must return, so index i has rank i + 1. The Order test
// depends on this order, and the sweep uses the list as its set of message types.
const std::vector<std::string> kMsgTypes = {"LNAV", "FDMA", "FNAV", "INAV", "D1",   "D2",   "SBAS", "CNAV", "CNV1",
                                            "CNV2", "CNV3", "L1NV", "L1OC", "L3OC", "IFNV", "D1D2", "CNVX", "LXOC"};

TEST(NavDataTypeTest, CatalogueIsClosed) {
  const std::set<Key> want = wantCatalogue();
  // Guards the hand-written table itself. The rows expand to 53 keys: 49 plain ones plus four with
  // a subtype. A miscounted row fails here before the comparison with the code.
  ASSERT_EQ(want.size(), 53u);
  std::set<Key> listed;
  for (const auto& t : NavDataTypes()) listed.insert(keyOf(t));
  EXPECT_EQ(listed, want);

  // Every system × record type × message type × subtype: exactly the catalogue is accepted,
  // and with a subtype only where the catalogue names it.
  const char systems[] = {'G', 'R', 'E', 'J', 'C', 'S', 'I'};
  // The empty string tries the no-subtype path. 'ABCD' is named by no entry. The four real
  // subtypes are tried under every system, not just their own.
  const std::string subtypes[] = {"", "WIDE", "JAPN", "KLOB", "NEQN", "ABCD"};
  std::set<Key> accepted;
  for (char sys : systems) {
    for (const char* rec : {"EPH", "STO", "EOP", "ION"}) {
      for (const auto& msg : kMsgTypes) {
        for (const auto& sub : subtypes) {
          SCOPED_TRACE(Sprintf("%c %s %s %q", sys, rec, msg, sub));
          auto got = ToNavDataType(SatSys(sys), rec, msg, sub);
          const Key plain{sys, rec, msg, ""};
          const Key withSub{sys, rec, msg, sub};
          // A subtype wins only where the catalogue has that exact key. J ION CNVX WIDE matches
          // withSub, while G ION CNVX WIDE falls through to the plain G ION CNVX key.
          if (!sub.empty() && want.count(withSub)) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(keyOf(*got), withSub);
          } else if (want.count(plain)) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(keyOf(*got), plain);  // any other subtype is dropped
          } else {
            ASSERT_FALSE(got.has_value());
            // The error quotes all four inputs as given, including a subtype that played no part
            // in the match.
            EXPECT_EQ(got.error().What(),
                      Sprintf("unknown navigation data type: sys='%c', recType='%s', msgType='%s', msgSubtype='%s'",
                              sys, rec, msg, sub));
          }
          if (got) accepted.insert(keyOf(*got));
        }
      }
    }
  }
  // Together with the listing check, this shows the accepted set is closed: no input in the sweep
  // yields a type outside the catalogue.
  EXPECT_EQ(accepted, want);
}

TEST(NavDataTypeTest, Lookups) {
  struct Case {
    const char* name;
    SatSys sys;
    std::string_view rec, msg, sub;
    NavDataType want;
    std::string_view str;
  };
  const Case cases[] = {
      {"GPS LNAV ignores subtype", kSysGPS, "EPH", "LNAV", "WIDE", kEphGPSLNAV, "EPH-LNAV"},
      {"QZSS wide-area", kSysQZS, "ION", "CNVX", "WIDE", kIonQZSCNVXWide, "ION-CNVX-WIDE"},
      {"QZSS Japan-area", kSysQZS, "ION", "CNVX", "JAPN", kIonQZSCNVXJapn, "ION-CNVX-JAPN"},
      {"QZSS other subtype", kSysQZS, "ION", "CNVX", "ABCD", kIonQZSCNVX, "ION-CNVX"},
      {"GPS drops WIDE", kSysGPS, "ION", "CNVX", "WIDE", kIonGPSCNVX, "ION-CNVX"},
      {"NavIC Klobuchar", kSysIRN, "ION", "L1NV", "KLOB", kIonIRNL1NVKlob, "ION-L1NV-KLOB"},
      {"NavIC NeQuick", kSysIRN, "ION", "L1NV", "NEQN", kIonIRNL1NVNeqn, "ION-L1NV-NEQN"},
      {"NavIC no subtype", kSysIRN, "ION", "L1NV", "", kIonIRNL1NV, "ION-L1NV"},
      {"NavIC JAPN not its own", kSysIRN, "ION", "L1NV", "JAPN", kIonIRNL1NV, "ION-L1NV"},
      {"BeiDou D1 ephemeris", kSysBDS, "EPH", "D1", "", kEphBDSD1, "EPH-D1"},
      {"BeiDou time offset", kSysBDS, "STO", "D1D2", "", kStoBDSD1D2, "STO-D1D2"},
      {"GLONASS EOP", kSysGLO, "EOP", "LXOC", "", kEopGLOLXOC, "EOP-LXOC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ToNavDataType(c.sys, c.rec, c.msg, c.sub);
    ASSERT_TRUE(got.has_value()) << got.error().What();
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(got->String(), c.str);
    // %v, %s and %+v must all print the same String() text.
    EXPECT_EQ(Sprintf("%v|%s|%+v", *got, *got, *got), Sprintf("%s|%s|%s", c.str, c.str, c.str));
  }
}

TEST(NavDataTypeTest, Errors) {
  struct Case {
    const char* name;
    SatSys sys;
    std::string_view rec, msg, sub;
    const char* err;
  };
  // An unrecognised record type, including differences of case or padding, gets its own message
  // naming only that text. Every other mismatch, including an empty or mixed system, gets the full
  // four-field message.
  const Case cases[] = {
      {"lower-case record type", kSysGPS, "eph", "LNAV", "", "unknown navigation data record type: s='eph'"},
      {"other record type", kSysGPS, "NAV", "LNAV", "", "unknown navigation data record type: s='NAV'"},
      {"padded record type", kSysGPS, "EPH ", "LNAV", "", "unknown navigation data record type: s='EPH '"},
      {"BeiDou STO D1", kSysBDS, "STO", "D1", "",
       "unknown navigation data type: sys='C', recType='STO', msgType='D1', msgSubtype=''"},
      {"GLONASS EOP FDMA", kSysGLO, "EOP", "FDMA", "",
       "unknown navigation data type: sys='R', recType='EOP', msgType='FDMA', msgSubtype=''"},
      {"padded message type", kSysGPS, "EPH", "LNAV ", "X",
       "unknown navigation data type: sys='G', recType='EPH', msgType='LNAV ', msgSubtype='X'"},
      {"lower-case message type", kSysGPS, "EPH", "lnav", "",
       "unknown navigation data type: sys='G', recType='EPH', msgType='lnav', msgSubtype=''"},
      {"long message type", kSysGPS, "EPH", "LNAVX", "",
       "unknown navigation data type: sys='G', recType='EPH', msgType='LNAVX', msgSubtype=''"},
      {"no system", SatSys(), "EPH", "LNAV", "",
       "unknown navigation data type: sys='', recType='EPH', msgType='LNAV', msgSubtype=''"},
      {"mixed system", kSysMixed, "EPH", "LNAV", "",
       "unknown navigation data type: sys='M', recType='EPH', msgType='LNAV', msgSubtype=''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ToNavDataType(c.sys, c.rec, c.msg, c.sub);
    // The streamed String() is evaluated only when the assertion fails, that is when got holds a
    // value. It names the type that was wrongly accepted.
    ASSERT_FALSE(got.has_value()) << got->String();
    EXPECT_EQ(got.error().What(), c.err);
  }
}

TEST(NavDataTypeTest, UnknownEntry) {
  // The per-record helpers return the sentinel instead of an error for pairs outside the
  // catalogue. BeiDou D1D2 exists only as a time-offset message, and BeiDou D1 only as an
  // ephemeris one.
  EXPECT_EQ(navDataTypeEPH(kSysBDS, "D1D2"), kNavDataTypeUnknown);
  EXPECT_EQ(navDataTypeSTO(kSysBDS, "D1"), kNavDataTypeUnknown);
  EXPECT_EQ(navDataTypeION(kSysGAL, "INAV", ""), kNavDataTypeUnknown);
  EXPECT_EQ(navDataTypeSTO(kSysSBS, "SBAS"), kStoSBSSBAS);
  EXPECT_EQ(kNavDataTypeUnknown.String(), "UNKNOWN-");
  // The sentinel differs from a default-constructed NavDataType and from every catalogue entry, so
  // it cannot be confused with either.
  EXPECT_NE(kNavDataTypeUnknown, NavDataType{});
  for (const auto& t : NavDataTypes()) EXPECT_NE(t, kNavDataTypeUnknown);
}

TEST(NavMsgTypeTest, Order) {
  for (size_t i = 0; i < kMsgTypes.size(); ++i) {
    SCOPED_TRACE(kMsgTypes[i]);
    // Ranks start at 1, so the first listed type, LNAV, ranks 1.
    EXPECT_EQ(NavMsgTypeOrder(kMsgTypes[i]), static_cast<int>(i) + 1);
  }
  EXPECT_EQ(NavMsgTypeOrder("CNVX"), 17);
  EXPECT_EQ(NavMsgTypeOrder("LXOC"), 18);
  // Empty, lower-case and over-long texts all rank 99, after every known type.
  EXPECT_EQ(NavMsgTypeOrder(""), 99);
  EXPECT_EQ(NavMsgTypeOrder("lnav"), 99);
  EXPECT_EQ(NavMsgTypeOrder("LNAVX"), 99);
}

}  // namespace
}  // namespace kavro::common
