/*
 * Read0x01 decodes one BINEX 0x01 ephemeris message: it reads the subrecord ID as a ubnxi, then
 * fills the layout chosen by that ID field by field through a FieldReader in the caller's byte
 * order, and wraps the result in a BinexEphemeris. The BinexEphemeris accessors each dispatch over
 * the held variant with std::visit, mapping each layout's own numbering and time fields to a
 * satellite, a source key and a clock time. AppendFormatted prints every field of a record for log
 * lines. DropGalileoDuplicates and GloFreqNumbersOf work over an already decoded list.
 */
#include "binex/nav_records.h"

#include "binex/numbers.h"
#include "binex/signals.h"
#include "binex/time_tag.h"
#include "common/log.h"
#include "utils/byte_source.h"

namespace kavro::binex {

namespace {

// Reads fields in order in one byte order; after the first failure the rest are left alone.
class FieldReader {
 public:
  // The reader is held by reference and must outlive this object; every field is read from its
  // current offset onward.
  FieldReader(ByteReader& r, ByteOrder order) : r_(r), order_(order) {}

  // Returns *this so that calls chain as f(a)(b)(c), reading a, b, then c in that order. Once one
  // read fails, the later calls return at once and leave their fields as they were, so Err holds
  // the first failure only.
  template <class T>
  FieldReader& operator()(T& v) {
    if (err_) return *this;
    auto x = read<T>();
    if (x) {
      v = *x;
    } else {
      err_ = x.error();
    }
    return *this;
  }
  const std::optional<Error>& Err() const { return err_; }

 private:
  // The reader is chosen by type at compile time. The one-byte types ignore the byte order, and
  // any type not listed falls through to ReadF64, so a new field type must be added here before it
  // is used.
  template <class T>
  Result<T> read() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return ReadU8(r_);
    else if constexpr (std::is_same_v<T, std::int8_t>) return ReadI8(r_);
    else if constexpr (std::is_same_v<T, std::uint16_t>) return ReadU16(r_, order_);
    else if constexpr (std::is_same_v<T, std::uint32_t>) return ReadU32(r_, order_);
    else if constexpr (std::is_same_v<T, std::int32_t>) return ReadI32(r_, order_);
    else if constexpr (std::is_same_v<T, float>) return ReadF32(r_, order_);
    else return ReadF64(r_, order_);
  }

  ByteReader& r_;
  ByteOrder order_;
  std::optional<Error> err_;
};

// The call order is the order of the fields in the message, so moving a call changes what every
// later field decodes to. QZSnav is read through this same layout.
void readGPS(FieldReader& f, GPSnav& n) {
  f(n.PRN)(n.GPSW)(n.ToW)(n.ToC)(n.TGD)(n.IODC)(n.Af2)(n.Af1)(n.Af0)(n.IODE)(n.DeltaN)(n.M0)(n.E)(n.SqrtA);
  f(n.Cic)(n.Crc)(n.Cis)(n.Crs)(n.Cuc)(n.Cus)(n.Omega0)(n.Omega)(n.I0)(n.Omegadot)(n.Idot)(n.URA)(n.SVHealth)(n.Sub);
}

void readGLO(FieldReader& f, GLOnav& n) {
  f(n.SlotN)(n.GLODayNum)(n.TimeOfDay)(n.TauN)(n.GammaN)(n.Tk)(n.X)(n.Xv)(n.Xa)(n.Y)(n.Yv)(n.Ya)(n.Z)(n.Zv)(n.Za);
  f(n.SVHealth)(n.FcN)(n.Age)(n.LeapSec)(n.A0)(n.L1L2Delta);
}

void readSBAS(FieldReader& f, SBASnav& n) {
  f(n.PRN)(n.GPSW)(n.ToW)(n.AGf0)(n.AGf1)(n.ToE)(n.X)(n.Xv)(n.Xa)(n.Y)(n.Yv)(n.Ya)(n.Z)(n.Zv)(n.Za);
  f(n.SVHealth)(n.URA)(n.IODN);
}

void readGALLegacy(FieldReader& f, GALnavLegacy& n) {
  f(n.PRN)(n.GALW)(n.ToW)(n.ToE)(n.BGDa)(n.BGDb)(n.IODE)(n.Af2)(n.Af1)(n.Af0)(n.DeltaN)(n.M0)(n.E)(n.SqrtA);
  f(n.Cic)(n.Crc)(n.Cis)(n.Crs)(n.Cuc)(n.Cus)(n.Omega0)(n.Omega)(n.I0)(n.Omegadot)(n.Idot)(n.SISA)(n.SVHealth);
  f(n.DataSrc);
}

void readGAL(FieldReader& f, GALnav& n) {
  f(n.PRN)(n.GALW)(n.ToW)(n.ToC)(n.ToE)(n.BGDa)(n.BGDb)(n.IODE)(n.Af2)(n.Af1)(n.Af0)(n.DeltaN)(n.M0)(n.E)(n.SqrtA);
  f(n.Cic)(n.Crc)(n.Cis)(n.Crs)(n.Cuc)(n.Cus)(n.Omega0)(n.Omega)(n.I0)(n.Omegadot)(n.Idot)(n.SISA)(n.SVHealth);
  f(n.DataSrc);
}

void readBDS(FieldReader& f, BDSnav& n) {
  f(n.PRN)(n.BDSW)(n.ToW)(n.ToC)(n.ToE)(n.Af2)(n.Af1)(n.Af0)(n.DeltaN)(n.M0)(n.E)(n.SqrtA);
  f(n.Cic)(n.Crc)(n.Cis)(n.Crs)(n.Cuc)(n.Cus)(n.Omega0)(n.Omega)(n.I0)(n.Omegadot)(n.Idot)(n.Flags1)(n.Flags2);
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Maps QZSS PRNs to their RINEX numbers: 193 to 202 become 1 to 10 (195 gives 3), 203 to 206 take
// the listed numbers, and anything else gives 0, which satOrEmpty turns into the empty satellite.
int qzsNumber(int prn) {
  if (prn >= 193 && prn <= 202) return prn - 192;
  switch (prn) {
    case 203: return 4;
    case 204: return 5;
    case 205: return 8;
    case 206: return 9;
    default: return 0;
  }
}

// The satellite of a system and number, or the empty one when RINEX cannot name it.
common::PRN satOrEmpty(common::SatSys sys, int num) {
  // Only 1 to 99 are accepted. For example, a GPS PRN field of 31 becomes G32, while a field of 99
  // becomes 100 and yields the empty satellite.
  if (num < 1 || num > 99) return {};
  return MakeSat(sys, num);
}

}  // namespace

// A function-local static, so every unsupported-type failure wraps the same Error and callers can
// test for it with Is.
const Error& ErrNotSupportedNavType() {
  static const Error e("not supported nav type", ErrCode::Unsupported);
  return e;
}

// A message of fewer than two bytes is not an error: it gives an empty optional, meaning no
// ephemeris.
Result<std::optional<BinexEphemeris>> Read0x01(std::span<const std::uint8_t> message, ByteOrder order) {
  if (message.size() < 2) return std::optional<BinexEphemeris>();
  SpanReader r(message);
  Ubnxi id;
  if (auto st = ReadUbnxi(r, id); !st) return Fail(st.error());
  if (logger::g_debug) logger::Debugf("parse 0x01-%x:\n", id.Value);

  // Marks where the fields begin, so an end of data at the first field can be told apart from one
  // partway through.
  const std::uint64_t start = r.Offset();
  FieldReader f(r, order);
  std::optional<BinexEphemeris::Record> rec;
  switch (id.Value) {
    // clang-format off
    case 0x01: { GPSnav n; readGPS(f, n); rec = n; break; }
    case 0x02: { GLOnav n; readGLO(f, n); rec = n; break; }
    case 0x03: { SBASnav n; readSBAS(f, n); rec = n; break; }
    case 0x04: { GALnavLegacy n; readGALLegacy(f, n); rec = n; break; }
    case 0x05: { BDSnav n; readBDS(f, n); rec = n; break; }
    case 0x06: { QZSnav n; readGPS(f, n); rec = n; break; }
    case 0x14: { GALnav n; readGAL(f, n); rec = n; break; }
    // clang-format on
    default: return Failf("%w: navtype(subID)='%x'", ErrNotSupportedNavType(), id.Value);
  }
  // For example, a message that ends right after its ID fails at the first field with the offset
  // still at start, so plain EOF is returned. One that ends after a few fields has moved past
  // start, so it gives unexpected EOF instead.
  if (f.Err()) {
    // As one read of the whole record: "EOF" only when none of it was there.
    if (Is(*f.Err(), utils::ErrEOF()) && r.Offset() > start) return Fail(utils::ErrUnexpectedEOF());
    return Fail(*f.Err());
  }
  // rec is always set here, because every case that reaches this point assigns it and the default
  // case returns early.
  return std::optional<BinexEphemeris>(BinexEphemeris(std::move(*rec)));
}

// Only GLONASS records carry a frequency channel number; every other layout reports 0.
int BinexEphemeris::GetFCN() const {
  if (const auto* g = std::get_if<GLOnav>(&rec_)) return g->FcN;
  return 0;
}

// The GPS, GLONASS and Galileo fields count from 0 and get 1 added, BeiDou is taken as it is, and
// QZSS and SBAS are mapped. A number that RINEX cannot name gives the empty satellite.
common::PRN BinexEphemeris::GetPRN() const {
  using common::SatSys;
  return std::visit(Overloaded{
                        [](const GPSnav& n) { return satOrEmpty(common::kSysGPS, n.PRN + 1); },
                        [](const QZSnav& n) { return satOrEmpty(common::kSysQZS, qzsNumber(n.PRN)); },
                        [](const GLOnav& n) { return satOrEmpty(common::kSysGLO, n.SlotN + 1); },
                        [](const SBASnav& n) {
                          // SBAS PRNs 120 to 158 become S20 to S58 (for example 135 gives S35);
                          // any other PRN gives the empty satellite without reaching satOrEmpty.
                          return n.PRN >= 120 && n.PRN <= 158 ? satOrEmpty(common::kSysSBS, n.PRN - 100)
                                                              : common::PRN{};
                        },
                        [](const GALnavLegacy& n) { return satOrEmpty(common::kSysGAL, n.PRN + 1); },
                        [](const GALnav& n) { return satOrEmpty(common::kSysGAL, n.PRN + 1); },
                        [](const BDSnav& n) { return satOrEmpty(common::kSysBDS, n.PRN); },
                    },
                    rec_);
}

// The third member repeats the subrecord ID that Read0x01 switched on (20 is 0x14), which
// DropGalileoDuplicates tests. GLONASS and BeiDou give zero time and issue, and both Galileo
// layouts key on ToE.
NavSrc BinexEphemeris::GetSrc() const {
  return std::visit(Overloaded{
                        // clang-format off
                        [](const GPSnav& n) { return NavSrc{n.ToC, n.IODE, 1}; },
                        [](const GLOnav&) { return NavSrc{0, 0, 2}; },
                        [](const SBASnav& n) { return NavSrc{static_cast<int>(n.ToE), n.IODN, 3}; },
                        [](const GALnavLegacy& n) { return NavSrc{n.ToE, n.IODE, 4}; },
                        [](const BDSnav&) { return NavSrc{0, 0, 5}; },
                        [](const QZSnav& n) { return NavSrc{n.ToC, n.IODE, 6}; },
                        [](const GALnav& n) { return NavSrc{n.ToE, n.IODE, 20}; },
                        // clang-format on
                    },
                    rec_);
}

// Legacy Galileo has no ToC field, so its ToE stands in for it. SBAS uses ToW. GLONASS goes
// through GloClockTime, which takes the record's reference time, or the current time when that is
// zero.
Time BinexEphemeris::ClockTime() const {
  return std::visit(Overloaded{
                        [](const GPSnav& n) { return common::WeekTime(common::GpsOrigin(), n.GPSW, n.ToC); },
                        [](const GLOnav& n) { return GloClockTime(n); },
                        [](const SBASnav& n) { return common::WeekTime(common::GpsOrigin(), n.GPSW, n.ToW); },
                        [](const GALnavLegacy& n) { return common::WeekTime(common::GpsOrigin(), n.GALW, n.ToE); },
                        [](const BDSnav& n) { return common::WeekTime(common::BeiDouOrigin(), n.BDSW, n.ToC); },
                        [](const QZSnav& n) { return common::WeekTime(common::GpsOrigin(), n.GPSW, n.ToC); },
                        [](const GALnav& n) { return common::WeekTime(common::GpsOrigin(), n.GALW, n.ToC); },
                    },
                    rec_);
}

namespace {

// The label of the final Sub field depends on the type name: "Sub3" only for "GPSnav", and "Sub2"
// for any other, such as QZSnav.
std::string fmtGPS(const char* type, const GPSnav& n) {
  return Sprintf(
      "binex.%s{PRN:%d GPSW:%d ToW:%d ToC:%d TGD:%v IODC:%d Af2:%v Af1:%v Af0:%v IODE:%d DeltaN:%v M0:%v E:%v "
      "SqrtA:%v Cic:%v Crc:%v Cis:%v Crs:%v Cuc:%v Cus:%v Omega0:%v Omega:%v I0:%v Omegadot:%v Idot:%v URA:%v "
      "SVHealth:%d %s:%d}",
      type, n.PRN, n.GPSW, n.ToW, n.ToC, n.TGD, n.IODC, n.Af2, n.Af1, n.Af0, n.IODE, n.DeltaN, n.M0, n.E, n.SqrtA,
      n.Cic, n.Crc, n.Cis, n.Crs, n.Cuc, n.Cus, n.Omega0, n.Omega, n.I0, n.Omegadot, n.Idot, n.URA, n.SVHealth,
      std::string_view(type) == "GPSnav" ? "Sub3" : "Sub2", n.Sub);
}

// Af0 is passed separately from the record n and printed in its place.
std::string fmtGAL(const char* type, int toc, const auto& n, double af0) {
  return Sprintf(
      "binex.%s{PRN:%d GALW:%d ToW:%d ToC:%d ToE:%d BGDa:%v BGDb:%v IODE:%d Af2:%v Af1:%v Af0:%v DeltaN:%v M0:%v E:%v "
      "SqrtA:%v Cic:%v Crc:%v Cis:%v Crs:%v Cuc:%v Cus:%v Omega0:%v Omega:%v I0:%v Omegadot:%v Idot:%v SISA:%v "
      "SVHealth:%d DataSrc:%d}",
      type, n.PRN, n.GALW, n.ToW, toc, n.ToE, n.BGDa, n.BGDb, n.IODE, n.Af2, n.Af1, af0, n.DeltaN, n.M0, n.E, n.SqrtA,
      n.Cic, n.Crc, n.Cis, n.Crs, n.Cuc, n.Cus, n.Omega0, n.Omega, n.I0, n.Omegadot, n.Idot, n.SISA, n.SVHealth,
      n.DataSrc);
}

}  // namespace

// Each layout is first printed as "binex.Type{...}". Without the sharp flag, everything before the
// first '{' is cut off, so a GPS record prints as "{PRN:... Sub3:...}".
void AppendFormatted(std::string& out, const BinexEphemeris& e, const FormatSpec& spec) {
  std::string s = std::visit(
      Overloaded{
          [](const GPSnav& n) { return fmtGPS("GPSnav", n); },
          [](const QZSnav& n) { return fmtGPS("QZSnav", n); },
          [](const GLOnav& n) {
            return Sprintf(
                "binex.GLOnav{SlotN:%d GLODayNum:%d TimeOfDay:%d TauN:%v GammaN:%v Tk:%d X:%v Xv:%v Xa:%v Y:%v Yv:%v "
                "Ya:%v Z:%v Zv:%v Za:%v SVHealth:%d FcN:%d Age:%d LeapSec:%d A0:%v L1L2Delta:%v}",
                n.SlotN, n.GLODayNum, n.TimeOfDay, n.TauN, n.GammaN, n.Tk, n.X, n.Xv, n.Xa, n.Y, n.Yv, n.Ya, n.Z, n.Zv,
                n.Za, n.SVHealth, n.FcN, n.Age, n.LeapSec, n.A0, n.L1L2Delta);
          },
          [](const SBASnav& n) {
            return Sprintf(
                "binex.SBASnav{PRN:%d GPSW:%d ToW:%d AGf0:%v AGf1:%v ToE:%d X:%v Xv:%v Xa:%v Y:%v Yv:%v Ya:%v Z:%v "
                "Zv:%v Za:%v SVHealth:%d URA:%d IODN:%d}",
                n.PRN, n.GPSW, n.ToW, n.AGf0, n.AGf1, n.ToE, n.X, n.Xv, n.Xa, n.Y, n.Yv, n.Ya, n.Z, n.Zv, n.Za,
                n.SVHealth, n.URA, n.IODN);
          },
          [](const GALnavLegacy& n) {
            return Sprintf(
                "binex.GALnavLegacy{PRN:%d GALW:%d ToW:%d ToE:%d BGDa:%v BGDb:%v IODE:%d Af2:%v Af1:%v Af0:%v "
                "DeltaN:%v M0:%v E:%v SqrtA:%v Cic:%v Crc:%v Cis:%v Crs:%v Cuc:%v Cus:%v Omega0:%v Omega:%v I0:%v "
                "Omegadot:%v Idot:%v SISA:%v SVHealth:%d DataSrc:%d}",
                n.PRN, n.GALW, n.ToW, n.ToE, n.BGDa, n.BGDb, n.IODE, n.Af2, n.Af1, n.Af0, n.DeltaN, n.M0, n.E, n.SqrtA,
                n.Cic, n.Crc, n.Cis, n.Crs, n.Cuc, n.Cus, n.Omega0, n.Omega, n.I0, n.Omegadot, n.Idot, n.SISA,
                n.SVHealth, n.DataSrc);
          },
          [](const GALnav& n) { return fmtGAL("GALnav", n.ToC, n, n.Af0); },
          [](const BDSnav& n) {
            return Sprintf(
                "binex.BDSnav{PRN:%d BDSW:%d ToW:%d ToC:%d ToE:%d Af2:%v Af1:%v Af0:%v DeltaN:%v M0:%v E:%v SqrtA:%v "
                "Cic:%v Crc:%v Cis:%v Crs:%v Cuc:%v Cus:%v Omega0:%v Omega:%v I0:%v Omegadot:%v Idot:%v Flags1:%d "
                "Flags2:%d}",
                n.PRN, n.BDSW, n.ToW, n.ToC, n.ToE, n.Af2, n.Af1, n.Af0, n.DeltaN, n.M0, n.E, n.SqrtA, n.Cic, n.Crc,
                n.Cis, n.Crs, n.Cuc, n.Cus, n.Omega0, n.Omega, n.I0, n.Omegadot, n.Idot, n.Flags1, n.Flags2);
          },
      },
      e.Rec());
  // "%+v" prints the fields alone, as the information line of the Galileo conversion wants them.
  if (!spec.sharp) s = s.substr(s.find('{'));
  // Width and alignment from spec are applied to the finished text, not to each field.
  PadToWidth(out, s, spec);
}

// Removes each 0x04 Galileo record that has a 0x14 record with the same satellite, ToE and IODE
// anywhere in the list, before it or after it. The records that remain keep their order.
void DropGalileoDuplicates(std::vector<BinexEphemeris>& ephs) {
  struct Key {
    common::PRN prn;
    int toe, iode;
  };
  // The first pass gathers every 0x14 key so that the second pass can match against all of them,
  // whatever their position.
  std::vector<Key> upgraded;
  for (const auto& e : ephs) {
    const NavSrc src = e.GetSrc();
    if (src.SubRecordID == 20) upgraded.push_back({e.GetPRN(), src.Toe, src.IODE});
  }
  std::erase_if(ephs, [&](const BinexEphemeris& e) {
    const NavSrc src = e.GetSrc();
    // Only 0x04 records can be dropped; 0x14 records that repeat one another are all kept.
    if (src.SubRecordID != 4) return false;
    const common::PRN prn = e.GetPRN();
    for (const Key& k : upgraded) {
      if (k.prn.Equal(prn) && k.toe == src.Toe && k.iode == src.IODE) {
        logger::Infof("ignored duplicate Galileo ephemeris encoded in 0x01-04: PRN=%s, toe=%d, iode=%d\n", prn.String(),
                      src.Toe, src.IODE);
        return true;
      }
    }
    return false;
  });
}

// Assigned in list order, so for a satellite that has several records the value from the last one
// is left in the map.
common::GloFreqNumber GloFreqNumbersOf(const std::vector<BinexEphemeris>& ephs) {
  common::GloFreqNumber fcn;
  for (const auto& e : ephs) {
    const common::PRN prn = e.GetPRN();
    if (prn.Sys == common::kSysGLO) fcn[prn] = e.GetFCN();
  }
  return fcn;
}

}  // namespace kavro::binex
