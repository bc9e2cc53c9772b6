#include "viewer/generator/page_data.h"

#include <array>
#include <utility>

#include "common/log.h"
#include "rinex/obs/obs_output.h"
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

Status writePage(const std::string& path, View view, const PageTemplate::Lookup& fields) {
  auto out = rinex::detail::OutputTarget::Open(path);
  if (!out) return Fail(out.error());
  auto tpl = PageTemplate::Parse("kavroViewer", TemplateText(view));
  if (!tpl) {
    logger::Errorf("error in parsing template: %v\n", tpl.error());
    return Fail(tpl.error());
  }
  auto& target = **out;
  auto write = [&target](std::string_view piece) { return target.Write(piece); };
  auto writeField = [&target](std::string_view name, std::string_view text) {
    if (name != "RinexData" && name != "QcData" && name != "SlipData") return target.Write(text);
    size_t from = 0;
    for (size_t cut : DataBlockCuts(text)) {
      if (!target.Write(text.substr(from, cut - from)) || !target.Write(kDataBlockBreak)) return false;
      from = cut;
    }
    return target.Write(text.substr(from));
  };
  Status st = tpl->Execute(fields, write, writeField);
  if (st && target.Err()) st = Fail(*target.Err());
  if (!st) {
    // A failed write names the file and the cause.
    Error e = target.Err() ? *target.Err() : st.error();
    logger::Errorf("error in output HTML: %v\n", e);
    return Fail(e);
  }
  if (auto c = target.Commit(); !c) {
    logger::Errorf("error in output HTML: %v\n", c.error());
    return c;
  }
  return {};
}

}  // namespace

Status PageAssets::LoadJsdata() {
  for (const auto& [field, name] : kAssetFiles) {
    auto content = jsdata::Asset(name);
    if (!content) return Fail(content.error());
    this->*field = std::move(*content);
  }
  return {};
}

const std::string* KavroViewerHtmlData::Field(std::string_view name) const {
  if (name == "RinexFile") return &RinexFile;
  if (name == "RinexData") return &RinexData;
  if (name == "LicenseText") return &LicenseText;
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
  return writePage(path, View::Rinex, [&data](std::string_view n) { return data.Field(n); });
}

Status OutputHtml(const std::string& path, const KavroViewerQcHtmlData& data) {
  return writePage(path, View::QC, [&data](std::string_view n) { return data.Field(n); });
}

}  // namespace kavro::viewer
