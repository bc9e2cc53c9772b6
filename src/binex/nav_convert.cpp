// Decoded BINEX ephemerides to the navigation records of the RINEX writer.

#include <array>
#include <numbers>

#include "binex/nav_records.h"
#include "binex/time_tag.h"
#include "common/log.h"
#include "rinex/nav/eph_types.h"
#include "rinex/nav/ephemeris.h"
#include "utils/glonass_time.h"

namespace kavro::binex {

namespace {

// Galileo accuracy index (SISA) to metres; -1 for "no accuracy prediction available".
double sisaMetres(double s) {
  if (s < 0) s = -(s + 1);
  if (s < 50) return 0.01 * s;
  if (s < 75) return 0.5 + 0.02 * (s - 50);
  if (s < 100) return 1 + 0.04 * (s - 75);
  if (s < 126) return 2 + 0.16 * (s - 100);
  return -1;
}

constexpr std::array<double, 16> kBDSURA = {2, 2.8, 4, 5.7, 8, 11.3, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};

// A signed 10-bit count of 0.1 ns, in seconds.
double tgd10(std::uint32_t bits) {
  const int v = static_cast<int>(bits & 0x3FF);
  return (v >= 512 ? v - 1024 : v) * 1e-10;
}

std::string_view galMsgType(std::uint16_t dataSrc, bool warn = true) {
  if (dataSrc & 0x05) return "INAV";
  if (dataSrc & 0x02) return "FNAV";
  if (warn) logger::Warnf("Galileo navtype is set as F/NAV because the data source is unknown: dataSrc=%d\n", dataSrc);
  return "FNAV";
}

// The BeiDou message type of a record; one of another type is taken for a GEO's (C01-C05) or the
// others' by its satellite.
std::string_view bdsMsgType(const BDSnav& n, const common::PRN& prn, bool warn = true) {
  const int type = (n.Flags1 >> 11) & 0x07;
  if (type == 1) return "D1";
  if (type == 2) return "D2";
  if (warn) logger::Warnf("unknown BDS nav type, assume GEO (C01-C05), IGSO or MEO (C06-): navtype=%d\n", type);
  return rinex::IsBeiDouGEO(prn.Num) ? "D2" : "D1";
}

// The Keplerian fields that every layout shares under the same names.
template <class N>
void fillKepler(rinex::NavData& d, const N& n) {
  d.Af0 = static_cast<double>(n.Af0);
  d.Af1 = n.Af1;
  d.Af2 = n.Af2;
  d.Crs = n.Crs;
  d.Crc = n.Crc;
  d.Cus = n.Cus;
  d.Cuc = n.Cuc;
  d.Cis = n.Cis;
  d.Cic = n.Cic;
  d.Dn = static_cast<double>(n.DeltaN) * std::numbers::pi;
  d.M0 = n.M0;
  d.E = n.E;
  d.SqrtA = n.SqrtA;
  d.I0 = n.I0;
  d.OMEGA = n.Omega0;
  d.OMG = n.Omega;
  d.OMGdot = static_cast<double>(n.Omegadot) * std::numbers::pi;
  d.Idot = static_cast<double>(n.Idot) * std::numbers::pi;
  d.Ttm = n.ToW;
}

std::shared_ptr<rinex::NavData> newNav(const common::PRN& prn, std::string_view msgType) {
  auto d = std::make_shared<rinex::NavData>();
  d->Prn = prn;
  d->Satsys = prn.Sys;
  d->NavDataType_ = rinex::EphType(prn.Sys, msgType);
  return d;
}

std::shared_ptr<rinex::EphData> fromGPS(const GPSnav& n, const common::PRN& prn, bool qzss) {
  auto d = newNav(prn, "LNAV");
  fillKepler(*d, n);
  d->Toc = d->Toe = common::WeekTime(common::GpsOrigin(), n.GPSW, n.ToC);
  d->Toesec = n.ToC;
  d->Iode = n.IODE;
  d->Iodc = n.IODC;
  d->Week = n.GPSW;
  d->Svacc = 0.1 * static_cast<double>(n.URA);
  d->Svhealth = n.SVHealth & 0x3F;
  d->TGD1 = n.TGD;
  if (qzss) {
    d->CodeL2 = 2;
    d->L2Pf = 1;
    d->FitInt = n.Sub & 0x01;
  } else {
    d->CodeL2 = (n.Sub >> 9) & 0x03;
    d->L2Pf = (n.Sub >> 8) & 0x01;
    d->FitInt = n.Sub & 0xFF;
  }
  return d;
}

// Both Galileo layouts; toc and toe are the clock and ephemeris reference times, s of week.
template <class N>
std::shared_ptr<rinex::EphData> fromGAL(const N& n, const common::PRN& prn, int toc, int toe) {
  auto d = newNav(prn, galMsgType(n.DataSrc));
  fillKepler(*d, n);
  d->Toc = common::WeekTime(common::GpsOrigin(), n.GALW, toc);
  d->Toe = common::WeekTime(common::GpsOrigin(), n.GALW, toe);
  d->Toesec = toe;
  d->Iode = n.IODE;
  d->Week = n.GALW;
  d->Svacc = sisaMetres(n.SISA);
  d->Svhealth = n.SVHealth & 0x3F;
  d->TGD1 = n.BGDa;
  d->TGD2 = n.BGDb;
  d->DataSrc = n.DataSrc;
  return d;
}

std::shared_ptr<rinex::EphData> fromBDS(const BDSnav& n, const common::PRN& prn) {
  auto d = newNav(prn, bdsMsgType(n, prn));
  fillKepler(*d, n);
  d->Toc = common::WeekTime(common::BeiDouOrigin(), n.BDSW, n.ToC);
  d->Toe = common::WeekTime(common::BeiDouOrigin(), n.BDSW, n.ToE);
  d->Toesec = n.ToE;
  d->Iode = (n.Flags1 >> 6) & 0x1F;
  d->Iodc = (n.Flags1 >> 1) & 0x1F;
  d->Week = n.BDSW;
  d->Svacc = kBDSURA[n.Flags2 & 0x0F];
  d->Svhealth = n.Flags1 & 0x01;
  d->TGD1 = tgd10(n.Flags2 >> 4);
  d->TGD2 = tgd10(n.Flags2 >> 14);
  return d;
}

std::shared_ptr<rinex::EphData> fromGLO(const GLOnav& n, const common::PRN& prn) {
  const Time toc = GloClockTime(n);
  auto d = std::make_shared<rinex::GNavData>();
  d->Prn = prn;
  d->Satsys = prn.Sys;
  d->NavDataType_ = rinex::EphType(prn.Sys, "FDMA");
  d->Toc = toc;
  d->TauN = n.TauN;
  d->GammaN = n.GammaN;
  // The frame time counts seconds of the Moscow day of Toc; as UTC seconds of the week.
  d->Tk = utils::GloFrameTimeOfWeek(toc, n.Tk);
  d->X = n.X * 1000;
  d->Xv = n.Xv * 1000;
  d->Xa = n.Xa * 1000;
  d->Y = n.Y * 1000;
  d->Yv = n.Yv * 1000;
  d->Ya = n.Ya * 1000;
  d->Z = n.Z * 1000;
  d->Zv = n.Zv * 1000;
  d->Za = n.Za * 1000;
  d->Health = n.SVHealth & 0x01;
  d->FCN = n.FcN;
  d->Age = n.Age;
  return d;
}

std::shared_ptr<rinex::EphData> fromSBAS(const SBASnav& n, const common::PRN& prn) {
  auto d = std::make_shared<rinex::SNavData>();
  d->Prn = prn;
  d->Satsys = prn.Sys;
  d->NavDataType_ = rinex::EphType(prn.Sys, "SBAS");
  d->Toc = common::WeekTime(common::GpsOrigin(), n.GPSW, n.ToW);
  d->AGf0 = n.AGf0;
  d->AGf1 = n.AGf1;
  d->Toesec = n.ToE;
  d->X = n.X * 1000;
  d->Xv = n.Xv * 1000;
  d->Xa = n.Xa * 1000;
  d->Y = n.Y * 1000;
  d->Yv = n.Yv * 1000;
  d->Ya = n.Ya * 1000;
  d->Z = n.Z * 1000;
  d->Zv = n.Zv * 1000;
  d->Za = n.Za * 1000;
  d->Health = n.SVHealth & 0x0F;
  d->URA = n.URA;
  d->IODN = n.IODN;
  return d;
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// The candidates of a GLONASS record's clock time: its day number read in the four-year interval
// starting with a leap year `first`.
Time gloTocIn(const GLOnav& n, int first) {
  return Time::Unix(Time::Date(first, 1, 1, 0, 0, 0, 0).UnixSec() +
                    (static_cast<std::int64_t>(n.GLODayNum) - 1) * common::kSecondsPerDay +
                    static_cast<std::int64_t>(n.TimeOfDay) - common::kGlonassAheadOfUtcSec);
}

int intervalStart(int year) { return year - ((year % 4) + 4) % 4; }

}  // namespace

Time GloClockTime(const GLOnav& n) {
  // The day number counts within a four-year interval starting with a leap year. A record is not
  // from the future of the data it came with: of the intervals around the reference time, the
  // latest that puts the record at most a day after it.
  const Time ref = n.RefTime.IsZero() ? Time::Now() : n.RefTime;
  const int y4 = intervalStart(ref.Year());
  Time toc = gloTocIn(n, y4 - 4);
  for (int first : {y4, y4 + 4}) {
    const Time c = gloTocIn(n, first);
    if (c.Sub(ref) <= kHour * 24) toc = c;
  }
  return toc;
}

Time GloClockTimeNearest(const GLOnav& n, Time ref) {
  const int y4 = intervalStart(ref.Year());
  Time best = gloTocIn(n, y4);
  for (int first : {y4 - 4, y4 + 4}) {
    const Time c = gloTocIn(n, first);
    if (c.Sub(ref).Abs() < best.Sub(ref).Abs()) best = c;
  }
  return best;
}

std::string_view NavMsgType(const BinexEphemeris& e) {
  return std::visit(Overloaded{
                        [](const GPSnav&) { return std::string_view("LNAV"); },
                        [](const QZSnav&) { return std::string_view("LNAV"); },
                        [](const GLOnav&) { return std::string_view("FDMA"); },
                        [](const SBASnav&) { return std::string_view("SBAS"); },
                        [](const GALnavLegacy& n) { return galMsgType(n.DataSrc, false); },
                        [](const GALnav& n) { return galMsgType(n.DataSrc, false); },
                        [&](const BDSnav& n) { return bdsMsgType(n, e.GetPRN(), false); },
                    },
                    e.Rec());
}

std::shared_ptr<rinex::EphData> BinexEphemeris::ToEphData() const {
  const common::PRN prn = GetPRN();
  return std::visit(Overloaded{
                        [&](const GPSnav& n) { return fromGPS(n, prn, false); },
                        [&](const QZSnav& n) { return fromGPS(n, prn, true); },
                        [&](const GLOnav& n) { return fromGLO(n, prn); },
                        [&](const SBASnav& n) { return fromSBAS(n, prn); },
                        [&](const GALnavLegacy& n) {
                          logger::Infof("gal nav legacy: %+v\n", *this);
                          return fromGAL(n, prn, n.ToE, n.ToE);
                        },
                        [&](const GALnav& n) { return fromGAL(n, prn, n.ToC, n.ToE); },
                        [&](const BDSnav& n) { return fromBDS(n, prn); },
                    },
                    rec_);
}

std::string BinexEphemeris::ToNavRinex3() const { return ToEphData()->ToString("3.04"); }

}  // namespace kavro::binex
