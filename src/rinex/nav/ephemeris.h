#pragma once
// The navigation data set: broadcast ephemeris records of every system (Keplerian, GLONASS,
// SBAS), the RINEX 4 system-time-offset, Earth-orientation and ionosphere records, the header
// of the file that supplied them, and the per-satellite index used by the orbit evaluation.
//
// Lifecycle: filled by the readers, indexed (SetFCN, SetPRNList, SetSatIndex), optionally
// cleaned (DeleteDuplNav, Sort), then only read. Lookups (XYZ, AzEl) never change the set, so
// any number of threads may evaluate orbits at once. Copies share their records.

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/nav/eph_types.h"
#include "rinex/nav/nav_header.h"
#include "utils/geodesy.h"

namespace kavro::rinex {

/// Position (m, earth-centred earth-fixed) and clock offset (s) of a satellite.
struct SatPos {
  double X = 0, Y = 0, Z = 0, Clk = 0;
};

/// One broadcast ephemeris record: NavData, GNavData or SNavData.
class EphData {
 public:
  virtual ~EphData() = default;
  /// Galileo data source (0 I/NAV E1-B, 1 F/NAV E5a-I, 2 I/NAV E5b-I); -1 otherwise.
  virtual int GetDataSrc() const { return -1; }
  virtual double GetHealth() const = 0;
  virtual const NavDataType& GetNavDataType() const = 0;
  virtual const PRN& GetPRN() const = 0;
  virtual Time GetToc() const = 0;
  /// Time of ephemeris (time of clock for GLONASS and SBAS).
  virtual Time GetToe() const = 0;
  /// User range accuracy in metres, -1 when not available.
  virtual double GetURA() const { return -1; }
  bool IsSamePRN(const PRN& p) const { return GetPRN().Equal(p); }
  /// Position and clock at t, in the record's own time scale.
  virtual SatPos SatXYZ(Time t) const = 0;
  /// Seconds from the record's reference epoch (Toe, or Toc for GLONASS and SBAS) to t.
  double TimeDiff(Time t) const { return SecondsBetween(t, GetToe()); }
  /// The record as RINEX navigation text of the given version; empty when not expressible.
  virtual std::string ToString(std::string_view version) const = 0;
  /// GLONASS frequency channel number; NaN for other record types.
  virtual double getFCN() const { return common::NaNValue(); }
};

using EphPtr = std::shared_ptr<const EphData>;

/// Keplerian record (GPS, QZSS, Galileo, BeiDou, NavIC). Values in the file's units.
class NavData final : public EphData {
 public:
  NavDataType NavDataType_;
  PRN Prn;
  SatSys Satsys;
  Time Toc;
  double Af0 = 0, Af1 = 0, Af2 = 0;
  double Iode = 0, Crs = 0, Dn = 0, M0 = 0;
  double Cuc = 0, E = 0, Cus = 0, SqrtA = 0;
  Time Toe;
  double Toesec = 0, Topsec = 0;
  double Cic = 0, OMEGA = 0, Cis = 0;
  double I0 = 0, Crc = 0, OMG = 0, OMGdot = 0;
  double Idot = 0, CodeL2 = 0, Week = 0, L2Pf = 0;
  double Svacc = 0, Svhealth = 0, TGD1 = 0, TGD2 = 0, Iodc = 0;
  double Ttm = 0, FitInt = 0, DataSrc = 0;
  double Adot = 0, Dn0dot = 0, IntgFlag = 0;
  double URAIed = 0, URAIned0 = 0, URAIned1 = 0, URAIned2 = 0;
  double IscL1CA = 0, IscL2C = 0, IscL5I5 = 0, IscL5Q5 = 0, IscL1Cd = 0, IscL1Cp = 0;
  double SatType = 0, SISAIoe = 0, SISAIocb = 0, SISAIoc1 = 0, SISAIoc2 = 0;
  double IscB1Cd = 0, IscB2ad = 0, TGDB1Cp = 0, TGDB2ap = 0, TGDB2bI = 0, SISMAI = 0;
  double RSF = 0, TGDL1P_L5 = 0, TGDS_L5 = 0, IscS = 0, IscL1D = 0, IscL1PS = 0, IscL1DS = 0;
  double WNop = 0;  ///< GPS/QZSS CNAV week of t_op (Topsec), as written; Week goes with Toe

  int GetDataSrc() const override;
  double GetHealth() const override { return Svhealth; }
  const NavDataType& GetNavDataType() const override { return NavDataType_; }
  const PRN& GetPRN() const override { return Prn; }
  Time GetToc() const override { return Toc; }
  Time GetToe() const override { return Toe; }
  double GetURA() const override;
  SatPos SatXYZ(Time t) const override;
  std::string ToString(std::string_view version) const override;
  /// Version 2 and 3 text.
  std::string toStringNav(std::string_view version) const;
};

/// GLONASS record. Positions in m, velocities m/s, accelerations m/s² (files give km).
class GNavData final : public EphData {
 public:
  PRN Prn;
  SatSys Satsys;
  Time Toc;         ///< UTC
  double TauN = 0;  ///< the file's -τn (s)
  double GammaN = 0, Tk = 0;
  double X = 0, Xv = 0, Xa = 0, Y = 0, Yv = 0, Ya = 0, Z = 0, Zv = 0, Za = 0;
  double Health = 0;
  double FCN = common::NaNValue();  ///< frequency channel number; NaN when the record does not give it
  double Age = 0;
  double StatusFlags = 0, TGD = 0, URAI = 0, HealthFlags = 0;
  double Beta = 0, Validity = 0, TGDL2OCp = 0, IscL3OCp = 0, SatType = 0, SrcFlag = 0, AODE = 0, AODC = 0;
  double P2 = 0, Tin = 0, Tau1 = 0, Tau2 = 0, Psi = 0, Sn = 0, Omgin = 0, Omgdot = 0, Omgmax = 0;
  double XPC = 0, YPC = 0, ZPC = 0, URAIorb = 0, URAIclk = 0, Ttm = 0;
  NavDataType NavDataType_;

  double GetHealth() const override { return Health; }
  const NavDataType& GetNavDataType() const override { return NavDataType_; }
  const PRN& GetPRN() const override { return Prn; }
  Time GetToc() const override { return Toc; }
  Time GetToe() const override { return Toc; }
  double GetURA() const override;
  SatPos SatXYZ(Time t) const override;
  std::string ToString(std::string_view version) const override;
  double getFCN() const override { return FCN; }
  /// The fourth orbit line (status flags, TGD, URAI, health flags), upper- or lower-case exponents.
  std::string fmtGLOBrd4(bool upper) const;
};

/// SBAS record. Positions in m, velocities m/s, accelerations m/s².
class SNavData final : public EphData {
 public:
  PRN Prn;
  SatSys Satsys;
  Time Toc;
  double AGf0 = 0, AGf1 = 0, Toesec = 0;
  double X = 0, Xv = 0, Xa = 0, Y = 0, Yv = 0, Ya = 0, Z = 0, Zv = 0, Za = 0;
  double Health = 0, URA = 0, IODN = 0;
  NavDataType NavDataType_;

  double GetHealth() const override { return Health; }
  const NavDataType& GetNavDataType() const override { return NavDataType_; }
  const PRN& GetPRN() const override { return Prn; }
  Time GetToc() const override { return Toc; }
  Time GetToe() const override { return Toc; }
  SatPos SatXYZ(Time t) const override;
  std::string ToString(std::string_view version) const override;
};

/// RINEX 4 system time offset record.
struct NavSTO {
  SatSys Satsys;
  PRN Prn;
  NavDataType NavDataType_;
  std::string TimeOffset, SBASId, UTCId;
  Time Tot;
  double Ttm = 0, A0 = 0, A1 = 0, A2 = 0;
};

/// RINEX 4 Earth orientation record.
struct NavEOP {
  SatSys Satsys;
  PRN Prn;
  NavDataType NavDataType_;
  Time Teop;
  double Xp = 0, Xpv = 0, Xpa = 0, Yp = 0, Ypv = 0, Ypa = 0, Ttm = 0, DUT1 = 0, DUT1v = 0, DUT1a = 0;
};

struct NequickParam {
  double Ai0 = 0, Ai1 = 0, Ai2 = 0, DistFlag = 0;
};
using modelExtent = std::array<double, 4>;
struct NequickNParam {
  std::array<NequickParam, 3> Param{};
  std::array<modelExtent, 3> Extent{};
};

/// RINEX 4 ionosphere record; each model fills its own fields.
struct NavION {
  SatSys Satsys;
  PRN Prn;
  NavDataType NavDataType_;
  Time Ttm;
  double Alpha0 = 0, Alpha1 = 0, Alpha2 = 0, Alpha3 = 0, Beta0 = 0, Beta1 = 0, Beta2 = 0, Beta3 = 0;
  double RegionCode = 0;
  NequickParam IonNequickG;
  std::array<double, 9> Alphas{};
  double IODK = 0;
  modelExtent ExtentNavICKlob{};
  double IODN = 0;
  NequickNParam IonNequickN;
  double CA = 0, CF = 0, CAp = 0;
};

/// Positions in Data of one satellite's records, ascending. SetSatIndex also notes whether
/// their reference epochs ascend along the list, which lets the record choice search instead
/// of walking (the result is the same).
struct SatRecordList : std::vector<int> {
  bool RefEpochAscending = false;
  /// False when no record of the list is healthy: every lookup fails the same way.
  bool AnyHealthy = true;
};

/// The reference epochs of every broadcast record of each system (whatever its satellite and
/// health), ascending: whether a system went on broadcasting around a time.
using SystemRecordEpochs = std::map<SatSys, std::vector<Time>>;

/// Nominal user range accuracy (m) of URA index N = -15..15 (entry N + 15).
extern const std::array<double, 31> uraTable;
/// GLONASS accuracy (m) of index F_T = 0..14.
extern const std::array<double, 15> gloAccuracyTable;

/// How far from its reference epoch the choice of record may reach.
enum class RecordReach : uint8_t {
  /// The searches' own windows, in which a Keplerian record dated after t is taken however far
  /// ahead it lies. What FarRecordAt compares with; no command takes its positions from it.
  AsSearched,
  /// The same choice, but no Keplerian record whose Toe lies 2 days or more after t, and the
  /// nearest earlier one (when none is fresh) up to 2 days before t instead of 4 h (GLONASS
  /// records stay within 1 h and SBAS records within 90 min). For angles (the quality check,
  /// the elevation masks, the CSV columns, the ionospheric correction): a record of the same,
  /// the previous or the next day is good for a direction to a few thousandths of a degree, one
  /// of another month or year gives an angle that looks plausible and means nothing.
  /// Through the data set (Ephemeris::XYZ and the lookups built on it) the far reach behind t
  /// serves only a satellite whose system did not go on without it: where records of the same
  /// system lie within 4 h of t and 4 h or more after the satellite's latest record, and the
  /// satellite stood 10 degrees or more above the horizon of the site the angles are seen from
  /// at the epoch of one of them, it stopped broadcasting while the others went on (usually taken
  /// out of service), and its records serve within 4 h only. A navigation file of another day,
  /// one that ends early for every satellite alike, and a station's own file that has no record
  /// of a satellite while it is below the horizon still serve the far reach. A lookup without a
  /// site (XYZ, TryXYZ) judges by the records alone.
  ForAngles,
  /// The same choice, but no record beyond its system's usual validity on either side of t: a
  /// Keplerian record's Toe less than 4 h from t. For the approximate position, which writes a
  /// range-based value into the header: from a record 10 h away it is a hundred metres off.
  UsualValidity,
};

/// The nearest Keplerian record of a satellite at a time, where it lies too far for angles.
struct FarRecord {
  PRN Sat;
  Time T;             ///< the time asked for, GPS time
  Duration Distance;  ///< the record's reference epoch minus T (in the record's time scale)
};

/// Records DeleteDuplNav removed, per system of the broadcasting satellite.
struct NavDuplicates {
  struct Count {
    int Removed = 0;
    /// Broadcast records removed whose contents differ from those of the record kept (the
    /// message records removed are equal to the one kept in every field).
    int OtherContents = 0;
  };
  std::map<SatSys, Count> BySystem;
  int Total() const {
    int n = 0;
    for (const auto& [sys, c] : BySystem) n += c.Removed;
    return n;
  }
};

/// The navigation data set. The zero value is a valid empty set.
struct Ephemeris {
  int Leapsec = 0;
  std::vector<std::string> Header;
  common::GloFreqNumber GloFreqNumber;
  std::vector<PRN> PRNList;
  std::map<PRN, SatRecordList> SatIndex;
  SystemRecordEpochs SysRecordEpochs;  ///< set with SatIndex
  RinexNavHeader HeaderData;
  std::vector<EphPtr> Data;
  std::vector<NavSTO> STO;
  std::vector<NavEOP> EOP;
  std::vector<NavION> ION;

  void SetPRNList();
  void SetSatIndex();
  void SetFCN();
  /// Removes duplicates, keeping the first and the order: broadcast records of one satellite,
  /// class, data source and epoch; STO, EOP and ION records equal in every field. Tells how
  /// many it removed.
  NavDuplicates DeleteDuplNav();
  /// Sorts every list by epoch, then satellite and message type; rebuilds SatIndex.
  void Sort();
  /// The one system of all records, "M" when mixed. The error is set for an empty set
  /// (system empty) and for an unknown system (the system is still returned).
  std::pair<SatSys, std::optional<Error>> CheckSatSys() const;
  /// Earliest and latest Toc of Data; zero times when empty.
  std::pair<Time, Time> TimeWindow() const;
  void AppendHeaderComment(std::string_view text);
  SatSys GetSatsys() const { return HeaderData.SatSys; }
  const std::vector<PRN>& GetPRNList() const { return PRNList; }
  bool ContainsPRN(const PRN& prn) const;
  /// False where no lookup of prn can succeed: no record of it, or only unhealthy ones. A
  /// caller that evaluates a satellite many times asks once.
  bool MayHaveHealthyOrbit(const PRN& prn) const;
  /// Number of STO, EOP, ION and broadcast records.
  size_t Len() const { return STO.size() + EOP.size() + ION.size() + Data.size(); }
  /// Replaces the header lines labelled `label` by `lines`, at the place of the first one.
  void ReplaceHeader(const std::vector<std::string>& lines, std::string_view label);

  /// Position (m) and clock (s) of prn at GPS time t, from a record whose health is 0 (QZSS LNAV
  /// also 1 or 16): an unhealthy record gives no position, for ranging or for angles alike (SBAS
  /// broadcasters mark nearly every record unhealthy; those satellites then have none). All NaN
  /// on error.
  Result<SatPos> XYZ(const PRN& prn, Time t, RecordReach reach = RecordReach::AsSearched) const;
  /// The position XYZ gives, without the reason of a failure: for callers that evaluate many
  /// times and only need to know that a lookup failed (no message is built).
  std::optional<SatPos> TryXYZ(const PRN& prn, Time t, RecordReach reach = RecordReach::AsSearched) const;
  /// Same with the position unpacked; x, y, z, clk are NaN on error.
  Status XYZ(const PRN& prn, Time t, double& x, double& y, double& z, double& clk) const;
  /// Azimuth and elevation (degrees) of prn at GPS time t seen from rx, ry, rz (m, earth-centred),
  /// from the position XYZ gives with the same reach; on failure the error of XYZ.
  Result<utils::AzEl> AzElOf(const PRN& prn, Time t, double rx, double ry, double rz,
                             RecordReach reach = RecordReach::AsSearched) const;
  /// The angles AzElOf gives, without the reason of a failure (no message is built).
  std::optional<utils::AzEl> TryAzEl(const PRN& prn, Time t, double rx, double ry, double rz,
                                     RecordReach reach = RecordReach::AsSearched) const;
  /// Azimuth and elevation (degrees) of prn at GPS time t seen from rx, ry, rz (m), from the
  /// position XYZ gives with RecordReach::ForAngles: what the elevation masks use, as every other
  /// user of angles. On error both are 0 and the error of XYZ is returned.
  Status AzEl(const PRN& prn, Time t, double rx, double ry, double rz, double& az, double& el) const;
  /// How far the record of prn nearest to t lies from it: its reference epoch minus t (in the
  /// record's time scale), among the records a lookup may take (healthy ones; of two equally
  /// near, the earlier). nullopt when there is none. The one measure of distance of the messages
  /// about angles that no record gives.
  std::optional<Duration> NearestRecord(const PRN& prn, Time t) const;
  /// Where a lookup of a Keplerian satellite prn at t with RecordReach::ForAngles finds no record
  /// because its nearest record (NearestRecord) lies 2 days or more before or after t: that
  /// record. nullopt when the lookup finds a record, when prn has none, and for GLONASS and SBAS,
  /// whose records serve within their own hours.
  std::optional<FarRecord> FarRecordAt(const PRN& prn, Time t) const;
};

/// The key Sort orders records of one epoch by: the satellite's system by rank, its number, then
/// the order of the message type (NavMsgTypeOrder).
int NavSortKey(const PRN& p, int msgTypeOrder);

/// Whether f is a GLONASS frequency channel number a record can carry: finite, -99 to 99.
bool IsPlausibleFCN(double f);

/// Why a record's numbers cannot stand for a broadcast orbit (a week of 1e80, an infinite
/// seconds of week, a channel number of -2e80, a data-source word beyond 32 bits); nullopt
/// for a plausible record. Missing values (NaN) are not faults here.
std::optional<std::string> ImplausibleRecord(const EphData& r);

// ---- orbit models (exposed for tests) ----

/// Keplerian broadcast orbit and clock of a record at t (the record's time scale).
SatPos Nav2XYZ(const NavData& nav, Time t);
/// GLONASS force-model integration from the record's Toc to t (UTC).
SatPos GNav2XYZ(const GNavData& nav, Time t);
/// SBAS orbit: the record's position, velocity and acceleration carried to t as a quadratic
/// (t in GPS time).
SatPos SNav2XYZ(const SNavData& nav, Time t);
/// The record chosen among data[indexes] for a Keplerian satellite at t: walking the
/// list, the first healthy one with t - Toe < 5400 s, else the nearest earlier one within
/// 14400 s. `refEpochAscending` tells that the records' Toe ascend along the list; a record
/// whose Toe lies after t is passed over with RecordReach::ForAngles when 172800 s or more after
/// it, with RecordReach::UsualValidity when 14400 s or more; with RecordReach::ForAngles the
/// nearest earlier one serves within 172800 s. (The satellite's own records alone: whether its
/// system went on without it is the data set's to judge, in Ephemeris::XYZ.)
Result<const EphData*> SearchNav2(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t,
                                  bool refEpochAscending = false, RecordReach reach = RecordReach::AsSearched);
/// The record chosen for an SBAS satellite at t: the healthy one nearest in time, within 5400 s.
/// An SBAS record holds a state for minutes (RTKLIB takes one within 360 s); the first of the
/// last 90 minutes, as Keplerian records are chosen, carried to t is a tenth of a degree off in
/// elevation for an inclined geostationary satellite.
Result<const EphData*> SearchSNav(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t);
/// The record chosen for a GLONASS satellite at t (UTC).
Result<const EphData*> SearchGNav2(const std::vector<EphPtr>& data, const std::vector<int>& indexes, Time t);

}  // namespace kavro::rinex
