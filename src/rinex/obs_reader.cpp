#include "rinex/obs_reader.h"

#include <filesystem>

#include "common/log.h"
#include "rinex/obs_deps.h"
#include "rinex/obs_scanner.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::rinex {

namespace {

struct RinexType {
  std::string version;
  std::string type;
};

// Version and type letter from the first line of the file.
Result<RinexType> checkRinexType(const std::string& path) {
  auto src = utils::FileSource::Open(path);
  if (!src) return Fail(src.error());
  utils::LineScanner sc(**src);
  if (!sc.Next()) {
    if (const Error* e = sc.Err()) return Fail(*e);
    return Fail(Error("empty file", ErrCode::Format));
  }
  std::string_view l = sc.Line();
  if (l.starts_with("CRINEX VERS")) return RinexType{std::string(detail::Trim(detail::Field(l, 0, 9))), "D"};
  if (l.size() < 61 || detail::Trim(l.substr(60)) != "RINEX VERSION / TYPE")
    return Fail(Errorf("not a RINEX file: first line '%s'", l));
  return RinexType{std::string(detail::Trim(detail::Field(l, 0, 9))), std::string(detail::Field(l, 20, 1))};
}

}  // namespace

Result<ObsD> ReadObsFile(const std::string& path) {
  auto rt = checkRinexType(path);
  if (!rt) return Failf("%sFailed to check RINEX type '%s'\n%w", detail::MsgHeader(), path, rt.error());
  if (rt->type != "D" && !common::IsSupportedRinexVersion(rt->version))
    return Failf("%srinex version %s is not supported", detail::MsgHeader(), rt->version);
  if (rt->type.size() != 1 || (rt->type != "O" && rt->type != "D"))
    return Failf("not supported file type: ftype='%s'", rt->type);
  if (rt->type == "D")
    return Failf("%sFailed to open crinexFile '%s'\n%w", detail::MsgHeader(), path,
                 Error("Compact RINEX decoding is not available in this build", ErrCode::Unsupported));

  auto src = utils::FileSource::Open(path);
  if (!src) return Failf("%sFailed to open rinexFile '%s'\n%w", detail::MsgHeader(), path, src.error());
  RinexObsScanner sc(**src);
  if (sc.SetupErr()) return Failf("failed to create RinexObsScanner: %v", *sc.SetupErr());
  sc.SetName(path);
  std::error_code ec;
  if (auto size = std::filesystem::file_size(path, ec); !ec) sc.SetSizeHint(size);
  ObsD obs = sc.ScanAllEpochs();
  obs.FileName = path;
  return obs;
}

}  // namespace kavro::rinex
