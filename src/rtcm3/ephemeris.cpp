#include "rtcm3/ephemeris.h"

#include <cmath>
#include <numbers>

#include "common/gnss_time.h"
#include "common/log.h"
#include "rtcm3/signals.h"
#include "utils/glonass_time.h"

namespace kavro::rtcm3 {

namespace {

using common::GpsOrigin;
using common::kSecondsPerDay;
using common::kSecondsPerWeek;
using common::SecondsBetween;

constexpr int kGPSWeeksPerRollover = 1024;

uint32_t u(utils::BitReader& br, unsigned n) { return static_cast<uint32_t>(br.ReadBits64(n)); }
int32_t s(utils::BitReader& br, unsigned n) { return static_cast<int32_t>(br.ReadBiti(n)); }
int32_t sm(utils::BitReader& br, unsigned n) { return static_cast<int32_t>(br.ReadBitiS(n)); }

// The seconds of week of a message, rounded to the nanosecond.
Time weekTime(Time origin, int64_t week, double sow) {
  return common::WeekTime(origin, week, DurationFromSeconds(sow));
}

// Messages carry the week of transmission, and a clock time near a week's start or end may lie
// in the neighbouring week (a set sent late on Saturday for Sunday 00:00 still names the old
// week; one sent just after the week's end for a time before it names the new one). A time more
// than half a week from the reference, on the side of the week's edge it lies near, is moved by
// a week when that puts it within half a week; a reference farther off decides nothing.
// Elsewhere in the week (NeighbourWeek) the week is the message's, whatever the reference (a
// record days old keeps its own date).
int64_t nearWeek(Time origin, int64_t week, double sow, const RTCMEphemeris& ref) {
  const int edge = NeighbourWeek(sow);
  if (edge == 0) return week;
  const Time t = weekTime(origin, week, sow);
  const Duration d = ref.FromReference(t);
  constexpr Duration half = kSecond * (kSecondsPerWeek / 2), whole = kSecond * kSecondsPerWeek;
  const bool past = edge < 0 ? d > half : d < -half;
  return past && ref.FromReference(t.Add(whole * edge)).Abs() <= half ? week + edge : week;
}

// The week of the clock time the run's dating settled, in the count that starts at origin.
int datedWeek(Time origin, Time dated) {
  const Duration d = dated.Sub(origin);
  const Duration week = kSecond * kSecondsPerWeek;
  return static_cast<int>(d / week - (d % week < Duration() ? 1 : 0));
}

// The Keplerian terms whose scale is the same in every message.
void setKeplerCommon(rinex::NavData& n, int32_t deltaN, int32_t m0, uint32_t e, uint32_t sqrtA, int32_t omega0,
                     int32_t i0, int32_t omega, int32_t omegadot, int32_t idot) {
  n.Dn = deltaN * P2(-43) * std::numbers::pi;
  n.M0 = m0 * P2(-31) * std::numbers::pi;
  n.E = e * P2(-33);
  n.SqrtA = sqrtA * P2(-19);
  n.OMEGA = omega0 * P2(-31) * std::numbers::pi;
  n.I0 = i0 * P2(-31) * std::numbers::pi;
  n.OMG = omega * P2(-31) * std::numbers::pi;
  n.OMGdot = omegadot * P2(-43) * std::numbers::pi;
  n.Idot = idot * P2(-43) * std::numbers::pi;
}

}  // namespace

std::string RTCMEphemeris::ToNavRinex3() const { return ToEphData()->ToString("3.04"); }

Time RTCMEphemeris::NearestReference(Time t) const {
  if (!(AprUntil > AprDate) || t <= AprDate) return AprDate;
  return t >= AprUntil ? AprUntil : t;
}

int NeighbourWeek(double sow) {
  if (sow >= kSecondsPerWeek - kSecondsPerDay) return -1;
  if (sow < kSecondsPerDay) return 1;
  return 0;
}

int ResolveGPSWeek(uint32_t wire, double sow, Time ref) {
  const double base = static_cast<double>(wire) * kSecondsPerWeek + sow;
  const double off = SecondsBetween(ref, GpsOrigin()) - base;
  const double k = std::round(off / (static_cast<double>(kGPSWeeksPerRollover) * kSecondsPerWeek));
  return static_cast<int>(wire) + kGPSWeeksPerRollover * (k > 0 ? static_cast<int>(k) : 0);
}

int LatestGPSWeek(uint32_t wire, double sow, Time notAfter) {
  const double base = static_cast<double>(wire) * kSecondsPerWeek + sow;
  const double k = std::floor((SecondsBetween(notAfter, GpsOrigin()) - base) /
                              (static_cast<double>(kGPSWeeksPerRollover) * kSecondsPerWeek));
  return static_cast<int>(wire) + kGPSWeeksPerRollover * (k > 0 ? static_cast<int>(k) : 0);
}

std::optional<Time> LatestGPSClockTime(const RTCMEphemeris& e, Time notAfter) {
  // The 10-bit weeks are GPS and QZSS ones.
  const std::optional<StatedWeek> sw = e.Stated();
  if (!sw || !sw->TenBits) return std::nullopt;
  return weekTime(sw->Origin, LatestGPSWeek(static_cast<uint32_t>(sw->Week), sw->Sow, notAfter), sw->Sow);
}

double URAToMetres(uint32_t ura) {
  if (ura <= 6) return std::pow(2.0, 1.0 + ura / 2.0);
  return std::pow(2.0, static_cast<double>(ura) - 2);
}

double SISAToMetres(uint32_t sisa) {
  if (sisa < 50) return 0.01 * sisa;
  if (sisa < 75) return 0.5 + 0.02 * (sisa - 50.0);
  if (sisa < 100) return 1 + 0.04 * (sisa - 75.0);
  if (sisa <= 125) return 2 + 0.16 * (sisa - 100.0);
  return -1;
}

// ---- 1019 GPS ----

msg1019 Decode1019(utils::BitReader& br) {
  msg1019 m;
  m.SatID = u(br, 6);
  m.GPSW = u(br, 10);
  m.URA = u(br, 4);
  m.CodeOnL2 = u(br, 2);
  m.Idot = s(br, 14);
  m.Iode = u(br, 8);
  m.Toc = u(br, 16);
  m.Af2 = s(br, 8);
  m.Af1 = s(br, 16);
  m.Af0 = s(br, 22);
  m.Iodc = u(br, 10);
  m.Crs = s(br, 16);
  m.DeltaN = s(br, 16);
  m.M0 = s(br, 32);
  m.Cuc = s(br, 16);
  m.E = u(br, 32);
  m.Cus = s(br, 16);
  m.SqrtA = u(br, 32);
  m.Toe = u(br, 16);
  m.Cic = s(br, 16);
  m.Omega0 = s(br, 32);
  m.Cis = s(br, 16);
  m.I0 = s(br, 32);
  m.Crc = s(br, 16);
  m.Omega = s(br, 32);
  m.Omegadot = s(br, 24);
  m.TGD = s(br, 8);
  m.SVHealth = u(br, 6);
  m.L2Pflag = u(br, 1);
  m.FitInt = u(br, 1);
  return m;
}

common::PRN msg1019::GetPRN() const { return common::MakePRN(common::kSysGPS, static_cast<int>(SatID)); }
std::optional<StatedWeek> msg1019::Stated() const { return StatedWeek{GpsOrigin(), GPSW, Toc * 16.0, true}; }
int msg1019::FullWeek() const {
  if (Dated) return datedWeek(GpsOrigin(), *Dated);
  return static_cast<int>(nearWeek(GpsOrigin(), ResolveGPSWeek(GPSW, Toc * 16.0, AprDate), Toc * 16.0, *this));
}
Time msg1019::GetToc() const { return weekTime(GpsOrigin(), FullWeek(), Toc * 16.0); }

std::shared_ptr<rinex::EphData> msg1019::ToEphData() const {
  auto n = std::make_shared<rinex::NavData>();
  const int week = FullWeek();
  n->NavDataType_ = common::kEphGPSLNAV;
  n->Prn = GetPRN();
  n->Satsys = common::kSysGPS;
  n->Toc = weekTime(GpsOrigin(), week, Toc * 16.0);
  n->Af0 = Af0 * P2(-31);
  n->Af1 = Af1 * P2(-43);
  n->Af2 = Af2 * P2(-55);
  n->Iode = Iode;
  n->Crs = Crs * P2(-5);
  n->Crc = Crc * P2(-5);
  n->Cuc = Cuc * P2(-29);
  n->Cus = Cus * P2(-29);
  n->Cic = Cic * P2(-29);
  n->Cis = Cis * P2(-29);
  setKeplerCommon(*n, DeltaN, M0, E, SqrtA, Omega0, I0, Omega, Omegadot, Idot);
  n->Toesec = Toe * 16.0;
  n->Toe = weekTime(GpsOrigin(), week, Toe * 16.0);
  n->CodeL2 = CodeOnL2;
  n->Week = week;
  n->L2Pf = L2Pflag;
  n->Svacc = URAToMetres(URA);
  n->Svhealth = SVHealth;
  n->TGD1 = TGD * P2(-31);
  n->Iodc = Iodc;
  n->Ttm = Toe * 16.0;
  n->FitInt = FitInt == 0 ? 4 : 0;
  return n;
}

// ---- 1044 QZSS ----

msg1044 Decode1044(utils::BitReader& br) {
  msg1044 m;
  m.SatID = u(br, 4);
  m.Toc = u(br, 16);
  m.Af2 = s(br, 8);
  m.Af1 = s(br, 16);
  m.Af0 = s(br, 22);
  m.Iode = u(br, 8);
  m.Crs = s(br, 16);
  m.DeltaN = s(br, 16);
  m.M0 = s(br, 32);
  m.Cuc = s(br, 16);
  m.E = u(br, 32);
  m.Cus = s(br, 16);
  m.SqrtA = u(br, 32);
  m.Toe = u(br, 16);
  m.Cic = s(br, 16);
  m.Omega0 = s(br, 32);
  m.Cis = s(br, 16);
  m.I0 = s(br, 32);
  m.Crc = s(br, 16);
  m.Omega = s(br, 32);
  m.Omegadot = s(br, 24);
  m.I0dot = s(br, 14);
  m.CodeOnL2 = u(br, 2);
  m.Week = u(br, 10);
  m.URA = u(br, 4);
  m.SVHealth = u(br, 6);
  m.TGD = s(br, 8);
  m.Iodc = u(br, 10);
  m.FitInt = u(br, 1);
  return m;
}

common::PRN msg1044::GetPRN() const { return common::MakePRN(common::kSysQZS, static_cast<int>(SatID)); }
std::optional<StatedWeek> msg1044::Stated() const { return StatedWeek{GpsOrigin(), Week, Toc * 16.0, true}; }
int msg1044::FullWeek() const {
  if (Dated) return datedWeek(GpsOrigin(), *Dated);
  return static_cast<int>(nearWeek(GpsOrigin(), ResolveGPSWeek(Week, Toc * 16.0, AprDate), Toc * 16.0, *this));
}
Time msg1044::GetToc() const { return weekTime(GpsOrigin(), FullWeek(), Toc * 16.0); }

std::shared_ptr<rinex::EphData> msg1044::ToEphData() const {
  auto n = std::make_shared<rinex::NavData>();
  const int week = FullWeek();
  n->NavDataType_ = common::kEphQZSLNAV;
  n->Prn = GetPRN();
  n->Satsys = common::kSysQZS;
  n->Toc = weekTime(GpsOrigin(), week, Toc * 16.0);
  n->Af0 = Af0 * P2(-31);
  n->Af1 = Af1 * P2(-43);
  n->Af2 = Af2 * P2(-55);
  n->Iode = Iode;
  n->Crs = Crs * P2(-5);
  n->Crc = Crc * P2(-5);
  n->Cuc = Cuc * P2(-29);
  n->Cus = Cus * P2(-29);
  n->Cic = Cic * P2(-29);
  n->Cis = Cis * P2(-29);
  setKeplerCommon(*n, DeltaN, M0, E, SqrtA, Omega0, I0, Omega, Omegadot, I0dot);
  n->Toesec = Toe * 16.0;
  n->Toe = weekTime(GpsOrigin(), week, Toe * 16.0);
  n->Week = week;
  n->Svacc = URAToMetres(URA);
  n->Svhealth = SVHealth;
  n->TGD1 = TGD * P2(-31);
  n->Iodc = Iodc;
  n->Ttm = Toc * 16.0;
  n->FitInt = FitInt;
  return n;
}

// ---- 1042 BeiDou ----

msg1042 Decode1042(utils::BitReader& br) {
  msg1042 m;
  m.SatID = u(br, 6);
  m.Week = u(br, 13);
  m.URA = u(br, 4);
  m.Idot = s(br, 14);
  m.Aode = u(br, 5);
  m.Toc = u(br, 17);
  m.Af2 = s(br, 11);
  m.Af1 = s(br, 22);
  m.Af0 = s(br, 24);
  m.Aodc = u(br, 5);
  m.Crs = s(br, 18);
  m.DeltaN = s(br, 16);
  m.M0 = s(br, 32);
  m.Cuc = s(br, 18);
  m.E = u(br, 32);
  m.Cus = s(br, 18);
  m.SqrtA = u(br, 32);
  m.Toe = u(br, 17);
  m.Cic = s(br, 18);
  m.Omega0 = s(br, 32);
  m.Cis = s(br, 18);
  m.I0 = s(br, 32);
  m.Crc = s(br, 18);
  m.Omega = s(br, 32);
  m.Omegadot = s(br, 24);
  m.TGD1 = s(br, 10);
  m.TGD2 = s(br, 10);
  m.SVHealth = u(br, 1);
  return m;
}

common::PRN msg1042::GetPRN() const { return common::MakePRN(common::kSysBDS, static_cast<int>(SatID)); }
std::optional<StatedWeek> msg1042::Stated() const { return StatedWeek{common::BeiDouOrigin(), Week, Toc * 8.0, false}; }
int msg1042::FullWeek() const {
  if (Dated) return datedWeek(common::BeiDouOrigin(), *Dated);
  return static_cast<int>(nearWeek(common::BeiDouOrigin(), Week, Toc * 8.0, *this));
}
Time msg1042::GetToc() const { return weekTime(common::BeiDouOrigin(), FullWeek(), Toc * 8.0); }

std::shared_ptr<rinex::EphData> msg1042::ToEphData() const {
  auto n = std::make_shared<rinex::NavData>();
  // Geostationary satellites broadcast D2 messages, the others D1.
  n->NavDataType_ = rinex::IsBeiDouGEO(static_cast<int>(SatID)) ? common::kEphBDSD2 : common::kEphBDSD1;
  n->Prn = GetPRN();
  n->Satsys = common::kSysBDS;
  const int week = FullWeek();
  n->Toc = weekTime(common::BeiDouOrigin(), week, Toc * 8.0);
  n->Af0 = Af0 * P2(-33);
  n->Af1 = Af1 * P2(-50);
  n->Af2 = Af2 * P2(-66);
  n->Iode = Aode;
  n->Crs = Crs * P2(-6);
  n->Crc = Crc * P2(-6);
  n->Cuc = Cuc * P2(-31);
  n->Cus = Cus * P2(-31);
  n->Cic = Cic * P2(-31);
  n->Cis = Cis * P2(-31);
  setKeplerCommon(*n, DeltaN, M0, E, SqrtA, Omega0, I0, Omega, Omegadot, Idot);
  n->Toesec = Toe * 8.0;
  n->Toe = weekTime(common::BeiDouOrigin(), week, Toe * 8.0);
  n->Week = week;
  n->Svacc = URAToMetres(URA);
  n->Svhealth = SVHealth;
  n->TGD1 = TGD1 * 1e-10;
  n->TGD2 = TGD2 * 1e-10;
  n->Iodc = Aodc;
  n->Ttm = Toc * 8.0;
  return n;
}

// ---- 1045, 1046 Galileo ----

namespace {

// The fields both Galileo messages share, in wire order up to BGDE5a.
void decodeGalileoHead(utils::BitReader& br, msg1045& m) {
  m.SatID = u(br, 6);
  m.Week = u(br, 12);
  m.Iod = u(br, 10);
  m.SISA = u(br, 8);
  m.Idot = s(br, 14);
  m.Toc = u(br, 14);
  m.Af2 = s(br, 6);
  m.Af1 = s(br, 21);
  m.Af0 = s(br, 31);
  m.Crs = s(br, 16);
  m.DeltaN = s(br, 16);
  m.M0 = s(br, 32);
  m.Cuc = s(br, 16);
  m.E = u(br, 32);
  m.Cus = s(br, 16);
  m.SqrtA = u(br, 32);
  m.Toe = u(br, 14);
  m.Cic = s(br, 16);
  m.Omega0 = s(br, 32);
  m.Cis = s(br, 16);
  m.I0 = s(br, 32);
  m.Crc = s(br, 16);
  m.Omega = s(br, 32);
  m.Omegadot = s(br, 24);
  m.BGDE5a = s(br, 10);
}

}  // namespace

msg1045 Decode1045(utils::BitReader& br) {
  msg1045 m;
  decodeGalileoHead(br, m);
  m.E5aHS = u(br, 2);
  m.E5aDVS = u(br, 1);
  br.ReadBits64(7);  // reserved
  return m;
}

msg1046 Decode1046(utils::BitReader& br) {
  msg1046 m;
  decodeGalileoHead(br, m);
  m.BGDE5b = s(br, 10);
  m.E5bHS = u(br, 2);
  m.E5bDVS = u(br, 1);
  m.E1bHS = u(br, 2);
  m.E1bDVS = u(br, 1);
  br.ReadBits64(2);  // reserved
  return m;
}

common::PRN msg1045::GetPRN() const { return common::MakePRN(common::kSysGAL, static_cast<int>(SatID)); }
std::optional<StatedWeek> msg1045::Stated() const {
  return StatedWeek{common::GalileoOrigin(), Week, Toc * 60.0, false};
}
int msg1045::FullWeek() const {
  if (Dated) return datedWeek(common::GalileoOrigin(), *Dated);
  return static_cast<int>(nearWeek(common::GalileoOrigin(), Week, Toc * 60.0, *this));
}
Time msg1045::GetToc() const { return weekTime(common::GalileoOrigin(), FullWeek(), Toc * 60.0); }

std::shared_ptr<rinex::NavData> msg1045::toNav() const {
  auto n = std::make_shared<rinex::NavData>();
  n->Prn = GetPRN();
  n->Satsys = common::kSysGAL;
  const int week = FullWeek();
  n->Toc = weekTime(common::GalileoOrigin(), week, Toc * 60.0);
  n->Af0 = Af0 * P2(-34);
  n->Af1 = Af1 * P2(-46);
  n->Af2 = Af2 * P2(-59);
  n->Iode = Iod;
  n->Crs = Crs * P2(-5);
  n->Crc = Crc * P2(-5);
  n->Cuc = Cuc * P2(-29);
  n->Cus = Cus * P2(-29);
  n->Cic = Cic * P2(-29);
  n->Cis = Cis * P2(-29);
  setKeplerCommon(*n, DeltaN, M0, E, SqrtA, Omega0, I0, Omega, Omegadot, Idot);
  n->Toesec = Toe * 60.0;
  n->Toe = weekTime(common::GalileoOrigin(), week, Toe * 60.0);
  // RINEX counts Galileo weeks on from the GPS week count (GST week 0 is GPS week 1024).
  n->Week = week + 1024.0;
  n->Svacc = SISAToMetres(SISA);
  n->TGD1 = BGDE5a * P2(-32);
  n->Ttm = Toc * 60.0;
  return n;
}

std::shared_ptr<rinex::EphData> msg1045::ToEphData() const {
  auto n = toNav();
  n->NavDataType_ = common::kEphGALFNAV;
  n->Svhealth = E5aDVS * 8.0 + E5aHS * 16.0;
  // Data source: F/NAV E5a-I, clock terms for E5a,E1.
  n->DataSrc = 258;
  return n;
}

std::shared_ptr<rinex::EphData> msg1046::ToEphData() const {
  auto n = toNav();
  n->NavDataType_ = common::kEphGALINAV;
  n->Svhealth = E1bDVS + E1bHS * 2.0 + E5aDVS * 8.0 + E5aHS * 16.0 + E5bDVS * 64.0 + E5bHS * 128.0;
  n->TGD2 = BGDE5b * P2(-32);
  // Data source: I/NAV E1-B and E5b-I, clock terms for E5b,E1.
  n->DataSrc = 517;
  return n;
}

// ---- 1020 GLONASS ----

msg1020 Decode1020(utils::BitReader& br) {
  msg1020 m;
  m.SlotN = u(br, 6);
  m.FcN = u(br, 5);
  m.Cn = u(br, 1);
  m.AlmanacHealth = u(br, 1);
  m.P1 = u(br, 2);
  m.Tk = u(br, 12);
  m.Bn = u(br, 1);
  m.P2 = u(br, 1);
  m.Tb = u(br, 7);
  m.Xv = sm(br, 24);
  m.X = sm(br, 27);
  m.Xa = sm(br, 5);
  m.Yv = sm(br, 24);
  m.Y = sm(br, 27);
  m.Ya = sm(br, 5);
  m.Zv = sm(br, 24);
  m.Z = sm(br, 27);
  m.Za = sm(br, 5);
  m.P3 = u(br, 1);
  m.GammaN = sm(br, 11);
  m.P = u(br, 2);
  m.Ln = u(br, 1);
  m.TauN = sm(br, 22);
  m.TauNDelta = sm(br, 5);
  m.En = u(br, 5);
  m.P4 = u(br, 1);
  m.Ft = u(br, 4);
  m.Nt = u(br, 11);
  m.M = u(br, 2);
  m.AdditionalData = u(br, 1);
  m.Na = u(br, 11);
  m.Tc = sm(br, 32);
  m.N4 = u(br, 5);
  m.TGPS = sm(br, 22);
  m.Ln5th = u(br, 1);
  br.ReadBits64(7);  // reserved
  return m;
}

common::PRN msg1020::GetPRN() const { return common::MakePRN(common::kSysGLO, static_cast<int>(SlotN)); }

namespace {

// tb fixes the time of day (Moscow time); the day is the one that puts it nearest the
// reference (the run's own timeline around the message), inside it where the reference is a
// span: the middle of a span wider than a day decides between the days within it. Near UTC
// midnight the Moscow day of tb is not the UTC day of the reference.
Time nearestDay(const msg1020& m, Duration inDay) {
  const Time from = m.AprDate, until = m.AprUntil > m.AprDate ? m.AprUntil : m.AprDate;
  const Duration width = until.Sub(from);
  const Time mid = from.Add(width / 2);
  constexpr Duration day = kSecond * kSecondsPerDay;
  std::optional<Time> best;
  Duration bestOff, bestMid;
  // inDay lies within three hours of the day, so the days from two before the reference to
  // two after it hold every candidate.
  for (Time d = from.Truncate(day).Add(-day * 2); d <= until.Add(day * 2); d = d.Add(day)) {
    const Time t = d.Add(inDay);
    const Duration off = m.FromReference(t).Abs(), toMid = t.Sub(mid).Abs();
    if (!best || off < bestOff || (off == bestOff && toMid < bestMid)) {
      best = t, bestOff = off, bestMid = toMid;
    }
  }
  return *best;
}


// Toc of a 1020 in UTC; when the message's own date is not used, says so and why. Streams send
// N4 = 0 with a valid day, some a reliable-marked N4 that is years off (N4 = 2, 2002, in a
// stream of 2018), some a day that is days late or counts the UTC day instead of the Moscow
// one. The date stated stands where it is within half a week of the reference and the
// reference is no evidence of the stream's own (a date given, the clock), or names the same
// day as the stream's evidence around the message.
Time gloToc(const msg1020& m) {
  const Duration inDay = kSecond * (static_cast<int64_t>(m.Tb) * 900 - common::kGlonassAheadOfUtcSec);
  const Time nearest = nearestDay(m, inDay);
  if (m.Nt != 0 && m.N4 != 0) {
    constexpr Duration half = kSecond * (kSecondsPerWeek / 2);
    if (const std::optional<Time> stated = m.StatedToc(); !stated) {
      logger::Warnf("GLONASS date parameters (Nt and N4) of %s are not marked reliable.\n", m.GetPRN().String());
    } else if (*stated == nearest || (!FromTheStream(m.AprSource) && m.FromReference(*stated).Abs() <= half)) {
      return *stated;
    } else {
      logger::Warnf("GLONASS date parameters (Nt and N4) of %s give %v, far from the reference date.\n",
                    m.GetPRN().String(), *stated);
    }
  } else {
    logger::Warnf("GLONASS date parameters (Nt and N4) are not provided.\n");
  }
  // The instant the reference names: a date given names its own; a span the end nearest.
  const Time shown = m.AprSource == DateSource::Given ? m.AprDate : m.NearestReference(nearest);
  logger::Warnf("%s aprDate: %v\n", AssumedDateText(m.AprSource), shown);
  return nearest;
}

}  // namespace

std::string_view AssumedDateText(DateSource src) {
  switch (src) {
    case DateSource::Ephemerides: return "Assumes the current date from other recent ephemerides.";
    case DateSource::Epochs: return "Assumes the date of the observation epochs around it.";
    case DateSource::Message1013: return "Assumes the date of the 1013 message around it.";
    case DateSource::Given: return "Assumes the date given by --aprdate.";
    case DateSource::Clock: return "Assumes the date of the computer's clock.";
  }
  return "";
}

std::optional<Time> msg1020::StatedToc() const {
  if (Nt == 0 || N4 == 0 || AdditionalData == 0) return std::nullopt;
  // N4 counts four-year intervals from 1996, Nt the days within one, both from 1.
  const Time start = Time::Date(1996 + 4 * (static_cast<int64_t>(N4) - 1), 1, 1, 0, 0, 0, 0);
  return start.Add(kSecond * (kSecondsPerDay * (static_cast<int64_t>(Nt) - 1)))
      .Add(kSecond * (static_cast<int64_t>(Tb) * 900 - common::kGlonassAheadOfUtcSec));
}

Time msg1020::GetToc() const { return Dated ? *Dated : gloToc(*this); }

double msg1020::FrameTimeOfWeek(Time toc) const {
  // tk packs hours (5 bits), minutes (6 bits) and a 30-second flag, in Moscow time.
  const int64_t sod = static_cast<int64_t>(Tk >> 7) * 3600 + static_cast<int64_t>(Tk & 0x7F) * 30;
  return utils::GloFrameTimeOfWeek(toc, sod);
}

std::shared_ptr<rinex::EphData> msg1020::ToEphData() const {
  auto g = std::make_shared<rinex::GNavData>();
  g->Prn = GetPRN();
  g->Satsys = common::kSysGLO;
  g->NavDataType_ = common::kEphGLOFDMA;
  g->Toc = GetToc();
  g->TauN = -TauN * rtcm3::P2(-30);
  g->GammaN = GammaN * rtcm3::P2(-40);
  g->Tk = FrameTimeOfWeek(g->Toc);
  g->X = X * rtcm3::P2(-11) * 1000;
  g->Y = Y * rtcm3::P2(-11) * 1000;
  g->Z = Z * rtcm3::P2(-11) * 1000;
  g->Xv = Xv * rtcm3::P2(-20) * 1000;
  g->Yv = Yv * rtcm3::P2(-20) * 1000;
  g->Zv = Zv * rtcm3::P2(-20) * 1000;
  g->Xa = Xa * rtcm3::P2(-30) * 1000;
  g->Ya = Ya * rtcm3::P2(-30) * 1000;
  g->Za = Za * rtcm3::P2(-30) * 1000;
  g->Health = Bn;
  g->FCN = static_cast<double>(FcN) - 7;
  g->Age = En;
  return g;
}

std::unique_ptr<RTCMEphemeris> DecodeEphemeris(int type, utils::BitReader& br) {
  switch (type) {
    case 1019: return std::make_unique<msg1019>(Decode1019(br));
    case 1020: return std::make_unique<msg1020>(Decode1020(br));
    case 1042: return std::make_unique<msg1042>(Decode1042(br));
    case 1044: return std::make_unique<msg1044>(Decode1044(br));
    case 1045: return std::make_unique<msg1045>(Decode1045(br));
    case 1046: return std::make_unique<msg1046>(Decode1046(br));
    default: return nullptr;
  }
}

namespace {

// "name value, outside lo..hi" when value lies outside lo..hi.
std::string outside(std::string_view name, int64_t value, int64_t lo, int64_t hi) {
  if (value >= lo && value <= hi) return {};
  return Sprintf("%s %d, outside %d..%d", name, value, lo, hi);
}

// The clock time and the ephemeris time of a Keplerian message, in units of unit seconds,
// within the week.
std::string weekTimes(uint32_t toc, uint32_t toe, int64_t unit) {
  const int64_t last = (kSecondsPerWeek - 1) / unit;
  std::string s = outside("toc", toc, 0, last);
  return s.empty() ? outside("toe", toe, 0, last) : s;
}

}  // namespace

std::string FieldOutOfRange(const RTCMEphemeris& e) {
  switch (e.MsgType()) {
    case 1019: {
      const auto& m = static_cast<const msg1019&>(e);
      return weekTimes(m.Toc, m.Toe, 16);
    }
    case 1044: {
      const auto& m = static_cast<const msg1044&>(e);
      return weekTimes(m.Toc, m.Toe, 16);
    }
    case 1042: {
      const auto& m = static_cast<const msg1042&>(e);
      return weekTimes(m.Toc, m.Toe, 8);
    }
    case 1045:
    case 1046: {
      const auto& m = static_cast<const msg1045&>(e);
      return weekTimes(m.Toc, m.Toe, 60);
    }
    case 1020: {
      // tb counts the quarter hours of the Moscow day from 1: 1..95 ends at 23:45.
      const auto& m = static_cast<const msg1020&>(e);
      return outside("tb", m.Tb, 1, 95);
    }
    default: return {};
  }
}

}  // namespace kavro::rtcm3
