#pragma once
// The page-asset store: the style sheets and scripts that `kavro viewer` writes into its page,
// with the licence and read-me files of the web libraries among them. They are carried inside
// the program as gzip streams, made at build time from our own files under jslib/ and from the
// library files pinned in the project's package-lock.json (assets.txt lists them), and each
// request decompresses its file anew. The store never changes at run time, so every function
// here may be called from any thread.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"

namespace kavro::viewer::jsdata {

/// The decompressed content of the stored file name ("jslib/css/layout.css"). A backslash in
/// name stands for a slash; nothing else is folded (case, a leading "/" or "./" all count).
/// Errors: "Asset %s not found", "Asset %s can't read by error: %v" (name as passed).
Result<std::string> Asset(std::string_view name);

/// The store's names, in the order of its name table.
std::vector<std::string_view> AssetNames();

/// The licence notices of the libraries the page embeds, each framed by lines of fifty hyphens;
/// valid for the whole run.
std::string_view LicenseText();

/// File information of one stored file, as a file system would answer for it.
class bindataFileInfo {
 public:
  static constexpr uint32_t kModeDir = 1u << 31;  ///< the directory bit of a mode

  bindataFileInfo() = default;
  bindataFileInfo(std::string name, int64_t size, uint32_t mode, Time modTime)
      : name_(std::move(name)), size_(size), mode_(mode), modTime_(modTime) {}
  const std::string& Name() const { return name_; }  ///< the full store name
  int64_t Size() const { return size_; }             ///< decompressed length, bytes
  uint32_t Mode() const { return mode_; }            ///< permission bits 0777, no type bits
  Time ModTime() const { return modTime_; }          ///< fixed when the store was built
  bool IsDir() const { return (mode_ & kModeDir) != 0; }
  const void* Sys() const { return nullptr; }  ///< no system-specific data

 private:
  std::string name_;
  int64_t size_ = 0;
  uint32_t mode_ = 0;
  Time modTime_;
};

/// One stored file as the store hands it out.
struct asset {
  std::string bytes;  ///< the decompressed content
  bindataFileInfo info;
};

/// The store's folder tree: jslib, then css, js and module_min, then one folder per library;
/// a file is a leaf with its accessor.
struct bintree {
  Result<asset> (*Func)() = nullptr;  ///< the file's accessor; null for a folder
  std::map<std::string, bintree> Children;
};
/// Built once on first use.
const bintree& AssetTree();

/// Decompresses one whole gzip stream; "Read %q: %v" (name, cause) when its header cannot be
/// read or the stream is damaged (bad data, checksum or length).
Result<std::string> bindataRead(std::string_view gz, std::string_view name);

}  // namespace kavro::viewer::jsdata
