// End-to-end checks of the header metadata a merge writes: station records that differ between
// the files merged, header option values that cannot be written or are cut or left out, and a
// header record that cannot be read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/message_format.h"
#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;
using MergeHeaderTest = MergeTest;

// text with the header line of label replaced by body (padded to 60) and the label.
std::string withRecord(const std::string& text, std::string_view label, const std::string& body) {
  std::string out;
  bool done = false;
  for (const auto& l : Lines(text)) {
    if (!done && Label(l) == label) {
      out += Sprintf("%-60s%s\n", body, label);
      done = true;
      continue;
    }
    out += l + "\n";
  }
  EXPECT_TRUE(done) << label;
  return out;
}

// The output without what names the run (its time, its inputs).
std::vector<std::string> withoutRun(const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : WithoutRunComments(text)) {
    if (Label(l) != "PGM / RUN BY / DATE") out.push_back(std::move(l));
  }
  return out;
}

// The records of the output and its epochs, without the comment lines: a file written again puts
// all its comments together, at the place of the first.
std::vector<std::string> withoutComments(const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : withoutRun(text)) {
    if (Label(l) != "COMMENT") out.push_back(std::move(l));
  }
  return out;
}

// The merged header is the first file's (by first epoch), whatever the later files say; each
// station record of a later file that differs is said once, naming the record, both files and
// both values. Written while read and read whole alike, and in either order of the arguments.
TEST_F(MergeHeaderTest, StationRecordsThatDifferAreSaid) {
  const auto a = DataFile("obs-rinex2/arlm200a.15o"), b = DataFile("obs-rinex2/arlm200b.15o");
  KAVRO_REQUIRE_DATA(a);
  KAVRO_REQUIRE_DATA(b);
  const std::string bText = ReadFileText(b);
  const std::string plain = MergeOk({a.string(), b.string()});
  struct Case {
    const char* name;
    const char* label;
    std::string body;  // the record of the second file
    std::string here, there;  // the values the warning names; "" = no warning
  };
  const Case cases[] = {
      {"antenna type", "ANT # / TYPE", "1                   ITT 3750323-2", "1                   ITT 3750323-2",
       "1                   ITT 3750323-1"},
      {"receiver version", "REC # / TYPE / VERS", "1                   ITT MSN SAASM       3.2.12",
       "1                   ITT MSN SAASM       3.2.12", "1                   ITT MSN SAASM       3.2.11"},
      {"marker name", "MARKER NAME", "ARL2", "ARL2", "ARL1"},
      {"marker number", "MARKER NUMBER", "85409", "85409", "85408"},
      {"antenna height", "ANTENNA: DELTA H/E/N", "        1.2340        0.0000        0.0000",
       "        1.2340        0.0000        0.0000", "        0.0000        0.0000        0.0000"},
      {"approximate position", "APPROX POSITION XYZ", "  -740289.9180 -5457071.7340  3207245.6420",
       "  -740289.9180 -5457071.7340  3207245.6420", "  -740289.9180 -5457071.7340  3207245.5420"},
      {"the same antenna type one column to the right", "ANT # / TYPE", "1                    ITT 3750323-1", "",
       ""},
      {"the same position written with fewer decimals", "APPROX POSITION XYZ",
       "   -740289.918  -5457071.734   3207245.542", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b2 = work_ / "arlm200b.15o";
    WriteFileText(b2, withRecord(bText, c.label, c.body));
    const std::string want = c.here.empty() ? ""
                                            : Sprintf(
                                                  "[warning] %s: header record '%s' differs from '%s', whose header "
                                                  "the merged file keeps: '%s' here, '%s' there\n",
                                                  b2.string(), c.label, a.string(), c.here, c.there);
    for (const bool inMemory : {false, true}) {
      for (const bool reversed : {false, true}) {
        SCOPED_TRACE(Sprintf("in memory %v, reversed %v", inMemory, reversed));
        const auto out = work_ / "merged.rnx";
        std::vector<std::string> args = {"merge", a.string(), b2.string(), "-o", out.string()};
        if (reversed) std::swap(args[1], args[2]);
        RunResult r = RunKavro(args, {{"HOME", home_.Path().string()}, {"KAVRO_MERGE_IN_MEMORY", inMemory ? "1" : "0"}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(StripLogPrefixes(r.err), want);
        // The header stays the first file's, the epochs those of both.
        EXPECT_EQ(withoutRun(ReadFileText(out)), withoutRun(plain));
      }
    }
  }
}

// A number option the header cannot write refuses the run before anything is written, naming the
// option; one that is no number, or has a blank around it, is ignored as before and said.
TEST_F(MergeHeaderTest, HeaderNumbersThatCannotBeWritten) {
  const auto in = DataFile("obs-rinex2/arlm200a.15o");
  KAVRO_REQUIRE_DATA(in);
  const std::string asRead = MergeOk({in.string()});
  struct Case {
    const char* name;
    std::vector<std::string> opts;
    int status;
    std::string err;
    const char* label;  // the record the option sets
    std::string want;   // its body as written; "" = the input's
  };
  const std::string pos = "APPROX POSITION XYZ", ant = "ANTENNA: DELTA H/E/N";
  const Case cases[] = {
      {"NaN", {"--h.aprz", "nan"}, 1,
       "[error] --h.aprz 'nan': APPROX POSITION XYZ cannot hold it (a finite number of 14 columns with 4 decimals)\n",
       "APPROX POSITION XYZ", ""},
      {"huge", {"--h.aprx", "123456789012.5"}, 1,
       "[error] --h.aprx '123456789012.5': APPROX POSITION XYZ cannot hold it (a finite number of 14 columns with 4 "
       "decimals)\n",
       "APPROX POSITION XYZ", ""},
      {"one column too wide", {"--h.anth", "-1000000000"}, 1,
       "[error] --h.anth '-1000000000': ANTENNA: DELTA H/E/N cannot hold it (a finite number of 14 columns with 4 "
       "decimals)\n",
       "ANTENNA: DELTA H/E/N", ""},
      {"two refused, both said", {"--h.ante", "inf", "--h.apry", "-Infinity"}, 1,
       "[error] --h.apry '-Infinity': APPROX POSITION XYZ cannot hold it (a finite number of 14 columns with 4 "
       "decimals)\n"
       "[error] --h.ante 'inf': ANTENNA: DELTA H/E/N cannot hold it (a finite number of 14 columns with 4 decimals)\n",
       "APPROX POSITION XYZ", ""},
      {"not a number", {"--h.aprx", "abc"}, 0, "[warning] --h.aprx 'abc': not a number, ignored\n",
       "APPROX POSITION XYZ", ""},
      {"leading blank", {"--h.anth", " 1.5"}, 0, "[warning] --h.anth ' 1.5': blanks around the number, ignored\n",
       "ANTENNA: DELTA H/E/N", ""},
      {"trailing blank", {"--h.antn", "0.25 "}, 0, "[warning] --h.antn '0.25 ': blanks around the number, ignored\n",
       "ANTENNA: DELTA H/E/N", ""},
      {"widest that fits", {"--h.aprx", "999999999.9999"}, 0, "", "APPROX POSITION XYZ",
       "999999999.9999 -5457071.7340  3207245.5420"},
      {"zero", {"--h.anth", "0", "--h.ante", "1e-5"}, 0, "", "ANTENNA: DELTA H/E/N",
       "        0.0000        0.0000        0.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = work_ / "out.rnx";
    fs::remove(out);
    std::vector<std::string> args = {"merge", in.string(), "-o", out.string()};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(StripLogPrefixes(r.err), c.err);
    EXPECT_EQ(r.out, "");
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    const std::string text = ReadFileText(out);
    const std::string want = c.want.empty() ? HeaderLines(asRead, c.label).at(0) : Sprintf("%-60s", c.want);
    EXPECT_EQ(HeaderLines(text, c.label), std::vector<std::string>{want});
    EXPECT_EQ(DataLines(text), DataLines(asRead));
  }
}

// A text option longer than its field is cut to it, and one whose record the output version has
// no place for is left out (or kept only in the comment block of an input record the version
// does not know): each is said, naming the option and the value.
TEST_F(MergeHeaderTest, HeaderTextsCutOrLeftOut) {
  const auto in = DataFile("obs-rinex2/arlm200a.15o");
  KAVRO_REQUIRE_DATA(in);
  // "A234567890B234567890...": the column of each character can be read off it.
  std::string s70;
  for (int i = 0; i < 70; ++i) s70 += i % 10 == 0 ? static_cast<char>('A' + i / 10) : static_cast<char>('0' + i % 10);
  // A RINEX 3.04 copy that has a MARKER TYPE record.
  const auto v3 = work_ / "arlm3.rnx";
  WriteFileText(v3, MergeOk({in.string(), "--outver", "3.04", "--h.mtype", "GEODETIC"}));
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> opts;
    std::string err;
    const char* label;
    std::vector<std::string> want;  // the record's bodies as written; empty: none
  };
  const Case cases[] = {
      {"marker name of 70", in.string(), {"--h.mname", s70},
       Sprintf("[warning] --h.mname '%s': cut to the 60 characters of its field in MARKER NAME: '%s'\n", s70,
               s70.substr(0, 60)),
       "MARKER NAME", {s70.substr(0, 60)}},
      {"antenna type of 25", in.string(), {"--h.anttype", "TRM59800.00     SCIS  XYZ"},
       "[warning] --h.anttype 'TRM59800.00     SCIS  XYZ': cut to the 20 characters of its field in ANT # / TYPE: "
       "'TRM59800.00     SCIS'\n",
       "ANT # / TYPE", {Sprintf("%-20s%-40s", "1", "TRM59800.00     SCIS")}},
      {"agency of 45", in.string(), {"--h.agency", s70.substr(0, 45)},
       Sprintf("[warning] --h.agency '%s': cut to the 40 characters of its field in OBSERVER / AGENCY: '%s'\n",
               s70.substr(0, 45), s70.substr(0, 40)),
       "OBSERVER / AGENCY", {Sprintf("%-20s%s", "Monitor Station", s70.substr(0, 40))}},
      {"agency of 40 fits", in.string(), {"--h.agency", s70.substr(0, 40)}, "", "OBSERVER / AGENCY",
       {Sprintf("%-20s%s", "Monitor Station", s70.substr(0, 40))}},
      {"marker type in RINEX 2.11", in.string(), {"--h.mtype", "GEODETIC"},
       "[warning] --h.mtype 'GEODETIC': left out, RINEX 2.11 has no MARKER TYPE record\n", "MARKER TYPE", {}},
      {"marker type of a 3.04 input written as 2.11", v3.string(), {"--h.mtype", "NON_GEODETIC", "--outver", "2.11"},
       "[warning] --h.mtype 'NON_GEODETIC': RINEX 2.11 has no MARKER TYPE record, the value is kept in a comment "
       "only\n",
       "MARKER TYPE", {}},
      {"DOI in RINEX 3.04", in.string(), {"--h.doi", "10.1234/abc", "--outver", "3.04"},
       "[warning] --h.doi '10.1234/abc': left out, RINEX 3.04 has no DOI record\n", "DOI", {}},
      {"licence and station information in RINEX 3.04", in.string(),
       {"--h.license", "CC BY 4.0;see site", "--h.stainfo", "https://example.org/arl1", "--outver", "3.04"},
       "[warning] --h.license 'CC BY 4.0;see site': left out, RINEX 3.04 has no LICENSE OF USE record\n"
       "[warning] --h.stainfo 'https://example.org/arl1': left out, RINEX 3.04 has no STATION INFORMATION record\n",
       "LICENSE OF USE", {}},
      {"a licence line of 70 in RINEX 4.02", in.string(), {"--h.license", "CC BY 4.0;" + s70, "--outver", "4.02"},
       Sprintf("[warning] --h.license line 2 '%s': cut to the 60 characters of its field in LICENSE OF USE: '%s'\n",
               s70, s70.substr(0, 60)),
       "LICENSE OF USE", {Sprintf("%-60s", "CC BY 4.0"), s70.substr(0, 60)}},
      {"DOI in RINEX 4.02", in.string(), {"--h.doi", "10.1234/abc", "--outver", "4.02"}, "", "DOI",
       {Sprintf("%-60s", "10.1234/abc")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {c.input};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    RunResult r;
    const std::string text = MergeOk(args, &r);
    EXPECT_EQ(StripLogPrefixes(r.err), c.err);
    EXPECT_EQ(HeaderLines(text, c.label), c.want);
  }
}

// An input whose header has a record that cannot be read (a blank APPROX POSITION XYZ, as some
// writers leave it): the record is left out with a warning naming file and line, and every
// epoch is read; a plain file, a compressed one and Compact RINEX (whose header starts on its
// third line) alike.
TEST_F(MergeHeaderTest, UnreadableHeaderRecordIsLeftOut) {
  const auto obs = DataFile("obs-rinex2/arlm200a.15o"), crx = DataFile("crinex1/aopr0010.17d");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(crx);
  const std::string obsText = ReadFileText(obs), crxText = ReadFileText(crx);
  const auto lineOf = [](const std::string& text, std::string_view label) {
    const auto lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (Label(lines[i]) == label) return i + 1;
    }
    return size_t{0};
  };
  struct Case {
    const char* name;
    std::string file;  // in the work folder
    std::string text;
    bool gzip;
    size_t epochs;
  };
  const Case cases[] = {
      {"plain", "arlm200a.15o", withRecord(obsText, "APPROX POSITION XYZ", ""), false, 120},
      {"gzip", "arlm200a.15o.gz", withRecord(obsText, "APPROX POSITION XYZ", ""), true, 120},
      {"Compact RINEX", "aopr0010.17d", withRecord(crxText, "APPROX POSITION XYZ", ""), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = work_ / c.file;
    if (c.gzip) {
      WriteFileText(work_ / "plain.tmp", c.text);
      ASSERT_EQ(std::system(("gzip -c " + (work_ / "plain.tmp").string() + " > " + path.string()).c_str()), 0);
      fs::remove(work_ / "plain.tmp");
    } else {
      WriteFileText(path, c.text);
    }
    RunResult r;
    const std::string out = MergeOk({path.string(), "--outver", "3.04"}, &r);
    const std::string err = StripLogPrefixes(r.err);
    const std::string want = Sprintf("[warning] %s:%d: header record 'APPROX POSITION XYZ' cannot be read, left out: ''\n",
                                     path.string(), lineOf(c.text, "APPROX POSITION XYZ"));
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_EQ(err.find(want), err.rfind(want)) << "said twice";
    EXPECT_EQ(err.find("failed"), std::string::npos) << err;
    EXPECT_EQ(HeaderLines(out, "APPROX POSITION XYZ"),
              std::vector<std::string>{Sprintf("%14.4f%14.4f%14.4f%18s", 0.0, 0.0, 0.0, "")});
    if (c.epochs > 0) {
      EXPECT_EQ(CountEpochs3(out), c.epochs);
    }
    EXPECT_GT(CountEpochs3(out), 0u);
    // What was written reads back without a word about its header.
    RunResult again;
    const auto back = work_ / "back.rnx";
    WriteFileText(back, out);
    const std::string out2 = MergeOk({back.string()}, &again);
    EXPECT_EQ(StripLogPrefixes(again.err), "");
    EXPECT_EQ(DataLines(out2), DataLines(out));
  }
}

// Every file a merge writes under the header options reads back without a word: the same header
// records and the same epochs, whatever the value tried (valid, too long, NaN, huge, not a
// number) and the version written; a number the header cannot hold writes nothing. The text
// options go into fields of their own and are tried together; each number option alone, as a
// refused one stops the run.
TEST_F(MergeHeaderTest, EveryHeaderOptionValueReadsBack) {
  const auto in = DataFile("obs-rinex2/arlm200a.15o");
  KAVRO_REQUIRE_DATA(in);
  const char* texts[] = {"--h.mname",   "--h.mtype",  "--h.observer", "--h.agency",  "--h.recnum",  "--h.rectype",
                         "--h.recver",  "--h.antnum", "--h.anttype",  "--h.doi",     "--h.license", "--h.stainfo"};
  const char* numbers[] = {"--h.aprx", "--h.apry", "--h.aprz", "--h.anth", "--h.ante", "--h.antn"};
  const std::string tooLong = std::string(65, '7') + ".5";
  const char* values[] = {"1.5", tooLong.c_str(), "NaN", "1e300", "not a number"};
  // Runs merge with opts, then reads its output back with merge.
  auto tryOptions = [&](const char* ver, const std::vector<std::string>& opts, const std::string& refusedOption) {
    const auto out = work_ / "out.rnx", back = work_ / "back.rnx";
    fs::remove(out);
    std::vector<std::string> args = {"merge", in.string(), "--outver", ver, "-o", out.string()};
    args.insert(args.end(), opts.begin(), opts.end());
    RunResult r = Run(args);
    if (!refusedOption.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(StripLogPrefixes(r.err).find("[error] " + refusedOption + " '"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(out));
      return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFileText(out);
    RunResult again = Run({"merge", out.string(), "-o", back.string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(StripLogPrefixes(again.err), "");
    const std::string backText = ReadFileText(back);
    EXPECT_EQ(withoutComments(backText), withoutComments(text));
  };
  for (const char* ver : {"2.11", "3.04", "4.02"}) {
    for (const char* value : values) {
      {
        SCOPED_TRACE(Sprintf("%s every text option '%s'", ver, value));
        std::vector<std::string> opts;
        for (const char* opt : texts) opts.insert(opts.end(), {opt, value});
        tryOptions(ver, opts, "");
      }
      for (const char* opt : numbers) {
        SCOPED_TRACE(Sprintf("%s %s '%s'", ver, opt, value));
        const bool refused = value != std::string_view("1.5") && value != std::string_view("not a number");
        tryOptions(ver, {opt, value}, refused ? opt : "");
      }
    }
  }
}

}  // namespace
}  // namespace kavro::testing
