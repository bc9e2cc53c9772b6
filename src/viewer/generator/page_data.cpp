/*
 * Loads a page's stored style sheets and scripts, maps placeholder names to a record's fields, and
 * writes a page. writePage runs the template twice. The first pass only counts bytes and cuts each
 * data literal into blocks, so that a size warning can be logged before any output. The second
 * pass writes through the output target, putting a block break at each cut, and commits the target
 * only when every write succeeded. LargePageWarning also proposes a thinning interval derived from
 * the page size and the data's own interval.
 */
#include "viewer/generator/page_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "common/message_format.h"
#include "common/log.h"
#include "utils/output_target.h"
#include "viewer/generator/data_blocks.h"
#include "viewer/generator/page_template.h"
#include "viewer/jsdata/asset_store.h"

namespace kavro::viewer {

namespace {

using AssetField = std::string PageAssets::*;

// The stored file of each asset field, in the order they are loaded.
constexpr std::array<std::pair<AssetField, std::string_view>, 13> kAssetFiles = {{
    {&PageAssets::LayoutCSS, "jslib/css/layout.css"},
    {&PageAssets::PartsCSS, "jslib/css/parts.css"},
    {&PageAssets::ResetCSS, "jslib/css/reset.css"},
    {&PageAssets::GraphJS, "jslib/js/graph.js"},
    {&PageAssets::ScriptJS, "jslib/js/script.js"},
    {&PageAssets::ChartJS, "jslib/module_min/chartjs/chart.min.js"},
    {&PageAssets::ChartJSAdapterMoment, "jslib/module_min/chartjs-adapter-moment/chartjs-adapter-moment.js"},
    {&PageAssets::ChartJSPluginZoom, "jslib/module_min/chartjs-plugin-zoom/chartjs-plugin-zoom.min.js"},
    {&PageAssets::HammerJS, "jslib/module_min/hammerjs/hammer.min.js"},
    {&PageAssets::JQueryJS, "jslib/module_min/jquery/jquery-3.6.0.min.js"},
    {&PageAssets::MomentJS, "jslib/module_min/moment/moment.min.js"},
    {&PageAssets::ParticlesJS, "jslib/module_min/particlesjs/particles.min.js"},
    {&PageAssets::ProgressbarJS, "jslib/module_min/progressbarjs/progressbar.min.js"},
}};

// Read by assetField in a linear search. An unknown name gives null, which Execute reports as a
// missing field.
constexpr std::array<std::pair<std::string_view, AssetField>, 13> kAssetNames = {{
    {"LayoutCSS", &PageAssets::LayoutCSS},
    {"PartsCSS", &PageAssets::PartsCSS},
    {"ResetCSS", &PageAssets::ResetCSS},
    {"GraphJS", &PageAssets::GraphJS},
    {"ScriptJS", &PageAssets::ScriptJS},
    {"ChartJS", &PageAssets::ChartJS},
    {"ChartJSAdapterMoment", &PageAssets::ChartJSAdapterMoment},
    {"ChartJSPluginZoom", &PageAssets::ChartJSPluginZoom},
    {"HammerJS", &PageAssets::HammerJS},
    {"JQueryJS", &PageAssets::JQueryJS},
    {"MomentJS", &PageAssets::MomentJS},
    {"ParticlesJS", &PageAssets::ParticlesJS},
    {"ProgressbarJS", &PageAssets::ProgressbarJS},
}};

const std::string* assetField(const PageAssets& a, std::string_view name) {
  for (const auto& [n, f] : kAssetNames)
    if (n == name) return &(a.*f);
  return nullptr;
}

// The interval the size warning suggests: 30 s thins a 1 Hz day to a page that opens well, more
// when the data are sparser or the page larger. Always a multiple of the data's own interval
// larger than it: thinning keeps the epochs on a grid from midnight, so an interval that is
// no multiple keeps fewer epochs than it says, and one no larger keeps them all.
double thinningInterval(uint64_t bytes, double own) {
  constexpr double kSuggested = 30;
  // A zero, negative, NaN or infinite interval falls back to 30 s.
  if (!(own > 0) || !std::isfinite(own)) return kSuggested;
  // need scales the own interval by how many times the page exceeds the limit. For own 30 s and
  // 1.5e9 bytes, need is max(30, 225) = 225, so k = ceil(7.5) = 8 and the result is 240 s. For 1
  // Hz and 1.49e9 bytes, need is 30 and the result is 30 s.
  const double need = std::max(kSuggested, own * static_cast<double>(bytes) / static_cast<double>(kLargePageBytes));
  // The 1e-9 stops an exact quotient from rounding up through float error. The floor of 2 makes
  // the result larger than own.
  const double k = std::max(2.0, std::ceil(need / own - 1e-9));
  // Rounded to milliseconds for the message.
  return std::round(k * own * 1000) / 1000;
}

// Only these fields are cut into data blocks; every other field is written whole.
bool isDataField(std::string_view name) { return name == "RinexData" || name == "QcData" || name == "SlipData"; }

Status writePage(const std::string& path, View view, const PageTemplate::Lookup& fields, double dataInterval) {
  auto out = utils::OutputTarget::Open(path);
  if (!out) return Fail(out.error());
  auto tpl = PageTemplate::Parse("kavroViewer", TemplateText(view));
  if (!tpl) {
    logger::Errorf("error in parsing template: %v\n", tpl.error());
    return Fail(tpl.error());
  }
  // The page's size, known before a byte is written: the texts, and a break per cut of each
  // data literal (cut once, here).
  std::vector<std::pair<std::string_view, std::vector<size_t>>> cuts;
  uint64_t bytes = 0;
  // The counting sink never fails, so the first pass fails only on a field the record lacks.
  auto count = [&bytes](std::string_view piece) {
    bytes += piece.size();
    return true;
  };
  auto countField = [&](std::string_view name, std::string_view text) {
    bytes += text.size();
    if (isDataField(name)) {
      cuts.emplace_back(name, DataBlockCuts(text));
      // Each cut later adds one kDataBlockBreak to the page.
      bytes += cuts.back().second.size() * kDataBlockBreak.size();
    }
    return true;
  };
  if (Status st = tpl->Execute(fields, count, countField); !st) {
    logger::Errorf("error in output HTML: %v\n", st.error());
    return st;
  }
  // An empty path means standard output, and the message names it so.
  if (auto w = LargePageWarning(bytes, dataInterval)) logger::Warnf("%s: %s\n", path.empty() ? "standard output" : path, *w);

  auto& target = **out;
  auto write = [&target](std::string_view piece) { return target.Write(piece); };
  auto writeField = [&](std::string_view name, std::string_view text) {
    if (!isDataField(name)) return target.Write(text);
    // A data field with no recorded cuts, for example when Execute skipped it as empty, is written
    // in one piece.
    static const std::vector<size_t> kNone;
    const std::vector<size_t>* at = &kNone;
    for (const auto& [n, c] : cuts)
      if (n == name) at = &c;
    size_t from = 0;
    for (size_t cut : *at) {
      // Cuts are ascending, so cut - from never underflows; the tail after the last cut is written
      // below.
      if (!target.Write(text.substr(from, cut - from)) || !target.Write(kDataBlockBreak)) return false;
      from = cut;
    }
    return target.Write(text.substr(from));
  };
  Status st = tpl->Execute(fields, write, writeField);
  // The target's own error is checked as well as Execute's status. When both exist, the target's
  // error is reported.
  if (st && target.Err()) st = Fail(*target.Err());
  if (!st) {
    // A failed write names the file and the cause.
    Error e = target.Err() ? *target.Err() : st.error();
    logger::Errorf("error in output HTML: %v\n", e);
    return Fail(e);
  }
  // Commit comes only after a complete write, so a failed page never replaces the target.
  if (auto c = target.Commit(); !c) {
    logger::Errorf("error in output HTML: %v\n", c.error());
    return c;
  }
  return {};
}

}  // namespace

std::optional<std::string> LargePageWarning(uint64_t bytes, double dataInterval) {
  // A page of exactly kLargePageBytes gives no warning.
  if (bytes <= kLargePageBytes) return std::nullopt;
  const double mb = static_cast<double>(bytes) / 1e6;
  // 1.49e9 bytes gives "1.49 GB", and 2.5e8 bytes gives "250 MB".
  const std::string size = mb >= 1000 ? Sprintf("%.2f GB", mb / 1000) : Sprintf("%.0f MB", mb);
  const double thin = thinningInterval(bytes, dataInterval);
  return Sprintf(
      "the page is %s, more than a browser opens well (%d MB); thin the data with --interval (--interval %v "
      "keeps an epoch every %v s)",
      size, kLargePageBytes / 1000000, thin, thin);
}

Status PageAssets::LoadJsdata() {
  for (const auto& [field, name] : kAssetFiles) {
    auto content = jsdata::Asset(name);
    if (!content) return Fail(content.error());
    // On failure the fields not yet reached stay empty.
    this->*field = std::move(*content);
  }
  return {};
}

const std::string* KavroViewerHtmlData::Field(std::string_view name) const {
  if (name == "RinexFile") return &RinexFile;
  if (name == "RinexData") return &RinexData;
  if (name == "LicenseText") return &LicenseText;
  // The record's own names are checked first, then the asset names.
  return assetField(*this, name);
}

const std::string* KavroViewerQcHtmlData::Field(std::string_view name) const {
  if (name == "RinexObsFile") return &RinexObsFile;
  if (name == "RinexNavFile") return &RinexNavFile;
  if (name == "QcData") return &QcData;
  if (name == "SlipData") return &SlipData;
  if (name == "LicenseText") return &LicenseText;
  return assetField(*this, name);
}

Status OutputHtmlRV(const std::string& path, const KavroViewerHtmlData& data) {
  return writePage(path, View::Rinex, [&data](std::string_view n) { return data.Field(n); }, data.DataInterval);
}

Status OutputHtml(const std::string& path, const KavroViewerQcHtmlData& data) {
  return writePage(path, View::QC, [&data](std::string_view n) { return data.Field(n); }, data.DataInterval);
}

}  // namespace kavro::viewer
