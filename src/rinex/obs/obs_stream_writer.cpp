#include "rinex/obs/obs_stream_writer.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "common/log.h"
#include "common/rinex_version.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_output.h"
#include "rinex/obs/phase_shift.h"

namespace kavro::rinex {

namespace {

bool has(const std::vector<common::SatSys>& l, common::SatSys s) { return std::find(l.begin(), l.end(), s) != l.end(); }

// The header as it will most likely be written: every system of the header kept unless
// deselected, and at least one satellite where the header counts them. When the real one
// comes out the same length it simply overwrites this one.
std::string guessedHeader(const ObsD& head, const ClipSelection& sel, const HeaderGuess& guess) {
  ObsD p;
  p.HeaderData = head.HeaderData;
  p.OutSysTime = head.OutSysTime;
  p.SysTimeBlankOK = head.SysTimeBlankOK;
  auto& h = p.HeaderData;
  common::ObsTypes kept;
  for (const auto& [sys, codes] : h.ObsTypes) {
    if (!sel.InclSat.empty() && !has(sel.InclSat, sys)) continue;
    if (has(sel.ExclSat, sys)) continue;
    kept[sys] = codes;
  }
  SetKeptSystems(h, std::move(kept));
  h.TimeFirstObs = TimeGNSS{common::kSysGPS, guess.First};
  h.TimeLastObs = TimeGNSS{common::kSysGPS, guess.Last};
  if (h.ExistsNumObs || h.ExistsNumSat) h.NumSat = std::max(h.NumSat, 1);
  if (sel.Interval > 0.0009 && h.Interval == 0) h.Interval = sel.Interval;
  detail::SetHeaderTimes(p);
  // The real header holds the same values, and says once what does not fit.
  logger::Muted muted;
  return detail::HeaderText(h);
}

}  // namespace

HeaderGuess HeaderGuess::Within(std::optional<Time> first, std::optional<Time> last, const OutOptRinexObs& opt) {
  return {std::max(first.value_or(Time()), opt.Stime), std::min(last.value_or(Time()), opt.Etime)};
}

ObsStreamWriter::ObsStreamWriter(std::unique_ptr<utils::OutputTarget> out) : out_(std::move(out)) {}

ObsStreamWriter::~ObsStreamWriter() = default;

Result<std::unique_ptr<ObsStreamWriter>> ObsStreamWriter::Open(const std::string& path) {
  auto target = utils::OutputTarget::OpenRewritable(path);
  if (!target) return Fail(target.error());
  return std::unique_ptr<ObsStreamWriter>(new ObsStreamWriter(std::move(*target)));
}

void ObsStreamWriter::Start(ObsD& obs, const OutOptRinexObs& opt, const HeaderGuess& guess,
                            std::optional<double> spacing) {
  const std::string& V = obs.HeaderData.Version;
  sel_ = SelectionOf(opt);
  sysWarning_ = detail::ResolveOutSysTime(obs, opt);
  // A pipe or a terminal cannot take the header back: the body waits, held, for the header
  // that the last epoch settles.
  held_ = !out_->Seekable();
  if (held_) {
    out_->Hold();
  } else {
    const std::string guessed = guessedHeader(obs, sel_, guess);
    guessBytes_ = guessed.size();
    out_->Write(guessed);
  }
  clip_ = std::make_unique<Clipper>(obs, sel_, spacing);
  if (RinexVersion::Of(V) < RinexVersion{3, 0}) wList_ = detail::WCodeList(obs.HeaderData.ObsTypes);
  body_ = std::make_unique<detail::BodyWriter>(*out_, V, obs.OutSysTime, opt.SortPRN, wList_);
}

bool ObsStreamWriter::Add(ObsData&& ep) {
  if (!clip_->Keep(ep)) {
    dropped_ = true;
    return false;
  }
  // Kept after others were let go (thinned): its values alone wait to be written, not those of
  // the epochs made with it.
  if (dropped_) PackAlone(ep);
  dropped_ = false;
  body_->Add(std::move(ep));
  return true;
}

void ObsStreamWriter::EndEpochs() {
  if (!body_) return;
  // The writer goes even when formatting ran out of memory, its threads with it.
  std::unique_ptr<detail::BodyWriter> body = std::move(body_);
  tooWide_ = body->Finish();
}

std::string ObsStreamWriter::NothingLeft() const { return clip_->NothingLeft(); }

void ObsStreamWriter::SayMissingAngles() { clip_->SayMissingAngles(); }

Status ObsStreamWriter::Finish(ObsD& obs) {
  clip_->Finish(obs);
  if (!sysWarning_.empty()) logger::Warnf("%s", SafeText{sysWarning_});
  detail::WarnPowerFailuresLeftOver(*clip_, obs, out_->Name());
  detail::SetHeaderTimes(obs);
  const std::string header = detail::HeaderText(obs.HeaderData);
  if (held_) {
    out_->ReleaseHeld(header);
  } else if (header.size() == guessBytes_) {
    out_->WriteAt(header, 0);
  } else {
    out_->ReplaceHead(header, static_cast<int64_t>(guessBytes_));
  }
  detail::WarnTooWide(tooWide_, out_->Name());
  return out_->Commit();
}

namespace {

// Makes every epoch of made, appended to into, or let go as made when into is null.
Status makeAll(const MadeEpochs& made, std::vector<ObsData>* into) {
  if (made.Starting) made.Starting();
  std::vector<ObsData> batch;
  for (;; batch.clear()) {
    auto n = made.Next(into ? *into : batch);
    if (!n) return Fail(n.error());
    if (*n == 0) return {};
  }
}

// The phase shifts of table applied to obs's header, and the shifter for its epochs; none, with
// a warning, when the table cannot be applied.
std::optional<PhaseShifter> shiftHeader(ObsD& obs, const std::string& table) {
  auto st = ShiftPhaseHeader(obs, table);
  if (!st) {
    logger::Warnf("phase shifts not applied: %v\n", st.error());
    return std::nullopt;
  }
  return std::move(*st);
}

// What the converters did with every epoch at hand: the phase shifts, the version conversion and
// the whole-data-set writer, for the one selection whose test needs every epoch at once (an
// elevation mask that asks navigation data for angles).
Status writeWhole(const std::string& path, ObsD& obs, const std::string& version, const OutOptRinexObs& opt,
                  const std::string& phaseShift, const MadeEpochs& made) {
  if (auto st = makeAll(made, &obs.Data); !st) return st;
  if (!phaseShift.empty()) {
    if (auto st = ShiftPhase(obs, phaseShift); !st) logger::Warnf("phase shifts not applied: %v\n", st.error());
  }
  if (RinexVersion::Of(version).Major == 2) {
    if (auto c = ConvObsDVersion(obs, version); !c) {
      logger::Warnf("failed to convert RINEX version '%s' -> '%s': err='%v'\n", obs.HeaderData.Version, version,
                    c.error());
      return Fail(c.error());
    }
  }
  obs.HeaderData.Version = version;
  return obs.Output(path, opt);
}

}  // namespace

Status WriteMadeEpochs(const std::string& path, ObsD& obs, const std::string& version, const OutOptRinexObs& opt,
                       const std::string& phaseShift, const MadeEpochs& made) {
  RinexObsHeader& hdr = obs.HeaderData;
  const bool v2 = RinexVersion::Of(version).Major == 2;
  if (!common::IsSupportedRinexVersion(version)) {
    // Where the whole data set was made before it was written (phase shifts, a RINEX 2 version,
    // thinning, masks, standard output), the messages of making it and of the phase shifts came
    // before the refusal: they still do, the epochs made and let go.
    if (!phaseShift.empty() || v2 || opt.Interval > 0 || opt.ObsTypes.Len() > 0 || !opt.ElmaskVal.empty() ||
        path.empty()) {
      if (auto st = makeAll(made, nullptr); !st) return st;
      if (!phaseShift.empty()) shiftHeader(obs, phaseShift);
    }
    return Failf("not supported RINEX version '%s'", version);
  }
  if (!opt.ElmaskVal.empty() && opt.ElmaskAzEl) return writeWhole(path, obs, version, opt, phaseShift, made);

  // The header steps, in the order the whole data set takes them: phase shifts, then the codes
  // of the version.
  std::optional<PhaseShifter> shifter;
  if (!phaseShift.empty()) shifter = shiftHeader(obs, phaseShift);
  std::unique_ptr<VersionConverter> codes;
  if (v2) {
    auto c = VersionConverter::Make(hdr, version);
    if (!c) {
      logger::Warnf("failed to convert RINEX version '%s' -> '%s': err='%v'\n", hdr.Version, version, c.error());
      return Fail(c.error());
    }
    codes = std::move(*c);
    codes->ConvertHeader(hdr);
  }
  hdr.Version = version;

  auto writer = ObsStreamWriter::Open(path);
  if (!writer) return Fail(writer.error());
  ObsStreamWriter& out = **writer;
  // Thinning tests epochs off the whole second at the resolution the spacing of all of them
  // gives: asked for before the first is made.
  std::optional<double> spacing;
  if (SelectionOf(opt).Interval > 0.0009 && made.Spacing) spacing = made.Spacing();
  if (made.Starting) made.Starting();
  out.Start(obs, opt, HeaderGuess::Within(made.First, made.Last, opt), spacing);

  // The header's interval comes from the epochs kept, as the whole data set gives it.
  const bool tally = opt.Interval > 0;
  SpacingTally spacings;  // of the epochs kept, strictly increasing
  for (std::vector<ObsData> batch;; batch.clear()) {
    auto n = made.Next(batch);
    if (!n) {
      out.EndEpochs();
      return Fail(n.error());
    }
    if (*n == 0) break;
    for (ObsData& ep : batch) {
      if (shifter) shifter->Apply(ep);
      if (codes) codes->Apply(ep);
      const Time t = ep.TT;
      if (out.Add(std::move(ep)) && tally) spacings.Add(t);
    }
  }
  out.EndEpochs();
  if (codes) codes->WarnLost();
  // Nothing kept: no file, the temporary one goes with the writer.
  if (std::string none = out.NothingLeft(); !none.empty()) {
    out.SayMissingAngles();
    return Fail(Error(std::move(none), ErrCode::NotFound));
  }
  if (!spacings.Empty()) hdr.Interval = spacings.MostFrequent();
  return out.Finish(obs);
}

}  // namespace kavro::rinex
