// The ioncorr command: corrects observation files for first-, second- and third-order
// ionospheric delays from an IONEX map, broadcast ephemerides and the geomagnetic field, and
// writes one RINEX observation file with the settings and the uncorrected spans in its header.

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "cmd/command.h"
#include "cmd/exit.h"
#include "cmd/output_options.h"
#include "cmd/root.h"
#include "common/log.h"
#include "common/thread_pool.h"
#include "common/time_text.h"
#include "common/types.h"
#include "common/util.h"
#include "ionex/ion_correct.h"
#include "ionex/ionex_reader.h"
#include "pos/sngpos.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_header_values.h"
#include "rinex/obs/obs_merge.h"
#include "rinex/obs/obs_writer.h"
#include "utils/byte_source.h"
#include "utils/rinex_files.h"
#include "utils/version_comment.h"

namespace kavro::cmd {

namespace {

struct IonCorrFlags {
  bool rotation = false;
  double posx = common::NaNValue();  // m; NaN: not given
  double posy = common::NaNValue();
  double posz = common::NaNValue();
  bool corr1st = false, corr2nd = false, corr3rd = false;
};

// Written while the command line is parsed, read-only afterwards.
IonCorrFlags g_ionFlags;

struct InputFiles {
  std::vector<std::string> obs, nav;
  std::string ion;
};

// Sorts the inputs by their RINEX type: observation (plain or Compact), navigation, IONEX.
Result<InputFiles> checkInpfiles(const std::vector<std::string>& files) {
  InputFiles in;
  for (const auto& path : files) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      logger::Warnf("cannot read file: file='%s', err='%v'\n", path,
                    Sprintf("stat %s: %s", path, utils::ErrnoText(errno)));
      continue;
    }
    auto t = utils::CheckRinexType(path);
    if (!t) {
      logger::Infof("skipped unknown file type: file='%s', err='%v'\n", path, t.error());
      continue;
    }
    if (utils::IsObservationKind(t->Kind)) {
      in.obs.push_back(path);
    } else if (utils::IsNavigationKind(t->Kind)) {
      in.nav.push_back(path);
    } else if (t->Kind == utils::FileKind::Ionex) {
      // The last one given is used; an earlier one is named, not dropped without a word.
      if (!in.ion.empty())
        logger::Warnf("more than one IONEX file; the last one given is used: skipped '%s'\n", in.ion);
      in.ion = path;
    } else {
      logger::Warnf("neither observation, navigation nor IONEX data and skipped: file='%s', type='%c'\n", path,
                    utils::FileKindLetter(t->Kind));
    }
  }
  if (in.obs.empty()) return Fail(Error("no obs file found"));
  if (in.nav.empty()) return Fail(Error("no nav file found"));
  if (in.ion.empty()) return Fail(Error("no ion file found"));
  return in;
}

// One option line: a path that would not fit the 60 columns keeps its end, where the file name
// is; control characters become blanks.
std::string fileLine(const std::string& prefix, const std::string& path) {
  const size_t room = prefix.size() < 60 ? 60 - prefix.size() : 0;
  const std::string_view p = path.size() > room ? std::string_view(path).substr(path.size() - room) : path;
  return prefix + rinex::SanitizeHeaderText(p);
}

// What became of the code and phase values that were not corrected, e.g. "12 without
// ephemeris, 3 of unknown frequency".
std::string uncorrectedText(const ionex::IonCorrResult& r) {
  std::string out;
  auto add = [&](size_t n, const char* why) {
    if (n == 0) return;
    if (!out.empty()) out += ", ";
    out += Sprintf("%d %s", n, why);
  };
  add(r.NoEphemeris, "without ephemeris");
  add(r.NoTec, "without TEC in the maps");
  add(r.BelowHorizon, "below the horizon");
  add(r.NoFrequency, "of unknown frequency");
  add(r.OutsideField, "outside the span of the field model");
  add(r.NoOrder, "with no order asked for");
  return out;
}

// Why a run with orders asked for corrected nothing: most often maps of another day.
std::string nothingCorrectedText(const rinex::ObsD& obs, const ionex::IonexData& maps, const ionex::IonCorrResult& r) {
  const size_t total = r.Corrected + r.NotCorrected();
  if (obs.Data.empty() || total == 0)
    return "no observation was corrected: the observations hold no code or phase value";
  const Time o0 = obs.Data.front().TT, o1 = obs.Data.back().TT;
  if (!maps.Epochs.empty() && (o1 < maps.Epochs.front() || maps.Epochs.back() < o0)) {
    return Sprintf("no observation was corrected: the maps cover %s to %s, the observations %s to %s",
                   common::DateTimeText(maps.Epochs.front(), '-'), common::DateTimeText(maps.Epochs.back(), '-'),
                   common::DateTimeText(o0, '-'), common::DateTimeText(o1, '-'));
  }
  return Sprintf("no observation was corrected: of %d code and phase values, %s", total, uncorrectedText(r));
}

int runIonCorr(const std::vector<std::string>& files) {
  const IonCorrFlags& f = g_ionFlags;
  auto in = checkInpfiles(files);
  if (!in) {
    logger::Errorf("%v\n", in.error());
    return 1;
  }
  {
    std::vector<utils::RunFile> inputs;
    for (const auto& f : in->obs) inputs.push_back({f, utils::Content::Observation});
    for (const auto& f : in->nav) inputs.push_back({f, utils::Content::Navigation});
    inputs.push_back({in->ion, utils::Content::Ionex});
    if (!RunFilesAllowed(inputs, {{RootOpt().OutFile, utils::Content::Observation}})) return 1;
  }
  if (logger::g_verbose) {
    logger::Infof("obsfiles: %+v\n", in->obs);
    logger::Infof("navfiles: %+v\n", in->nav);
    logger::Infof("ion file: %v\n", in->ion);
  }

  // The three inputs are independent: the navigation data and the maps are read while the
  // observations are.
  SetActivity("reading the input files");
  ThreadPool pool(2);
  auto navRead = pool.Submit([&] { return rinex::ReadNavFilesParallel(in->nav); });
  auto ionRead = pool.Submit([&] { return ionex::ReadIonexFile(in->ion); });
  // Codes are converted to --outver as merge converts them.
  auto merged = rinex::MergeObsFiles(in->obs, OutVersion());
  const rinex::Ephemeris eph = navRead.get();
  auto maps = ionRead.get();
  if (!merged) {
    logger::Errorf("failed to read obsfiles: err='%v'\n", merged.error());
    return 1;
  }
  rinex::ObsD& obs = *merged;
  rinex::RinexObsHeader& hdr = obs.HeaderData;
  if (eph.Data.empty()) {
    logger::Errorf("failed to read navfiles: err='%v'\n", "no broadcast ephemeris found");
    return 1;
  }
  if (!maps) {
    logger::Errorf("failed to read ionex file: err='%v'\n", maps.error());
    return 1;
  }

  ionex::IonCorrOpt opt;
  opt.PosX = f.posx;
  opt.PosY = f.posy;
  opt.PosZ = f.posz;
  opt.Corr1st = f.corr1st;
  opt.Corr2nd = f.corr2nd;
  opt.Corr3rd = f.corr3rd;
  opt.Rotation = f.rotation;
  const bool posGiven = !std::isnan(f.posx) && !std::isnan(f.posy) && !std::isnan(f.posz);
  if (!posGiven && !hdr.Marker.Position()) {
    // No position in the header: estimated from the pseudoranges, as merge does.
    auto p = pos::AprPos(obs.Data, eph, hdr.ObsTypes);
    if (!p) {
      logger::Errorf(
          "the header has no approximate position and none could be estimated (%v): "
          "give the site position with --posx, --posy and --posz\n",
          p.error());
      return 1;
    }
    logger::Infof("updated the approx position: x, y, z=%f, %f, %f\n", p->X, p->Y, p->Z);
    hdr.Marker.SetPosition({p->X, p->Y, p->Z});
  }

  SetActivity("correcting the observations");
  auto res = ionex::CorrectIon(obs, eph, *maps, opt);
  if (!res) {
    logger::Errorf("%v\n", res.error());
    return 1;
  }
  if (!f.corr1st && !f.corr2nd && !f.corr3rd) {
    // Nothing was asked for: the observations are written as read, and the user is told so.
    logger::Warnf(
        "no order of correction was asked for (--corrion1st, --corrion2nd, --corrion3rd): the observations are "
        "written unchanged\n");
  } else if (res->Corrected == 0) {
    // None of what was asked for was done: the file would only be the input under a header
    // claiming corrections, and could replace a good one. Nothing is written.
    logger::Errorf("%s\n", nothingCorrectedText(obs, *maps, *res));
    return 1;
  } else if (const size_t left = res->NotCorrected(); left > 0) {
    logger::Warnf("%d of %d code and phase values were not corrected: %s\n", left, left + res->Corrected,
                  uncorrectedText(*res));
  }
  const std::vector<std::string>& comments = res->Comments;

  rinex::Update(hdr, ObsHeaderConf());
  std::vector<std::string> lines;
  lines.push_back(utils::KavroVersionComment("ioncorr"));
  lines.push_back("ioncorr options:");
  for (size_t i = 0; i < in->obs.size(); ++i) lines.push_back(fileLine(Sprintf("  rinex obs: %d, ", i), in->obs[i]));
  for (size_t i = 0; i < in->nav.size(); ++i) lines.push_back(fileLine(Sprintf("  rinex nav: %d, ", i), in->nav[i]));
  lines.push_back(fileLine("  ionex    : ", in->ion));
  lines.push_back(Sprintf("  1st-order: %t", f.corr1st));
  lines.push_back(Sprintf("  2nd-order: %t", f.corr2nd));
  lines.push_back(Sprintf("  3rd-order: %t", f.corr3rd));
  lines.push_back(Sprintf("  rotation : %t", f.rotation));
  lines.push_back(Sprintf("  RE(m)    : %f", maps->BaseRadius * 1000));
  lines.push_back(Sprintf("  Height(m): %f", maps->Hgt1 * 1000));
  hdr.Comments.insert(hdr.Comments.end(), lines.begin(), lines.end());
  hdr.Comments.insert(hdr.Comments.end(), comments.begin(), comments.end());
  if (common::IsSupportedRinexVersion(OutVersion())) hdr.Version = OutVersion();

  const common::CommonConfig& ro = RootOpt();
  const rinex::OutOptRinexObs out = ObsOutputOptions(ro, {.timeSystem = true});
  SetActivity(Sprintf("writing '%s'", ro.OutFile.empty() ? "/dev/stdout" : ro.OutFile));
  if (auto st = obs.Output(ro.OutFile, out); !st) {
    logger::Errorf("%v\n", st.error());
    return 1;
  }
  return 0;
}

void declareIonCorr(CLI::App& app) {
  auto& f = g_ionFlags;
  app.add_flag("-r,--rotation", f.rotation, "enable rotation effect for TEC interpolation [default: off]");
  app.add_option("-x,--posx", f.posx, "x coordinate of the site (m) [default: RINEX header]");
  app.add_option("-y,--posy", f.posy, "y coordinate of the site (m) [default: RINEX header]");
  app.add_option("-z,--posz", f.posz, "z coordinate of the site (m) [default: RINEX header]");
  app.add_flag("-1,--corrion1st", f.corr1st, "correct 1st-order ionospheric delay [default: off]");
  app.add_flag("-2,--corrion2nd", f.corr2nd, "correct 2nd-order ionospheric delay [default: off]");
  app.add_flag("-3,--corrion3rd", f.corr3rd,
               "correct 3rd-order ionospheric delay [default: off] (note: under testing)");
}

}  // namespace

CommandRow IonCorrCommand() {
  CommandRow row;
  row.name = "ioncorr";
  row.use = "ioncorr";
  row.shortHelp = "Correct ionospheric delay of rinex obs file";
  row.longHelp =
      "Correct ionospheric delay of rinex obs file\n"
      "\n"
      "Example:\n"
      "\n"
      "  correct rinex with 1st and 2nd-order ionoshperic delays\n"
      "  >> kavro ioncorr -o newrinex --corrion1st --corrion2nd ionexfile rinexfile gpsnav glonav qzsnav ...\n"
      "\n"
      "  correct rinex with only 2nd-order ionospheric delay with TEC rotation on.\n"
      "  >> kavro ioncorr -o newrinex -r -2 ionexfile rinexfile gpsnav glonav qzsnav ...\n"
      "\n"
      "  where ionexfile, rinexfile, navfile are necessary.\n"
      "\n"
      "Options:\n"
      "  --posx, --posy, --posz: specify position of the site, otherwise, approx pos in RINEX header is used.\n"
      "  --corrion1st, --corrion2nd: correct 1st and 2nd-order ionospheric delays. Combination of them also work.\n";
  row.declare = declareIonCorr;
  row.run = [](const CommandContext& ctx) {
    if (!OutputNameAllowed("--outfile", RootOpt().OutFile)) return 1;
    return runIonCorr(utils::ExpandWildCard(ctx.args));
  };
  return row;
}

}  // namespace kavro::cmd
