#include "rinex/nav/nav4_messages.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/text.h"
#include "rinex/nav/nav4_fields.h"
#include "utils/numconv.h"

namespace kavro::rinex {
namespace {

using Vals = std::array<double, 4>;

// Every body line begins with these four columns, so value field k starts at column 4 + 19k, which
// is where readValues looks for it.
constexpr std::string_view kIndent = "    ";

// The body lines of one record, in turn. Next() is false at the end of input (the record is
// then cut short) or on a read failure, which End() returns as the error.
class Body {
 public:
  // Both references are kept, so the reader and the state must outlive the Body.
  Body(NavLineReader& lines, Nav4Read& st) : lines_(lines), st_(st) {}
  bool Next(std::string_view& line) {
    line = lines_.Next();
    // An end caused by a read error leaves Truncated untouched, so End reports the error rather
    // than a short record.
    if (!lines_.AtEnd()) return true;
    if (!lines_.Err()) st_.Truncated = true;
    return false;
  }
  template <class T>
  Result<T> End(T r) const {
    // When the input simply ended, the partly filled record comes back as a success, and the
    // caller learns of the cut from st.Truncated.
    if (const Error* e = lines_.Err()) return Fail(*e);
    return r;
  }
  /// Where the name of a field that cannot be read goes.
  std::string* BadField() const { return &st_.BadField; }

 private:
  NavLineReader& lines_;
  Nav4Read& st_;
};

using Names = std::array<const char*, 4>;

// A blank-aware value line whose failures name the field that failed (names: one per field,
// null for a field not named by the layout) or, when lineName is set, quote the whole line.
// The record field of the first value that cannot be read (fields; null for a spare place) goes
// to *badField.
Result<Vals> readValues(std::string_view line, const Names& names, const char* lineName, const Names& fields,
                        std::string* badField) {
  // The line name takes precedence over the field's own name, and a null name falls back to "val".
  // For example, names {nullptr, "Xp", ...} with k = 0 gives "val".
  auto nameOf = [&](size_t k) { return lineName ? lineName : names[k] ? names[k] : "val"; };
  // A record head standing where a value line should be means this record is short. BadField is
  // left unset, and ErrMayBeEpochRecord is wrapped in the error so callers can detect this case.
  if (nav4::looksLikeRecordHead(line)) {
    return Failf("%sfailed to parse %s: s='%s'\n%w", MsgHeader(), nameOf(0), line, ErrMayBeEpochRecord());
  }
  Vals v{};
  std::optional<Error> last;
  for (size_t k = 0; k < 4; ++k) {
    // Field k covers columns start to start + 18. For example, k = 0 covers 4-22 and k = 3 covers
    // 61-79.
    const size_t start = 4 + 19 * k;
    const std::string_view f = Field(line, start, 19);
    if (IsBlank(f)) {
      v[k] = std::nan("");
      continue;
    }
    // A number cut off by the end of the line is an error, not a missing value.
    std::optional<Error> bad;
    // Example: on a 50-character line, field 2 covers only columns 42-49. Eight non-blank
    // characters there fail as a short line, while eight blanks read as NaN.
    if (f.size() < 19) {
      bad = Errorf("%stoo short line: len=%d", MsgHeader(), line.size());
    } else if (auto x = utils::Str2float(f); !x) {
      bad = x.error();
    } else {
      v[k] = *x;
    }
    // The loop goes on after a failure, so every field is checked. BadField names the first bad
    // field, while `last` is overwritten and the returned error belongs to the last bad one.
    if (bad) {
      if (!last && badField != nullptr) *badField = fields[k] ? fields[k] : "spare";
      if (lineName) {
        // With a line name, the outer error quotes the whole line and the inner one quotes the
        // failing field.
        last = Errorf("%sfailed to parse %s: s='%s'\n%w", MsgHeader(), lineName, line,
                      Errorf("%sfailed to parse val: s='%s'\n%w", MsgHeader(), f, *bad));
      } else {
        last = Errorf("%sfailed to parse %s: s='%s'\n%w", MsgHeader(), nameOf(k), f, *bad);
      }
    }
  }
  if (last) return Fail(*last);
  return v;
}

// A line that starts with an epoch (columns 5-23) followed by blank-aware values.
Result<std::pair<Time, Vals>> readEpochLine(std::string_view line, const char* epochName, const Names& names,
                                            const Names& fields, std::string* badField) {
  auto epochFault = [&] {
    if (badField != nullptr) *badField = epochName;
  };
  // Columns 4-22 must be fully present to hold the epoch; otherwise the epoch itself is the
  // unreadable field.
  if (line.size() < 23) {
    epochFault();
    return Failf("%stoo short line: len=%d", MsgHeader(), line.size());
  }
  const std::string_view es = line.substr(4, 19);
  auto t = nav4::parseEpoch4(es);
  if (!t) {
    epochFault();
    return Failf("%sfailed to parse %s: s='%s'\n%w", MsgHeader(), epochName, es, t.error());
  }
  // The epoch takes the place of the first value field.
  std::string rest(line);
  // Blanking the epoch columns makes value 0 read as NaN. Callers give slot 0 a null name and
  // target, so only slots 1-3 carry values.
  rest.replace(4, 19, 19, ' ');
  auto v = readValues(rest, names, nullptr, fields, badField);
  if (!v) return Fail(v.error());
  return std::pair{*t, *v};
}

// Writes the indent, the epoch, and then 19 columns per value, with NaN written as blanks.
// Trailing blanks are cut, so a line whose values are all NaN ends right after the epoch.
std::string epochLine(Time t, std::initializer_list<double> vals) {
  std::string out(kIndent);
  out += fmtEpoch4(t);
  for (double v : vals) {
    if (std::isnan(v)) {
      out.append(19, ' ');
    } else {
      nav4::appendE19(out, v);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  return out;
}

std::string recordHead(std::string_view recType, const PRN& prn, const NavDataType& typ) {
  // The subtype is appended only for ION records. The PRN is padded to 3 columns and the message
  // type to 4.
  std::string h = fmt::format("> {} {:<3} {:<4}", recType, prn.Str.View(), typ.MsgType.View());
  if (recType == "ION" && !typ.MsgSubType.empty()) h += fmt::format(" {:<4}", typ.MsgSubType.View());
  h += '\n';
  return h;
}

// The list may hold fewer than four values, as in {DistFlag}, which gives a shorter line.
std::string valueLine(std::initializer_list<double> v) { return nav4::fmtValues(kIndent, v.begin(), v.size()); }

}  // namespace

namespace {

// Copies a value line into record fields; a null target skips its column.
void put(const Vals& v, const std::array<double*, 4>& to) {
  // A null entry leaves the matching record field untouched, which is how spare columns are
  // skipped.
  for (size_t k = 0; k < to.size(); ++k)
    if (to[k]) *to[k] = v[k];
}

// One value line of a record body: how its failures are named (see readValues) and where its
// values go.
struct ValueLine {
  // When set, failures quote the whole line under this name instead of the per-field names.
  const char* lineName;
  Names names;
  // Targets for the four values. Each must point into the same record that readValueLines returns.
  std::array<double*, 4> to;
  Names fields;  ///< the record fields of the values, for the name of one that cannot be read
};

// Reads the remaining lines of a record body into r, whose fields the specs point at.
template <class T>
Result<T> readValueLines(Body& b, T& r, std::initializer_list<ValueLine> specs) {
  // One line is read per spec, in order. If input ends midway, r is returned with only the earlier
  // lines filled. A line that fails puts none of its values.
  std::string_view line;
  for (const ValueLine& s : specs) {
    if (!b.Next(line)) return b.End(r);
    auto v = readValues(line, s.names, s.lineName, s.fields, b.BadField());
    if (!v) return Fail(v.error());
    put(*v, s.to);
  }
  return r;
}

// Line 1 of the ION classes other than NavIC: Ttm and three numbers, which go to `fields`.
Result<Vals> ionLine1(std::string_view line, NavION& r, const Body& b, const Names& fields) {
  // Slot 0 has no name because the Ttm epoch occupies its columns.
  auto l1 = readEpochLine(line, "Ttm", {nullptr, "Alpha0", "Alpha1", "Alpha2"}, fields, b.BadField());
  if (!l1) return Fail(l1.error());
  r.Ttm = l1->first;
  return l1->second;
}

// Line 1 of the NavIC classes: Ttm and one number.
Result<double> ionLine1NavIC(std::string_view line, NavION& r, const char* name, const Body& b) {
  // Only slot 1 carries a value. A bad value in slot 2 or 3 still fails the line, with "val" as
  // its name and "spare" as the bad field.
  auto l1 =
      readEpochLine(line, "Ttm", {nullptr, name, nullptr, nullptr}, {nullptr, name, nullptr, nullptr}, b.BadField());
  if (!l1) return Fail(l1.error());
  r.Ttm = l1->first;
  return l1->second[1];
}

}  // namespace

Result<NavSTO> parseSTO(NavLineReader& lines, Nav4Read& st) {
  Body b(lines, st);
  NavSTO r;
  std::string_view line;
  if (!b.Next(line)) return b.End(r);
  // This is the same length check as in readEpochLine.
  if (line.size() < 23) {
    *b.BadField() = "Tot";
    return Failf("%stoo short line: len=%d", MsgHeader(), line.size());
  }
  const std::string_view es = line.substr(4, 19);
  auto tot = nav4::parseEpoch4(es);
  if (!tot) {
    *b.BadField() = "Tot";
    return Failf("%sfailed to parse Tot: s='%s'\n%w", MsgHeader(), es, tot.error());
  }
  r.Tot = *tot;
  // Each text is taken only when the line reaches into its columns, and cut where it ends.
  auto text = [&](size_t start, size_t width) { return std::string(TrimRight(Field(line, start, width))); };
  if (line.size() > 24) r.TimeOffset = text(24, 18);
  if (line.size() > 43) r.SBASId = text(43, 18);
  if (line.size() > 62) r.UTCId = text(62, line.size());
  return readValueLines(
      b, r, {{nullptr, {"Ttm", "A0", "A1", "A2"}, {&r.Ttm, &r.A0, &r.A1, &r.A2}, {"Ttm", "A0", "A1", "A2"}}});
}

Result<NavEOP> parseEOP(NavLineReader& lines, Nav4Read& st) {
  Body b(lines, st);
  NavEOP r;
  std::string_view line;
  if (!b.Next(line)) return b.End(r);
  auto l1 =
      readEpochLine(line, "Teop", {nullptr, "Xp", "dXp/dt", "dXp/dt2"}, {nullptr, "Xp", "Xpv", "Xpa"}, b.BadField());
  if (!l1) return Fail(l1.error());
  r.Teop = l1->first;
  put(l1->second, {nullptr, &r.Xp, &r.Xpv, &r.Xpa});
  // Slot 0 of the Yp line is spare. It is not stored here, and the writer fills it with blanks.
  return readValueLines(
      b, r,
      {{"Yp, dYp/dt, dYp/dt2", {}, {nullptr, &r.Yp, &r.Ypv, &r.Ypa}, {nullptr, "Yp", "Ypv", "Ypa"}},
       {"EOP message line-2", {}, {&r.Ttm, &r.DUT1, &r.DUT1v, &r.DUT1a}, {"Ttm", "DUT1", "DUT1v", "DUT1a"}}});
}

Result<NavION> parseION(NavLineReader& lines, Nav4Read& st) {
  Body b(lines, st);
  NavION r;
  std::string_view line;
  if (!b.Next(line)) return b.End(r);
  auto l1 = ionLine1(line, r, b, {nullptr, "Alpha0", "Alpha1", "Alpha2"});
  if (!l1) return Fail(l1.error());
  put(*l1, {nullptr, &r.Alpha0, &r.Alpha1, &r.Alpha2});
  return readValueLines(
      b, r,
      {{"ION message line-1", {}, {&r.Alpha3, &r.Beta0, &r.Beta1, &r.Beta2}, {"Alpha3", "Beta0", "Beta1", "Beta2"}},
       {"ION message line-2", {}, {&r.Beta3, &r.RegionCode, nullptr, nullptr}, {"Beta3", "RegionCode"}}});
}

Result<NavION> parseIONGalileoNEQG(NavLineReader& lines, Nav4Read& st) {
  Body b(lines, st);
  NavION r;
  std::string_view line;
  if (!b.Next(line)) return b.End(r);
  auto l1 = ionLine1(line, r, b, {nullptr, "Ai0", "Ai1", "Ai2"});
  if (!l1) return Fail(l1.error());
  NequickParam& g = r.IonNequickG;
  put(*l1, {nullptr, &g.Ai0, &g.Ai1, &g.Ai2});
  return readValueLines(
      b, r, {{nullptr, {"Alpha3", nullptr, nullptr, nullptr}, {&g.DistFlag, nullptr, nullptr, nullptr}, {"DistFlag"}}});
}

// The nine Alphas are spread over three lines: 3 on the epoch line, then 4, then 2.
Result<NavION> parseIONBeidouBDGIM(NavLineReader& lines, Nav4Read& st) {
  Body b(lines, st);
  NavION r;
  std::string_view line;
  if (!b.Next(line)) return b.End(r);
  auto l1 = ionLine1(line, r, b, {nullptr, "Alphas[0]", "Alphas[1]", "Alphas[2]"});
  if (!l1) return Fail(l1.error());
  auto& a = r.Alphas;
  put(*l1, {nullptr, &a[0], &a[1], &a[2]});
  return readValueLines(
      b, r,
      {{"ION1", {}, {&a[3], &a[4], &a[5], &a[6]}, {"Alphas[3]", "Alphas[4]", "Alphas[5]", "Alphas[6]"}},
       {"ION2", {}, {&a[7], &a[8], nullptr, nullptr}, {"Alphas[7]", "Alphas[8]"}}});
}

Result<NavION> parseIONNavICKLOB(NavLineReader& lines, Nav4Read& st) {
  Body b(lines, st);
  NavION r;
  std::string_view line;
  if (!b.Next(line)) return b.End(r);
  auto l1 = ionLine1NavIC(line, r, "IODK", b);
  if (!l1) return Fail(l1.error());
  r.IODK = *l1;
  auto& e = r.ExtentNavICKlob;
  return readValueLines(
      b, r,
      {{"Alpha0-4", {}, {&r.Alpha0, &r.Alpha1, &r.Alpha2, &r.Alpha3}, {"Alpha0", "Alpha1", "Alpha2", "Alpha3"}},
       {"Beta0-4", {}, {&r.Beta0, &r.Beta1, &r.Beta2, &r.Beta3}, {"Beta0", "Beta1", "Beta2", "Beta3"}},
       {"Extent(lats, lons)",
        {},
        {&e[0], &e[1], &e[2], &e[3]},
        {"ExtentNavICKlob[0]", "ExtentNavICKlob[1]", "ExtentNavICKlob[2]", "ExtentNavICKlob[3]"}}});
}

// The record has seven lines: IODN, then for each of three regions a parameter line and an extent
// line.
Result<NavION> parseIONNavICNEQN(NavLineReader& lines, Nav4Read& st) {
  Body b(lines, st);
  NavION r;
  std::string_view line;
  if (!b.Next(line)) return b.End(r);
  auto l1 = ionLine1NavIC(line, r, "IODN", b);
  if (!l1) return Fail(l1.error());
  r.IODN = *l1;
  auto& n = r.IonNequickN;
  // Returns pointers into r, which readValueLines fills before this function returns r.
  auto param = [&](int reg) -> std::array<double*, 4> {
    NequickParam& p = n.Param[reg];
    return {&p.Ai0, &p.Ai1, &p.Ai2, &p.DistFlag};
  };
  auto extent = [&](int reg) -> std::array<double*, 4> {
    modelExtent& e = n.Extent[reg];
    return {&e[0], &e[1], &e[2], &e[3]};
  };
  auto paramNames = [](int reg) -> Names {
    static constexpr Names kNames[3] = {
        {"Param[0].Ai0", "Param[0].Ai1", "Param[0].Ai2", "Param[0].DistFlag"},
        {"Param[1].Ai0", "Param[1].Ai1", "Param[1].Ai2", "Param[1].DistFlag"},
        {"Param[2].Ai0", "Param[2].Ai1", "Param[2].Ai2", "Param[2].DistFlag"},
    };
    return kNames[reg];
  };
  auto extentNames = [](int reg) -> Names {
    static constexpr Names kNames[3] = {
        {"Extent[0][0]", "Extent[0][1]", "Extent[0][2]", "Extent[0][3]"},
        {"Extent[1][0]", "Extent[1][1]", "Extent[1][2]", "Extent[1][3]"},
        {"Extent[2][0]", "Extent[2][1]", "Extent[2][2]", "Extent[2][3]"},
    };
    return kNames[reg];
  };
  return readValueLines(b, r,
                        {{"a0-2, IDF (Region1)", {}, param(0), paramNames(0)},
                         {"extent (Region1)", {}, extent(0), extentNames(0)},
                         {"a0-2, IDF (Region2)", {}, param(1), paramNames(1)},
                         {"extent (Region2)", {}, extent(1), extentNames(1)},
                         {"a0-2, IDF (Region3)", {}, param(2), paramNames(2)},
                         {"extent (Region3)", {}, extent(2), extentNames(2)}});
}

// Only the epoch line is read, so an end of input is noticed only there.
Result<NavION> parseIONGLOCDMA(NavLineReader& lines, Nav4Read& st) {
  Body b(lines, st);
  NavION r;
  std::string_view line;
  if (!b.Next(line)) return b.End(r);
  auto l1 = ionLine1(line, r, b, {nullptr, "CA", "CF", "CAp"});
  if (!l1) return Fail(l1.error());
  put(*l1, {nullptr, &r.CA, &r.CF, &r.CAp});
  return r;
}

// The tests run in order. An L1NV record with a subtype other than KLOB or NEQN, or with none,
// falls through to the Klobuchar reader, as does any class not matched here.
Result<NavION> parseIONByType(NavLineReader& lines, const NavDataType& typ, Nav4Read& st) {
  const char sys = typ.Sys.Char();
  if (sys == 'E' && typ.MsgType.View() == "IFNV") return parseIONGalileoNEQG(lines, st);
  if (sys == 'C' && typ.MsgType.View() == "CNVX") return parseIONBeidouBDGIM(lines, st);
  if (sys == 'I' && typ.MsgType.View() == "L1NV" && typ.MsgSubType.View() == "KLOB")
    return parseIONNavICKLOB(lines, st);
  if (sys == 'I' && typ.MsgType.View() == "L1NV" && typ.MsgSubType.View() == "NEQN")
    return parseIONNavICNEQN(lines, st);
  if (sys == 'R' && typ.MsgType.View() == "LXOC") return parseIONGLOCDMA(lines, st);
  return parseION(lines, st);
}

// ---- writers ----

std::string ToString(const NavSTO& r) {
  std::string out = recordHead("STO", r.Prn, r.NavDataType_);
  // Tot is right-aligned in 19 columns and each text field is cut to 18. Single spaces between
  // them put the texts at columns 24, 43 and 62, which is where parseSTO reads them.
  std::string l1 =
      fmt::format("    {:>19.19} {:<18.18} {:<18.18} {:<18.18}", fmtEpoch4(r.Tot), r.TimeOffset, r.SBASId, r.UTCId);
  while (!l1.empty() && l1.back() == ' ') l1.pop_back();
  out += l1;
  out += '\n';
  out += valueLine({r.Ttm, r.A0, r.A1, r.A2});
  return out;
}

std::string ToString(const NavEOP& r) {
  std::string out = recordHead("EOP", r.Prn, r.NavDataType_);
  out += epochLine(r.Teop, {r.Xp, r.Xpv, r.Xpa});
  // The leading NaN writes spare slot 0 as blanks, keeping Yp in columns 23-41 as the reader
  // expects.
  out += valueLine({std::nan(""), r.Yp, r.Ypv, r.Ypa});
  out += valueLine({r.Ttm, r.DUT1, r.DUT1v, r.DUT1a});
  return out;
}

// The layout is chosen by the same class tests as parseIONByType, so a record written reads back
// through the matching reader.
std::string ToString(const NavION& r) {
  std::string out = recordHead("ION", r.Prn, r.NavDataType_);
  const char sys = r.NavDataType_.Sys.Char();
  const std::string_view msg = r.NavDataType_.MsgType.View();
  const std::string_view sub = r.NavDataType_.MsgSubType.View();
  if (sys == 'E' && msg == "IFNV") {
    out += epochLine(r.Ttm, {r.IonNequickG.Ai0, r.IonNequickG.Ai1, r.IonNequickG.Ai2});
    // The line holds DistFlag alone, which parseIONGalileoNEQG reads from slot 0.
    out += valueLine({r.IonNequickG.DistFlag});
  } else if (sys == 'C' && msg == "CNVX") {
    out += epochLine(r.Ttm, {r.Alphas[0], r.Alphas[1], r.Alphas[2]});
    out += valueLine({r.Alphas[3], r.Alphas[4], r.Alphas[5], r.Alphas[6]});
    out += valueLine({r.Alphas[7], r.Alphas[8]});
  } else if (sys == 'I' && msg == "L1NV" && sub == "KLOB") {
    out += epochLine(r.Ttm, {r.IODK});
    out += valueLine({r.Alpha0, r.Alpha1, r.Alpha2, r.Alpha3});
    out += valueLine({r.Beta0, r.Beta1, r.Beta2, r.Beta3});
    // Extent rows are formatted straight from their arrays, four values each.
    out += nav4::fmtValues(kIndent, r.ExtentNavICKlob.data(), 4);
  } else if (sys == 'I' && msg == "L1NV" && sub == "NEQN") {
    out += epochLine(r.Ttm, {r.IODN});
    // Each region is written as its parameter line followed by its extent line, the order
    // parseIONNavICNEQN reads them in.
    for (int reg = 0; reg < 3; ++reg) {
      const NequickParam& p = r.IonNequickN.Param[reg];
      out += valueLine({p.Ai0, p.Ai1, p.Ai2, p.DistFlag});
      out += nav4::fmtValues(kIndent, r.IonNequickN.Extent[reg].data(), 4);
    }
  } else if (sys == 'R' && msg == "LXOC") {
    out += epochLine(r.Ttm, {r.CA, r.CF, r.CAp});
  } else {
    out += epochLine(r.Ttm, {r.Alpha0, r.Alpha1, r.Alpha2});
    out += valueLine({r.Alpha3, r.Beta0, r.Beta1, r.Beta2});
    // RegionCode sits in slot 1, and slots 2-3 are left off the line.
    out += valueLine({r.Beta3, r.RegionCode});
  }
  return out;
}

// ---- debug text ----

void AppendFormatted(std::string& out, const NavSTO& r, const FormatSpec& spec) {
  // Prints the text fields and numbers of the STO record under their field names, padded to the
  // spec.
  PadToWidth(out,
        Sprintf("{Satsys:%s PRN:%v NavDataType:%s TimeOffset:%s SBASId:%s UTCId:%s Tot:%v Ttm:%v A0:%v A1:%v A2:%v}",
                r.Satsys, r.Prn, r.NavDataType_.String(), r.TimeOffset, r.SBASId, r.UTCId, r.Tot, r.Ttm, r.A0, r.A1,
                r.A2),
        spec);
}

void AppendFormatted(std::string& out, const NavEOP& r, const FormatSpec& spec) {
  // Every EOP field is printed, including its epoch Teop.
  PadToWidth(out,
        Sprintf("{Satsys:%s PRN:%v NavDataType:%s Teop:%v Xp:%v Xpv:%v Xpa:%v Yp:%v Ypv:%v Ypa:%v Ttm:%v DUT1:%v "
                "DUT1v:%v DUT1a:%v}",
                r.Satsys, r.Prn, r.NavDataType_.String(), r.Teop, r.Xp, r.Xpv, r.Xpa, r.Yp, r.Ypv, r.Ypa, r.Ttm, r.DUT1,
                r.DUT1v, r.DUT1a),
        spec);
}

// The same field list is printed for every class. The NeQuick parameters and the KLOB extent are
// not printed.
void AppendFormatted(std::string& out, const NavION& r, const FormatSpec& spec) {
  const std::vector<double> alphas(r.Alphas.begin(), r.Alphas.end());
  PadToWidth(out,
        Sprintf("{Satsys:%s PRN:%v NavDataType:%s Ttm:%v Alpha0:%v Alpha1:%v Alpha2:%v Alpha3:%v Beta0:%v Beta1:%v "
                "Beta2:%v Beta3:%v RegionCode:%v Alphas:%v IODK:%v IODN:%v CA:%v CF:%v CAp:%v}",
                r.Satsys, r.Prn, r.NavDataType_.String(), r.Ttm, r.Alpha0, r.Alpha1, r.Alpha2, r.Alpha3, r.Beta0,
                r.Beta1, r.Beta2, r.Beta3, r.RegionCode, alphas, r.IODK, r.IODN, r.CA, r.CF, r.CAp),
        spec);
}

}  // namespace kavro::rinex
