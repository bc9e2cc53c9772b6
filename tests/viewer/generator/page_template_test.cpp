/*
 * Checks the page template engine. Parse accepts only {{.Name}} placeholders and reports errors
 * with a line number. Execute asks a lookup callback for each field and hands each piece of output
 * to a write callback, which can stop it. The fill helper ties both callbacks to a map and a
 * string, so a test sees the status and also the text written before any stop. The last two tests
 * look at the two stored page texts: which fields they hold, in what order, and the few places
 * where the views differ.
 */
#include "viewer/generator/page_template.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace kavro::viewer {
namespace {

// Keeps the status and the output together, so a failed fill still shows what was written before
// it stopped.
struct Filled {
  Status st;
  std::string out;
};

// The map's std::less<> comparator lets find take the string_view name directly. EXPECT is used
// rather than ASSERT because gtest's fatal assertions need a function that returns void.
Filled fill(std::string_view text, const std::map<std::string, std::string, std::less<>>& fields) {
  auto tpl = PageTemplate::Parse("kavroViewer", text);
  EXPECT_TRUE(tpl.has_value()) << tpl.error().What();
  Filled f;
  f.st = tpl->Execute(
      [&](std::string_view n) -> const std::string* {
        // A null result marks an unknown field, which Execute turns into the "no field" error. A
        // found value is returned as a pointer into the map, which outlives the Execute call.
        auto it = fields.find(n);
        return it == fields.end() ? nullptr : &it->second;
      },
      [&](std::string_view piece) {
        f.out += piece;
        // Returning true lets Execute go on; the write-failure test returns false instead.
        return true;
      });
  return f;
}

TEST(PageTemplateTest, FillsNamedPlaceholdersInOnePass) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  // "field at both ends" shows one pass: Data's value "{{.File}}" is written as it stands. Blanks
  // around the name are ignored, and a lone brace is never an action.
  const Case cases[] = {
      {"plain text", "<p>no fields</p>", "<p>no fields</p>"},
      {"one field", "<dd>{{.File}}</dd>", "<dd>a<b>.obs</dd>"},
      {"blanks inside the braces", "{{ .File }}|{{.File}}", "a<b>.obs|a<b>.obs"},
      {"field at both ends", "{{.Data}}-{{.Data}}", "{{.File}}-{{.File}}"},
      {"empty field", "[{{.Empty}}]", "[]"},
      {"single braces stay", "a{b}c{", "a{b}c{"},
  };
  // Field texts are put in unchanged, and placeholders inside them are not filled again.
  const std::map<std::string, std::string, std::less<>> fields = {
      {"File", "a<b>.obs"}, {"Data", "{{.File}}"}, {"Empty", ""}};
  for (const auto& c : cases) {
    // Names the failing case in the assertion output.
    SCOPED_TRACE(c.name);
    auto f = fill(c.text, fields);
    ASSERT_TRUE(f.st.has_value()) << f.st.error().What();
    EXPECT_EQ(f.out, c.want);
  }
}

TEST(PageTemplateTest, ParseErrorsNameTheLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"unclosed", "<p>\n\n{{.File</p>", "page template kavroViewer, line 3: unclosed action"},
      {"not a field", "a\n{{if .X}}",
       "page template kavroViewer, line 2: unexpected \"{{if .X}}\": only {{.Name}} is supported"},
      {"bare dot", "{{.}}", "page template kavroViewer, line 1: unexpected \"{{.}}\": only {{.Name}} is supported"},
      {"field chain", "{{.A.B}}",
       "page template kavroViewer, line 1: unexpected \"{{.A.B}}\": only {{.Name}} is supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tpl = PageTemplate::Parse("kavroViewer", c.text);
    ASSERT_FALSE(tpl.has_value());
    EXPECT_EQ(tpl.error().What(), c.want);
  }
}

TEST(PageTemplateTest, UnknownFieldStopsTheFill) {
  auto f = fill("head\n{{.File}}\n{{.Nope}}\ntail", {{"File", "f"}});
  ASSERT_FALSE(f.st.has_value());
  EXPECT_EQ(f.st.error().What(), "page template kavroViewer, line 3: no field Nope in the page data");
  EXPECT_EQ(f.out, "head\nf\n");
}

TEST(PageTemplateTest, FailedWriteStopsTheFill) {
  // The first write is "a" and it fails. A count of one shows that Execute neither writes "x" nor
  // goes on to "b". This error carries no line number.
  auto tpl = PageTemplate::Parse("kavroViewer", "a{{.X}}b");
  ASSERT_TRUE(tpl.has_value());
  const std::string x = "x";
  int writes = 0;
  auto st = tpl->Execute([&](std::string_view) { return &x; },
                         [&](std::string_view) {
                           ++writes;
                           return false;
                         });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().What(), "page template kavroViewer: write failed");
  EXPECT_EQ(writes, 1);
}

// Where each view's placeholders stand decides what the page loads, in which order.
TEST(PageTemplateTest, ViewsHoldTheirPlaceholdersInOrder) {
  // Both views load these nine scripts in this order.
  const std::vector<std::string> scripts = {"JQueryJS", "ProgressbarJS",     "ParticlesJS", "ChartJS",
                                            "HammerJS", "ChartJSPluginZoom", "MomentJS",    "ChartJSAdapterMoment",
                                            "ScriptJS"};
  // Expected field order: four fixed fields, then the view's file fields, the shared scripts, the
  // view's data fields, and GraphJS last.
  auto want = [&](std::vector<std::string> files, std::vector<std::string> data) {
    std::vector<std::string> w = {"LicenseText", "ResetCSS", "PartsCSS", "LayoutCSS"};
    w.insert(w.end(), files.begin(), files.end());
    w.insert(w.end(), scripts.begin(), scripts.end());
    w.insert(w.end(), data.begin(), data.end());
    w.push_back("GraphJS");
    return w;
  };
  auto rinex = PageTemplate::Parse("kavroViewer", TemplateText(View::Rinex));
  auto qc = PageTemplate::Parse("kavroViewer", TemplateText(View::QC));
  ASSERT_TRUE(rinex.has_value());
  ASSERT_TRUE(qc.has_value());
  EXPECT_EQ(rinex->FieldNames(), want({"RinexFile"}, {"RinexData"}));
  EXPECT_EQ(qc->FieldNames(), want({"RinexObsFile", "RinexNavFile"}, {"QcData", "SlipData"}));
}

TEST(PageTemplateTest, ViewsDifferOnlyWhereTheyMust) {
  struct Case {
    View view;
    const char* title;
    const char* comment;
    const char* label;
  };
  const Case cases[] = {
      {View::Rinex, "<title>kavro viewer (RINEX view)</title>", "<!--\nkavro viewer\n", "<b>Observation codes:</b>"},
      {View::QC, "<title>kavro viewer (QC view)</title>", "<!--\nkavro QC viewer\n", "<b>QC Types:</b>"},
  };
  for (const auto& c : cases) {
    const std::string& t = TemplateText(c.view);
    SCOPED_TRACE(c.title);
    // The stored texts begin with a newline before the doctype.
    EXPECT_TRUE(t.starts_with("\n<!DOCTYPE html>\n<html lang=\"ja\">\n")) << t.substr(0, 60);
    EXPECT_TRUE(t.ends_with("</html>"));
    EXPECT_NE(t.find(c.title), std::string::npos);
    EXPECT_NE(t.find(c.comment), std::string::npos);
    EXPECT_NE(t.find(c.label), std::string::npos);
    EXPECT_NE(t.find("Licenses included:\n{{.LicenseText}}\n-->"), std::string::npos);
    // Only the web fonts are loaded from outside the page.
    size_t links = 0;
    // Counts each occurrence of "http". Exactly one means the font link is the only outside
    // address.
    for (size_t p = 0; (p = t.find("http", p)) != std::string::npos; ++p) ++links;
    EXPECT_EQ(links, 1u);
    EXPECT_NE(t.find("family=Noto+Sans+JP&amp;family=Roboto&amp;display=swap"), std::string::npos);
    // The font style sheet stays disabled, so unfetched, until the page has loaded: a font
    // service that hangs cannot hold back drawing, the scripts or the load event.
    const size_t link = t.find("<link id=\"web-fonts\" rel=\"stylesheet\" href=\"https://fonts.googleapis.com/");
    ASSERT_NE(link, std::string::npos);
    // If the tag's '>' is at index p, then substr(p - 9, 10) covers p-9 through p: the ten
    // characters " disabled>".
    EXPECT_EQ(t.substr(t.find('>', link) - 9, 10), " disabled>");
    // The listener that enables the fonts is searched for only after the link, so it cannot match
    // text earlier in the page.
    EXPECT_NE(
        t.find("addEventListener('load', function () { document.getElementById('web-fonts').disabled = false; });",
               link),
        std::string::npos);
    // No src attribute anywhere, so no script or image is fetched by address; all of them are
    // written inline.
    EXPECT_EQ(t.find(" src="), std::string::npos);
  }
}

}  // namespace
}  // namespace kavro::viewer
