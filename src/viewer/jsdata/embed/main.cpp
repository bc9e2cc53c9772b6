// Build step of the page-asset store: reads the asset list, checks every library file against
// its pinned sha256, gzips each file and writes one C++ source that holds the streams as byte
// literals, with the name table, one accessor per file and the licence-notice text.
//
//   kavro_jsdata_embed ASSET_LIST OWN_DIR NODE_MODULES LICENCE_TEXT OUT.cpp
//
// The output is rewritten only when its text changes, so an unchanged store is not recompiled.
// Any failure names the file and ends the build step with status 1: a store with a file missing
// must never be built.

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Entry {
  std::string name;    // store name, "jslib/css/layout.css"
  std::string source;  // "own:..." or "npm:..."
  std::string sha256;  // pinned digest of an npm file; "-" for our own files
  std::string path;    // the file read
};

[[noreturn]] void die(const std::string& msg) {
  std::cerr << "kavro_jsdata_embed: " << msg << "\n";
  std::exit(1);
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) die("sha256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

// One gzip member (RFC 1952) at the best compression; the header carries no name and a zero
// modification time, so the same input always gives the same bytes.
std::string gzip(const std::string& data, const std::string& name) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    die(name + ": deflateInit2 failed");
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) die(name + ": gzip failed");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The accessor's name: the parts of the store name joined, "/", "." and "-" dropped and the
// letter after each written in upper case; "_" stays.
std::string accessorName(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '/' || c == '.' || c == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// data as adjacent string literals of 96 source bytes or so; octal escapes are always three
// digits, so a following digit can never join them.
void appendLiteral(std::string& out, std::string_view data) {
  out += "\n    \"";
  size_t col = 0;
  for (unsigned char c : data) {
    if (col >= 96) {
      out += "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      col += 1;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      col += 4;
    }
  }
  out += "\"";
}

std::vector<Entry> readList(const std::string& listPath, const std::string& ownDir, const std::string& nodeModules) {
  std::string text;
  if (!readFile(listPath, text)) die(listPath + ": cannot read the asset list");
  std::vector<Entry> list;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Entry e;
    std::string extra;
    if (!(fields >> e.name >> e.source >> e.sha256) || (fields >> extra))
      die(listPath + ":" + std::to_string(lineNo) + ": want 'name source sha256', found '" + line + "'");
    if (e.source.starts_with("own:")) {
      e.path = ownDir + "/" + e.source.substr(4);
    } else if (e.source.starts_with("npm:")) {
      e.path = nodeModules + "/" + e.source.substr(4);
    } else {
      die(listPath + ":" + std::to_string(lineNo) + ": source must start with own: or npm:, found '" + e.source + "'");
    }
    list.push_back(std::move(e));
  }
  if (list.empty()) die(listPath + ": no files listed");
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) die("usage: kavro_jsdata_embed ASSET_LIST OWN_DIR NODE_MODULES LICENCE_TEXT OUT.cpp");
  const std::string listPath = argv[1], ownDir = argv[2], nodeModules = argv[3], licencePath = argv[4],
                    outPath = argv[5];
  const std::vector<Entry> list = readList(listPath, ownDir, nodeModules);
  const std::string rootHint = "run `npm ci --ignore-scripts` at the project root (scripts/setup does)";

  std::string src =
      "// Generated by kavro_jsdata_embed from src/viewer/jsdata/assets.txt; do not edit.\n"
      "#include \"viewer/jsdata/stored_files.h\"\n\n"
      "namespace kavro::viewer::jsdata::detail {\n\nnamespace {\n\n";
  std::vector<std::string> rows;
  for (size_t i = 0; i < list.size(); ++i) {
    const Entry& e = list[i];
    std::string data;
    if (!readFile(e.path, data)) {
      die(e.path + ": missing" + (e.source.starts_with("npm:") ? ": " + rootHint : std::string()));
    }
    if (e.source.starts_with("npm:")) {
      const std::string got = sha256Hex(data);
      if (got != e.sha256) {
        die(e.path + ": not the pinned file (sha256 " + got + ", want " + e.sha256 + "): " + rootHint);
      }
    }
    struct stat st {};
    const long long mtime = ::stat(e.path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : 0;
    src += "// " + e.name + "\nconstexpr char kGz" + std::to_string(i) + "[] =";
    appendLiteral(src, gzip(data, e.path));
    src += ";\n\n";
    rows.push_back("    {\"" + e.name + "\", {kGz" + std::to_string(i) + ", sizeof kGz" + std::to_string(i) +
                   " - 1}, " + std::to_string(data.size()) + ", " + std::to_string(mtime) + ", &" +
                   accessorName(e.name) + "},\n");
  }
  std::string licence;
  if (!readFile(licencePath, licence)) die(licencePath + ": cannot read the licence-notice text");
  src += "constexpr char kLicence[] =";
  appendLiteral(src, licence);
  src += ";\n\n}  // namespace\n\n";

  for (size_t i = 0; i < list.size(); ++i) {
    src += "Result<asset> " + accessorName(list[i].name) + "() { return ReadStoredFile(kStoredFiles[" +
           std::to_string(i) + "]); }\n";
  }
  src += "\nconst StoredFile kStoredFiles[] = {\n";
  for (const auto& r : rows) src += r;
  src += "};\nconst size_t kNumStoredFiles = " + std::to_string(list.size()) + ";\n";
  src += "const std::string_view kLicenseText(kLicence, sizeof kLicence - 1);\n\n";
  src += "}  // namespace kavro::viewer::jsdata::detail\n";

  std::string old;
  if (readFile(outPath, old) && old == src) return 0;
  const std::string tmp = outPath + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << src;
    out.close();
    if (!out) die(tmp + ": write failed");
  }
  if (std::rename(tmp.c_str(), outPath.c_str()) != 0) die(outPath + ": rename failed");
  return 0;
}
