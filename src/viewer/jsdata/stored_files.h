#pragma once
// What the generated store source (made by embed/main.cpp at build time) defines, and the one
// function its accessors call. Only the store itself reads this.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/error.h"
#include "viewer/jsdata/asset_store.h"

namespace kavro::viewer::jsdata::detail {

/// One entry of the name table.
struct StoredFile {
  std::string_view name;        ///< "jslib/css/layout.css"
  std::string_view gz;          ///< the gzip stream
  int64_t size = 0;             ///< decompressed length, bytes
  int64_t modTime = 0;          ///< the source file's modification time, Unix seconds
  Result<asset> (*accessor)();  ///< decompresses this entry
};

extern const StoredFile kStoredFiles[];
extern const size_t kNumStoredFiles;
extern const std::string_view kLicenseText;

/// Decompresses f and fills its file information.
Result<asset> ReadStoredFile(const StoredFile& f);

/// Asset over a given name table (the store's own, or a test's).
Result<std::string> AssetFrom(std::span<const StoredFile> table, std::string_view name);

}  // namespace kavro::viewer::jsdata::detail
