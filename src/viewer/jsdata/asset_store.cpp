/*
 * Serves the page assets compiled into the program. A name is matched against the generated name
 * table, and that entry's accessor calls ReadStoredFile, which uses bindataRead to decompress the
 * gzip stream and attaches file information. AssetTree builds a folder tree from the same table on
 * first use.
 */
#include "viewer/jsdata/asset_store.h"

#include <algorithm>
#include <memory>

#include "utils/byte_source.h"
#include "utils/decompress.h"
#include "viewer/jsdata/stored_files.h"

namespace kavro::viewer::jsdata {

namespace {

// Each asset reports the permission bits 0777 with no directory bit, so IsDir is false.
constexpr uint32_t kFileMode = 0777;

// Each name is split at '/', with one child node per part, and the last node gets the accessor.
// For example, "jslib/css/layout.css" becomes root→jslib→css→layout.css. A repeated name keeps the
// later accessor.
bintree buildTree() {
  bintree root;
  for (size_t i = 0; i < detail::kNumStoredFiles; ++i) {
    const detail::StoredFile& f = detail::kStoredFiles[i];
    bintree* node = &root;
    std::string_view rest = f.name;
    while (!rest.empty()) {
      const size_t slash = rest.find('/');
      node = &node->Children[std::string(rest.substr(0, slash))];
      // With no slash left, substr(0, npos) takes the whole rest, and emptying rest ends the loop.
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    node->Func = f.accessor;
  }
  return root;
}

}  // namespace

namespace detail {

Result<asset> ReadStoredFile(const StoredFile& f) {
  auto bytes = bindataRead(f.gz, f.name);
  if (!bytes) return Fail(bytes.error());
  asset a;
  a.info = bindataFileInfo(std::string(f.name), static_cast<int64_t>(bytes->size()), kFileMode, Time::Unix(f.modTime));
  a.bytes = std::move(*bytes);
  return a;
}

Result<std::string> AssetFrom(std::span<const StoredFile> table, std::string_view name) {
  std::string canonical(name);
  // The comparison is exact after this fold, and a linear search returns the first matching entry.
  std::replace(canonical.begin(), canonical.end(), '\\', '/');
  const auto f = std::find_if(table.begin(), table.end(), [&](const StoredFile& s) { return s.name == canonical; });
  if (f == table.end()) return Fail(Error(Sprintf("Asset %s not found", name), ErrCode::NotFound));
  auto a = f->accessor();
  // The name is one of the program's own, as "not found" shows it: a backslash in it is a
  // separator.
  if (!a) return Fail(Error(Sprintf("Asset %s can't read by error: %v", name, a.error())));
  return std::move(a->bytes);
}

}  // namespace detail

Result<std::string> bindataRead(std::string_view gz, std::string_view name) {
  utils::MemorySource src{std::string(gz)};
  auto reader = utils::NewGzipSource(src);
  if (!reader) return Failf("Read %q: %v", name, reader.error());
  std::string out;
  char buf[64 * 1024];
  // Reads 64 KiB chunks until Read returns 0. A failing read discards everything read so far.
  for (;;) {
    auto n = (*reader)->Read(buf, sizeof buf);
    if (!n) return Failf("Read %q: %v", name, n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

Result<std::string> Asset(std::string_view name) {
  return detail::AssetFrom({detail::kStoredFiles, detail::kNumStoredFiles}, name);
}

std::vector<std::string_view> AssetNames() {
  std::vector<std::string_view> names;
  names.reserve(detail::kNumStoredFiles);
  for (size_t i = 0; i < detail::kNumStoredFiles; ++i) names.push_back(detail::kStoredFiles[i].name);
  return names;
}

std::string_view LicenseText() { return detail::kLicenseText; }

const bintree& AssetTree() {
  // A function-local static is built once, even when first reached from several threads.
  static const bintree tree = buildTree();
  return tree;
}

}  // namespace kavro::viewer::jsdata
