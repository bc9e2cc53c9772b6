// The merge command: joins observation files (plain or Compact RINEX) or navigation files into
// one RINEX file, with the selections of the shared options, an optional elevation mask and
// approximate position, phase shifts, and header values from the configuration and the
// command line.

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/command.h"
#include "cmd/exit.h"
#include "cmd/header_options.h"
#include "cmd/output_options.h"
#include "cmd/root.h"
#include "common/debug.h"
#include "common/header_opt.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/number_parse.h"
#include "common/time_text.h"
#include "common/types.h"
#include "common/util.h"
#include "common/version.h"
#include "logger/logger.h"
#include "pos/sngpos.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/far_records.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/nav/nav_writer.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_header_values.h"
#include "rinex/obs/obs_merge.h"
#include "rinex/obs/obs_stream.h"
#include "rinex/obs/obs_writer.h"
#include "rinex/obs/phase_shift.h"
#include "utils/rinex_files.h"
#include "utils/version_comment.h"

namespace kavro::cmd {

namespace {

// The merge options as the command line gives them; each command row owns its own record.
struct MergeFlags {
  std::string obstypes;
  common::HeaderOpt hdr;         // numbers stay text until a header applies them
  std::string license, stainfo;  // raw texts, split at ';' into hdr by mergeOpts
  std::string phaseshift;
  bool noInpFiles = false;
  bool deepMerge = false;
};

// Everything one merge run reads: its own flags, made ready, and the values the preparation
// step set for every command.
struct MergeOpts {
  MergeFlags flags;
  common::CommonConfig common;
  std::string outVersion;             // --outver; empty keeps each input's version
  rinex::ObsHeaderConfig headerConf;  // the configuration's obsheader values
};

// Merge paths report failures as values; the run step prints them and sets the status.
using MergeResult = Status;

// The lines of a ';'-separated option text.
std::vector<std::string> splitLines(const std::string& s) {
  const std::vector<std::string_view> parts = Split(s, ';');
  return {parts.begin(), parts.end()};
}

MergeOpts mergeOpts(const MergeFlags& flags) {
  MergeOpts o{flags, RootOpt(), OutVersion(), ObsHeaderConf()};
  MergeFlags& f = o.flags;
  if (!f.license.empty()) f.hdr.License = splitLines(f.license);
  if (!f.stainfo.empty()) f.hdr.StaInfo = splitLines(f.stainfo);
  if (f.phaseshift.empty() && !o.common.PstblFile.empty()) f.phaseshift = o.common.PstblFile;
  return o;
}

// ---- navigation files ----

// File names and option texts go into fixed columns: a control character (a line feed in a
// file name) would break the header, so each becomes a blank.
std::string navFileComment(const std::string& path) {
  return Sprintf("%-60s", Sprintf("  file: %-52.52s", rinex::SanitizeHeaderText(path)));
}

// Records of one satellite, message and clock time are removed but the first: said per system.
// Copies of one record (the same file twice, the hours two daily files share) lose nothing; a
// record with other contents is a loss, and a warning.
void reportDuplicates(const rinex::NavDuplicates& dup) {
  std::vector<std::pair<common::SatSys, rinex::NavDuplicates::Count>> bySys(dup.BySystem.begin(), dup.BySystem.end());
  std::stable_sort(bySys.begin(), bySys.end(), [](const auto& a, const auto& b) {
    return common::SatSysRank(a.first) < common::SatSysRank(b.first);
  });
  for (const auto& [sys, c] : bySys) {
    if (c.Removed == 1) {
      if (c.OtherContents > 0) {
        logger::Warnf(
            "1 duplicate navigation record of %s removed (the satellite, message type and clock time of a "
            "record kept), with other contents\n",
            sys);
      } else {
        logger::Infof(
            "1 duplicate navigation record of %s removed (the satellite, message type and clock time of a "
            "record kept), with the same contents\n",
            sys);
      }
    } else if (c.OtherContents > 0) {
      logger::Warnf(
          "%d duplicate navigation records of %s removed (the satellite, message type and clock time of a "
          "record kept), %d of them with other contents\n",
          c.Removed, sys, c.OtherContents);
    } else {
      logger::Infof(
          "%d duplicate navigation records of %s removed (the satellite, message type and clock time of a "
          "record kept), all with the same contents\n",
          c.Removed, sys);
    }
  }
}

// files: every input, each named in the header; the first `first` were already reported as
// unreadable and are not read again.
MergeResult mergeNav(const std::vector<std::string>& files, size_t first, const MergeOpts& o) {
  const common::CommonConfig& opt = o.common;
  SetActivity("reading the navigation files");
  rinex::Ephemeris eph = rinex::ReadNavFilesParallel({files.begin() + static_cast<std::ptrdiff_t>(first), files.end()},
                                                     rinex::NavHeaderMerge::UnionOfCorrections);
  if (eph.Len() == 0) return std::unexpected(Errorf("%sno nav data found", common::MsgHeader()));
  reportDuplicates(eph.DeleteDuplNav());

  rinex::RinexNavHeader& hdr = eph.HeaderData;
  hdr.Comments.push_back(Sprintf("%-60s", utils::KavroVersionComment("merge")));
  if (!o.flags.noInpFiles) {
    for (const auto& f : files) hdr.Comments.push_back(navFileComment(f));
  }

  if (RinexVersion::Of(hdr.Version).Major == 2) {
    auto [sys, err] = eph.CheckSatSys();
    if (err) {
      logger::Warnf("failed to check if multi-GNSS or not. err='%v'\n", *err);
    } else if (sys == common::kSysMixed) {
      const std::string& outver = o.outVersion;
      if (RinexVersion::Of(outver) < RinexVersion{3, 0}) {
        hdr.Version = "3.04";
        hdr.Comments.push_back(Sprintf("%-60s", "  note: multi-GNSS data were included in the merged file."));
        hdr.Comments.push_back(Sprintf("%-60s", Sprintf("  note: version was changed to v%s.", "3.04")));
      }
      hdr.FileType = "N: GNSS NAV DATA";
      hdr.SatSys = common::kSysMixed;
      hdr.SatSysLong = "M: MIXED";
    }
  }

  hdr.Modify(o.flags.hdr);
  if (!o.outVersion.empty()) hdr.Version = o.outVersion;
  if (const int major = RinexVersion::Of(hdr.Version).Major; major < 2 || major > 4) {
    return std::unexpected(Errorf("not support version '%s'", hdr.Version));
  }

  const rinex::OutOptRinexNav out = NavOutputOptions(opt);
  SetActivity(Sprintf("writing '%s'", opt.OutFile.empty() ? "/dev/stdout" : opt.OutFile));
  return rinex::OutputNavRinex(opt.OutFile, eph, out);
}

// ---- observation files ----

// "  file: " and the path, or its last 52 bytes when it is longer (the file name stays).
std::string obsFileComment(const std::string& path) {
  const std::string_view p = path.size() > 52 ? std::string_view(path).substr(path.size() - 52) : path;
  return Sprintf("  file: %-52s", rinex::SanitizeHeaderText(p));
}

// The code mask as comment lines: a head line and the option text in pieces of 55 bytes.
void appendMaskComments(std::vector<std::string>& out, const std::string& text) {
  out.push_back(Sprintf("%-60s", "The obstypes are masked by:"));
  const std::string clean = rinex::SanitizeHeaderText(text);
  for (size_t i = 0; i < clean.size(); i += 55) out.push_back(Sprintf("%-60s", "     " + clean.substr(i, 55)));
}

// files: every input, each named in the header; obsFiles and navFiles: those to be read.
MergeResult mergeObs(const std::vector<std::string>& files, const std::vector<std::string>& obsFiles,
                     const std::vector<std::string>& navFiles, const MergeOpts& o) {
  const common::CommonConfig& opt = o.common;
  if (o.flags.deepMerge) {
    logger::Infof("'--deepMerge' option has been the default since v0.9.4 and will be removed in future version.");
  }

  // The code mask is read once: a run that starts again does not warn twice.
  common::ObsTypes mask;
  const auto readMask = rinex::ReadObstype(o.flags.obstypes);
  if (!readMask) {
    std::cerr << MessageSprintf("cmd.mergeObs: warning: ignore invalid obstypesOpt '%s', w='%v'\n", o.flags.obstypes,
                                readMask.error());
    std::cerr.flush();
  } else {
    mask = *readMask;
  }
  // Navigation files serve the elevation mask only.
  auto eph = std::make_shared<rinex::Ephemeris>();
  if (!opt.ElmaskVal.empty() && !navFiles.empty()) {
    SetActivity("reading the navigation files");
    *eph = rinex::ReadNavFilesParallel(navFiles);
  }

  // A header without a position takes one estimated from the first epoch that gives one, when
  // navigation data were read.
  auto locate = [&](rinex::ObsD& obs, const rinex::ObsData* ep) {
    rinex::RinexObsHeader& hdr = obs.HeaderData;
    if (eph->Data.empty() || hdr.Marker.Position()) return true;
    auto p = pos::AprPos(ep == nullptr ? std::span<const rinex::ObsData>() : std::span(ep, 1), *eph, hdr.ObsTypes);
    if (p) {
      logger::Infof("updated the approx position: x, y, z=%f, %f, %f\n", p->X, p->Y, p->Z);
      hdr.Marker.SetPosition({p->X, p->Y, p->Z});
      return true;
    }
    if (ep != nullptr) return false;
    logger::Warnf("approx position not estimated, the header keeps its values: %v\n", p.error());
    return true;
  };
  std::optional<rinex::PhaseShifter> shifter;
  // A run may prepare the header more than once (a merge written while read that starts again,
  // or hands over to reading whole): what the options lose is said once.
  bool textsChecked = false;
  // The header steps that need no epochs.
  auto prepare = [&](rinex::ObsD& obs) {
    rinex::RinexObsHeader& hdr = obs.HeaderData;
    std::vector<std::string> comments;
    comments.push_back(Sprintf("%-37.37s %19sUTC", Sprintf("merged by kavro software v.%s", common::kVersion),
                               common::DateTimeText(Time::Now(), '/')));
    if (!o.flags.noInpFiles) {
      for (const auto& f : files) comments.push_back(obsFileComment(f));
    }
    if (mask.Len() > 0) appendMaskComments(comments, o.flags.obstypes);
    hdr.Comments.insert(hdr.Comments.end(), comments.begin(), comments.end());

    shifter.reset();
    if (!o.flags.phaseshift.empty()) {
      if (auto st = rinex::ShiftPhaseHeader(obs, o.flags.phaseshift); !st) {
        logger::Warnf("phase shifts not applied: %v\n", st.error());
      } else {
        shifter = std::move(*st);
      }
    }

    rinex::Update(hdr, o.headerConf);
    rinex::Modify(hdr, o.flags.hdr);
    if (o.flags.hdr.AllowNewRecord) {
      hdr.ExistsNumSat = true;
      hdr.ExistsNumObs = true;
    }
    if (common::IsSupportedRinexVersion(o.outVersion)) hdr.Version = o.outVersion;
    if (!textsChecked) {
      WarnHeaderTextsNotWritten(o.flags.hdr, o.flags.license, o.flags.stainfo, hdr);
      textsChecked = true;
    }
  };
  auto outOpt = [&] {
    rinex::OutOptRinexObs out = ObsOutputOptions(opt, {.timeSystem = true, .mask = &mask, .elevationMask = true});
    if (eph->Len() > 0) rinex::UseForElevationMask(out, *eph);
    return out;
  };

  // Files are written while they are read. KAVRO_MERGE_IN_MEMORY=1 takes the ordinary path
  // always, for comparing the two.
  const char* inMemory = std::getenv("KAVRO_MERGE_IN_MEMORY");
  const bool streamable = !obsFiles.empty() && !(inMemory != nullptr && std::string_view(inMemory) == "1");
  bool stationsSaid = false;
  if (streamable) {
    const std::string reading = obsFiles.size() == 1 ? Sprintf("'%s'", obsFiles[0]) : "the observation files";
    SetActivity(Sprintf("reading %s and writing '%s'", reading, opt.OutFile.empty() ? "/dev/stdout" : opt.OutFile));
    rinex::StreamSteps steps;
    steps.locate = locate;
    steps.prepare = prepare;
    steps.options = outOpt;
    steps.perEpoch = [&](rinex::ObsData& ep) {
      if (shifter) shifter->Apply(ep);
    };
    auto r = rinex::StreamObsFiles(obsFiles, opt.OutFile, steps, o.outVersion);
    if (r.Done) return r.Written;
    // Read again from the start, the ordinary way: what the first attempt said is not repeated.
    logger::SkipLines(r.Repeated);
    stationsSaid = r.StationsSaid;
  }
  SetActivity("reading the observation files");
  auto merged = rinex::MergeObsFiles(obsFiles, o.outVersion, stationsSaid);
  if (!merged) {
    return std::unexpected(
        Errorf("%scmd.mergeObs: failed to read rinex obs file\n%w", common::MsgHeader(), merged.error()));
  }
  rinex::ObsD& obs = *merged;
  bool located = false;
  for (const auto& ep : obs.Data) {
    if ((located = locate(obs, &ep))) break;
  }
  if (!located) locate(obs, nullptr);

  prepare(obs);
  if (shifter) {
    for (auto& ep : obs.Data) shifter->Apply(ep);
  }
  obs.ModifyTimeFirstObs(opt.Stime);
  obs.ModifyTimeLastObs(opt.Etime);
  SetActivity(Sprintf("writing '%s'", opt.OutFile.empty() ? "/dev/stdout" : opt.OutFile));
  return obs.Output(opt.OutFile, outOpt());
}

// ---- run step ----

int runMerge(const CommandContext& ctx, const MergeFlags& flags) {
  const MergeOpts opts = mergeOpts(flags);
  if (!OutputNameAllowed("--outfile", opts.common.OutFile)) return 1;
  const std::vector<std::string> files = utils::ExpandWildCard(ctx.args);
  if (!InputFilesGiven(files)) return 1;

  std::optional<utils::FileKind> kind;
  size_t first = 0;
  for (; first < files.size(); ++first) {
    auto t = utils::CheckRinexType(files[first]);
    if (!t) {
      logger::Warnf("failed to read file '%s', err=%v\n", files[first], t.error());
      continue;
    }
    kind = t->Kind;
    break;
  }

  // An observation file anywhere among the inputs makes an observation merge, the navigation
  // files then serving the elevation mask: a shell glob puts "..._01H_GN.rnx" before
  // "..._10M_30S_GO.rnx", and a merge decided by the first file wrote the navigation data and
  // dropped the observations. The files are classified again, with their messages, below.
  if (kind && !utils::IsObservationKind(*kind)) {
    logger::Muted quiet;
    for (size_t i = first + 1; i < files.size(); ++i) {
      auto t = utils::CheckRinexType(files[i]);
      if (t && utils::IsObservationKind(t->Kind) && !utils::IsTarPath(files[i])) {
        kind = t->Kind;
        break;
      }
      if (t && utils::IsNavigationKind(t->Kind) && !utils::IsNavigationKind(*kind)) kind = t->Kind;
    }
  }

  MergeResult res;
  const std::vector<std::string> rest(files.begin() + static_cast<std::ptrdiff_t>(first), files.end());
  if (kind && utils::IsObservationKind(*kind)) {
    const auto [obsFiles, navFiles] = utils::FindRinexFiles(rest);
    std::vector<utils::RunFile> inputs;
    for (const auto& f : obsFiles) inputs.push_back({f, utils::Content::Observation});
    for (const auto& f : navFiles) inputs.push_back({f, utils::Content::Navigation});
    if (!RunFilesAllowed(inputs, {{opts.common.OutFile, utils::Content::Observation}})) return 1;
    // The numbers go into the observation header only; a navigation merge does not read them.
    if (!HeaderNumbersUsable(opts.flags.hdr)) return 1;
    res = mergeObs(files, obsFiles, navFiles, opts);
  } else if (kind && utils::IsNavigationKind(*kind)) {
    std::vector<utils::RunFile> inputs;
    for (const auto& f : rest) inputs.push_back({f, utils::Content::Navigation});
    if (!RunFilesAllowed(inputs, {{opts.common.OutFile, utils::Content::Navigation}})) return 1;
    res = mergeNav(files, first, opts);
  } else {
    logger::Infof("no obs or nav file found");
    return 1;
  }
  if (!res) {
    if (Is(res.error(), ErrCode::NotFound)) {
      // The selections left nothing to write: said as a warning, and no file.
      logger::Warnf("%v\n", res.error());
    } else {
      std::cerr << Sprintf("%v\n", res.error());
      std::cerr.flush();
    }
    return 1;
  }
  return 0;
}

void declareMerge(CLI::App& app, MergeFlags& f) {
  auto& h = f.hdr;
  app.add_option("-t,--obstypes", f.obstypes, "mask of obscodes (e.g. 'C1C,L1C,L2X&R:S1C,C1P&E:L5X') [default: '']");
  app.add_option("--h.mname", h.Mname, "set monument name");
  app.add_option("--h.mtype", h.Mtype, "set monument type");
  app.add_option("--h.observer", h.Observer, "set observer");
  app.add_option("--h.agency", h.Agency, "set agency");
  app.add_option("--h.recnum", h.RecNum, "set receiver number");
  app.add_option("--h.rectype", h.RecType, "set receiver type");
  app.add_option("--h.recver", h.RecVer, "set receiver version");
  app.add_option("--h.antnum", h.AntNum, "set antenna number");
  app.add_option("--h.anttype", h.AntType, "set antenna type");
  app.add_option("--h.aprx", h.AprX, "set approximate pos x");
  app.add_option("--h.apry", h.AprY, "set approximate pos y");
  app.add_option("--h.aprz", h.AprZ, "set approximate pos z");
  app.add_option("--h.anth", h.AntdH, "set antenna dH");
  app.add_option("--h.ante", h.AntdE, "set antenna dE");
  app.add_option("--h.antn", h.AntdN, "set antenna dN");
  app.add_option("--h.doi", h.DOI, "set DOI for data citation");
  app.add_option("--h.license", f.license, "set License (separator ';' for multiple lines)");
  app.add_option("--h.stainfo", f.stainfo, "set Station Information (';' for multiple lines)");
  app.add_option("--phaseshift", f.phaseshift, "apply phase shift correction");
  app.add_flag("--h.no-inpfiles", f.noInpFiles, "do not show input files in the header");
  app.add_flag("--h.add-new-record", h.AllowNewRecord, "add new optional headers if possible");
  app.add_flag("--deepMerge", f.deepMerge,
               "deeply merge RINEX observation files including PRN, obstypes within overlapping timetags \n"
               "(deprecated: deepMerge is now always enabled and this option no longer has any effect)");
}

}  // namespace

CommandRow MergeCommand() {
  CommandRow row;
  row.name = "merge";
  row.use = "merge [flags] FILE...";
  row.shortHelp = "Merge observation or navigation RINEX files";
  row.longHelp =
      "Merge observation or navigation RINEX files.\n"
      "For RINEX3, GLONASS slot and frequency numbers are also merged.\n"
      "\n"
      "Example:\n"
      "\n"
      "  >> kavro merge rinex1 rinex2 > merged_rinex\n"
      "  >> kavro merge *.obs -o merged_rinex \n";
  auto flags = std::make_shared<MergeFlags>();
  row.declare = [flags](CLI::App& app) { declareMerge(app, *flags); };
  row.run = [flags](const CommandContext& ctx) { return runMerge(ctx, *flags); };
  return row;
}

}  // namespace kavro::cmd
