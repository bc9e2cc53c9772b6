#include "viewer/generator/page_template.h"

#include <algorithm>

#include "common/message_format.h"
#include "viewer/generator/data_blocks.h"

namespace kavro::viewer {

namespace {

bool isFieldChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The document: one line break, the type declaration, the opening comment with the licence
// notices, the head with the three style sheets, the frame of the page, then the scripts in
// the order they must run (libraries, page script), the data literals and the chart script.
std::string buildTemplate(View view) {
  const bool qc = view == View::QC;
  const std::string title = qc ? "kavro viewer (QC view)" : "kavro viewer (RINEX view)";
  std::string t;
  t += "\n<!DOCTYPE html>\n<html lang=\"ja\">\n<!--\n";
  t += qc ? "kavro QC viewer\n" : "kavro viewer\n";
  t += "\nCopyright (c) 2021-2026 the kavro authors\n\nLicenses included:\n{{.LicenseText}}\n-->\n";
  t += "<head>\n"
       "  <meta charset=\"utf-8\">\n"
       "  <title>" +
       title +
       "</title>\n"
       "  <meta name=\"description\" content=\"kavro viewer site\">\n"
       "  <meta name=\"robots\" content=\"noindex,nofollow\">\n"
       "  <meta name=\"keywords\" content=\"\">\n"
       "  <meta name=\"viewport\" content=\"width=device-width,initial-scale=1.0\">\n"
       // The web fonts are asked for only once the page has loaded, and apply when they come:
       // a style sheet in the head holds back drawing and the scripts while it loads, and one
       // asked for before the load event holds that event back, and with it the end of the
       // loading screen. A font service that hangs would keep the page blank until the browser
       // gives up on it. A disabled style sheet is not fetched until it is enabled.
       "  <link id=\"web-fonts\" rel=\"stylesheet\" "
       "href=\"https://fonts.googleapis.com/css2?family=Noto+Sans+JP&amp;family=Roboto&amp;display=swap\" "
       "disabled>\n"
       "  <script>\n"
       "    addEventListener('load', function () { document.getElementById('web-fonts').disabled = false; });\n"
       "  </script>\n"
       "  <style>\n{{.ResetCSS}}\n  </style>\n"
       "  <style>\n{{.PartsCSS}}\n  </style>\n"
       "  <style>\n{{.LayoutCSS}}\n  </style>\n"
       "</head>\n";
  t += "<body>\n"
       "  <div id=\"splash\">\n    <div id=\"splash_text\"></div>\n  </div>\n"
       "  <div id=\"particles-js\"></div>\n"
       "  <div id=\"wrapper\">\n"
       "    <header id=\"header\">\n"
       "      <h1><a>" +
       title +
       "</a></h1>\n"
       "      <div class=\"header-area\">\n"
       "        <ul>\n"
       "          <li>\n"
       "            <dl>\n"
       "              <dt>File: </dt>\n";
  if (qc) {
    t += "              <dd>{{.RinexObsFile}}</dd>\n"
         "              <dd>{{.RinexNavFile}}</dd>\n";
  } else {
    t += "              <dd>{{.RinexFile}}</dd>\n";
  }
  t += "            </dl>\n"
       "          </li>\n"
       "        </ul>\n"
       "      </div>\n"
       "    </header>\n"
       "    <div class=\"openbtn\"><span></span><span></span><span></span></div>\n"
       "    <nav id=\"g-nav\">\n"
       "      <div id=\"g-nav-list\">\n"
       "        <li><b>Select to Switch Satellite</b></li>\n"
       "      </div>\n"
       "    </nav>\n"
       "    <div id=\"link-to-chart\">\n"
       "      <ul id=\"link-to-chart-ul\">\n";
  t += qc ? "        <li><b>QC Types:</b></li>\n" : "        <li><b>Observation codes:</b></li>\n";
  t += "      </ul>\n"
       "    </div>\n"
       "    <div id=\"container\">\n"
       "      <main>\n"
       "        <section id=\"charts\"></section>\n"
       "      </main>\n"
       "      <footer id=\"footer\">\n"
       "        <div id=\"page-top\"><a href=\"#header\"></a></div>\n"
       "        <p style=\"text-align: center\">Top</p>\n"
       "      </footer>\n"
       "    </div>\n"
       "  </div>\n";
  for (const char* f : {"JQueryJS", "ProgressbarJS", "ParticlesJS", "ChartJS", "HammerJS", "ChartJSPluginZoom",
                        "MomentJS", "ChartJSAdapterMoment", "ScriptJS"}) {
    t += "  <script>\n{{.";
    t += f;
    t += "}}\n  </script>\n";
  }
  // The data literals are read by the chart script, not run (see graph.js and data_blocks.h).
  const std::string data(kDataBlockOpen);
  if (qc) {
    t += data + "{{.QcData}}\n  </script>\n" + data + "{{.SlipData}}\n  </script>\n";
  } else {
    t += data + "{{.RinexData}}\n  </script>\n";
  }
  t += "  <script>\n{{.GraphJS}}\n  </script>\n</body>\n</html>";
  return t;
}

}  // namespace

Result<PageTemplate> PageTemplate::Parse(std::string_view name, std::string_view text) {
  PageTemplate tpl;
  tpl.name_ = std::string(name);
  int line = 1;
  size_t pos = 0;
  std::string literal;
  while (pos < text.size()) {
    const size_t open = text.find("{{", pos);
    const std::string_view before =
        text.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos);
    literal += before;
    line += static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    if (open == std::string_view::npos) break;
    const size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return Failf("page template %s, line %d: unclosed action", name, line);
    const std::string_view action = text.substr(open + 2, close - open - 2);
    const std::string_view field = trimBlanks(action);
    const bool ok = field.size() > 1 && field[0] == '.' && std::all_of(field.begin() + 1, field.end(), isFieldChar);
    if (!ok) {
      return Failf("page template %s, line %d: unexpected %q: only {{.Name}} is supported", name, line,
                   "{{" + std::string(action) + "}}");
    }
    if (!literal.empty()) tpl.pieces_.push_back({std::move(literal), false, 0});
    literal.clear();
    tpl.pieces_.push_back({std::string(field.substr(1)), true, line});
    line += static_cast<int>(std::count(action.begin(), action.end(), '\n'));
    pos = close + 2;
  }
  if (!literal.empty()) tpl.pieces_.push_back({std::move(literal), false, 0});
  return tpl;
}

Status PageTemplate::Execute(const Lookup& fields, const Sink& write) const {
  return Execute(fields, write, [&write](std::string_view, std::string_view text) { return write(text); });
}

Status PageTemplate::Execute(const Lookup& fields, const Sink& write, const FieldSink& writeField) const {
  for (const Piece& p : pieces_) {
    if (!p.field) {
      if (!p.text.empty() && !write(p.text)) return Failf("page template %s: write failed", name_);
      continue;
    }
    const std::string* v = fields(p.text);
    if (v == nullptr) {
      return Failf("page template %s, line %d: no field %s in the page data", name_, p.line, p.text);
    }
    if (!v->empty() && !writeField(p.text, *v)) return Failf("page template %s: write failed", name_);
  }
  return {};
}

std::vector<std::string> PageTemplate::FieldNames() const {
  std::vector<std::string> names;
  for (const Piece& p : pieces_)
    if (p.field) names.push_back(p.text);
  return names;
}

const std::string& TemplateText(View view) {
  static const std::string rinex = buildTemplate(View::Rinex);
  static const std::string qc = buildTemplate(View::QC);
  return view == View::QC ? qc : rinex;
}

}  // namespace kavro::viewer
