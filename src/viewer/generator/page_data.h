#pragma once
// The page records that carry the texts into the two templates, and the page writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace kavro::viewer {

/// The thirteen stored style sheets and scripts of a page.
struct PageAssets {
  std::string LayoutCSS, PartsCSS, ResetCSS, GraphJS, ScriptJS, ChartJS, ChartJSAdapterMoment, ChartJSPluginZoom,
      HammerJS, JQueryJS, MomentJS, ParticlesJS, ProgressbarJS;

  /// Fills the fields from the asset store in a fixed order; stops at the first file that
  /// cannot be read and returns its error, leaving the fields not reached empty.
  Status LoadJsdata();
};

/// The page record of the observation (RINEX) view.
struct KavroViewerHtmlData : PageAssets {
  std::string RinexFile;    ///< the observation file names, HTML-escaped
  std::string RinexData;    ///< the data literal (ToJsStringRV)
  std::string LicenseText;  ///< the licence notices
  double DataInterval = 0;  ///< s, between the epochs charted; 0 when unknown (for LargePageWarning)

  void SetData(std::string rinexFile, std::string rinexData) {
    RinexFile = std::move(rinexFile);
    RinexData = std::move(rinexData);
  }
  /// The field of a placeholder name; null for a name the record lacks.
  const std::string* Field(std::string_view name) const;
};

/// The page record of the quality-check view.
struct KavroViewerQcHtmlData : PageAssets {
  std::string RinexObsFile;  ///< the observation file names, HTML-escaped
  std::string RinexNavFile;  ///< the navigation file names, HTML-escaped
  std::string QcData;        ///< the series literal (ToJsString)
  std::string SlipData;      ///< the slip literal (ToJsStringSlip)
  std::string LicenseText;
  double DataInterval = 0;  ///< s, between the epochs checked; 0 when unknown (for LargePageWarning)

  void SetData(std::string obsFile, std::string navFile, std::string qcData, std::string slipData) {
    RinexObsFile = std::move(obsFile);
    RinexNavFile = std::move(navFile);
    QcData = std::move(qcData);
    SlipData = std::move(slipData);
  }
  const std::string* Field(std::string_view name) const;
};

/// Pages larger than this (bytes) are written with a warning: a browser's renderer, limited to a
/// few GB, opens such a page slowly or not at all (a 1 Hz day gives about 1.5 GB).
inline constexpr uint64_t kLargePageBytes = 200'000'000;

/// The warning for a page of this many bytes: its size and how to thin the data
/// ("the page is 1.49 GB, more than a browser opens well (200 MB); thin the data with
/// --interval (--interval 30 keeps an epoch every 30 s)"); nothing up to kLargePageBytes. The
/// interval named is the smallest multiple of dataInterval (the data's own, s; 0 when unknown)
/// that is larger than it, at least 30 s and enough to bring the page under kLargePageBytes.
std::optional<std::string> LargePageWarning(uint64_t bytes, double dataInterval = 0);

/// Fills the view's template with the record and writes the page to path (standard output when
/// empty); a page larger than kLargePageBytes gets LargePageWarning, naming the path, first. A file is written beside
/// the target and renamed into place once complete, so a failed write leaves no partial page and an existing file
/// untouched. Logs "error in parsing template: %v" or "error in output HTML: %v" before returning such an error; an
/// output that cannot be created gives "failed to create '%s': %v".
Status OutputHtmlRV(const std::string& path, const KavroViewerHtmlData& data);
Status OutputHtml(const std::string& path, const KavroViewerQcHtmlData& data);

}  // namespace kavro::viewer
