/*
 * Tests the embedded store of viewer script and style files, which holds gzip-compressed files
 * decompressed on request. The tests check that store against the asset list in its source
 * directory: names, order, content hashes and recorded sizes. They also cover how names are looked
 * up and how bad streams are reported through `bindataRead` and `AssetFrom`, the folder tree built
 * from the names, and the bundled licence text. `readAssetList` and `sha256Hex` supply the
 * expected side for the comparisons.
 */
#include "viewer/jsdata/asset_store.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/gzip_member.h"
#include "support/testdata.h"
#include "viewer/jsdata/stored_files.h"

namespace kavro::viewer::jsdata {
namespace {

// One line of the asset list: the stored name, where it comes from, and a hex SHA-256 used only
// for `npm:` sources.
struct ListedFile {
  std::string name, source, sha256;
};

// src/viewer/jsdata of the project.
std::filesystem::path storeSourceDir() {
  // Climbs three directories up from where fixture "x" would sit, then descends into the store's
  // source folder.
  return testing::FixtureFile("x").parent_path().parent_path().parent_path() / "src" / "viewer" / "jsdata";
}

// The asset list the store was built from.
std::vector<ListedFile> readAssetList() {
  // If the list can't be opened, the loop below never runs and the result is empty, which the
  // tests turn into a failed assertion.
  std::ifstream in(storeSourceDir() / "assets.txt");
  std::vector<ListedFile> out;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are skipped; any other line becomes an entry, even
    // one with fewer than three fields.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    ListedFile e;
    // Fields are split on whitespace; missing ones stay empty and extra ones are ignored.
    f >> e.name >> e.source >> e.sha256;
    out.push_back(e);
  }
  return out;
}

// Produces lowercase hex, two digits per digest byte with the high nibble first; for example 0xa5
// gives "a5". SHA-256 gives 32 bytes, so 64 characters, which must match the list's spelling
// exactly.
std::string sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

// Names must match the list one to one, including order, not just as a set.
TEST(AssetStoreTest, HoldsTheListedFilesInOrder) {
  const auto listed = readAssetList();
  ASSERT_FALSE(listed.empty()) << "not found: " << storeSourceDir() / "assets.txt";
  const auto names = AssetNames();
  ASSERT_EQ(names.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(names[i], listed[i].name);
}

// Each library file reaches the page exactly as the pinned package publishes it, and each of
// our own files as it stands in the source tree.
TEST(AssetStoreTest, ContentIsThePinnedOrOwnFile) {
  const auto listed = readAssetList();
  ASSERT_FALSE(listed.empty());
  for (const auto& f : listed) {
    SCOPED_TRACE(f.name);
    auto content = Asset(f.name);
    ASSERT_TRUE(content.has_value()) << content.error().What();
    if (f.source.starts_with("npm:")) {
      EXPECT_EQ(sha256Hex(*content), f.sha256);
    } else {
      // Non-`npm` sources are taken to start with a four-character prefix; the rest is a path
      // relative to the store's source directory.
      const std::string own = testing::ReadFileText(storeSourceDir() / f.source.substr(4));
      EXPECT_EQ(*content, own);
    }
  }
}

TEST(AssetStoreTest, SizeIsTheOneRecordedAtBuildTime) {
  // Walks the raw table rather than `Asset`, so each entry's accessor and recorded size are
  // checked directly.
  for (size_t i = 0; i < detail::kNumStoredFiles; ++i) {
    const auto& f = detail::kStoredFiles[i];
    SCOPED_TRACE(f.name);
    auto a = f.accessor();
    ASSERT_TRUE(a.has_value()) << a.error().What();
    // The decompressed length has to agree with the size written into the table and with the size
    // the file info reports.
    EXPECT_EQ(static_cast<int64_t>(a->bytes.size()), f.size);
    EXPECT_EQ(a->info.Size(), f.size);
    EXPECT_EQ(a->info.Name(), f.name);
    EXPECT_EQ(a->info.Mode(), 0777u);
    EXPECT_FALSE(a->info.IsDir());
    EXPECT_EQ(a->info.Sys(), nullptr);
    // Stored compressed: the gzip path is what every request runs through.
    EXPECT_EQ(f.gz.substr(0, 2), "\x1f\x8b");
  }
}

// Backslashes are turned into slashes before lookup, including names that mix both separators.
TEST(AssetStoreTest, BackslashesStandForSlashes) {
  const auto plain = Asset("jslib/module_min/chartjs/chart.min.js");
  const auto back = Asset("jslib\\module_min\\chartjs\\chart.min.js");
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(back.has_value()) << back.error().What();
  EXPECT_EQ(*plain, *back);
  const auto mixed = Asset("jslib/css\\layout.css");
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(*mixed, *Asset("jslib/css/layout.css"));
}

TEST(AssetStoreTest, UnknownNamesAreNotFound) {
  struct Case {
    const char* name;
    std::string_view asked;
  };
  // Lookup applies no other normalisation: a leading slash, "./", or a different letter case all
  // miss. A folder name is not a file, and a listed file left out of the store is not found
  // either.
  const Case cases[] = {
      {"leading slash", "/jslib/css/layout.css"},
      {"dot slash", "./jslib/css/layout.css"},
      {"letter case", "jslib/css/Layout.css"},
      {"folder", "jslib/css"},
      {"empty", ""},
      {"backslash quoted as passed", "jslib\\css\\nothing.css"},
      {"left out of the store", "jslib/js/graph_obs.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Asset(c.asked);
    ASSERT_FALSE(a.has_value());
    // The message quotes the name exactly as the caller passed it, backslashes included, not the
    // converted form.
    EXPECT_EQ(a.error().What(), "Asset " + std::string(c.asked) + " not found");
    EXPECT_TRUE(Is(a.error(), ErrCode::NotFound));
  }
}

// Changing the returned string must leave the stored bytes untouched for the next call.
TEST(AssetStoreTest, EveryCallReturnsItsOwnCopy) {
  auto first = Asset("jslib/css/parts.css");
  ASSERT_TRUE(first.has_value());
  const std::string kept = *first;
  (*first)[0] = '#';
  first->append("changed");
  auto second = Asset("jslib/css/parts.css");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, kept);
}

TEST(BindataReadTest, DamagedStreamsNameTheFile) {
  const std::string good = testing::GzipMember("body { color: #333; }\n");
  std::string badCrc = good;
  // The last 8 bytes of a gzip member are the CRC-32 and then the length, so size-8 hits the CRC
  // and size-1 the top byte of the length. Both faults are expected to give the same checksum
  // message.
  badCrc[badCrc.size() - 8] ^= 0x55;  // CRC-32 of the trailer
  std::string badLen = good;
  badLen[badLen.size() - 1] ^= 0x01;  // length of the trailer
  struct Case {
    const char* name;
    std::string gz;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", "Read \"a/b.css\": EOF"},
      {"not gzip", "body { color: #333; }", "Read \"a/b.css\": gzip: invalid header"},
      {"cut in the header", good.substr(0, 5), "Read \"a/b.css\": unexpected EOF"},
      {"cut in the data", good.substr(0, good.size() - 12), "Read \"a/b.css\": unexpected EOF"},
      {"wrong checksum", badCrc, "Read \"a/b.css\": gzip: invalid checksum"},
      {"wrong length", badLen, "Read \"a/b.css\": gzip: invalid checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = bindataRead(c.gz, "a/b.css");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().What(), c.want);
  }
  auto ok = bindataRead(good, "a/b.css");
  ASSERT_TRUE(ok.has_value()) << ok.error().What();
  EXPECT_EQ(*ok, "body { color: #333; }\n");
}

// A stored stream that fails to decompress: the caller learns which name failed and why.
Result<asset> damagedAccessor();
// A valid-looking gzip header followed by bytes that are not a deflate stream, so decompression
// fails after the header.
const std::string kDamaged = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "garbage";
const detail::StoredFile kDamagedTable[] = {{"jslib/css/damaged.css", kDamaged, 10, 0, &damagedAccessor}};
Result<asset> damagedAccessor() { return detail::ReadStoredFile(kDamagedTable[0]); }

TEST(AssetStoreTest, UnreadableStoredFileIsReported) {
  // The outer message keeps the backslashed name as passed, while the inner Read error names the
  // stored, slashed entry.
  auto a = detail::AssetFrom(kDamagedTable, "jslib\\css\\damaged.css");
  ASSERT_FALSE(a.has_value());
  EXPECT_TRUE(a.error().What().starts_with(
      "Asset jslib\\css\\damaged.css can't read by error: Read \"jslib/css/damaged.css\": "))
      << a.error().What();
}

TEST(AssetTreeTest, FoldersFollowTheNames) {
  const bintree& root = AssetTree();
  // All names share the single top folder "jslib". Folders carry no accessor; only leaves do.
  ASSERT_EQ(root.Children.size(), 1u);
  const bintree& jslib = root.Children.at("jslib");
  EXPECT_EQ(jslib.Func, nullptr);
  std::vector<std::string> top, libs;
  for (const auto& [k, v] : jslib.Children) top.push_back(k);
  for (const auto& [k, v] : jslib.Children.at("module_min").Children) libs.push_back(k);
  // Children come out in name order, as both expected lists show.
  EXPECT_EQ(top, (std::vector<std::string>{"css", "js", "module_min"}));
  EXPECT_EQ(libs, (std::vector<std::string>{"chartjs", "chartjs-adapter-moment", "chartjs-plugin-zoom", "hammerjs",
                                            "jquery", "moment", "particlesjs", "progressbarjs"}));
  const bintree& leaf = jslib.Children.at("css").Children.at("layout.css");
  ASSERT_NE(leaf.Func, nullptr);
  auto a = leaf.Func();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->bytes, *Asset("jslib/css/layout.css"));
}

TEST(LicenseTextTest, TwelveNoticesInTheirFrame) {
  const std::string text(LicenseText());
  const std::string rule(50, '-');
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Thirteen rules frame twelve notices: one rule before each notice and one closing the text.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), rule), 13);
  EXPECT_TRUE(text.starts_with(rule + "\n"));
  EXPECT_TRUE(text.ends_with("\n" + rule));  // no line break after the last rule

  // The first line after each rule heads a notice.
  std::vector<std::string> heads;
  // The closing rule has no line after it, because the text ends without a line break, so exactly
  // twelve heads are collected.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == rule) heads.push_back(lines[i + 1]);
  const std::vector<std::string> want = {"Chart.js v3.4.0",
                                         "@kurkle/color v0.1.9",
                                         "chartjs-adapter-moment v1.0.0",
                                         "chartjs-plugin-zoom v1.1.0",
                                         "Hammer.JS v2.0.7",
                                         "jQuery v3.6.0",
                                         "Lettering.JS 0.6.1",
                                         "Moment.js",
                                         "particles.js v2.0.0",
                                         "ProgressBar.js",
                                         "Shifty v2.8.0",
                                         "reset.css (ress) v1.2.2"};
  EXPECT_EQ(heads, want);

  // Every notice carries its licence in full, not a reference to it.
  size_t mit = 0, pos = 0;
  while ((pos = text.find("Permission is hereby granted, free of charge", pos)) != std::string::npos) ++mit, ++pos;
  // Eleven notices carry the MIT grant in full; the remaining one is checked by a phrase from its
  // own licence text.
  EXPECT_EQ(mit, 11u);
  EXPECT_NE(text.find("0. You just DO WHAT THE FUCK YOU WANT TO."), std::string::npos);
  // The text would end the enclosing HTML comment early if it contained this sequence.
  EXPECT_EQ(text.find("-->"), std::string::npos);  // it stands inside an HTML comment
}

TEST(LicenseTextTest, NamesTheAnimationLibraryInsideProgressBar) {
  // The ProgressBar.js file the page embeds carries Shifty 2.8.0 in its bundle, with the
  // notices of Shifty's easing equations.
  const std::string text(LicenseText());
  const size_t at = text.find("\nShifty v2.8.0\nhttps://github.com/jeremyckahn/shifty\n(included in ProgressBar.js)\n");
  ASSERT_NE(at, std::string::npos);
  // The notice runs up to the next rule; if none followed, `substr` would simply take the rest of
  // the text.
  const size_t end = text.find(std::string(50, '-'), at);
  const std::string notice = text.substr(at, end - at);
  for (const char* want :
       {"Shifty is distributed under the MIT license.", "Permission is hereby granted, free of charge",
        "Easing Equations (c) 2003 Robert Penner, all rights reserved.", "Open source under the BSD License."}) {
    EXPECT_NE(notice.find(want), std::string::npos) << want;
  }
}

}  // namespace
}  // namespace kavro::viewer::jsdata
