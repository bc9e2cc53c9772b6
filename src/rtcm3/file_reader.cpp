/*
 * Reads an RTCM 3 byte stream frame by frame and sorts each payload by its leading 12-bit message
 * type into a FileContent. The content holds the decoded ephemerides, the dates that 1013 messages
 * state, the MSM7 payloads, and a count for each type it does not convert. Each ephemeris or
 * stated date is logged as a DateEvent that records how many MSM7 payloads came before it, which
 * places it among the observations. FirstStatedDate and FirstGPSDate then search what was
 * gathered.
 */
#include "rtcm3/file_reader.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/log.h"
#include "rtcm3/station.h"
#include "utils/bit_reader.h"

namespace kavro::rtcm3 {

namespace {

// Only the five MSM7 types reach this from the reader's switch; any other type gives an empty
// SatSys.
common::SatSys msmSystem(int type) {
  switch (type) {
    case 1077: return common::kSysGPS;
    case 1087: return common::kSysGLO;
    case 1097: return common::kSysGAL;
    case 1117: return common::kSysQZS;
    case 1127: return common::kSysBDS;
    default: return {};
  }
}

// The ephemeris is moved or copied into a shared object of its own decayed type and held through
// its RTCMEphemeris base.
template <class M>
std::shared_ptr<RTCMEphemeris> keep(M&& m) {
  return std::make_shared<std::decay_t<M>>(std::forward<M>(m));
}

}  // namespace

std::string_view ObservationKind(int type) {
  // RTCM 3: 1001-1004 GPS and 1009-1012 GLONASS RTK observables; MSM1 to MSM7 of GPS (107x),
  // GLONASS (108x), Galileo (109x), SBAS (110x), QZSS (111x), BeiDou (112x) and NavIC (113x).
  if ((type >= 1001 && type <= 1004) || (type >= 1009 && type <= 1012)) return "legacy observations";
  static constexpr std::string_view kMSM[] = {"MSM1", "MSM2", "MSM3", "MSM4", "MSM5", "MSM6", "MSM7"};
  // The last digit picks the name, so 1077 gives 7 and kMSM[6], "MSM7"; 1080 or 1078 fall through
  // to the empty view.
  if (type >= 1071 && type <= 1137 && type % 10 >= 1 && type % 10 <= 7) return kMSM[type % 10 - 1];
  return {};
}

FileContent ReadRTCMStream(utils::ByteSource& src, const std::string& name) {
  logger::ReadingFile reading(name);
  FileContent f;
  f.Path = name;
  MSM7Data msm;  // the decoder's storage, used again for every message
  FrameReader fr(src, name);
  while (fr.Next()) {
    utils::BitReader br(fr.Payload());
    const int type = static_cast<int>(br.ReadBits64(12));
    std::shared_ptr<RTCMEphemeris> eph;
    std::optional<Time> date1013;
    // Stays empty unless an MSM7 case ran, which is how the drop checks and the storing step below
    // tell MSM7 messages apart.
    common::SatSys msmSys;
    switch (type) {
      case 1005: Decode1005(br); break;
      case 1006: Decode1006(br); break;
      case 1013: date1013 = Decode1013(br); break;
      case 1019: eph = keep(Decode1019(br)); break;
      case 1020: eph = keep(Decode1020(br)); break;
      case 1042: eph = keep(Decode1042(br)); break;
      case 1044: eph = keep(Decode1044(br)); break;
      case 1045: eph = keep(Decode1045(br)); break;
      case 1046: eph = keep(Decode1046(br)); break;
      case 1077:
      case 1087:
      case 1097:
      case 1117:
      case 1127:
        msmSys = msmSystem(type);
        DecodeMSM7Into(br, msmSys, msm);
        break;
      default:
        // Unknown types are only counted and skipped; no drop check or DateEvent applies to them.
        ++f.NotConverted[type];
        if (logger::g_verbose) logger::Warnf("not supported message type: %d\n", type);
        continue;
    }
    // A message shorter than its own fields would read zeros as data: it is not used.
    const bool tooMany = !msmSys.empty() && msm.Header.TooManyCells();
    if (br.Failed() || tooMany) {
      if (tooMany) {
        logger::Warnf(
            "%s: message %d at offset %d announces %d satellites and %d signals, more than %d cells; "
            "it is dropped\n",
            name, type, fr.Offset(), msm.Header.NumSat, msm.Header.NumSig, kMaxCells);
      } else {
        logger::Warnf("%s: message %d at offset %d is shorter than its fields (%d bytes); it is dropped\n", name, type,
                      fr.Offset(), fr.Payload().size());
      }
      continue;
    }
    // Satellite number 0 names no satellite: such a record would be written as G00 or R00.
    if (eph && eph->GetPRN().Num == 0) {
      logger::Warnf("%s: message %d at offset %d names satellite number 0; it is dropped\n", name, type, fr.Offset());
      continue;
    }
    if (eph) {
      // Eph is the index the ephemeris gets on the next line, and Time() is a placeholder because
      // the date comes from the ephemeris itself.
      f.Dates.push_back({static_cast<int>(f.Ephs.size()), Time(), f.MSMs.size()});
      f.Ephs.push_back(std::move(eph));
    } else if (date1013) {
      // Eph -1 marks a date stated by a 1013 message rather than an ephemeris.
      f.Dates.push_back({-1, *date1013, f.MSMs.size()});
    } else if (!msmSys.empty()) {
      f.MSMs.Add(msmSys, fr.Payload());
    }
  }
  // A read error only ends the loop, so everything gathered before it is still returned.
  if (const Error* e = fr.Err()) logger::Warnf("failed to read RTCM file: file='%s', err='%v'\n", name, *e);
  f.Stats = fr.Stats();
  if (f.Stats.CrcErrors > 0) {
    logger::Warnf("%s: frames dropped for a CRC that does not match: %d\n", name, f.Stats.CrcErrors);
  }
  return f;
}

Result<FileContent> ReadRTCMFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return Fail(Errorf(ErrCode::Io, "stat %s: %s", path, utils::ErrnoText(errno)));
  }
  // A directory or device is refused before any attempt to open it.
  if (!S_ISREG(st.st_mode)) return Fail(Errorf(ErrCode::Io, "not a regular file: %s", path));
  auto src = utils::FileSource::Open(path);
  if (!src) return Fail(src.error());
  return ReadRTCMStream(**src, path);
}

// Events are walked in stream order: a 1013 date wins at once, and an ephemeris counts only if it
// dates itself, giving its Toc.
std::optional<Time> FirstStatedDate(const FileContent& f) {
  for (const DateEvent& ev : f.Dates) {
    if (ev.Eph < 0) return ev.Date;
    const RTCMEphemeris& e = *f.Ephs[static_cast<size_t>(ev.Eph)];
    if (e.DatesItself()) return e.GetToc();
  }
  return std::nullopt;
}

// Returns the first ephemeris, in stored order, for which LatestGPSClockTime finds a time not
// after notAfter.
std::optional<Time> FirstGPSDate(const FileContent& f, Time notAfter) {
  for (const auto& e : f.Ephs) {
    if (auto t = LatestGPSClockTime(*e, notAfter)) return t;
  }
  return std::nullopt;
}

}  // namespace kavro::rtcm3
