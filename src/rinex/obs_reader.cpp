/*
 * Reads a RINEX observation file into an ObsD. ReadObsFile checks the file's type and version,
 * then sends compressed-RINEX ("D") files to either the built-in decoder or an external
 * decompression command, and plain observation files to RinexObsScanner. The built-in path
 * re-parses the decoder's header text with ParseObsHeader, then builds each epoch with
 * EpochBuilder, which packs the values and flags of all satellites of one epoch into a single
 * shared ObsBlock. A decoding error partway through is logged, and the epochs read before it are
 * kept.
 */
#include "rinex/obs_reader.h"

#include <filesystem>

#include "common/config.h"
#include "common/log.h"
#include "crinex/scanner.h"
#include "rinex/obs_deps.h"
#include "rinex/obs_scanner.h"
#include "utils/byte_source.h"
#include "utils/compressed_reader.h"
#include "utils/hatanaka_cmd.h"
#include "utils/line_scanner.h"
#include "utils/rinex_files.h"

namespace kavro::rinex {

namespace {

using detail::MsgHeader;

// Named in the header comment that ReadObsFile adds when the built-in decoder is used.
constexpr std::string_view kBuiltinDecoder = "builtin-crx-decoder";

// Warnings with a positive position are printed with it. The list is reset afterwards so that each
// later call prints only new warnings.
void printDecoderWarnings(crinex::Scanner& sc) {
  for (const auto& w : sc.Warnings) {
    if (w.Pos > 0) logger::Warnf("%s\n", Sprintf("pos:%d, msg:%s", w.Pos, w.Msg));
    else logger::Warnf("%s\n", w.Msg);
  }
  sc.Warnings.Reset();
}

// Collects the satellites of one epoch and moves them into one storage block.
class EpochBuilder {
 public:
  // Records where this satellite's values start in vals_, with a count of 0 that each Add raises.
  void Begin(const common::PRN& prn) { pend_.push_back({prn, static_cast<uint32_t>(vals_.size()), 0}); }
  void Add(double v, char lli, char ss) {
    vals_.push_back(v);
    // One flag byte per value: the encoded LLI in the low four bits and the encoded SS in the high
    // four.
    flags_.push_back(static_cast<uint8_t>(SatObs::encode(lli) | (SatObs::encode(ss) << 4)));
    ++pend_.back().n;
  }
  // Looks only at the last satellite, so it must run after that satellite's Adds and before the
  // next Begin.
  void DropIfEmpty() {
    if (!pend_.empty() && pend_.back().n == 0) pend_.pop_back();
  }
  // Packs all nv values, then nv flag bytes, into one block. E.g. satellites with 4, 4 and 2
  // values give nv = 10, 80 bytes of doubles, flagsBase 80 and 90 bytes in all. refs starts at the
  // satellite count. With no satellites, nothing is allocated.
  std::vector<SatObs> Finish() {
    std::vector<SatObs> out;
    if (pend_.empty()) return out;
    const size_t nv = vals_.size();
    ObsBlock* b = ObsBlock::Allocate(nv * (sizeof(double) + 1), 0);
    b->refs.store(static_cast<uint32_t>(pend_.size()), std::memory_order_relaxed);
    b->flagsBase = static_cast<uint32_t>(nv * sizeof(double));
    std::memcpy(b->Bytes(), vals_.data(), nv * sizeof(double));
    std::memcpy(b->Bytes() + b->flagsBase, flags_.data(), nv);
    out.reserve(pend_.size());
    for (const auto& p : pend_)
      out.emplace_back(p.prn, p.prn.Sys, b, static_cast<uint32_t>(p.start * sizeof(double)), p.n);
    // Clears the buffers so the builder can be reused for the next epoch.
    vals_.clear();
    flags_.clear();
    pend_.clear();
    return out;
  }

 private:
  struct Pending {
    common::PRN prn;
    // start is an index into vals_; it becomes a byte offset (start*8) in the block.
    uint32_t start;
    uint16_t n;
  };
  std::vector<double> vals_;
  std::vector<uint8_t> flags_;
  std::vector<Pending> pend_;
};

// Also checks the extension when the format check finds nothing. The result decides whether the
// on-disk size can serve as a size hint.
bool isCompressed(const std::string& path) {
  if (!utils::CheckCompressFormat(path).empty()) return true;
  auto ext = utils::FileExt(path);
  return ext == ".gz" || ext == ".bz2" || ext == ".Z";
}

}  // namespace

// Returns the ObsD even on failure, paired with the error.
std::pair<ObsD, std::optional<Error>> ReadHatanakaRinexFile(const std::string& path) {
  ObsD obs;
  obs.FileName = path;
  auto fail = [&](Error e) { return std::pair{std::move(obs), std::optional<Error>(std::move(e))}; };
  auto file = utils::FileSource::Open(path);
  if (!file) return fail(Errorf("%sFailed to open crinexFile '%s'\n%w", MsgHeader(), path, file.error()));
  auto reader = utils::NewCompressedFileReader(**file);
  if (!reader) return fail(Errorf("%sFailed to create crinexFile reader '%s'\n%w", MsgHeader(), path, reader.error()));
  auto scp = crinex::Scanner::New(**reader);
  if (!scp) return fail(Errorf("%sFailed to create crinexFile scanner '%s'\n%w", MsgHeader(), path, scp.error()));
  crinex::Scanner& sc = **scp;
  // The scanner splits off the header; its text is then parsed like a plain file's header.
  if (auto st = sc.ParseHeader(); !st) return fail(Errorf("%sFailed to parse header: err='%w'", MsgHeader(), st.error()));
  printDecoderWarnings(sc);
  {
    utils::MemorySource hs(sc.Header());
    utils::LineScanner ls(hs);
    auto h = ParseObsHeader(ls);
    if (!h) return fail(Errorf("%sFailed to parse header: err='%w'", MsgHeader(), h.error()));
    obs.HeaderData = std::move(*h);
  }
  // Epoch times are read in this system and converted to GPST for storage.
  obs.OutSysTime = obs.HeaderData.TimeSystem();
  obs.SysTimeBlankOK = obs.HeaderData.IsTimeSysBlank();
  const auto& types = obs.HeaderData.ObsTypes;
  EpochBuilder eb;
  while (sc.ScanEpoch()) {
    printDecoderWarnings(sc);
    ObsData ep;
    ep.TT = SysTimeToGPST(sc.Epoch(), obs.OutSysTime);
    ep.ClkOffset = sc.ClockOffset();
    // Picoseconds are kept only when exactly five bytes are present.
    if (auto p = sc.PicoSecondsBytes(); p && p->size() == 5) ep.PicoSec = *p;
    for (const auto& s : sc.Data()) {
      auto prn = detail::Str2PRN(s.SatId);
      if (!prn) {
        logger::Warnf("skip invalid satellite '%s', err='%v'\n", s.SatId, prn.error());
        continue;
      }
      auto it = types.find(prn->Sys);
      if (it == types.end()) {
        logger::Warnf("satsys not included in obstypes found: sys='%s'\n", prn->Sys);
        continue;
      }
      eb.Begin(*prn);
      const auto& codes = it->second;
      // Values beyond the header's code list are dropped, and values of unknown codes are skipped.
      // The stored order therefore matches the code lists only after DeleteUnknownCodes runs.
      for (size_t k = 0; k < s.ObsData.size() && k < codes.size(); ++k) {
        if (codes[k] == common::UnknownObsCode) continue;
        eb.Add(s.ObsData[k].Data, s.ObsData[k].LLI, s.ObsData[k].SS);
      }
      eb.DropIfEmpty();
    }
    ep.Satobss = eb.Finish();
    ep.NumSat = static_cast<int>(ep.Satobss.size());
    // Epochs in which no satellite kept a value are not stored.
    if (ep.NumSat > 0) obs.Data.push_back(std::move(ep));
  }
  printDecoderWarnings(sc);
  // A mid-stream error is logged, not returned, so the caller still gets the earlier epochs.
  if (const Error* e = sc.Err()) {
    logger::Warnf("crinex was interrupted: err='%v'\n", *e);
    logger::Warnf("%s: reading stopped; the %d epochs before it are kept\n", path, obs.Data.size());
  }
  obs.HeaderData.ObsTypes.DeleteUnknownCodes();
  return {std::move(obs), std::nullopt};
}

// Decompresses the file, pipes it through the configured Hatanaka command, and scans the output as
// plain RINEX.
std::pair<ObsD, std::optional<Error>> ReadHatanakaRinexFileWithHatanakaDecompCommand(const std::string& path) {
  ObsD obs;
  auto fail = [&](Error e) { return std::pair{std::move(obs), std::optional<Error>(std::move(e))}; };
  auto file = utils::FileSource::Open(path);
  if (!file) return fail(Errorf("%sFailed to open rinexFile '%s'\n%w", MsgHeader(), path, file.error()));
  auto in = utils::NewCompressedFileScanner(**file);
  if (!in) return fail(Errorf("%sFailed to decompress '%s'\n%w", MsgHeader(), path, in.error()));
  auto out = utils::NewHatanakaRinexScanner(*in, common::g_hatanakaDecompCmd);
  if (!out) return fail(Errorf("%sFailed to decompress Hatanaka format '%s'\n%w", MsgHeader(), path, out.error()));
  RinexObsScanner sc(*out);
  if (sc.SetupErr()) {
    // A command that failed before writing a header: its failure is the cause.
    if (const Error* cmdErr = out->Err())
      return fail(Errorf("%sFailed to decompress Hatanaka format '%s'\n%w", MsgHeader(), path, *cmdErr));
    return fail(Errorf("failed to create RinexObsScanner: %v", *sc.SetupErr()));
  }
  sc.SetName(path);
  // The scanner's result replaces obs, so FileName must be set after it.
  obs = sc.ScanAllEpochs();
  obs.FileName = path;
  // The scanner has said where reading stopped; say why, and keep the epochs before it.
  if (const Error* cmdErr = out->Err())
    logger::Warnf("%sFailed to decompress Hatanaka format '%s'\n%v\n", MsgHeader(), path, *cmdErr);
  return {std::move(obs), std::nullopt};
}

// Only supported versions of types "O" and "D" are read; anything else fails before the file is
// opened for data.
Result<ObsD> ReadObsFile(const std::string& path) {
  auto rt = utils::CheckRinexType(path);
  if (!rt) return Failf("%sFailed to check RINEX type '%s'\n%w", MsgHeader(), path, rt.error());
  if (!common::IsSupportedRinexVersion(rt->Version))
    return Failf("%srinex version %s is not supported", MsgHeader(), rt->Version);
  if (rt->Ftype != "O" && rt->Ftype != "D") return Failf("not supported file type: ftype='%s'", rt->Ftype);

  if (rt->Ftype == "D") {
    std::pair<ObsD, std::optional<Error>> r;
    std::string comment;
    if (common::g_useHatanakaDecompCmd) {
      r = ReadHatanakaRinexFileWithHatanakaDecompCommand(path);
      comment = Sprintf("CRINEX software: %s", common::g_hatanakaDecompCmd);
    } else {
      r = ReadHatanakaRinexFile(path);
      comment = Sprintf("CRINEX software: %s", kBuiltinDecoder);
    }
    if (r.second) return Fail(*r.second);
    // The comment names the decoder used, either the command or the built-in one.
    r.first.HeaderData.Comments.push_back(std::move(comment));
    return std::move(r.first);
  }

  auto file = utils::FileSource::Open(path);
  if (!file) return Failf("%sFailed to open rinexFile '%s'\n%w", MsgHeader(), path, file.error());
  auto reader = utils::NewCompressedFileReader(**file);
  if (!reader) return Failf("failed to create compressedFileReader: %v", reader.error());
  RinexObsScanner sc(**reader);
  if (sc.SetupErr()) return Failf("failed to create RinexObsScanner: %v", *sc.SetupErr());
  sc.SetName(path);
  std::error_code ec;
  // The hint is skipped for compressed files and when the size cannot be read.
  if (!isCompressed(path))
    if (auto size = std::filesystem::file_size(path, ec); !ec) sc.SetSizeHint(size);
  ObsD obs = sc.ScanAllEpochs();
  obs.FileName = path;
  return obs;
}

}  // namespace kavro::rinex
