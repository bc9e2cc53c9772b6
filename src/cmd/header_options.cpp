#include "cmd/header_options.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/number_parse.h"
#include "common/number_text.h"
#include "common/text.h"

namespace kavro::cmd {

namespace {

// The header writer puts these numbers in "%14.4f" fields (APPROX POSITION XYZ, ANTENNA: DELTA
// H/E/N): a value that does not fit would leave the whole record blank.
constexpr int kNumberWidth = 14;
constexpr int kNumberDecimals = 4;

struct NumberOption {
  std::string_view name;
  const std::string* text;
  std::string_view label;
};

// One text the options put into a header field of width characters.
struct TextOption {
  std::string name;  // the option, with the line for the list options ("--h.license line 2")
  std::string text;  // as the header takes it (control characters made blanks)
  std::string_view label;
  int width;
};

// What a "%-N.Ns" field of the header writer keeps of s: its first width characters (UTF-8
// sequences counted as one, as the writer counts them).
std::string keptOf(const std::string& s, int width) { return Sprintf("%.*s", width, s); }

std::vector<TextOption> textOptions(const common::HeaderOpt& o) {
  auto one = [](std::string_view name, const std::string& text, std::string_view label, int width) {
    return TextOption{std::string(name), rinex::SanitizeHeaderText(text), label, width};
  };
  std::vector<TextOption> out = {
      one("--h.mname", o.Mname, "MARKER NAME", 60),
      one("--h.mtype", o.Mtype, "MARKER TYPE", 20),
      one("--h.observer", o.Observer, "OBSERVER / AGENCY", 20),
      one("--h.agency", o.Agency, "OBSERVER / AGENCY", 40),
      one("--h.recnum", o.RecNum, "REC # / TYPE / VERS", 20),
      one("--h.rectype", o.RecType, "REC # / TYPE / VERS", 20),
      one("--h.recver", o.RecVer, "REC # / TYPE / VERS", 20),
      one("--h.antnum", o.AntNum, "ANT # / TYPE", 20),
      one("--h.anttype", o.AntType, "ANT # / TYPE", 20),
      one("--h.doi", o.DOI, "DOI", 60),
  };
  std::erase_if(out, [](const TextOption& t) { return t.text.empty(); });
  return out;
}

// The lines of a list option, which the header writes one to a record line of 60 characters.
void listLines(std::vector<TextOption>& out, std::string_view name, const std::vector<std::string>& lines,
               std::string_view label) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string shown = lines.size() == 1 ? std::string(name) : Sprintf("%s line %d", name, i + 1);
    out.push_back({std::move(shown), rinex::SanitizeHeaderText(lines[i]), label, 60});
  }
}

}  // namespace

bool HeaderNumbersUsable(const common::HeaderOpt& o) {
  const NumberOption options[] = {
      {"--h.aprx", &o.AprX, "APPROX POSITION XYZ"},   {"--h.apry", &o.AprY, "APPROX POSITION XYZ"},
      {"--h.aprz", &o.AprZ, "APPROX POSITION XYZ"},   {"--h.anth", &o.AntdH, "ANTENNA: DELTA H/E/N"},
      {"--h.ante", &o.AntdE, "ANTENNA: DELTA H/E/N"}, {"--h.antn", &o.AntdN, "ANTENNA: DELTA H/E/N"},
  };
  bool usable = true;
  for (const NumberOption& n : options) {
    const std::string& s = *n.text;
    if (s.empty()) continue;
    // The number is read as given, blanks included: a value with a blank around it is no number
    // for the header, as before; only now it is said.
    const auto v = ParseFloat(s);
    if (!v) {
      if (ParseFloat(TrimSpace(s))) {
        logger::Warnf("%s '%s': blanks around the number, ignored\n", n.name, s);
      } else {
        logger::Warnf("%s '%s': not a number, ignored\n", n.name, s);
      }
      continue;
    }
    if (common::FixedField(*v, kNumberDecimals, kNumberWidth)) continue;
    logger::Errorf("%s '%s': %s cannot hold it (a finite number of %d columns with %d decimals)\n", n.name, s, n.label,
                   kNumberWidth, kNumberDecimals);
    usable = false;
  }
  return usable;
}

void WarnHeaderTextsNotWritten(const common::HeaderOpt& o, const std::string& licenseText,
                               const std::string& stainfoText, const rinex::RinexObsHeader& h) {
  std::vector<TextOption> texts = textOptions(o);
  const auto inInput = [&](std::string_view label) {
    return std::find(h.OrgHeaderLabels.begin(), h.OrgHeaderLabels.end(), label) != h.OrgHeaderLabels.end();
  };
  // A record the output version has no place for: the value is not written at all, or only
  // inside the comment block that carries a record of the input the version does not know.
  auto unsupported = [&](std::string_view name, std::string_view value, std::string_view label) {
    if (rinex::HeaderParamAttribute(label, h.Version) != "Not supported") return false;
    if (inInput(label)) {
      logger::Warnf("%s '%s': RINEX %s has no %s record, the value is kept in a comment only\n", name, value, h.Version,
                    label);
    } else {
      logger::Warnf("%s '%s': left out, RINEX %s has no %s record\n", name, value, h.Version, label);
    }
    return true;
  };
  auto sayCut = [](const TextOption& t) {
    const std::string kept = keptOf(t.text, t.width);
    if (kept.size() == t.text.size()) return;
    logger::Warnf("%s '%s': cut to the %d characters of its field in %s: '%s'\n", t.name, t.text, t.width, t.label,
                  kept);
  };
  for (const TextOption& t : texts) {
    if ((t.label == "MARKER TYPE" || t.label == "DOI") && unsupported(t.name, t.text, t.label)) continue;
    sayCut(t);
  }
  const struct {
    std::string_view name, label;
    const std::vector<std::string>& lines;
    const std::string& asGiven;  // the option's text, lines joined by ';'
  } lists[] = {{"--h.license", "LICENSE OF USE", o.License, licenseText},
               {"--h.stainfo", "STATION INFORMATION", o.StaInfo, stainfoText}};
  for (const auto& l : lists) {
    if (l.lines.empty() || unsupported(l.name, l.asGiven, l.label)) continue;
    std::vector<TextOption> lines;
    listLines(lines, l.name, l.lines, l.label);
    for (const TextOption& t : lines) sayCut(t);
  }
}

}  // namespace kavro::cmd
