#include "rinex/nav/nav_reader.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/escape.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/thread_pool.h"
#include "rinex/nav/nav_records.h"
#include "utils/compressed_reader.h"
#include "utils/tar_reader.h"

namespace kavro::rinex {
namespace {

// Tar archives by the end of the name, compared as written: ".tar", or "tar.gz", "tgz",
// "tar.bz2", "tbz" without a dot before them (a name ending in "tgz" counts).
bool endsLikeTarArchive(std::string_view p) {
  return p.ends_with(".tar") || p.ends_with("tar.gz") || p.ends_with("tgz") || p.ends_with("tar.bz2") ||
         p.ends_with("tbz");
}

/// Moves the records of `from` behind those of `to`; the header of `to` stays.
void appendRecords(Ephemeris& to, Ephemeris& from) {
  auto append = [](auto& dst, auto& src) {
    dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
  };
  append(to.STO, from.STO);
  append(to.EOP, from.EOP);
  append(to.ION, from.ION);
  append(to.Data, from.Data);
}

template <class Rec>
void warnDropped(const ScanResult<Rec>& r, const NavLineReader& lines) {
  logger::Warnf("incomplete navigation record dropped: PRN='%s', toc=%v, line %d: the file ends inside the record\n",
                r.Record->Prn.String(), r.Record->Toc, static_cast<int>(lines.LineNo()));
}

// Records whose numbers no broadcast orbit has are dropped, each with a warning: nothing later
// may do time or integer arithmetic on them.
void dropImplausible(std::vector<EphPtr>& data, std::string_view name) {
  std::erase_if(data, [name](const EphPtr& r) {
    auto why = ImplausibleRecord(*r);
    if (why)
      logger::Warnf("%s: navigation record dropped: PRN='%s', toc=%v: %s\n", name, r->GetPRN().String(), r->GetToc(),
                    *why);
    return why.has_value();
  });
}

// Records dated outside the years kavro supports: no time window reaches them, so they are left
// out here, where the file can be named, rather than by the window of the output.
void dropUnsupported(Ephemeris& e, std::string_view name) {
  auto outside = [](Time t) { return !common::InSupportedYears(t); };
  const size_t n = std::erase_if(e.Data, [&](const EphPtr& r) { return outside(r->GetToc()); }) +
                   std::erase_if(e.STO, [&](const NavSTO& r) { return outside(r.Tot); }) +
                   std::erase_if(e.EOP, [&](const NavEOP& r) { return outside(r.Teop); }) +
                   std::erase_if(e.ION, [&](const NavION& r) { return outside(r.Ttm); });
  common::WarnOutsideSupportedYears(name, n, "navigation record lies", "navigation records lie");
}

}  // namespace

Status parseNavData(NavLineReader& lines, std::string_view version, SatSys sys, std::vector<EphPtr>& out,
                    std::string_view name) {
  std::string head;
  bool pending = false;
  // A record cut short by the head of the next one is dropped with a warning naming the place,
  // and reading goes on from that head, whatever the record's system. Damage that is not a
  // record head ends the file.
  auto resumeAt = [&](std::string& lastLine, const Error& err, std::string_view kind) {
    if (!decodeNavdh(lastLine, version, sys)) return false;
    const auto lineNo = static_cast<int>(lines.LineNo());
    const std::string where = name.empty() ? Sprintf("line %d", lineNo) : Sprintf("%s:%d", name, lineNo);
    logger::Warnf("%s: invalid %s, record dropped: s='%s', err=%v\n", where, kind, SafeText{EscapeInput(lastLine)},
                  err);
    head = std::move(lastLine);
    pending = true;
    return true;
  };
  while (true) {
    if (!pending) {
      const std::string_view l = lines.Next();
      if (lines.AtEnd()) break;
      head.assign(l);
    }
    pending = false;
    auto h = decodeNavdh(head, version, sys);
    if (!h) return Failf("%sfailed to read PRN, EPOCH, SVCLK: err='%w'", MsgHeader(), h.error());
    // A record read to its end is kept; one the input ends inside is dropped with a warning;
    // a failed one is the business of onError.
    auto settle = [&](auto r, auto onError) -> Status {
      if (r.CutOff) {
        warnDropped(r, lines);
        return {};
      }
      if (r.Err) return onError(r);
      out.push_back(std::move(r.Record));
      return {};
    };
    Status st;
    switch (h->Prn.Sys.Char()) {
      case 'C':
      case 'E':
      case 'G':
      case 'I':
      case 'J':
        st = settle(scanNavData(lines, *h), [&](ScanResult<NavData>& r) -> Status {
          if (resumeAt(r.LastLine, *r.Err, "NavData")) return {};
          return Failf("%sfailed to parse NavData: err='%w'", MsgHeader(), *r.Err);
        });
        break;
      case 'R':
        st = settle(scanGNavData(lines, *h, version), [&](ScanResult<GNavData>& r) -> Status {
          if (version == "3.05" && Is(*r.Err, ErrMayBeEpochRecord())) {
            logger::Warnf("invalid GNavData: s='%s', err=%v\n", r.LastLine, ErrVersion305MayBe304());
            out.push_back(std::move(r.Record));
            head = std::move(r.LastLine);
            pending = true;
            return {};
          }
          if (resumeAt(r.LastLine, *r.Err, "GNavData")) return {};
          return Failf("%sfailed to read GNavData: err='%w'", MsgHeader(), *r.Err);
        });
        break;
      case 'S':
        st = settle(scanSNavData(lines, *h, sys), [&](ScanResult<SNavData>& r) -> Status {
          if (resumeAt(r.LastLine, *r.Err, "SNavData")) return {};
          return Failf("%sfailed to read SNavData: err='%w'", MsgHeader(), *r.Err);
        });
        break;
      default:
        logger::Warnf("not supported nav sat type (%s)\n", h->Prn.String());
        return Failf("parser.parseNavData: not supported nav sat type (%s)", h->Prn.String());
    }
    if (!st) return st;
  }
  if (const Error* e = lines.Err()) return Fail(*e);
  return {};
}

Status parseNavFile(utils::LineScanner& sc, Ephemeris& out, std::string_view name) {
  RinexNavHeader hdr;
  if (auto st = ParseNavHeader(sc, hdr); !st) {
    if (Is(st.error(), ErrNavHeaderNoLabel())) {
      logger::Warnf("navigation header terminated with a blank line.\n");
    } else {
      out = Ephemeris();
      return Failf("%sfailed to parse header: err='%w'", MsgHeader(), st.error());
    }
  }
  if (logger::g_debug) logger::Debugf("Header='%+v'\n", hdr.HeaderStrings);
  out.Leapsec = hdr.LeapSeconds.LeapSec > 0 ? hdr.LeapSeconds.LeapSec : 0;
  out.Header = hdr.HeaderStrings;
  out.HeaderData = std::move(hdr);
  const std::string version = out.HeaderData.Version;
  NavLineReader lines(sc);
  Status st;
  if (RinexVersion::Of(version) < RinexVersion{4, 0}) {
    st = parseNavData(lines, version, out.HeaderData.SatSys, out.Data, name);
  } else {
    // Version 4 files carry record heads ("> EPH G05 LNAV") and message records.
    st = parseNav4Data(lines, version, out);
  }
  if (!st) return Failf("%sfailed to parse data block: err='%w'", MsgHeader(), st.error());
  return {};
}

Status ReadNavFile(const std::string& path, Ephemeris& out) {
  logger::ReadingFile reading(path);
  out = Ephemeris();
  auto file = utils::FileSource::Open(path);
  if (!file) return Failf("%sparser.ReadNavFile: failed to open '%s'\n%w", MsgHeader(), path, file.error());
  auto sc = utils::NewCompressedFileScanner(**file);
  if (!sc) return Failf("%sfailed to uncompress file '%s'\n%w", MsgHeader(), path, sc.error());
  const Status st = parseNavFile(*sc, out, path);
  dropImplausible(out.Data, path);
  dropUnsupported(out, path);
  if (!st) {
    if (out.Len() == 0) return Failf("%sfailed to parse nav file '%s'\n%w", MsgHeader(), path, st.error());
    logger::Warnf("stopped reading the nav file '%s', err='%v'\n", path, st.error());
  }
  out.SetFCN();
  out.SetPRNList();
  out.SetSatIndex();
  return {};
}

Status ReadTarNavFile(const std::string& path, Ephemeris& out) {
  logger::ReadingFile reading(path);
  out = Ephemeris();
  auto file = utils::FileSource::Open(path);
  if (!file) return Failf("%sparser.ReadTarNavFile: failed to open '%s'\n%w", MsgHeader(), path, file.error());
  auto tar = utils::NewTarFileReader(**file);
  if (!tar) {
    if (logger::g_verbose) logger::Infof("failed to read tar file: '%s'\n", path);
    return Fail(tar.error());
  }
  bool first = true;
  while (true) {
    auto h = (*tar)->Next();
    if (!h) {
      if (Is(h.error(), utils::ErrEOF())) break;
      // A damaged archive: what was read so far stays, and the damage is reported.
      logger::Warnf("stopped reading the tar file '%s', err='%v'\n", path, h.error());
      break;
    }
    if (h->Typeflag != '0') continue;
    if (logger::g_verbose) logger::Infof("tar file: '%s'\n", h->Name);
    const std::string_view name = h->Name;
    std::string_view ext;
    if (const auto dot = name.rfind('.');
        dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos)
      ext = name.substr(dot);
    auto sc = utils::NewCompressedTarFileScanner(**tar, ext);
    if (!sc) {
      logger::Warnf("parser.ReadTarNavFile: failed to open a file '%s': %v\n", h->Name, sc.error());
      continue;
    }
    Ephemeris member;
    const std::string memberName = Sprintf("%s[%s]", path, h->Name);
    auto st = parseNavFile(*sc, member, memberName);
    dropImplausible(member.Data, memberName);
    dropUnsupported(member, memberName);
    if (!st) {
      // Records read before a late failure are kept, as for a plain file.
      logger::Warnf("parser.ReadTarNavFile: failed to parse a file '%s': %v\n", h->Name, st.error());
      if (member.Len() == 0) continue;
    }
    if (first) {
      out = std::move(member);
      first = false;
      continue;
    }
    appendRecords(out, member);
  }
  return {};
}

Ephemeris ReadNavFilesParallel(const std::vector<std::string>& paths) {
  std::vector<Ephemeris> slots(paths.size());
  {
    ThreadPool pool(std::min<int>(static_cast<int>(paths.size()), ThreadPool::DefaultThreads()));
    pool.ParallelFor(paths.size(), [&](size_t i) {
      const std::string& p = paths[i];
      const Status st = endsLikeTarArchive(p) ? ReadTarNavFile(p, slots[i]) : ReadNavFile(p, slots[i]);
      if (!st) logger::Warnf("failed to read navfile: file='%s', err='%v'\n", p, st.error());
    });
  }
  Ephemeris merged;
  for (auto& s : slots) {
    if (merged.Len() == 0) {
      merged = std::move(s);
      continue;
    }
    appendRecords(merged, s);
  }
  merged.SetFCN();
  merged.SetPRNList();
  merged.SetSatIndex();
  return merged;
}

}  // namespace kavro::rinex
