#pragma once
// Conversion of an observation data set between RINEX versions: the header's code lists are
// rebuilt from the observation-code tables (including any configured mapping), every satellite's
// values are re-laid in the new code order, satellites of systems the target version cannot
// carry are removed, and the correspondence is recorded in COMMENT lines.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"
#include "utils/obstypes_set.h"

namespace kavro::rinex {

/// A conversion report: puts itself in RINEX 2 code order and prints itself as comment lines.
class CodeConvResult {
 public:
  virtual ~CodeConvResult() = default;
  virtual void Sort() = 0;
  virtual std::vector<std::string> ToString() const = 0;
};

/// RINEX 2 → 3: per system, (RINEX 2 code, RINEX 3 code or " - ") in the file's code order.
class CodeConvRes2to3 final : public CodeConvResult {
 public:
  struct Pair {
    std::string Org, New;
  };
  std::map<common::SatSys, std::vector<Pair>> Pairs;
  void Sort() override;
  std::vector<std::string> ToString() const override;
};

/// RINEX 3 → 2 and 2 → 2: the new shared RINEX 2 list and, per system, target code → source code.
class codeConvRes3to2 final : public CodeConvResult {
 public:
  std::vector<std::string> ObsCodesStr;
  std::map<common::SatSys, std::map<std::string, std::string>> CodeMap;
  void Sort() override;
  std::vector<std::string> ToString() const override;
};

using CodeIndex = utils::ObsTypeIndex;

/// A conversion to another version prepared from a header, then applied one epoch at a time.
class VersionConverter {
 public:
  /// For data with header hdr converted to ver; the errors are ConvObsDVersion's.
  static Result<std::unique_ptr<VersionConverter>> Make(const RinexObsHeader& hdr, std::string_view ver);
  /// Re-lays the satellites of one epoch on the new code lists, dropping those with no value
  /// left and noting the values that have no counterpart.
  void Apply(ObsData& ep);
  /// One warning per system whose values were lost in the epochs applied so far.
  void WarnLost() const;
  /// The new version, code lists and conversion comments on hdr (the header Make was given).
  void ConvertHeader(RinexObsHeader& hdr) const;
  /// The report; null when the codes do not change.
  const CodeConvResult* Report() const { return rep_.get(); }
  std::unique_ptr<CodeConvResult> TakeReport() { return std::move(rep_); }

 private:
  VersionConverter() = default;
  std::string src_, ver_;
  common::ObsTypes old_, types_;
  CodeIndex index_;
  std::unique_ptr<CodeConvResult> rep_;
  std::map<common::SatSys, std::vector<char>> carried_, lost_;
};

/// Converts obs in place to version ver. No report (null) when the codes do not change; on an
/// error obs is unchanged.
Result<std::unique_ptr<CodeConvResult>> ConvObsDVersion(ObsD& obs, std::string_view ver);

std::tuple<common::ObsTypes, CodeIndex, std::unique_ptr<codeConvRes3to2>> ConvObsTypes3to2w(const common::ObsTypes& old,
                                                                                            std::string_view ver);
std::tuple<common::ObsTypes, CodeIndex, std::unique_ptr<codeConvRes3to2>> ConvObsTypes2to2w(const common::ObsTypes& old,
                                                                                            std::string_view src,
                                                                                            std::string_view ver);
Result<std::tuple<common::ObsTypes, CodeIndex, std::unique_ptr<CodeConvRes2to3>>> ConvObsTypes2to3w(
    const common::ObsTypes& old, std::string_view src);

/// Sorts each system's list by RINEX 2 code rank (texts) and permutes its index list alike.
std::pair<common::ObsTypes, CodeIndex> SortObsTypes2(const common::ObsTypes& types, const CodeIndex& index);
/// Sorts each system's list by ObsCode::Order() and permutes its index list alike.
std::pair<common::ObsTypes, CodeIndex> SortObsTypes3(const common::ObsTypes& types, const CodeIndex& index);

}  // namespace kavro::rinex
