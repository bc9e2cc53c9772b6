#include "rinex/obs/obs_reader.h"

#include "common/config.h"
#include "common/debug.h"
#include "common/log.h"
#include "rinex/obs/obs_epoch_reader.h"
#include "rinex/obs/obs_scanner.h"
#include "utils/byte_source.h"
#include "utils/compressed_reader.h"
#include "utils/hatanaka_cmd.h"

namespace kavro::rinex {

using common::MsgHeader;

std::pair<ObsD, std::optional<Error>> ReadHatanakaRinexFile(const std::string& path) {
  auto r = OpenCompactRinex(path);
  if (!r) return {ObsD(), r.error()};
  return {(*r)->ReadAll(), std::nullopt};
}

std::pair<ObsD, std::optional<Error>> ReadHatanakaRinexFileWithHatanakaDecompCommand(const std::string& path,
                                                                                     EventRecords* events) {
  ObsD obs;
  auto fail = [&](Error e) { return std::pair{std::move(obs), std::optional<Error>(std::move(e))}; };
  auto file = utils::FileSource::Open(path);
  if (!file) return fail(Errorf("%sFailed to open rinexFile '%s'\n%w", MsgHeader(), path, file.error()));
  auto in = utils::NewCompressedFileScanner(**file);
  if (!in) return fail(Errorf("%sFailed to decompress '%s'\n%w", MsgHeader(), path, in.error()));
  auto out = utils::NewHatanakaRinexScanner(*in, common::g_hatanakaDecompCmd);
  if (!out) return fail(Errorf("%sFailed to decompress Hatanaka format '%s'\n%w", MsgHeader(), path, out.error()));
  // The command hands on the header as it stands after the two Compact RINEX lines.
  RinexObsScanner sc(*out, path, 3);
  if (sc.SetupErr()) {
    // A command that failed before writing a header: its failure is the cause.
    if (const Error* cmdErr = out->Err())
      return fail(Errorf("%sFailed to decompress Hatanaka format '%s'\n%w", MsgHeader(), path, *cmdErr));
    return fail(Errorf("failed to create RinexObsScanner: %v", *sc.SetupErr()));
  }
  sc.SetName(path);
  obs = sc.ScanAllEpochs();
  obs.FileName = path;
  if (events != nullptr) events->Add(sc.Events());
  // The scanner has said where reading stopped; say why, and keep the epochs before it.
  if (const Error* cmdErr = out->Err())
    logger::Warnf("%sFailed to decompress Hatanaka format '%s'\n%v\n", MsgHeader(), path, *cmdErr);
  return {std::move(obs), std::nullopt};
}

Result<ObsD> ReadObsFile(const std::string& path) {
  auto r = ObsEpochReader::Open(path);
  if (!r) return Fail(r.error());
  return (*r)->ReadAll();
}

}  // namespace kavro::rinex
